// Single-block SADs (half-sample positions, 16-bit samples, interleaved U/V),
// small-block SADs and sub-block SADs against the scalar model: seeded random
// blocks and extreme values at every mcType 0..15 and codes outside it, with
// the current block and the reference each holding exactly the area read,
// flush against unreadable pages, negative and odd steps, aligned and
// unaligned blocks; worked values, errors, and cross-checks between exports.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "me/sad_kernels.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/mc_model.h"
#include "support/me_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::Rng;
using qevtest::mc::SourceRows;
namespace me = qevtest::me;

// Codes outside 0..15 are expected to succeed too: the tests feed each entry through
// me::sadPosition for the model and require QEV_OK from the export, so no value here may be one
// that an export refuses.
const int32_t kMcTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1, -4, 16, 17, 30, INT_MIN, INT_MAX};

// A sample draw: 0 uniform, 1 only extreme values, 2 a smooth ramp with noise.
int64_t drawSample(Rng& rng, int kind, int64_t i, int bits) {
    // The largest value of the sample width, 255 for 8 bits and 65535 for 16. It is all ones in
    // binary, so it also works as the mask of the ramp below.
    const int64_t top = (int64_t{1} << bits) - 1;
    if (kind == 1) {
        // The values sit on both sides of 16384 and 32768, where 16-bit arithmetic that is signed
        // or sums two samples goes wrong. The draw range 0..8 must follow the number of entries.
        static const int64_t kWide[] = {0, 1, 16383, 16384, 32767, 32768, 40000, 65534, 65535};
        if (bits == 8) return qevtest::mc::drawSample(rng, 1, i);
        return kWide[rng.range(0, 8)];
    }
    // The ramp climbs by about 3.4 per sample and wraps at the sample width. With 8 bits, index 80
    // gives 2960 / 11 = 269, which the mask turns into 13 before noise; with 16 bits, index 255
    // gives 857 and does not wrap.
    if (kind == 2) return (i * 37 / 11 + rng.range(0, 5)) & top;
    return rng.range(0, top);
}

// Writes sample x of row y (bytes per sample 1 or 2) into a block of rows.
void putSample(SourceRows& rows, int bytes, int x, int y, int64_t v) {
    // The column passed to at() is in bytes, so a 16-bit sample x lies at byte 2 * x. The value is
    // cut to the sample width, which is why callers keep their values within it. memcpy is needed
    // because 16-bit rows may start at odd addresses, where a store through a uint16_t pointer is
    // not allowed.
    if (bytes == 1) {
        rows.at(x, y) = static_cast<uint8_t>(v);
    } else {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(&rows.at(2 * x, y), &s, 2);
    }
}

// The half-sample exports through one signature: out[0] (and out[1] for the
// interleaved form) receive the results.
using HalfCall = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t* out, int32_t mcType);
// One row of the table that drives the half-sample tests. The width is in samples, so buffer rows
// take w * bytes bytes; the interleaved form counts U and V samples alike, hence 16 for its 8x8
// planes.
struct HalfExport {
    const char* name;
    HalfCall call;
    int w, h;   // samples (the interleaved form: 8 pairs, 16 bytes)
    int bytes;  // per sample
    bool interleaved;
};

// Taking the export as a template argument gives each one its own plain function, whose address
// fits HalfCall. The steps pass through unchanged because they are in bytes for 16-bit samples as
// well.
template <auto Fn>
StatusCode call16u(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out, int32_t mc) {
    return Fn(reinterpret_cast<const uint16_t*>(s), ss, reinterpret_cast<const uint16_t*>(r), rs, out, mc);
}
// Puts U in out[0] and V in out[1], the order modelHalf returns them in, so a caller must supply
// two entries for this export.
StatusCode callC2R(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out, int32_t mc) {
    return qeviSAD8x8_8u32s_C2R(s, ss, r, rs, out, out + 1, mc);
}

using SadExport8 = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*, int32_t);
using SadExport16 = StatusCode (*)(const uint16_t*, int32_t, const uint16_t*, int32_t, int32_t*, int32_t);

// WorkedValues picks exports by position in this table: 0 is the 8-bit 16x16, and 3, 4 and 5 are
// the 16-bit 16x16, 8x8 and 4x4. Inserting or reordering entries means renumbering those cases,
// and it also changes which seeds MatchesModelAtEveryCode gives to each export.
const HalfExport kHalfExports[] = {
    {"SAD16x16_8u32s", qeviSAD16x16_8u32s, 16, 16, 1, false},
    {"SAD16x8_8u32s_C1R", qeviSAD16x8_8u32s_C1R, 16, 8, 1, false},
    {"SAD8x8_8u32s_C1R", qeviSAD8x8_8u32s_C1R, 8, 8, 1, false},
    {"SAD16x16_16u32s_C1R", call16u<qeviSAD16x16_16u32s_C1R>, 16, 16, 2, false},
    {"SAD8x8_16u32s_C1R", call16u<qeviSAD8x8_16u32s_C1R>, 8, 8, 2, false},
    {"SAD4x4_16u32s_C1R", call16u<qeviSAD4x4_16u32s_C1R>, 4, 4, 2, false},
    {"SAD8x8_8u32s_C2R", callC2R, 16, 8, 1, true},
};

// The model's results for one call: one SAD, or the U and V SADs.
std::vector<int64_t> modelHalf(const HalfExport& e, const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs,
                               int32_t mcType) {
    const int pos = me::sadPosition(mcType);
    // The two model calls differ in a single argument, the first column: 0 starts on the U samples
    // in even bytes, 1 on the V samples in odd bytes. The horizontal neighbour is two bytes away,
    // so that U is averaged with U and V with V.
    if (e.interleaved) {
        const me::Plane<uint8_t> sp{s, ss}, rp{r, rs};
        return {me::sad(sp, rp, 16, 8, pos, 2, 0, 2), me::sad(sp, rp, 16, 8, pos, 2, 1, 2)};
    }
    if (e.bytes == 1) return {me::sad(me::Plane<uint8_t>{s, ss}, me::Plane<uint8_t>{r, rs}, e.w, e.h, pos)};
    // The model's 16-bit planes take the same byte steps as the export, so nothing is converted
    // here.
    return {me::sad(me::Plane<uint16_t>{s, ss}, me::Plane<uint16_t>{r, rs}, e.w, e.h, pos)};
}

std::string trace(const char* name, int32_t mcType, uint64_t seed) {
    return std::string(name) + " mcType " + std::to_string(mcType) + " " + qevtest::seedTrace(seed);
}

// Every export at every code on blocks holding exactly what the position
// reads; rows are stepped by random strides of either sign (odd ones included,
// so 16-bit rows start at odd bytes), and sometimes the current block is
// 16-byte aligned with a step of 16 or 32 so that the aligned loads run.
TEST(HalfSampleSad, MatchesModelAtEveryCode) {
    // Each combination gets its own seed, which the trace prints so that one failing block can be
    // rebuilt alone. Seven exports, 23 codes and 8 iterations use 2301 to 3588, clear of the seeds
    // that start at 4100 and 5200 in the later tests.
    uint64_t seed = 2300;
    for (const HalfExport& e : kHalfExports)
        for (int32_t mcType : kMcTypes)
            for (int iter = 0; iter < 8; ++iter) {
                ++seed;
                SCOPED_TRACE(trace(e.name, mcType, seed));
                Rng rng(seed);
                const int pos = me::sadPosition(mcType);
                const int dist = e.interleaved ? 2 : 1;
                // A half position reads one neighbour more in its direction, and horizontally that
                // neighbour is dist samples away. Sizing the reference by position, and not by the
                // largest case, is what lets the guard page catch a kernel that reads the extra
                // row or column when its position does not need it.
                const int refCols = qevtest::mc::columnsRead(e.w, pos, dist), refRows = qevtest::mc::rowsRead(e.h, pos);
                const int srcBytes = e.w * e.bytes, refBytes = refCols * e.bytes;
                // The interleaved form refuses steps of zero or less with QEV_ERR_STEP, so it gets
                // downward rows alone.
                const bool upward = !e.interleaved && rng.coin();
                // Half of the draws give a step that keeps a 16-byte alignment from row to row: 16
                // or 32 for rows of up to 16 bytes, 32 or 64 for the 32-byte rows of the 16-bit
                // 16x16 block. The others add 0 to 9 bytes to the row. Either way the step is at
                // least a row long, so rows do not overlap.
                const int srcStride = rng.coin() ? 16 * static_cast<int>(rng.range(1, 2)) * (srcBytes > 16 ? 2 : 1)
                                                 : srcBytes + static_cast<int>(rng.range(0, 9));
                // The current block can run upward just when the reference does, which covers both
                // downward, the reference alone upward, and both upward.
                SourceRows src(srcBytes, e.h, srcStride, upward && rng.coin(), rng.coin());
                SourceRows ref(refBytes, refRows, refBytes + static_cast<int>(rng.range(0, 9)), upward, rng.coin());
                // Eight iterations run through the three kinds of sample: uniform at 0, 3 and 6,
                // extreme at 1, 4 and 7, the ramp at 2 and 5. Both blocks share the kind, so
                // extremes meet extremes.
                const int kind = iter % 3, bits = e.bytes * 8;
                for (int y = 0; y < e.h; ++y)
                    for (int x = 0; x < e.w; ++x)
                        putSample(src, e.bytes, x, y, drawSample(rng, kind, y * e.w + x, bits));
                // The ramp index advances by refCols per row here and by e.w in the current block.
                // Where the reference is wider, the two ramps drift apart row by row and the SADs
                // do not collapse to noise.
                for (int y = 0; y < refRows; ++y)
                    for (int x = 0; x < refCols; ++x)
                        putSample(ref, e.bytes, x, y, drawSample(rng, kind, y * refCols + x, bits));
                // Holds exactly as many entries as the export has results, so that a kernel
                // storing a whole vector register instead of one 32-bit value runs past the end.
                GuardedArray<int32_t> out(e.interleaved ? 2 : 1);
                ASSERT_EQ(e.call(src.origin(), src.step(), ref.origin(), ref.step(), out.data(), mcType), QEV_OK);
                const std::vector<int64_t> expect =
                    modelHalf(e, src.origin(), src.step(), ref.origin(), ref.step(), mcType);
                for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(out[i], expect[i]) << "result " << i;
            }
}

// Uniform blocks with hand-worked results, each at the listed codes.
TEST(HalfSampleSad, WorkedValues) {
    struct Case {
        const char* what;
        int exportIndex;
        int64_t current, reference;
        int32_t mcType;
        int32_t expect;
    };
    // A uniform reference predicts its own value at every position, so the SAD is the sample count
    // times the difference: 20000 - 16383 = 3617, times 256, 64 and 16 gives 925952, 231488 and
    // 57872. The half positions still matter, because their sums do not fit 16 bits: four samples
    // of 20000 make 80000, and two of 65535 make 131070.
    const Case cases[] = {
        {"255 against 0, full", 0, 255, 0, 0, 65280},
        {"255 against 0, both halves", 0, 255, 0, 12, 65280},
        {"16-bit 0 against 40000 is exact", 3, 0, 40000, 0, 256 * 40000},
        {"16-bit 0 against 65535", 4, 0, 65535, 0, 4194240},
        {"16-bit 0 against 65535, both halves", 3, 0, 65535, 12, 256 * 65535},
        {"16-bit 16383 against 20000, both halves", 3, 16383, 20000, 12, 925952},
        {"16-bit 16383 against 20000, both halves", 4, 16383, 20000, 12, 231488},
        {"16-bit 16383 against 20000, both halves", 5, 16383, 20000, 12, 57872},
        {"16-bit 65535 against 65535, vertical half", 5, 65535, 65535, 4, 0},
    };
    for (const Case& c : cases) {
        const HalfExport& e = kHalfExports[c.exportIndex];
        SCOPED_TRACE(std::string(e.name) + ": " + c.what);
        // The reference has one column and one row more than the block, enough for any position of
        // a one-plane export. The current block shares the step but holds just w samples per row.
        const int stride = (e.w + 1) * e.bytes;
        SourceRows src(e.w * e.bytes, e.h, stride, false, false), ref(stride, e.h + 1, stride, false, false);
        for (int y = 0; y <= e.h; ++y)
            for (int x = 0; x <= e.w; ++x) {
                // The loops cover the reference's extra row and column, which the current block
                // does not have.
                if (x < e.w && y < e.h) putSample(src, e.bytes, x, y, c.current);
                putSample(ref, e.bytes, x, y, c.reference);
            }
        // A SAD cannot be negative, so -1 left in place shows that the export returned QEV_OK
        // without storing a result.
        int32_t sad = -1;
        ASSERT_EQ(e.call(src.origin(), src.step(), ref.origin(), ref.step(), &sad, c.mcType), QEV_OK);
        EXPECT_EQ(sad, c.expect);
    }
}

// Rounding at the half positions: references built from 2x2 tiles so that
// every predicted sample is the same, against a current block of 0.
TEST(HalfSampleSad, HalvesRoundUpAndBothHalvesAreExact) {
    // The four samples of a tile that repeats over the whole reference. Any 2x2 window of it holds
    // all four values, so the both-halves prediction is the same everywhere; the one-direction
    // cases use tiles whose rows, or columns, are equal to get the same effect.
    struct Case {
        uint8_t s00, s01, s10, s11;  // row, column
        int32_t mcType;
        int predicted;
    };
    // Two samples average as (a + b + 1) >> 1, so 0 and 1 give 1. Four average as (sum + 2) >> 2:
    // a sum of 1 gives 0, 3 gives 1, and 254 + 3 * 255 = 1019 gives 1021 >> 2 = 255. For the third
    // case, averaging the rows first gives 0 and 1, and then 1, which is the error it is there to
    // catch.
    const Case cases[] = {
        {0, 1, 0, 1, 8, 1},   // horizontal half of 0 and 1
        {0, 0, 1, 1, 4, 1},   // vertical half of 0 and 1
        {0, 0, 0, 1, 12, 0},  // not the average of the rows' averages (which gives 1)
        {1, 1, 1, 0, 12, 1}, {254, 255, 255, 255, 12, 255},
    };
    for (const Case& c : cases) {
        uint8_t ref[17 * 17], cur[16 * 16] = {};
        // The parity of row and column selects the tile entry. The area is 17x17 because the
        // both-halves position of a 16x16 block reads one more row and column.
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x)
                ref[y * 17 + x] = (y & 1) ? ((x & 1) ? c.s11 : c.s10) : ((x & 1) ? c.s01 : c.s00);
        int32_t sad = -1;
        ASSERT_EQ(qeviSAD16x16_8u32s(cur, 16, ref, 17, &sad, c.mcType), QEV_OK);
        // With a current block of 0 the SAD is the predicted value times the sample count. The 8x8
        // call below reads the upper left corner of the same arrays, so it keeps their steps of 16
        // and 17.
        EXPECT_EQ(sad, 256 * c.predicted) << "mcType " << c.mcType;
        ASSERT_EQ(qeviSAD8x8_8u32s_C1R(cur, 16, ref, 17, &sad, c.mcType), QEV_OK);
        EXPECT_EQ(sad, 64 * c.predicted) << "mcType " << c.mcType;
    }
}

// The interleaved form keeps U and V apart: U 10 above the reference and V
// equal gives 640 and 0 at every position; its U result is the one-plane 8x8
// SAD of the de-interleaved U samples.
TEST(InterleavedSad, PlanesStayApart) {
    // The reference has 9 rows of 9 pairs: one row and one U/V pair beyond the 8x8 planes, for the
    // half positions.
    uint8_t cur[8 * 16], ref[9 * 18];
    Rng rng(77);
    // U and V of a pair are equal while neighbouring pairs differ, so averaging across the wrong
    // distance shows. At the top left the bytes are 100, 100, 103, 103: the half between U samples
    // is (100 + 103 + 1) >> 1 = 102, while the adjacent byte would give 100. Values stay in
    // 100..149, so adding 10 cannot wrap.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 18; ++x) ref[y * 18 + x] = static_cast<uint8_t>(100 + ((x >> 1) * 3 + y * 5) % 50);
    for (int32_t mcType : {0, 4, 8, 12}) {
        const int pos = me::sadPosition(mcType);
        // The current block is the model's own prediction, with 10 added to the even bytes. That
        // makes every U difference 10, or 64 * 10 = 640 in all, and every V difference 0 whatever
        // the rounding.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                cur[y * 16 + x] =
                    static_cast<uint8_t>(me::predict(me::Plane<uint8_t>{ref, 18}, x, y, pos, 2) + (x & 1 ? 0 : 10));
        int32_t u = -1, v = -1;
        ASSERT_EQ(qeviSAD8x8_8u32s_C2R(cur, 16, ref, 18, &u, &v, mcType), QEV_OK);
        EXPECT_EQ(u, 640) << "mcType " << mcType;
        EXPECT_EQ(v, 0) << "mcType " << mcType;
    }
    // Random blocks now replace the built ones. The U samples are copied into separate planes, and
    // the one-plane export must give the same SAD on them for all of the codes 0 to 15.
    for (int iter = 0; iter < 20; ++iter) {
        for (auto& b : cur) b = static_cast<uint8_t>(rng.range(0, 255));
        for (auto& b : ref) b = static_cast<uint8_t>(rng.range(0, 255));
        uint8_t curU[8 * 8], refU[9 * 9];
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                if (y < 8 && x < 8) curU[y * 8 + x] = cur[y * 16 + 2 * x];
                refU[y * 9 + x] = ref[y * 18 + 2 * x];
            }
        for (int32_t mcType = 0; mcType < 16; ++mcType) {
            // The starting values differ, so the comparison of u with plane cannot pass if neither
            // export stores anything.
            int32_t u = -1, v = -1, plane = -2;
            ASSERT_EQ(qeviSAD8x8_8u32s_C2R(cur, 16, ref, 18, &u, &v, mcType), QEV_OK);
            ASSERT_EQ(qeviSAD8x8_8u32s_C1R(curU, 8, refU, 9, &plane, mcType), QEV_OK);
            ASSERT_EQ(u, plane) << "iteration " << iter << " mcType " << mcType;
        }
    }
}

// Null pointers in argument order, then the interleaved form's steps; nothing
// is written on failure, and the one-plane forms take any step.
TEST(HalfSampleSad, RefusesBadArguments) {
    uint8_t cur[16 * 18] = {}, ref[17 * 18] = {};
    for (const HalfExport& e : kHalfExports) {
        SCOPED_TRACE(e.name);
        // Both entries are checked after the three calls, so the one-plane exports are also shown
        // to leave out[1] alone.
        int32_t out[2] = {-7, -7};
        EXPECT_EQ(e.call(nullptr, 32, ref, 36, out, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.call(cur, 32, nullptr, 36, out, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.call(cur, 32, ref, 36, nullptr, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(out[0], -7);
        EXPECT_EQ(out[1], -7);
    }
    int32_t u = -7, v = -7;
    EXPECT_EQ(qeviSAD8x8_8u32s_C2R(cur, 16, ref, 18, &u, nullptr, 12), QEV_ERR_NULL_PTR);
    // Both the V pointer and the step are bad here; the expected code fixes the order of the
    // checks, with pointers before steps.
    EXPECT_EQ(qeviSAD8x8_8u32s_C2R(cur, 0, ref, 18, &u, nullptr, 12), QEV_ERR_NULL_PTR);
    for (int32_t srcStep : {0, -1, INT_MIN})
        EXPECT_EQ(qeviSAD8x8_8u32s_C2R(cur, srcStep, ref, 18, &u, &v, 0), QEV_ERR_STEP) << srcStep;
    for (int32_t refStep : {0, -18, INT_MIN})
        EXPECT_EQ(qeviSAD8x8_8u32s_C2R(cur, 16, ref, refStep, &u, &v, 0), QEV_ERR_STEP) << refStep;
    EXPECT_EQ(u, -7);
    EXPECT_EQ(v, -7);
    // A step has to be positive but need not cover a row. With a step of 1 the rows overlap, and
    // the both-halves position reads just 8 + 18 = 26 bytes of the reference.
    EXPECT_EQ(qeviSAD8x8_8u32s_C2R(cur, 1, ref, 1, &u, &v, 12), QEV_OK);
}

// The four-entry position tables hold the kernel of each position: entry i
// gives what the export gives at McType 4i.
TEST(HalfSampleSad, TablesHoldTheKernelOfEachPosition) {
    Rng rng(31);
    std::vector<uint8_t> cur(40 * 40), ref(40 * 40);
    for (auto& b : cur) b = static_cast<uint8_t>(rng.range(0, 255));
    for (auto& b : ref) b = static_cast<uint8_t>(rng.range(0, 255));
    const auto* cur16 = reinterpret_cast<const uint16_t*>(cur.data());
    const auto* ref16 = reinterpret_cast<const uint16_t*>(ref.data());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const int32_t mc = 4 * i;
        int32_t a = -1, b = -2, u = -3, v = -4;
        // The table entry is called directly and the export through its McType, on the same
        // blocks. The offsets 3 and 1 put both blocks at odd addresses, so a kernel that assumes
        // an aligned block would fail here.
        auto same8 = [&](const std::array<qev::SadKernel_8u32s, 4>& table, SadExport8 fn) {
            table[static_cast<size_t>(i)](cur.data() + 3, 40, ref.data() + 1, 40, &a);
            fn(cur.data() + 3, 40, ref.data() + 1, 40, &b, mc);
            EXPECT_EQ(a, b);
        };
        same8(qev::SAD16x16Table_8u32s, qeviSAD16x16_8u32s);
        same8(qev::SAD16x8Table_8u32s, qeviSAD16x8_8u32s_C1R);
        same8(qev::SAD8x8Table_8u32s, qeviSAD8x8_8u32s_C1R);
        // The step of 40 is in bytes: it holds the widest 16-bit row, 17 samples or 34 bytes at a
        // horizontal half, with 6 bytes to spare.
        auto same16 = [&](const std::array<qev::SadKernel_16u32s, 4>& table, SadExport16 fn) {
            table[static_cast<size_t>(i)](cur16, 40, ref16, 40, &a);
            fn(cur16, 40, ref16, 40, &b, mc);
            EXPECT_EQ(a, b);
        };
        same16(qev::SAD16x16Table_16u32s, qeviSAD16x16_16u32s_C1R);
        same16(qev::SAD8x8Table_16u32s, qeviSAD8x8_16u32s_C1R);
        same16(qev::SAD4x4Table_16u32s, qeviSAD4x4_16u32s_C1R);
        // This kernel stores two results, so a and b now hold its U and V instead of a table
        // result and an export result.
        qev::ownSAD8x8_8u32s_C2R[static_cast<size_t>(i)](cur.data(), 40, ref.data(), 40, &a, &b);
        ASSERT_EQ(qeviSAD8x8_8u32s_C2R(cur.data(), 40, ref.data(), 40, &u, &v, mc), QEV_OK);
        EXPECT_EQ(a, u);
        EXPECT_EQ(b, v);
    }
}

// ---- Small blocks and sub-blocks ----

using SmallCall = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
// These exports have no mcType parameter, so they are compared with the model at position 0 and
// the reference is exactly as large as the block.
struct SmallExport {
    const char* name;
    SmallCall call;
    int w, h;
};
const SmallExport kSmallExports[] = {
    {"SAD4x4_8u32s", qeviSAD4x4_8u32s, 4, 4},
    {"SAD4x8_8u32s_C1R", qeviSAD4x8_8u32s_C1R, 4, 8},
    {"SAD8x4_8u32s_C1R", qeviSAD8x4_8u32s_C1R, 8, 4},
    {"SAD8x16_8u32s_C1R", qeviSAD8x16_8u32s_C1R, 8, 16},
};

// Unlike the half-sample test, the two blocks draw their direction independently, so all four
// combinations of step signs can occur. The 60 iterations give each kind of sample 20 blocks.
TEST(SmallBlockSad, MatchesModel) {
    uint64_t seed = 4100;
    for (const SmallExport& e : kSmallExports)
        for (int iter = 0; iter < 60; ++iter) {
            ++seed;
            SCOPED_TRACE(std::string(e.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            SourceRows src(e.w, e.h, e.w + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin());
            SourceRows ref(e.w, e.h, e.w + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin());
            const int kind = iter % 3;
            src.fill([&](int64_t i) { return qevtest::mc::drawSample(rng, kind, i); });
            ref.fill([&](int64_t i) { return qevtest::mc::drawSample(rng, kind, i); });
            GuardedArray<int32_t> out(1);
            ASSERT_EQ(e.call(src.origin(), src.step(), ref.origin(), ref.step(), out.data()), QEV_OK);
            EXPECT_EQ(out[0], me::sad(me::Plane<uint8_t>{src.origin(), src.step()},
                                      me::Plane<uint8_t>{ref.origin(), ref.step()}, e.w, e.h, 0));
        }
}

TEST(SmallBlockSad, ExtremesAndNullPointers) {
    // Sixteen rows of 8 bytes fit the largest block of the table, 8x16, whose SAD is 255 * 128 =
    // 32640. The smaller blocks read the upper left part with the same step of 8.
    uint8_t white[16 * 8], black[16 * 8] = {};
    std::memset(white, 255, sizeof white);
    for (const SmallExport& e : kSmallExports) {
        int32_t sad = -7;
        ASSERT_EQ(e.call(white, 8, black, 8, &sad), QEV_OK);
        EXPECT_EQ(sad, 255 * e.w * e.h) << e.name;
        sad = -7;
        EXPECT_EQ(e.call(nullptr, 8, black, 8, &sad), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.call(white, 8, nullptr, 8, &sad), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.call(white, 8, black, 8, nullptr), QEV_ERR_NULL_PTR);
        EXPECT_EQ(sad, -7) << e.name;
    }
}

// The sub-block exports through one signature, results widened to 64 bits.
struct BlocksExport {
    // The result pointer is untyped because the entry size depends on the sample size: 16-bit
    // entries for 8-bit samples, 32-bit entries for 16-bit ones. readEntries makes the same choice
    // from bytes.
    const char* name;
    int sub, bytes;
    StatusCode (*call)(const uint8_t*, int32_t, const uint8_t*, int32_t, void* out);
};
// An 8x8 SAD of 8-bit samples is at most 64 * 255 = 16320 and fits 16 bits, but a 4x4 SAD of
// 16-bit samples can reach 16 * 65535 = 1048560, hence the wider entries of the last two.
// WorkedValues refers to these entries by index, so their order must be kept.
const BlocksExport kBlocksExports[] = {
    {"SAD16x16Blocks4x4_8u16u", 4, 1,
     [](const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, void* out) {
         return qeviSAD16x16Blocks4x4_8u16u(s, ss, r, rs, static_cast<uint16_t*>(out));
     }},
    {"SAD16x16Blocks8x8_8u16u", 8, 1,
     [](const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, void* out) {
         return qeviSAD16x16Blocks8x8_8u16u(s, ss, r, rs, static_cast<uint16_t*>(out));
     }},
    {"SAD16x16Blocks4x4_16u32u_C1R", 4, 2,
     [](const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, void* out) {
         return qeviSAD16x16Blocks4x4_16u32u_C1R(reinterpret_cast<const uint16_t*>(s), ss,
                                                 reinterpret_cast<const uint16_t*>(r), rs, static_cast<uint32_t*>(out));
     }},
    {"SAD16x16Blocks8x8_16u32u_C1R", 8, 2,
     [](const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, void* out) {
         return qeviSAD16x16Blocks8x8_16u32u_C1R(reinterpret_cast<const uint16_t*>(s), ss,
                                                 reinterpret_cast<const uint16_t*>(r), rs, static_cast<uint32_t*>(out));
     }},
};

// The results of one call, read from a buffer of 16 or 32-bit entries.
std::vector<int64_t> readEntries(const uint8_t* out, int count, int bytes) {
    // The bytes argument is the size of a sample, not of an entry: 1 means 2-byte entries, 2 means
    // 4-byte entries. memcpy lets the results be read from a plain byte array with no alignment of
    // its own.
    std::vector<int64_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (bytes == 1) {
            uint16_t e;
            std::memcpy(&e, out + 2 * i, 2);
            v[static_cast<size_t>(i)] = e;
        } else {
            uint32_t e;
            std::memcpy(&e, out + 4 * i, 4);
            v[static_cast<size_t>(i)] = e;
        }
    }
    return v;
}

// The byte step the 16-bit forms actually use: the step halved to samples,
// rounded towards minus infinity.
int32_t effectiveStep(int32_t step, int bytes) { return bytes == 1 ? step : (step >> 1) * 2; }

// Seeded random blocks; 16-bit steps of any parity (an odd step acts as the
// even step below it), the result array prefilled with garbage and flush
// against an unreadable page.
TEST(SubBlockSad, MatchesModel) {
    uint64_t seed = 5200;
    for (const BlocksExport& e : kBlocksExports)
        for (int iter = 0; iter < 40; ++iter) {
            ++seed;
            SCOPED_TRACE(std::string(e.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            const int rowBytes = 16 * e.bytes;
            // The reference takes the opposite direction, so each iteration pairs one upward block
            // with one downward block.
            const bool upward = rng.coin();
            // For 16-bit samples the extra bytes come in twos, which keeps the step even. The
            // increments further down rely on this to produce an odd step that still means the
            // same rows.
            const int srcStride = rowBytes + static_cast<int>(rng.range(0, 9)) * (e.bytes == 1 ? 1 : 2);
            const int refStride = rowBytes + static_cast<int>(rng.range(0, 9)) * (e.bytes == 1 ? 1 : 2);
            SourceRows src(rowBytes, 16, srcStride, upward, rng.coin()),
                ref(rowBytes, 16, refStride, !upward, rng.coin());
            const int kind = iter % 3, bits = 8 * e.bytes;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    putSample(src, e.bytes, x, y, drawSample(rng, kind, y * 16 + x, bits));
                    // Shifting the index by 7 puts the reference ramp about 23 above the current
                    // one, so that the ramp blocks have a real difference besides the noise.
                    putSample(ref, e.bytes, x, y, drawSample(rng, kind, y * 16 + x + 7, bits));
                }
            // One above an even step is odd and reads the same rows, either sign.
            int32_t srcStep = src.step(), refStep = ref.step();
            // Halving rounds towards minus infinity, so the added 1 vanishes for both signs: 39
            // becomes 19 samples or 38 bytes, and -37 becomes -19 samples or -38 bytes. An 8-bit
            // step is used as it is, so adding 1 there would select other rows.
            if (e.bytes == 2 && rng.coin()) ++srcStep;
            if (e.bytes == 2 && rng.coin()) ++refStep;
            const int count = (16 / e.sub) * (16 / e.sub), entryBytes = e.bytes == 1 ? 2 : 4;
            qevtest::GuardedBytes out(static_cast<size_t>(count * entryBytes));
            // An export that added to the old contents, or skipped an entry, would leave a trace
            // of this garbage in the result.
            for (size_t i = 0; i < out.size(); ++i) out.data()[i] = static_cast<uint8_t>(rng.range(0, 255));
            ASSERT_EQ(e.call(src.origin(), srcStep, ref.origin(), refStep, out.data()), QEV_OK);
            // The model is given the rounded step for 16-bit samples, since it is the plain scalar
            // reading of rows and the rounding is a property of the exports.
            std::vector<int64_t> expect;
            if (e.bytes == 1)
                expect = me::subBlockSads(me::Plane<uint8_t>{src.origin(), srcStep},
                                          me::Plane<uint8_t>{ref.origin(), refStep}, e.sub);
            else
                expect = me::subBlockSads(me::Plane<uint16_t>{src.origin(), effectiveStep(srcStep, 2)},
                                          me::Plane<uint16_t>{ref.origin(), effectiveStep(refStep, 2)}, e.sub);
            EXPECT_EQ(readEntries(out.data(), count, e.bytes), expect);
        }
}

// Worked values: 255 against 0; one sample at (5, 9) 7 above the reference;
// 16-bit differences that a 16-bit wrap would get wrong.
TEST(SubBlockSad, WorkedValues) {
    struct Case {
        const char* what;
        int exportIndex;
        int64_t current, reference;  // every sample
        int64_t expectEach;
    };
    // Each sub-block expects its sample count times the difference, 16 for 4x4 and 64 for 8x8. As
    // a signed 16-bit number 40000 is -25536, so a kernel taking absolute values in that form
    // would count 25536 per sample.
    const Case uniform[] = {
        {"255 against 0", 0, 255, 0, 4080},           {"255 against 0", 1, 255, 0, 16320},
        {"40000 against 0", 2, 40000, 0, 16 * 40000}, {"0 against 40000", 3, 0, 40000, 64 * 40000},
        {"32768 against 0", 2, 32768, 0, 16 * 32768}, {"65535 against 0", 3, 65535, 0, 64 * 65535},
    };
    for (const Case& c : uniform) {
        const BlocksExport& e = kBlocksExports[c.exportIndex];
        SCOPED_TRACE(std::string(e.name) + ": " + c.what);
        SourceRows src(16 * e.bytes, 16, 16 * e.bytes, false, false), ref(16 * e.bytes, 16, 16 * e.bytes, false, false);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                putSample(src, e.bytes, x, y, c.current);
                putSample(ref, e.bytes, x, y, c.reference);
            }
        // Room for the largest result, sixteen 32-bit entries; the other exports fill the first 8,
        // 16 or 32 bytes.
        uint8_t out[64];
        ASSERT_EQ(e.call(src.origin(), src.step(), ref.origin(), ref.step(), out), QEV_OK);
        const int count = (16 / e.sub) * (16 / e.sub);
        EXPECT_EQ(readEntries(out, count, e.bytes), std::vector<int64_t>(static_cast<size_t>(count), c.expectEach));
    }
    for (const BlocksExport& e : kBlocksExports) {
        SCOPED_TRACE(e.name);
        SourceRows src(16 * e.bytes, 16, 16 * e.bytes, false, false), ref(16 * e.bytes, 16, 16 * e.bytes, false, false);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The ramp tops out at 130, so the samples fit 8 bits, and the blocks differ in
                // the single sample at column 5, row 9.
                putSample(src, e.bytes, x, y, 100 + x + y + (x == 5 && y == 9 ? 7 : 0));
                putSample(ref, e.bytes, x, y, 100 + x + y);
            }
        uint8_t out[64];
        ASSERT_EQ(e.call(src.origin(), src.step(), ref.origin(), ref.step(), out), QEV_OK);
        const int count = (16 / e.sub) * (16 / e.sub);
        std::vector<int64_t> expect(static_cast<size_t>(count), 0);
        // Sub-blocks are numbered row by row. For 4x4, row 9 / 4 = 2 and column 5 / 4 = 1 give 2 *
        // 4 + 1 = 9; for 8x8, row 1 and column 0 give 1 * 2 + 0 = 2. A column-first order would
        // put the 7 in entry 6 or 1 instead.
        expect[e.sub == 4 ? 9 : 2] = 7;
        EXPECT_EQ(readEntries(out, count, e.bytes), expect);
    }
}

// A 16-bit step of 33 reads rows 16 samples (32 bytes) apart.
TEST(SubBlockSad, OddStepActsAsEvenStepBelow) {
    // The 8 extra samples cover a literal step of 33 as well: 15 * 33 + 32 = 527 bytes of the 528
    // present. An export that did not round would therefore show up as a mismatch and not as a
    // read past the end.
    std::vector<uint16_t> cur(16 * 16 + 8), ref(16 * 16 + 8);
    Rng rng(91);
    for (auto& v : cur) v = static_cast<uint16_t>(rng.range(0, 65535));
    for (auto& v : ref) v = static_cast<uint16_t>(rng.range(0, 65535));
    uint32_t odd[16], even[16];
    ASSERT_EQ(qeviSAD16x16Blocks4x4_16u32u_C1R(cur.data(), 33, ref.data(), 33, odd), QEV_OK);
    ASSERT_EQ(qeviSAD16x16Blocks4x4_16u32u_C1R(cur.data(), 32, ref.data(), 32, even), QEV_OK);
    EXPECT_EQ(std::memcmp(odd, even, sizeof odd), 0);
}

TEST(SubBlockSad, NullPointersWriteNothing) {
    // Sixteen rows of 32 bytes make one whole block of 16-bit samples, and the step of 32 also
    // suits the 8-bit exports.
    uint8_t block[16 * 32] = {};
    for (const BlocksExport& e : kBlocksExports) {
        uint8_t out[64];
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(e.call(nullptr, 32, block, 32, out), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.call(block, 32, nullptr, 32, out), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.call(block, 32, block, 32, nullptr), QEV_ERR_NULL_PTR) << e.name;
        for (uint8_t b : out) ASSERT_EQ(b, 0x5A) << e.name;
    }
}

// The sixteen 4x4 and the four 8x8 SADs add up to the 16x16 SAD, for 8- and
// 16-bit samples of any value.
TEST(SubBlockSad, SumsToTheWholeBlock) {
    Rng rng(123);
    for (int iter = 0; iter < 30; ++iter) {
        uint8_t cur8[16 * 16], ref8[16 * 16];
        uint16_t cur16[16 * 16], ref16[16 * 16];
        const int kind = iter % 3;
        // The offsets 3 and 5 move the reference ramps away from the current ones, so the ramp
        // iterations sum something larger than noise.
        for (int i = 0; i < 256; ++i) {
            cur8[i] = static_cast<uint8_t>(drawSample(rng, kind, i, 8));
            ref8[i] = static_cast<uint8_t>(drawSample(rng, kind, i + 3, 8));
            cur16[i] = static_cast<uint16_t>(drawSample(rng, kind, i, 16));
            ref16[i] = static_cast<uint16_t>(drawSample(rng, kind, i + 5, 16));
        }
        uint16_t b4[16], b8[4];
        uint32_t w4[16], w8[4];
        int32_t whole8 = -1, whole16 = -1;
        // The steps are in bytes throughout, so the tightly packed 16-bit blocks use 32 where the
        // 8-bit ones use 16. The whole-block exports run at mcType 0, the full-sample position,
        // which is what the sub-block exports measure.
        ASSERT_EQ(qeviSAD16x16Blocks4x4_8u16u(cur8, 16, ref8, 16, b4), QEV_OK);
        ASSERT_EQ(qeviSAD16x16Blocks8x8_8u16u(cur8, 16, ref8, 16, b8), QEV_OK);
        ASSERT_EQ(qeviSAD16x16_8u32s(cur8, 16, ref8, 16, &whole8, 0), QEV_OK);
        ASSERT_EQ(qeviSAD16x16Blocks4x4_16u32u_C1R(cur16, 32, ref16, 32, w4), QEV_OK);
        ASSERT_EQ(qeviSAD16x16Blocks8x8_16u32u_C1R(cur16, 32, ref16, 32, w8), QEV_OK);
        ASSERT_EQ(qeviSAD16x16_16u32s_C1R(cur16, 32, ref16, 32, &whole16, 0), QEV_OK);
        // The sums are taken in 64 bits, so they are exact even if an entry is wrong. The largest
        // true total, 256 * 65535 = 16776960, also fits the 32-bit results of the whole-block
        // exports.
        int64_t s4 = 0, s8 = 0, t4 = 0, t8 = 0;
        for (int i = 0; i < 16; ++i) s4 += b4[i], t4 += w4[i];
        for (int i = 0; i < 4; ++i) s8 += b8[i], t8 += w8[i];
        EXPECT_EQ(s4, whole8);
        EXPECT_EQ(s8, whole8);
        EXPECT_EQ(t4, whole16);
        EXPECT_EQ(t8, whole16);
    }
}

}  // namespace
