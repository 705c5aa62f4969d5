// The MPEG-1/2 code tables of the test data: each set is prefix-free, the
// DC-size sets are complete, and with escape and end of block the coefficient
// sets leave unused only what the standard leaves unused (the prefix of twelve
// zeros, and in table one the long codes of table zero that it codes shorter).
// Every list builds through the library at several lookup widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/mpeg2_tables.h"

namespace {

using namespace qevtest::mpeg2;

constexpr int kMaxLength = 17;  // 16-bit codes and their sign bit

bool isPrefix(const SpecRecord& a, const SpecRecord& b) {
    return a.length <= b.length && (b.code >> (b.length - a.length)) == a.code;
}

::testing::AssertionResult prefixFree(const std::vector<SpecRecord>& records) {
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t j = 0; j < records.size(); ++j)
            if (i != j && isPrefix(records[i], records[j]))
                return ::testing::AssertionFailure() << "record " << i << " is a prefix of record " << j;
    return ::testing::AssertionSuccess();
}

// The Kraft sum in units of 2^-17.
int64_t kraft(const std::vector<SpecRecord>& records) {
    int64_t sum = 0;
    for (const SpecRecord& r : records) sum += int64_t{1} << (kMaxLength - r.length);
    return sum;
}

bool startsWithTwelveZeros(const SpecRecord& r) { return r.length >= 12 && (r.code >> (r.length - 12)) == 0; }

constexpr int64_t kUnit = int64_t{1} << (kMaxLength - 12);  // 1/4096

TEST(Mpeg2Tables, DcSizeSetsArePrefixFreeAndComplete) {
    for (const int32_t* spec : {kDctDcSizeLuminanceSpec, kDctDcSizeChrominanceSpec}) {
        const auto records = specRecords(spec, 2);
        EXPECT_EQ(records.size(), 12u);
        EXPECT_TRUE(prefixFree(records));
        EXPECT_EQ(kraft(records), int64_t{1} << kMaxLength);
        std::vector<bool> seen(12, false);
        for (const SpecRecord& r : records) seen.at(static_cast<size_t>(r.first)) = true;
        EXPECT_EQ(seen, std::vector<bool>(12, true));
    }
}

TEST(Mpeg2Tables, TableZeroLeavesOnlyTheTwelveZeroPrefix) {
    const auto records = specRecords(kDctCoefficientsZeroSpec, 3);
    EXPECT_TRUE(prefixFree(records));
    EXPECT_EQ(kraft(records), 4095 * kUnit);
    for (const SpecRecord& r : records) EXPECT_FALSE(startsWithTwelveZeros(r));
    ASSERT_NE(findRunLevelRecord(records, 254, 0), nullptr);
    ASSERT_NE(findRunLevelRecord(records, 255, 0), nullptr);
}

TEST(Mpeg2Tables, TableOneLeavesTheTableZeroCodesItCodesShorter) {
    const auto one = specRecords(kDctCoefficientsOneSpec, 3);
    EXPECT_TRUE(prefixFree(one));
    EXPECT_EQ(kraft(one), 4087 * kUnit);
    // Adding table zero's codes of (0, 8..15), (1, 5) and (2, 4) fills all but
    // the twelve-zero prefix.
    const auto zero = specRecords(kDctCoefficientsZeroSpec, 3);
    std::vector<SpecRecord> filled = one;
    for (const SpecRecord& r : zero)
        if ((r.first == 0 && std::abs(r.second) >= 8 && std::abs(r.second) <= 15) ||
            (r.first == 1 && std::abs(r.second) == 5) || (r.first == 2 && std::abs(r.second) == 4))
            filled.push_back(r);
    EXPECT_EQ(filled.size(), one.size() + 20);
    EXPECT_TRUE(prefixFree(filled));
    EXPECT_EQ(kraft(filled), 4095 * kUnit);
    for (const SpecRecord& r : filled) EXPECT_FALSE(startsWithTwelveZeros(r));
}

TEST(Mpeg2Tables, EveryLevelAppearsWithBothSigns) {
    for (const int32_t* spec : {kDctCoefficientsZeroSpec, kDctCoefficientsOneSpec}) {
        const auto records = specRecords(spec, 3);
        for (const SpecRecord& r : records) {
            if (r.first >= 254) continue;
            const SpecRecord* mirror = findRunLevelRecord(records, r.first, -r.second);
            ASSERT_NE(mirror, nullptr);
            EXPECT_EQ(mirror->length, r.length);
            EXPECT_EQ(mirror->code, r.code ^ 1u);  // the sign bit, 1 for negative
            EXPECT_EQ((r.code & 1u) != 0, r.second < 0);
        }
    }
}

TEST(Mpeg2Tables, BuildAtSeveralLevelWidths) {
    for (int step : {0, 1, 3, 8, 17}) {
        Mpeg2TableSet set(step);
        EXPECT_TRUE(set.ok()) << "step " << step;
    }
}

}  // namespace
