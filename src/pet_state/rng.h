// The pet's source of random words. The engine owns one generator and draws every
// random choice from it: in the program a cryptographically strong generator fed
// by the operating system, in tests a script of words (fake/scripted_rng.h).
#pragma once

#include <cstdint>
#include <memory>

namespace brivo::pet {

class Rng {
public:
    virtual ~Rng() = default;
    virtual std::uint64_t next_u64() = 0;
};

// The engine's generator: words from the system's random source (getrandom),
// taken in blocks.
std::unique_ptr<Rng> make_system_rng();

}  // namespace brivo::pet
