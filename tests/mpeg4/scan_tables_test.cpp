// The 8x8 scan tables and the scan selector codes of each family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "support/random.h"

namespace {

using qev::ScanKind;

TEST(ScanTables, ArePermutations) {
    for (const uint8_t* scan : {qev::ZigzagScan8x8, qev::AlternateHorizontalScan8x8, qev::AlternateVerticalScan8x8,
                                qev::kRasterOrder8x8}) {
        // Counts the visits to each cell; sixty-four counts equal to 1 leave no room for a
        // duplicate or a gap.
        std::vector<int> seen(64, 0);
        for (int p = 0; p < 64; ++p) {
            // Checked first, because the next line uses the entry as an index into the 64
            // counters.
            ASSERT_LT(scan[p], 64);
            ++seen[scan[p]];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 64);
        EXPECT_EQ(scan[0], 0);  // every scan begins with the DC
    }
    for (int p = 0; p < 64; ++p) EXPECT_EQ(qev::kRasterOrder8x8[p], p);
}

// Anti-diagonals d = row + column in turn: even ones from the bottom-left cell
// up, odd ones from the top-right cell down.
TEST(ScanTables, ZigzagFollowsTheAntiDiagonals) {
    std::vector<int> expected;
    // Diagonal 1 collects cells 1 and 8 and keeps that order; diagonal 2 collects 2, 9 and 16 and
    // is reversed to 16, 9, 2. The range test on the column drops cells outside the block, so the
    // fifteen diagonals add up to 64 cells.
    for (int d = 0; d <= 14; ++d) {
        std::vector<int> cells;
        for (int row = 0; row < 8; ++row)
            if (d - row >= 0 && d - row < 8) cells.push_back(8 * row + (d - row));  // top-right first
        if (d % 2 == 0) std::reverse(cells.begin(), cells.end());
        expected.insert(expected.end(), cells.begin(), cells.end());
    }
    for (int p = 0; p < 64; ++p) EXPECT_EQ(qev::ZigzagScan8x8[p], expected[static_cast<size_t>(p)]) << p;
}

// Scanning a raster block and storing it back through the same table gives
// the block back.
TEST(ScanTables, ScanAndStoreBackRoundTrip) {
    qevtest::Rng rng(7);
    for (const uint8_t* scan : {qev::ZigzagScan8x8, qev::AlternateHorizontalScan8x8, qev::AlternateVerticalScan8x8}) {
        int16_t raster[64], scanned[64], back[64];
        for (int16_t& v : raster) v = static_cast<int16_t>(rng.range(-2048, 2047));
        for (int p = 0; p < 64; ++p) scanned[p] = raster[scan[p]];
        // This restores the block only because the table is a permutation: a repeated entry would
        // leave some cell of back unwritten.
        for (int p = 0; p < 64; ++p) back[scan[p]] = scanned[p];
        EXPECT_TRUE(std::equal(raster, raster + 64, back));
    }
}

TEST(ScanTables, SelectorCodesOfEveryFamily) {
    constexpr ScanKind N = ScanKind::None, Z = ScanKind::Zigzag, V = ScanKind::Vertical, H = ScanKind::Horizontal;
    struct Family {
        const char* name;
        const qev::ScanSelectorCodes& codes;
        // The columns match the selectors array below by index, so both must change together.
        // Selector -1 is a code of its own and not just an unknown value: in intra encoding it
        // gives no scan, while 3 and 7 give zigzag.
        ScanKind expected[6];  // selector -1, 0, 1, 2, 3, 7
    };
    const Family families[] = {
        {"MPEG-4 inter decoding", qev::scan_codes::kMpeg4InterDecode, {N, Z, V, N, N, N}},
        {"MPEG-4 intra decoding", qev::scan_codes::kMpeg4IntraDecode, {N, Z, V, H, N, N}},
        {"MPEG-4 backward reversible decoding", qev::scan_codes::kMpeg4RvlcBack, {N, N, N, N, N, N}},
        {"MPEG-4 inter reconstruction", qev::scan_codes::kMpeg4InterRecon, {Z, Z, V, Z, Z, Z}},
        {"MPEG-4 inter encoding", qev::scan_codes::kMpeg4InterEncode, {N, Z, V, Z, Z, Z}},
        {"MPEG-4 intra encoding", qev::scan_codes::kMpeg4IntraEncode, {N, Z, V, H, Z, Z}},
        {"H.261 decoding and encoding", qev::scan_codes::kH261Coding, {N, Z, Z, Z, Z, Z}},
        {"H.261 reconstruction", qev::scan_codes::kH261Recon, {Z, Z, Z, Z, Z, Z}},
    };
    const int32_t selectors[6] = {-1, 0, 1, 2, 3, 7};
    // Table addresses are compared, not contents, and ScanKind::None stands for a null pointer.
    for (const Family& f : families)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(qev::ownScanOrder(f.codes, selectors[i]), qev::kScanTableOfKind[static_cast<int>(f.expected[i])])
                << f.name << ", selector " << selectors[i];
    // Values far from the codes read as "other".
    for (const int32_t s : {INT32_MIN, -2, 4, INT32_MAX})
        EXPECT_EQ(qev::ownScanOrder(qev::scan_codes::kMpeg4IntraEncode, s), qev::ZigzagScan8x8) << s;
    // The loop above takes its expectation from kScanTableOfKind and so cannot show a wrong entry
    // there; these four checks tie the entries to the tables themselves.
    EXPECT_EQ(qev::kScanTableOfKind[static_cast<int>(N)], nullptr);
    EXPECT_EQ(qev::kScanTableOfKind[static_cast<int>(Z)], qev::ZigzagScan8x8);
    EXPECT_EQ(qev::kScanTableOfKind[static_cast<int>(V)], qev::AlternateVerticalScan8x8);
    EXPECT_EQ(qev::kScanTableOfKind[static_cast<int>(H)], qev::AlternateHorizontalScan8x8);
}

}  // namespace
