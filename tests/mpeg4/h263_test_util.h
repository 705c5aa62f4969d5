// Helpers of the H.263 coefficient tests: codes as bit strings, the orders
// the selectors name, realistic blocks and streams written by the model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coeffs_test_util.h"
#include "mpeg4/scan_tables.h"
#include "support/h263_coeffs_model.h"
#include "support/random.h"

namespace h263test {

using mpeg4test::bitsOf;
using mpeg4test::bytesOf;
using mpeg4test::GuardedBlock;
using mpeg4test::GuardedStream;
namespace h = qevtest::h263;

// The table code of (last, run, level) with its sign bit.
inline std::string tcoef(bool advIntra, uint32_t last, uint32_t run, int32_t level) {
    const qevtest::mpeg4::Code* c =
        h::codes().table(advIntra).find(last, run, static_cast<uint32_t>(level < 0 ? -level : level));
    EXPECT_NE(c, nullptr) << last << "/" << run << "/" << level;
    return c == nullptr ? std::string() : bitsOf(c->word) + (level < 0 ? "1" : "0");
}

// The plain escape of (last, run, 8-bit level field).
inline std::string escape(uint32_t last, uint32_t run, uint32_t level8) {
    return "0000011 " + bitsOf(last, 1) + " " + bitsOf(run, 6) + " " + bitsOf(level8, 8);
}

// Decoders and encoders: 0 zigzag, 1 alternate vertical, 2 alternate
// horizontal, any other value no scan (null).
inline const uint8_t* codingOrder(int32_t scan) {
    if (scan == 0) return qev::ZigzagScan8x8;
    if (scan == 1) return qev::AlternateVerticalScan8x8;
    if (scan == 2) return qev::AlternateHorizontalScan8x8;
    return nullptr;
}

inline constexpr int32_t kSelectors[7] = {0, 1, 2, -1, 3, INT32_MIN, INT32_MAX};

// A block of quantized levels as a forward transform gives them (see the
// MPEG-4 model), with the levels limited to what the syntax carries: +-127,
// or +-1024 with modified quantization.
inline void realisticLevels(qevtest::Rng& rng, int16_t* block, const uint8_t* order, uint32_t density, bool modQuant) {
    qevtest::mpeg4::realisticBlock([&rng] { return rng.next(); }, block, order, density);
    const int32_t limit = modQuant ? 1024 : 127;
    for (int i = 0; i < 64; ++i) {
        const int32_t v = block[i];
        if (v > limit || v < -limit) block[i] = static_cast<int16_t>(v % (limit + 1));
    }
}

// The decoders' three kinds of block.
enum class Kind { Inter, Intra, AdvIntra };
inline const char* nameOf(Kind k) { return k == Kind::Inter ? "inter" : k == Kind::Intra ? "intra" : "advanced intra"; }
inline int32_t startOf(Kind k) { return k == Kind::Intra ? 1 : 0; }

}  // namespace h263test
