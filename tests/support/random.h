// A seeded random source for reproducible tests; print the seed on failure with
// SCOPED_TRACE(qevtest::seedTrace(seed)).
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace qevtest {

class Rng {
public:
    explicit Rng(uint64_t seed) : gen_(seed) {}
    uint32_t next() { return static_cast<uint32_t>(gen_()); }
    // Uniform in [lo, hi], both included.
    int64_t range(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(gen_); }
    bool coin() { return (gen_() & 1) != 0; }

private:
    std::mt19937_64 gen_;
};

inline std::string seedTrace(uint64_t seed) { return "seed " + std::to_string(seed); }

}  // namespace qevtest
