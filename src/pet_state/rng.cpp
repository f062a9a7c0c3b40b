#include "pet_state/rng.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <sys/random.h>

namespace brivo::pet {
namespace {

class SystemRng final : public Rng {
public:
    std::uint64_t next_u64() override {
        if (next_ == words_.size()) refill();
        return words_[next_++];
    }

private:
    // getrandom only fails on a kernel without it or an interrupted large read;
    // the engine cannot go on without randomness, so a lasting failure throws.
    void refill() {
        auto* bytes = reinterpret_cast<unsigned char*>(words_.data());
        std::size_t filled = 0;
        const std::size_t wanted = sizeof(words_);
        int attempts = 0;
        while (filled < wanted) {
            const ssize_t got = ::getrandom(bytes + filled, wanted - filled, 0);
            if (got > 0) {
                filled += static_cast<std::size_t>(got);
            } else if ((got < 0 && errno != EINTR) || ++attempts > 100) {
                throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
            }
        }
        next_ = 0;
    }

    std::array<std::uint64_t, 32> words_{};
    std::size_t next_ = words_.size();
};

}  // namespace

std::unique_ptr<Rng> make_system_rng() { return std::make_unique<SystemRng>(); }

}  // namespace brivo::pet
