// AVS intra mode decisions against a wide model (the predictor, SAD,
// forward-quantization and reconstruction models), over every neighbour flag
// combination, many QPs and sources, both step signs; then the round trip:
// the levels written with the test code writer, decoded by the block decoders
// and reconstructed by the intra reconstruction exports must give back the
// levels and the decision's picture bit for bit. The coefficient room ends at
// an unreadable page with marked words in front, and the picture around the
// macroblock and the source must stay as they were. Then small fixtures for
// the mode order and the coded-block layout, and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/avs_model.h"
#include "support/avs_writer.h"
#include "support/bit_writer.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace avs = qevtest::avs;

constexpr int16_t kMark = 0x3C3C;
constexpr int32_t kOutMark = -4242;
constexpr int kFront = 16;  // marked words in front of the coefficient room

// A plane addressed top-down or bottom-up (negative step).
class Plane {
public:
    Plane(int width, int height, int margin, bool flipped)
        : flipped_(flipped), plane_(width, height, margin), height_(height) {}
    uint8_t* at(int x, int y) { return flipped_ ? &plane_.at(x, height_ - 1 - y) : &plane_.at(x, y); }
    int32_t step() const { return flipped_ ? -plane_.step() : plane_.step(); }
    void fill(Rng& rng) { plane_.fillRandom(rng, 0, 255); }
    void fill(uint8_t v) { plane_.fill(v); }
    std::vector<uint8_t> snapshot() const { return plane_.snapshot(); }
    void restore(const std::vector<uint8_t>& s) { std::memcpy(plane_.storage(), s.data(), s.size()); }
    // The same position in a copy of the storage.
    uint8_t* inCopy(std::vector<uint8_t>& copy, uint8_t* p) { return copy.data() + (p - plane_.storage()); }

private:
    bool flipped_;
    GuardedPlane<uint8_t> plane_;
    int height_;
};

// The reconstruction picture: the luma macroblock, or U and V side by side,
// with every neighbour the predictors may read; and the source.
struct Scene {
    explicit Scene(bool picFlipped, bool srcFlipped) : pic(48, 20, 4, picFlipped), src(24, 16, 0, srcFlipped) {}
    uint8_t* luma() { return pic.at(8, 2); }
    uint8_t* u() { return pic.at(8, 2); }
    uint8_t* v() { return pic.at(32, 2); }
    const uint8_t* lumaSrc() { return src.at(0, 0); }
    const uint8_t* uSrc() { return src.at(0, 0); }
    const uint8_t* vSrc() { return src.at(16, 8); }
    Plane pic, src;
};

// ---- The model ----

struct Decision {
    int32_t modes[4] = {};
    int32_t cbp = 0;
    std::vector<int16_t> levels;  // the coded blocks in order
};

uint8_t* blockAt(uint8_t* p, ptrdiff_t step, int q) { return p + (q / 2) * 8 * step + (q % 2) * 8; }
const uint8_t* blockAt(const uint8_t* p, ptrdiff_t step, int q) { return p + (q / 2) * 8 * step + (q % 2) * 8; }

// The prediction of mode `pred` for the block at p, or false.
bool predictionOf(avs::Predictor pred, const uint8_t* p, ptrdiff_t step, int32_t flags, uint8_t out[64]) {
    return avs::predictModel(pred, [&](int x, int y) { return int{p[y * step + x]}; }, flags, out);
}

void residualOf(const uint8_t* src, ptrdiff_t step, const uint8_t pred[64], int16_t out[64]) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) out[8 * y + x] = static_cast<int16_t>(src[y * step + x] - pred[8 * y + x]);
}

uint32_t sadOf(const int16_t r[64]) {
    uint32_t s = 0;
    for (int i = 0; i < 64; ++i) s += static_cast<uint32_t>(std::abs(r[i]));
    return s;
}

// Blocks predicted with one mode and rated together: one luma quarter, or U
// and V. Each block is predicted from the neighbours it has in the decided
// picture: they lie outside the macroblock or in earlier blocks, so they are
// what the block saw when it was predicted, and each block is checked apart
// from the others. Its expected reconstruction goes to `expected`; a block
// whose reconstruction leaves the kernels' exact range gets the decided
// samples there instead (the round trip still checks it).
struct ModelBlock {
    const uint8_t* src;
    const uint8_t* decided;
    uint8_t* expected;
};

int32_t decideModel(const std::vector<ModelBlock>& blocks, ptrdiff_t srcStep, ptrdiff_t dstStep, int32_t flags,
                    const avs::Predictor* modes, int tried, int32_t fallback, int qp, int firstBit, Decision& d) {
    uint32_t best = UINT32_MAX;
    int32_t bestMode = fallback;
    for (int m = 0; m < tried; ++m) {
        uint32_t sum = 0;
        bool ran = true;
        for (const ModelBlock& b : blocks) {
            uint8_t pred[64];
            int16_t r[64];
            ran = predictionOf(modes[m], b.decided, dstStep, flags, pred);
            if (!ran) break;
            residualOf(b.src, srcStep, pred, r);
            sum += sadOf(r);
        }
        if (ran && sum < best) {
            best = sum;
            bestMode = m;
        }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ModelBlock& b = blocks[i];
        uint8_t block[64];
        int16_t r[64], levels[64];
        predictionOf(modes[bestMode], b.decided, dstStep, flags, block);
        residualOf(b.src, srcStep, block, r);
        bool exact = true;
        if (avs::forwardQuantModel(r, qp, true, levels) != 0) {
            exact = avs::reconstructModel(levels, qp, block, 8);
            d.cbp |= 1 << (firstBit + static_cast<int>(i));
            d.levels.insert(d.levels.end(), levels, levels + 64);
        }
        for (int y = 0; y < 8; ++y) std::memcpy(b.expected + y * dstStep, exact ? block + 8 * y : b.decided + y * dstStep, 8);
    }
    return bestMode;
}

Decision lumaDecisionModel(const uint8_t* src, ptrdiff_t srcStep, const uint8_t* decided, uint8_t* expected,
                           ptrdiff_t step, int qp, int32_t flags) {
    Decision d;
    const int32_t quarterFlags[4] = {flags & ~32, (flags & ~1) | 64, (flags & 1) | 64, 96};
    for (int q = 0; q < 4; ++q)
        d.modes[q] = decideModel({{blockAt(src, srcStep, q), blockAt(decided, step, q), blockAt(expected, step, q)}},
                                 srcStep, step, quarterFlags[q], avs::kLumaModes, 5, 2, qp, q, d);
    return d;
}

Decision chromaDecisionModel(const uint8_t* const src[2], ptrdiff_t srcStep, const uint8_t* const decided[2],
                             uint8_t* const expected[2], ptrdiff_t step, int qp, int32_t flags) {
    Decision d;
    d.modes[0] = decideModel({{src[0], decided[0], expected[0]}, {src[1], decided[1], expected[1]}}, srcStep, step,
                             flags | 64, avs::kChromaModes, 4, 0, qp, 0, d);
    return d;
}

// ---- Sources ----

// Kind 0 noise, 1 a ramp with noise, 2 the row above or the column to the
// left carried on with noise (amplitude 0 included), 3 flat.
struct SourceShape {
    SourceShape(int k, Rng& rng)
        : kind(k), amp(rng.range(0, 24)), gx(rng.range(-10, 10)), gy(rng.range(-10, 10)), base(rng.range(0, 255)),
          fromAbove(rng.coin()) {}

    // The size x size source block at (x0, y0) of src, for the block at dst.
    void fill(Plane& src, int x0, int y0, int size, const uint8_t* dst, ptrdiff_t dstStep, Rng& rng) const {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int64_t v = base;
                if (kind == 0) v = rng.range(0, 255);
                if (kind == 1) v = base + gx * (x - 8) + gy * (y - 8) + rng.range(-amp, amp);
                if (kind == 2) v = (fromAbove ? dst[-dstStep + x] : dst[dstStep * y - 1]) + rng.range(-amp, amp);
                *src.at(x0 + x, y0 + y) = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
            }
    }

    int kind;
    int64_t amp, gx, gy, base;
    bool fromAbove;
};

// The neighbour flags: combination `combo` of bits 0, 2, 5 and 6, sometimes
// with other bits set as well (they are ignored).
int32_t flagsOf(int combo, Rng& rng) {
    int32_t f = (combo & 1) | ((combo & 2) << 1) | ((combo & 4) << 3) | ((combo & 8) << 3);
    if (rng.range(0, 3) == 0) f |= static_cast<int32_t>(rng.next() & ~0x65u);
    return f;
}

// ---- The run ----

struct Outcome {
    StatusCode status;
    int32_t modes[4];
    int32_t cbp;
    int advance;  // coefficients
    std::vector<int16_t> levels;
};

// Runs one decision with guarded outputs, checks it against the model and
// the round trip, and returns what it wrote.
Outcome decideAndCheck(Scene& s, bool chroma, int qp, int32_t flags) {
    const int blocks = chroma ? 2 : 4;
    const std::vector<uint8_t> picBefore = s.pic.snapshot(), srcBefore = s.src.snapshot();

    GuardedArray<int16_t> room(static_cast<size_t>(kFront + 64 * blocks));
    for (size_t i = 0; i < room.size(); ++i) room[i] = kMark;
    GuardedArray<int32_t> modes(chroma ? 1 : 4), cbp(1);
    for (size_t i = 0; i < modes.size(); ++i) modes[i] = kOutMark;
    cbp[0] = kOutMark;
    int16_t* const start = room.data() + kFront;
    int16_t* cursor = start;
    Outcome out{};
    if (chroma) {
        const uint8_t* srcs[2] = {s.uSrc(), s.vSrc()};
        uint8_t* dsts[2] = {s.u(), s.v()};
        out.status = qeviDisassembleChroma420Intra_AVS_16s8u_C1R(srcs, s.src.step(), dsts, s.pic.step(), &cursor,
                                                                 modes.data(), cbp.data(), qp, flags);
    } else {
        out.status = qeviDisassembleLumaIntra_AVS_16s8u_C1R(s.lumaSrc(), s.src.step(), s.luma(), s.pic.step(), &cursor,
                                                            modes.data(), cbp.data(), qp, flags);
    }
    for (size_t i = 0; i < modes.size(); ++i) out.modes[i] = modes[i];
    out.cbp = cbp[0];
    out.advance = static_cast<int>(cursor - start);
    out.levels.assign(start, start + out.advance);
    EXPECT_EQ(out.status, QEV_OK);
    for (int i = 0; i < kFront; ++i) EXPECT_EQ(room[static_cast<size_t>(i)], kMark) << "word " << i - kFront;
    EXPECT_EQ(s.src.snapshot(), srcBefore);

    // The model, block by block on the decided picture.
    const std::vector<uint8_t> decided = s.pic.snapshot();
    std::vector<uint8_t> expectedPic = picBefore;
    const Decision model = [&] {
        if (chroma) {
            const uint8_t* const srcs[2] = {s.uSrc(), s.vSrc()};
            const uint8_t* const fromDecided[2] = {s.u(), s.v()};
            uint8_t* const expected[2] = {s.pic.inCopy(expectedPic, s.u()), s.pic.inCopy(expectedPic, s.v())};
            return chromaDecisionModel(srcs, s.src.step(), fromDecided, expected, s.pic.step(), qp, flags);
        }
        return lumaDecisionModel(s.lumaSrc(), s.src.step(), s.luma(), s.pic.inCopy(expectedPic, s.luma()),
                                 s.pic.step(), qp, flags);
    }();
    for (size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(out.modes[i], model.modes[i]) << "block " << i;
    EXPECT_EQ(out.cbp, model.cbp);
    EXPECT_EQ(out.levels, model.levels);
    EXPECT_EQ(decided, expectedPic);

    // The round trip: write, decode, reconstruct.
    const avs::Group group = chroma ? avs::Group::Chroma : avs::Group::IntraLuma;
    qevtest::BitWriter w(31);
    for (int k = 0; k * 64 < out.advance; ++k) avs::writeBlock(w, group, &out.levels[static_cast<size_t>(64 * k)], 0);
    const uint64_t written = w.bitCount();
    w.pad(0, 2);
    GuardedArray<uint32_t> stream(w.words().size());
    std::copy(w.words().begin(), w.words().end(), stream.data());
    GuardedArray<int16_t> decoded(static_cast<size_t>(std::max(out.advance, 1)));
    uint32_t* bits = stream.data();
    int32_t offset = 31;
    int32_t counts[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    for (int b = 0, k = 0; b < blocks; ++b) {
        if (((out.cbp >> b) & 1) == 0) continue;
        int16_t* into = decoded.data() + 64 * k++;
        const StatusCode st = chroma ? qeviDecodeChromaBlock_AVS_1u16s(&bits, &offset, &counts[b], into, 0)
                                     : qeviDecodeLumaBlockIntra_AVS_1u16s(&bits, &offset, &counts[b], into, 0);
        EXPECT_EQ(st, QEV_OK);
    }
    EXPECT_EQ(static_cast<uint64_t>(bits - stream.data()) * 32 + static_cast<uint64_t>(31 - offset), written);
    EXPECT_EQ(std::vector<int16_t>(decoded.data(), decoded.data() + out.advance), out.levels);

    s.pic.restore(picBefore);
    int16_t* run = decoded.data();
    const StatusCode st =
        chroma ? qeviReconstructChromaIntra_AVS_16s8u_C1R(&run, s.u(), s.v(), s.pic.step(), out.modes[0], counts,
                                                         out.cbp, qp, flags)
               : qeviReconstructLumaIntra_AVS_16s8u_C1R(&run, s.luma(), s.pic.step(), out.modes, counts, out.cbp, qp,
                                                        flags);
    EXPECT_EQ(st, QEV_OK);
    EXPECT_EQ(run - decoded.data(), out.advance);
    EXPECT_EQ(s.pic.snapshot(), decided);
    s.pic.restore(decided);
    return out;
}

void fillScene(Scene& s, bool chroma, int kind, Rng& rng) {
    s.pic.fill(rng);
    const SourceShape shape(kind, rng);
    if (chroma) {
        shape.fill(s.src, 0, 0, 8, s.u(), s.pic.step(), rng);
        shape.fill(s.src, 16, 8, 8, s.v(), s.pic.step(), rng);
    } else {
        shape.fill(s.src, 0, 0, 16, s.luma(), s.pic.step(), rng);
    }
}

TEST(AvsIntraDecision, MatchesTheModelAndRoundTrips) {
    for (bool chroma : {false, true}) {
        const int qps = chroma ? 52 : 64;
        int runs = 0;  // QP runs through its whole range, every flag combination seeing many
        for (int flips = 0; flips < 4; ++flips) {
            Scene s((flips & 1) != 0, (flips & 2) != 0);
            for (int combo = 0; combo < 16; ++combo) {
                for (uint64_t seed = 1; seed <= 10; ++seed) {
                    Rng rng(seed * 1024 + static_cast<uint64_t>(combo) * 8 + static_cast<uint64_t>(flips) * 2 + chroma);
                    const int kind = static_cast<int>(rng.range(0, 3));
                    const int qp = (runs++ * 7) % qps;
                    const int32_t flags = flagsOf(combo, rng);
                    SCOPED_TRACE(testing::Message() << (chroma ? "chroma" : "luma") << " flips " << flips << " combo "
                                                    << combo << " " << qevtest::seedTrace(seed) << " kind " << kind
                                                    << " QP " << qp << " flags " << flags);
                    fillScene(s, chroma, kind, rng);
                    decideAndCheck(s, chroma, qp, flags);
                    if (testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// ---- Fixtures ----

// Neighbours and source all `value`, the source raised by `bump` inside the
// given 8x8 blocks (luma quarters, or 0 U and 1 V).
Outcome flatCase(bool chroma, uint8_t value, int bumpMask, int bump, int32_t flags, int qp) {
    Scene s(false, false);
    s.pic.fill(value);
    s.src.fill(value);
    for (int b = 0; b < (chroma ? 2 : 4); ++b) {
        if (((bumpMask >> b) & 1) == 0) continue;
        const int x0 = chroma ? 16 * b : 8 * (b % 2), y0 = chroma ? 8 * b : 8 * (b / 2);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) *s.src.at(x0 + x, y0 + y) = static_cast<uint8_t>(value + bump);
    }
    return decideAndCheck(s, chroma, qp, flags);
}

TEST(AvsIntraDecision, ModeOrderAndLayout) {
    struct Case {
        const char* what;
        bool chroma;
        uint8_t value;
        int bumpMask, bump;
        int32_t flags;
        int32_t modes[4];
        int32_t cbp;
        int advance;
    };
    const Case cases[] = {
        {"top-left corner, flat 128: DC alone in quarter 0, then the lowest of the ties", false, 128, 0, 0, 5,
         {2, 1, 0, 0}, 0, 0},
        {"everything available, all equal: vertical wins every tie", false, 77, 0, 0, 0, {0, 0, 0, 0}, 0, 0},
        {"only quarter 2 coded: its levels at the caller's pointer", false, 100, 4, 60, 0, {0, 0, 0, 0}, 4, 64},
        {"luma quarters 0 and 3 coded; quarter 3 picks down-right", false, 100, 9, -50, 0, {0, 0, 1, 4}, 9, 128},
        {"chroma, all equal: DC wins the tie", true, 90, 0, 0, 0, {0}, 0, 0},
        {"chroma with only V coded: V's levels take U's place", true, 100, 2, 70, 0, {0}, 2, 64},
        {"chroma U and V coded", true, 100, 3, 70, 0, {0}, 3, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = flatCase(c.chroma, c.value, c.bumpMask, c.bump, c.flags, 0);
        for (int i = 0; i < (c.chroma ? 1 : 4); ++i) EXPECT_EQ(out.modes[i], c.modes[i]) << "block " << i;
        EXPECT_EQ(out.cbp, c.cbp);
        EXPECT_EQ(out.advance, c.advance);
    }
}

TEST(AvsIntraDecision, TopLeftCornerModes) {
    // Quarter 0 has only DC (128), quarter 1 horizontal or DC, quarter 2
    // vertical or DC.
    Scene s(false, false);
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        Rng rng(seed);
        SCOPED_TRACE(qevtest::seedTrace(seed));
        fillScene(s, false, static_cast<int>(rng.range(0, 3)), rng);
        const Outcome out = decideAndCheck(s, false, static_cast<int>(rng.range(0, 63)), 5 | (rng.coin() ? 96 : 0));
        EXPECT_EQ(out.modes[0], 2);
        EXPECT_TRUE(out.modes[1] == 1 || out.modes[1] == 2) << out.modes[1];
        EXPECT_TRUE(out.modes[2] == 0 || out.modes[2] == 2) << out.modes[2];
    }
}

TEST(AvsIntraDecision, ChecksArgumentsInOrderAndWritesNothing) {
    Scene s(false, false);
    Rng rng(3);
    fillScene(s, false, 0, rng);
    const auto before = s.pic.snapshot();
    int16_t room[256];
    for (int16_t& r : room) r = kMark;
    int16_t* cursor = room;
    int16_t* nullCursor = nullptr;
    int32_t modes[4] = {kOutMark, kOutMark, kOutMark, kOutMark}, cbp = kOutMark;
    const uint8_t* src = s.lumaSrc();
    uint8_t* dst = s.luma();
    const int32_t ss = s.src.step(), ds = s.pic.step();
    const uint8_t* srcs[2] = {s.uSrc(), s.vSrc()};
    uint8_t* dsts[2] = {s.u(), s.v()};
    const uint8_t* nullSrcU[2] = {nullptr, s.vSrc()};
    const uint8_t* nullSrcV[2] = {s.uSrc(), nullptr};
    uint8_t* nullDstU[2] = {nullptr, s.v()};
    uint8_t* nullDstV[2] = {s.u(), nullptr};
    auto luma = [&](const uint8_t* p, uint8_t* d, int16_t** pp, int32_t* m, int32_t* c, int32_t qp) {
        return qeviDisassembleLumaIntra_AVS_16s8u_C1R(p, ss, d, ds, pp, m, c, qp, 0);
    };
    auto chroma = [&](const uint8_t* const* p, uint8_t* const* d, int16_t** pp, int32_t* m, int32_t* c, int32_t qp) {
        return qeviDisassembleChroma420Intra_AVS_16s8u_C1R(p, ss, d, ds, pp, m, c, qp, 0);
    };
    struct Case {
        const char* what;
        StatusCode got, expected;
    };
    const Case cases[] = {
        {"luma: null pSrc", luma(nullptr, nullptr, nullptr, nullptr, nullptr, 99), -8},
        {"luma: null pDst", luma(src, nullptr, &cursor, modes, &cbp, 99), -8},
        {"luma: null ppDstCoeff", luma(src, dst, nullptr, modes, &cbp, 99), -8},
        {"luma: null coefficient pointer", luma(src, dst, &nullCursor, modes, &cbp, 99), -8},
        {"luma: null pPredModes", luma(src, dst, &cursor, nullptr, &cbp, 99), -8},
        {"luma: null pCbp", luma(src, dst, &cursor, modes, nullptr, 99), -8},
        {"luma: QP 64", luma(src, dst, &cursor, modes, &cbp, 64), -11},
        {"luma: QP -1", luma(src, dst, &cursor, modes, &cbp, -1), -11},
        {"luma: QP INT_MIN", luma(src, dst, &cursor, modes, &cbp, INT_MIN), -11},
        {"chroma: null pSrc", chroma(nullptr, nullptr, nullptr, nullptr, nullptr, 99), -8},
        {"chroma: null pDst", chroma(srcs, nullptr, &cursor, modes, &cbp, 99), -8},
        {"chroma: null pSrc[0]", chroma(nullSrcU, nullDstU, nullptr, nullptr, nullptr, 99), -8},
        {"chroma: null pSrc[1]", chroma(nullSrcV, nullDstU, nullptr, nullptr, nullptr, 99), -8},
        {"chroma: null pDst[0]", chroma(srcs, nullDstU, nullptr, nullptr, nullptr, 99), -8},
        {"chroma: null pDst[1]", chroma(srcs, nullDstV, nullptr, nullptr, nullptr, 99), -8},
        {"chroma: null ppDstCoeff", chroma(srcs, dsts, nullptr, modes, &cbp, 99), -8},
        {"chroma: null coefficient pointer", chroma(srcs, dsts, &nullCursor, nullptr, nullptr, 99), -8},
        {"chroma: null pPredMode", chroma(srcs, dsts, &cursor, nullptr, nullptr, 99), -8},
        {"chroma: null pCbp", chroma(srcs, dsts, &cursor, modes, nullptr, 99), -8},
        {"chroma: QP 52", chroma(srcs, dsts, &cursor, modes, &cbp, 52), -11},
        {"chroma: QP -1", chroma(srcs, dsts, &cursor, modes, &cbp, -1), -11},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(s.pic.snapshot(), before);
    EXPECT_EQ(cursor, room);
    for (int16_t r : room) EXPECT_EQ(r, kMark);
    for (int32_t m : modes) EXPECT_EQ(m, kOutMark);
    EXPECT_EQ(cbp, kOutMark);
    // The largest QPs are taken.
    EXPECT_EQ(luma(src, dst, &cursor, modes, &cbp, 63), QEV_OK);
    cursor = room;
    EXPECT_EQ(chroma(srcs, dsts, &cursor, modes, &cbp, 51), QEV_OK);
}

}  // namespace
