// The generator's random numbers: splitmix64 with its own range arithmetic, so that one seed gives the same
// tree with every compiler and standard library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrelle::bench {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A whole number in [low, high].
    std::int64_t range(std::int64_t low, std::int64_t high) {
        if (high <= low) return low;
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(next() % span);
    }

    // True with probability `p`.
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

    // A number in [low, high] whose logarithm is spread evenly: many small values, a few large ones.
    std::uint64_t logRange(std::uint64_t low, std::uint64_t high);

    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(from.size()) - 1))];
    }

    // `count` bytes of noise.
    std::string bytes(std::size_t count) {
        std::string out(count, '\0');
        for (std::size_t i = 0; i < count; i += 8) {
            std::uint64_t v = next();
            for (std::size_t k = i; k < count && k < i + 8; ++k, v >>= 8)
                out[k] = static_cast<char>(v & 0xFF);
        }
        return out;
    }

    // A generator of its own, drawn from this one: what it yields does not depend on later draws here.
    Random fork() { return Random(next()); }

  private:
    std::uint64_t state_;
};

inline std::uint64_t Random::logRange(std::uint64_t low, std::uint64_t high) {
    if (high <= low) return low;
    // Pick a power-of-two band first, then a value inside it.
    int lowBits = 0, highBits = 0;
    while ((std::uint64_t{1} << (lowBits + 1)) <= low) ++lowBits;
    while ((std::uint64_t{1} << (highBits + 1)) <= high) ++highBits;
    const int band = static_cast<int>(range(lowBits, highBits));
    const std::uint64_t from = std::max(low, std::uint64_t{1} << band);
    const std::uint64_t to = std::min(high, (std::uint64_t{1} << (band + 1)) - 1);
    return static_cast<std::uint64_t>(range(static_cast<std::int64_t>(from), static_cast<std::int64_t>(to)));
}

}  // namespace ostrelle::bench
