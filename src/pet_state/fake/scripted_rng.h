// An Rng for tests: hands out the words of its script in order, then starts over.
#pragma once

#include "pet_state/rng.h"

#include <cstddef>
#include <vector>

namespace brivo::pet {

class ScriptedRng final : public Rng {
public:
    // An empty script gives zeros.
    explicit ScriptedRng(std::vector<std::uint64_t> words) : words_(std::move(words)) {}

    std::uint64_t next_u64() override {
        if (words_.empty()) return 0;
        const std::uint64_t word = words_[next_ % words_.size()];
        ++next_;
        return word;
    }
    // How many words were drawn so far.
    std::size_t drawn() const { return next_; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t next_ = 0;
};

}  // namespace brivo::pet
