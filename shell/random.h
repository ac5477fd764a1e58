// The game's random generator: a 32-bit linear congruential generator; Random(n) is 0..n-1.
#pragma once

#include <cstdint>

namespace tam {

class RandomGenerator {
public:
    void seed(std::uint32_t s) { state_ = s; }
    std::uint32_t state() const { return state_; }
    // A uniform whole number 0..n-1; 0 when n <= 0.
    int next(int n) {
        state_ = state_ * 134775813u + 1u;
        if (n <= 0) return 0;
        return static_cast<int>((static_cast<std::uint64_t>(state_) * static_cast<std::uint32_t>(n)) >> 32);
    }

private:
    std::uint32_t state_ = 0;
};

}  // namespace tam
