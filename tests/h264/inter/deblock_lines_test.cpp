// The deblocking line-filter templates (h264/inter/deblock_filters.h) over 8-
// and 16-bit samples against the scalar model of clause 8.7.2: random lines of
// every bit depth the standard allows, thresholds at and around the sample
// differences, tc0 up to the largest value a caller may pass; and the 10-bit
// worked lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "h264/inter/deblock_filters.h"
#include "support/h264_deblock_model.h"
#include "support/random.h"

namespace {

namespace dm = qevtest::deblock;
using qevtest::Rng;

template <typename Sample>
void runTemplate(std::array<Sample, 8>& s, bool luma, uint32_t bS, bool strong, uint32_t alpha, uint32_t beta,
                 uint32_t tc0, int32_t maxValue) {
    const qev::DeblockLine<Sample> line{s.data() + 4, 1};
    const qev::DeblockClampArith clamp{maxValue};
    if (luma)
        qev::ownDeblockLumaLine(line, bS, strong, alpha, beta, tc0, clamp);
    else
        qev::ownDeblockChromaLine(line, bS, strong, alpha, beta, tc0, clamp);
}

template <typename Sample>
void compareOnRandomLines(int bitDepth, uint32_t maxTc0) {
    const int64_t maxValue = (int64_t{1} << bitDepth) - 1;
    for (uint64_t seed = 1; seed <= 20000; ++seed) {
        Rng rng(seed + 1000 * bitDepth);
        // A level, then steps of about the thresholds so the decisions fall either way.
        const uint32_t alpha = static_cast<uint32_t>(rng.range(0, 255) << (bitDepth - 8));
        const uint32_t beta = static_cast<uint32_t>(rng.range(0, 255) << (bitDepth - 8));
        const uint32_t tc0 = static_cast<uint32_t>(rng.range(0, maxTc0));
        std::array<Sample, 8> s{};
        int64_t v = rng.range(0, maxValue);
        for (int k = 0; k < 8; ++k) {
            s[k] = static_cast<Sample>(std::clamp<int64_t>(v, 0, maxValue));
            const int64_t near = k == 3 ? alpha : beta;
            const int64_t d = rng.coin() ? near + rng.range(-2, 1) : rng.range(0, near + 1);
            v += rng.coin() ? d : -d;
        }
        const bool luma = rng.coin(), strong = rng.coin();
        const uint32_t bS = static_cast<uint32_t>(rng.range(0, 4));
        std::array<Sample, 8> expected = s;
        dm::filterLine(dm::Line<Sample>{expected.data() + 4, 1}, luma, bS != 0, strong, alpha, beta, tc0, maxValue);
        runTemplate(s, luma, bS, strong, alpha, beta, tc0, static_cast<int32_t>(maxValue));
        ASSERT_EQ(s, expected) << "seed " << seed << " luma " << luma << " strong " << strong << " bS " << bS
                               << " alpha " << alpha << " beta " << beta << " tc0 " << tc0;
    }
}

TEST(DeblockLineTemplates, EightBitSamplesMatchTheModel) { compareOnRandomLines<uint8_t>(8, 255); }

TEST(DeblockLineTemplates, SixteenBitSamplesMatchTheModel) {
    for (int bitDepth : {8, 9, 10, 12, 14}) compareOnRandomLines<uint16_t>(bitDepth, 65535);
}

// Thresholds that no 8-bit difference reaches, and tc0 values at the top of
// its 32-bit range, are taken as they are.
TEST(DeblockLineTemplates, WideThresholdsAndTc0AreExact) {
    Rng rng(77);
    for (uint32_t alpha : {255u, 256u, 1020u, 0xFFFFFFFFu})
        for (uint32_t tc0 : {25u, 255u, 65536u, 0xFFFFFFFFu})
            for (int n = 0; n < 200; ++n) {
                std::array<uint8_t, 8> s;
                for (auto& x : s) x = static_cast<uint8_t>(rng.coin() ? 0 : 255);
                s[2] = s[3];  // keep |p1 - p0| and |q1 - q0| below beta
                s[5] = s[4];
                const bool luma = rng.coin(), strong = rng.coin();
                std::array<uint8_t, 8> expected = s;
                dm::filterLine(dm::Line<uint8_t>{expected.data() + 4, 1}, luma, true, strong, alpha, 1, tc0, 255);
                runTemplate(s, luma, 1, strong, alpha, 1, tc0, 255);
                ASSERT_EQ(s, expected) << "alpha " << alpha << " tc0 " << tc0;
            }
}

struct WorkedLine {
    bool luma;
    uint32_t alpha, beta, tc0, bS;
    std::array<uint16_t, 8> in, out;
};

TEST(DeblockLineTemplates, TenBitWorkedLines) {
    const WorkedLine cases[] = {
        {true, 160, 40, 8, 2, {400, 400, 400, 400, 440, 440, 440, 440}, {400, 400, 408, 410, 430, 432, 440, 440}},
        {true, 160, 40, 8, 4, {400, 400, 400, 400, 440, 440, 440, 440}, {400, 405, 410, 415, 425, 430, 435, 440}},
        {false, 160, 40, 8, 2, {400, 400, 400, 400, 440, 440, 440, 440}, {400, 400, 400, 409, 431, 440, 440, 440}},
        {false, 160, 40, 8, 4, {400, 400, 400, 400, 440, 440, 440, 440}, {400, 400, 400, 410, 430, 440, 440, 440}},
        {true,
         160,
         80,
         8,
         1,
         {1023, 1023, 1023, 1023, 1023, 960, 960, 960},
         {1023, 1023, 1023, 1023, 1015, 968, 960, 960}},
    };
    for (const WorkedLine& w : cases) {
        std::array<uint16_t, 8> s = w.in;
        runTemplate(s, w.luma, w.bS, w.bS == 4, w.alpha, w.beta, w.tc0, 1023);
        EXPECT_EQ(s, w.out) << "luma " << w.luma << " bS " << w.bS;
    }
}

}  // namespace
