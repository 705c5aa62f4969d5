// AVS macroblock reconstruction exports against the model of the quarter
// order, the derived neighbour flags and the pointer advance, on random cbp
// (other bits set too), modes, QP, flags and realistic coefficients, with
// both step signs; the picture around the macroblock must stay as it was and
// the coefficient run ends at an unreadable page right after the blocks the
// cbp selects. Then the argument checks in their order.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/avs_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace avs = qevtest::avs;

// A picture area holding the luma macroblock (or the U and V blocks side by
// side) with its neighbours and a margin; flipped: addressed bottom-up.
class Picture {
public:
    // With the block origin at (8, 2), a 16x16 macroblock covers columns 8-23 and rows 2-17, which
    // leaves two rows above and two below. V starts at column 32, so even 16 samples above it end
    // at column 47, the last one of the plane.
    explicit Picture(bool flipped) : flipped_(flipped), plane_(48, 20, 4) {}
    // Callers use the same y in both layouts. When flipped, y counts from the bottom row of the
    // 20, so y = 2 lands on storage row 17.
    uint8_t* at(int x, int y) { return flipped_ ? &plane_.at(x, 19 - y) : &plane_.at(x, y); }
    uint8_t* luma() { return at(8, 2); }
    uint8_t* u() { return at(8, 2); }
    uint8_t* v() { return at(32, 2); }
    // The sign goes with the mapping in at(): adding step() to a pointer moves to y + 1 in either
    // layout. Changing one without the other would walk out of the block.
    int32_t step() const { return flipped_ ? -plane_.step() : plane_.step(); }
    void fill(Rng& rng) { plane_.fillRandom(rng, 0, 255); }
    std::vector<uint8_t> snapshot() const { return plane_.snapshot(); }
    // The same position in a copy of the storage (for the model).
    uint8_t* inCopy(std::vector<uint8_t>& copy, uint8_t* p) { return copy.data() + (p - plane_.storage()); }

private:
    bool flipped_;
    GuardedPlane<uint8_t> plane_;
};

// Levels of a quantized random residual (the kernels' exact range) and their count.
int randomBlock(Rng& rng, int qp, int16_t* levels) {
    int16_t residual[64];
    // The residual is a common offset, a slope along i % 8 and halved noise. At most that is 120 +
    // 12 + 60 = 192 in magnitude, so it stays inside the -255 to 255 that a difference of two
    // 8-bit samples can take.
    const int amplitude = static_cast<int>(rng.range(1, 120));
    const int base = static_cast<int>(rng.range(-amplitude, amplitude));
    for (int i = 0; i < 64; ++i)
        residual[i] = static_cast<int16_t>(base + (i % 8 - 4) * rng.range(-3, 3) + rng.range(-amplitude, amplitude) / 2);
    return avs::forwardQuantModel(residual, qp, rng.coin(), levels);
}

// The enumerator values feed the seed in MatchesTheModel, so reordering them changes which random
// cases each kind gets.
enum class Kind { LumaInter, ChromaInter, LumaIntra, ChromaIntra };
constexpr Kind kKinds[4] = {Kind::LumaInter, Kind::ChromaInter, Kind::LumaIntra, Kind::ChromaIntra};
const char* kindName(Kind k) {
    switch (k) {
        case Kind::LumaInter: return "luma inter";
        case Kind::ChromaInter: return "chroma inter";
        case Kind::LumaIntra: return "luma intra";
        default: return "chroma intra";
    }
}

TEST(AvsMbRecon, MatchesTheModel) {
    for (Kind kind : kKinds) {
        const bool chroma = kind == Kind::ChromaInter || kind == Kind::ChromaIntra;
        const bool intra = kind == Kind::LumaIntra || kind == Kind::ChromaIntra;
        // Chroma intra has one U and one V block, chosen by cbp bits 0 and 1. The other three
        // kinds use four bits.
        const int blocks = kind == Kind::ChromaIntra ? 2 : 4;
        for (bool flipped : {false, true}) {
            Picture pic(flipped);
            for (uint64_t seed = 1; seed <= 300; ++seed) {
                // Kind adds 0 to 6 and flipped adds 0 or 1, so each combination gets its own
                // stream: seed 1 with chroma intra flipped gives 8 + 6 + 1 = 15, and seed 2 starts
                // at 16.
                Rng rng(seed * 8 + static_cast<uint64_t>(kind) * 2 + flipped);
                SCOPED_TRACE(testing::Message() << kindName(kind) << " " << qevtest::seedTrace(seed) << " flipped " << flipped);
                // These are the full accepted ranges. ChecksArgumentsInOrderAndWritesNothing
                // covers the first values beyond them, 52 and 64.
                const int qp = static_cast<int>(rng.range(0, chroma ? 51 : 63));
                // The low bits select blocks; in about half the runs the bits from 4 up are random
                // as well and must have no effect. For chroma intra, bits 2 and 3 stay clear here,
                // and the cbp 12 calls in the last test cover them.
                const int32_t cbp = static_cast<int32_t>(rng.range(0, (1 << blocks) - 1)) |
                                    (rng.coin() ? static_cast<int32_t>(rng.next() & ~15u) : 0);
                int used = 0;
                for (int b = 0; b < blocks; ++b) used += (cbp >> b) & 1;
                // Sized to exactly the selected blocks, so that reading one coefficient block too
                // many hits the guard. With no block selected it has no elements.
                GuardedArray<int16_t> run(static_cast<size_t>(64 * used));
                int32_t counts[4];
                // Coefficients are packed but counts are indexed by block number. With cbp 10,
                // block 1 takes run[0..63] and block 3 takes run[64..127], while their counts sit
                // in counts[1] and counts[3].
                for (int b = 0, k = 0; b < 4; ++b) {
                    counts[b] = INT32_MIN;  // never read for an unselected block
                    if (b < blocks && ((cbp >> b) & 1)) counts[b] = randomBlock(rng, qp, run.data() + 64 * k++);
                }
                int32_t modes[4];
                // Modes take any 32-bit value, not just table indices, so the export has to agree
                // with the model on out-of-range modes too.
                for (int32_t& m : modes) m = static_cast<int32_t>(rng.next());
                const int32_t chromaMode = static_cast<int32_t>(rng.next());
                // 0x65 is 1 | 4 | 32 | 64, the four availability bits. Half the runs draw only
                // from those and the rest draw from all 32 bits, so stray bits are tried as well.
                const int32_t flags = static_cast<int32_t>(rng.next() & (rng.coin() ? 0x65u : ~0u));
                pic.fill(rng);

                // The copy has to be taken after the fill and before the export runs, because the
                // model predicts from the neighbours and samples in it and then writes its result
                // there.
                std::vector<uint8_t> expected = pic.snapshot();
                // Handed to the model by pointer and checked after the call; a seed whose flag
                // came back false fails the test.
                bool inRange = true;
                if (chroma)
                    avs::chromaModel(run.data(), pic.inCopy(expected, pic.u()), pic.inCopy(expected, pic.v()),
                                     pic.step(), chromaMode, cbp, qp, flags, intra, &inRange);
                else
                    avs::lumaModel(run.data(), pic.inCopy(expected, pic.luma()), pic.step(), modes, cbp, qp, flags,
                                   intra, &inRange);

                // The export moves this pointer, so it is a separate variable and run.data()
                // remains the base for the advance check.
                int16_t* cursor = run.data();
                StatusCode st = -1;
                switch (kind) {
                    case Kind::LumaInter:
                        st = qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, pic.luma(), pic.step(), counts, cbp, qp);
                        break;
                    case Kind::ChromaInter:
                        st = qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, pic.u(), pic.v(), pic.step(), counts,
                                                                      cbp, qp);
                        break;
                    case Kind::LumaIntra:
                        st = qeviReconstructLumaIntra_AVS_16s8u_C1R(&cursor, pic.luma(), pic.step(), modes, counts,
                                                                    cbp, qp, flags);
                        break;
                    case Kind::ChromaIntra:
                        st = qeviReconstructChromaIntra_AVS_16s8u_C1R(&cursor, pic.u(), pic.v(), pic.step(),
                                                                      chromaMode, counts, cbp, qp, flags);
                        break;
                }
                ASSERT_EQ(st, QEV_OK);
                // Only selected blocks move the cursor: luma cbp 11 has three bits set and
                // advances it by 192 coefficients.
                EXPECT_EQ(cursor, run.data() + 64 * used);
                ASSERT_TRUE(inRange);
                // Comparing the whole snapshot checks the reconstructed blocks and the untouched
                // surroundings at once.
                EXPECT_EQ(pic.snapshot(), expected);
            }
        }
    }
}

// Hand-checked layouts: which samples each block lands on. The run holds a
// DC level that raises a block by 10 at QP 0 (level 80 gives residual 10),
// then one that raises it by 20.
TEST(AvsMbRecon, BlockPositions) {
    // bx and by are sample offsets from the plane's first sample. A rise of 0 requires that the
    // block keeps its samples.
    struct Rise {
        bool v;  // chroma V, else luma or U
        int bx, by, rise;
    };
    struct Case {
        const char* what;
        bool chroma;
        int32_t cbp;
        bool withCounts;
        int advance;
        std::vector<Rise> rises;  // every 8x8 block of the function
    };
    // In the first case cbp 10 has bits 1 and 3 set, so the level 80 block goes to the top right
    // quarter and the level 160 block to the bottom right. Two different rises reveal swapped
    // blocks, which equal ones would hide.
    const Case cases[] = {
        {"luma cbp 10: columns 8-15 of rows 0-7, then of rows 8-15", false, 10, true, 128,
         {{false, 8, 0, 10}, {false, 8, 8, 20}, {false, 0, 0, 0}, {false, 0, 8, 0}}},
        {"chroma inter cbp 4: U rows 8-15", true, 4, true, 64,
         {{false, 0, 8, 10}, {false, 0, 0, 0}, {true, 0, 0, 0}, {true, 0, 8, 0}}},
        {"chroma inter cbp 3: U then V, rows 0-7", true, 3, true, 128,
         {{false, 0, 0, 10}, {true, 0, 0, 20}, {false, 0, 8, 0}, {true, 0, 8, 0}}},
        {"luma cbp with only bits above 3: nothing, no counts needed", false, 0x70, false, 0,
         {{false, 0, 0, 0}, {false, 8, 0, 0}, {false, 0, 8, 0}, {false, 8, 8, 0}}},
        {"chroma inter cbp 16: nothing, no counts needed", true, 16, false, 0,
         {{false, 0, 0, 0}, {true, 0, 0, 0}, {false, 0, 8, 0}, {true, 0, 8, 0}}},
    };
    Picture pic(false);
    Rng rng(2);
    // Filled once and shared by the cases, so each later case relies on the calls before it
    // leaving the levels as they were.
    GuardedArray<int16_t> run(128);
    for (int i = 0; i < 128; ++i) run[i] = 0;
    run[0] = 80;
    run[64] = 160;
    const int32_t counts[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pic.fill(rng);
        std::vector<uint8_t> before = pic.snapshot();
        int16_t* cursor = run.data();
        // Null counts are accepted as long as no block is selected, which the two cases without
        // counts verify.
        const int32_t* n = c.withCounts ? counts : nullptr;
        const StatusCode st = c.chroma
                                  ? qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, pic.u(), pic.v(), pic.step(), n, c.cbp, 0)
                                  : qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, pic.luma(), pic.step(), n, c.cbp, 0);
        ASSERT_EQ(st, QEV_OK);
        EXPECT_EQ(cursor, run.data() + c.advance);
        for (const Rise& r : c.rises)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    uint8_t* base = c.chroma ? (r.v ? pic.v() : pic.u()) : pic.luma();
                    uint8_t* p = base + static_cast<ptrdiff_t>(r.by + y) * pic.step() + r.bx + x;
                    // Reconstruction saturates, so an old sample of 250 raised by 10 is expected
                    // to be 255. No lower clamp is needed because no rise is negative.
                    EXPECT_EQ(*p, std::min(255, *pic.inCopy(before, p) + r.rise)) << "(" << r.bx + x << ", " << r.by + y << ")";
                }
    }
}

TEST(AvsMbRecon, LumaIntraRefusedModeKeepsTheSamples) {
    // No row above and vertical prediction in quarter 0: the quarter keeps its
    // samples and gets its residual; mode 5 fills quarter 1 with 128.
    Picture pic(false);
    Rng rng(4);
    pic.fill(rng);
    GuardedArray<int16_t> run(64);
    for (int i = 0; i < 64; ++i) run[i] = 0;
    run[0] = 80;
    const int32_t counts[4] = {1, 0, 0, 0};
    // Quarters 2 and 3 also get predicted, with mode 2, but nothing below checks them.
    const int32_t modes[4] = {0, 5, 2, 2};
    // Saved before the call, since the export reconstructs in place.
    std::vector<uint8_t> quarter0(64);
    for (int y = 0; y < 8; ++y) std::memcpy(&quarter0[8 * y], pic.luma() + y * pic.step(), 8);
    int16_t* cursor = run.data();
    // The last three arguments are cbp 1, QP 0 and flags 4, where bit 2 marks the row above as
    // unavailable. The refused prediction must still yield QEV_OK.
    ASSERT_EQ(qeviReconstructLumaIntra_AVS_16s8u_C1R(&cursor, pic.luma(), pic.step(), modes, counts, 1, 0, 4), QEV_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pic.luma()[y * pic.step() + x], std::min(255, quarter0[8 * y + x] + 10));
            // cbp bit 1 is clear, so no residual is added and the fill value remains exact.
            EXPECT_EQ(pic.luma()[y * pic.step() + 8 + x], 128);
        }
}

TEST(AvsMbRecon, ChecksArgumentsInOrderAndWritesNothing) {
    Picture pic(false);
    Rng rng(1);
    pic.fill(rng);
    const auto before = pic.snapshot();
    int16_t block[64] = {};
    int16_t* cursor = block;
    // Gives a valid ppSrcCoeff that points to a null coefficient pointer, a separate check from a
    // null ppSrcCoeff.
    int16_t* nullCursor = nullptr;
    const int32_t counts[4] = {1, 1, 1, 1}, modes[4] = {};
    uint8_t* y = pic.luma();
    uint8_t* u = pic.u();
    uint8_t* v = pic.v();
    const int32_t s = pic.step();
    struct Case {
        const char* what;
        StatusCode got, expected;
    };
    // The calls run while this array is initialised, so the snapshot has to be taken above it. The
    // null cases pass QP 99, which is out of range too: getting -8 and not -11 shows that pointers
    // are checked before QP. Null modes are refused even with cbp 0, and a bad QP is refused even
    // when no block is selected.
    const Case cases[] = {
        {"luma inter: null ppSrcCoeff", qeviReconstructLumaInter_AVS_16s8u_C1R(nullptr, y, s, counts, 1, 99), -8},
        {"luma inter: null plane", qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, nullptr, s, counts, 1, 99), -8},
        {"luma inter: null coefficients", qeviReconstructLumaInter_AVS_16s8u_C1R(&nullCursor, y, s, counts, 1, 99), -8},
        {"luma inter: null counts with a block", qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, y, s, nullptr, 8, 99), -8},
        {"luma inter: QP 64", qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, y, s, counts, 1, 64), -11},
        {"luma inter: QP -1", qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, y, s, counts, 1, -1), -11},
        {"luma inter: QP 64, no block", qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, y, s, nullptr, 0, 64), -11},
        {"chroma inter: null U", qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, nullptr, v, s, counts, 1, 99), -8},
        {"chroma inter: null V", qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, u, nullptr, s, counts, 1, 99), -8},
        {"chroma inter: null coefficients", qeviReconstructChromaInter_AVS_16s8u_C1R(&nullCursor, u, v, s, counts, 1, 99), -8},
        {"chroma inter: null counts", qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, u, v, s, nullptr, 4, 99), -8},
        {"chroma inter: QP 52", qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, u, v, s, counts, 1, 52), -11},
        {"chroma inter: QP INT_MIN", qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, u, v, s, counts, 1, INT_MIN), -11},
        {"luma intra: null plane", qeviReconstructLumaIntra_AVS_16s8u_C1R(&cursor, nullptr, s, modes, counts, 1, 99, 0), -8},
        {"luma intra: null modes", qeviReconstructLumaIntra_AVS_16s8u_C1R(&cursor, y, s, nullptr, counts, 0, 99, 0), -8},
        {"luma intra: null counts", qeviReconstructLumaIntra_AVS_16s8u_C1R(&cursor, y, s, modes, nullptr, 2, 99, 0), -8},
        {"luma intra: QP 64", qeviReconstructLumaIntra_AVS_16s8u_C1R(&cursor, y, s, modes, counts, 1, 64, 0), -11},
        {"chroma intra: null V", qeviReconstructChromaIntra_AVS_16s8u_C1R(&cursor, u, nullptr, s, 0, counts, 1, 99, 0), -8},
        {"chroma intra: null counts", qeviReconstructChromaIntra_AVS_16s8u_C1R(&cursor, u, v, s, 0, nullptr, 2, 99, 0), -8},
        {"chroma intra: QP 52", qeviReconstructChromaIntra_AVS_16s8u_C1R(&cursor, u, v, s, 0, counts, 1, 52, 0), -11},
        {"chroma intra: QP -1", qeviReconstructChromaIntra_AVS_16s8u_C1R(&cursor, u, v, s, 0, nullptr, 12, -1, 0), -11},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(cursor, block);
    // Has to come before the accepted call below, which may write its prediction into the picture.
    EXPECT_EQ(pic.snapshot(), before);
    // Chroma intra takes counts only for bits 0 and 1: cbp 12 needs none.
    EXPECT_EQ(qeviReconstructChromaIntra_AVS_16s8u_C1R(&cursor, u, v, s, 0, nullptr, 12, 51, 0), QEV_OK);
    // The call succeeds without consuming coefficients, as bits 2 and 3 select no chroma intra
    // block.
    EXPECT_EQ(cursor, block);
}

}  // namespace
