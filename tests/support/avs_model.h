// Scalar models of the AVS decoding side, written from the formulas in plain
// wide arithmetic: the coefficient decoders bit by bit, the block
// reconstruction, the intra predictors from their reference lines, the
// macroblock reconstruction; and, to make realistic coefficients, the forward
// transform and quantization. Plain C++ (no test framework), for the unit
// tests, the fuzz targets and the benchmarks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/avs_writer.h"

namespace qevtest::avs {

// ---- Coefficient decoding ----

struct DecodeOutcome {
    int32_t status = 0;  // 0 or -74
    uint64_t end = 0;    // stream position (bits from bit 31 of word 0) of the cursor afterwards
    uint64_t reach = 0;  // one past the last bit looked at
    int32_t count = 0;
    int16_t coeff[64] = {};
};

// Bits of a word stream, one at a time; reading past `words` bits aborts (the
// caller sizes the stream so that this cannot happen).
class ModelBits {
public:
    ModelBits(const uint32_t* words, size_t count, uint64_t pos) : words_(words), count_(count), pos_(pos), reach_(pos) {}
    uint32_t bit() {
        if ((pos_ >> 5) >= count_) std::abort();
        const uint32_t b = (words_[pos_ >> 5] >> (31 - (pos_ & 31))) & 1u;
        reach_ = std::max(reach_, ++pos_);
        return b;
    }
    uint64_t pos() const { return pos_; }
    uint64_t reach() const { return reach_; }

private:
    const uint32_t* words_;
    size_t count_;
    uint64_t pos_, reach_;
};

// An Exp-Golomb code of order k; false when more than 30 - k zeros precede the 1.
inline bool modelExpGolomb(ModelBits& in, int k, uint64_t& value) {
    int zeros = 0;
    while (in.bit() == 0)
        if (++zeros > 30 - k) return false;
    uint64_t v = 1;
    for (int i = 0; i < zeros + k; ++i) v = (v << 1) | in.bit();
    value = v - (uint64_t{1} << k);
    return true;
}

inline DecodeOutcome modelDecode(Group g, const uint32_t* words, size_t count, uint64_t start, int32_t scanType) {
    const CodeTables& t = tables(g);
    ModelBits in(words, count, start);
    DecodeOutcome out;
    struct Recorded {
        uint64_t q;
        int64_t level;
    };
    std::vector<Recorded> recorded;
    uint64_t p = 0, state = 0;
    int table = 0;
    for (;;) {
        uint64_t codeNum;
        if (!modelExpGolomb(in, t.codeOrder[table], codeNum)) {
            out.status = -74;
            break;
        }
        uint64_t run;
        int64_t level;
        if (codeNum < kFirstEscape) {
            run = t.table[table][codeNum].run;
            if (p + run > 63) break;
            level = t.table[table][codeNum].level;
        } else {
            run = (codeNum - kFirstEscape) >> 1;
            uint64_t e;
            if (!modelExpGolomb(in, t.escapeOrder, e)) {
                out.status = -74;
                break;
            }
            if (p + run > 63) break;
            const uint64_t absLevel = e + (run > t.runLimit(state) ? 1 : t.refAbs[table][run]);
            level = (codeNum & 1) != 0 ? -static_cast<int64_t>(absLevel) : static_cast<int64_t>(absLevel);
        }
        recorded.push_back({p + run, level});
        const uint64_t absLevel = static_cast<uint64_t>(level < 0 ? -level : level);
        if (absLevel > state) {
            const LevelStep& s = t.stepOf(absLevel);
            state = s.state;
            table = s.table;
        }
        p += run + 1;
    }
    out.reach = in.reach();
    out.end = out.status == 0 ? in.pos() : start;
    out.count = scanType != 0 ? 63 : static_cast<int32_t>(p);
    const std::vector<int>& scan = scanOrder(scanType & 1);
    int64_t s = -1;
    for (size_t i = recorded.size(); i-- > 0;) {
        const uint64_t run = recorded[i].q - (i > 0 ? recorded[i - 1].q + 1 : 0);
        s += static_cast<int64_t>(run) + 1;
        out.coeff[scan[static_cast<size_t>(s)]] = static_cast<int16_t>(static_cast<uint16_t>(recorded[i].level));
    }
    return out;
}

// The most bits one block can take: 65 codes, each a codeNum and an escape
// level code of at most 61 bits, plus the zeros that show a code too long.
inline constexpr size_t kMaxBlockWords = (65 * 2 * 61 + 31 + 31) / 32 + 1;

// ---- Block reconstruction ----

inline constexpr int kT[8][8] = {{8, 8, 8, 8, 8, 8, 8, 8},         {10, 9, 6, 2, -2, -6, -9, -10},
                                 {10, 4, -4, -10, -10, -4, 4, 10}, {9, -2, -10, -6, 6, 10, 2, -9},
                                 {8, -8, -8, 8, 8, -8, -8, 8},     {6, -10, 2, 9, -9, -2, 10, -6},
                                 {4, -10, 10, -4, -4, 10, -10, 4}, {2, -6, 9, -10, 10, -9, 6, -2}};

struct Dequant {
    int64_t scale;
    int shift;
};

inline Dequant dequantOf(int qp) {
    static const int64_t kScale[64] = {
        32768, 36061, 38968, 42495, 46341, 50535, 55437, 60424, 32932, 35734, 38968, 42495, 46177,
        50535, 55109, 59933, 65535, 35734, 38968, 42577, 46341, 50617, 55027, 60097, 32809, 35734,
        38968, 42454, 46382, 50576, 55109, 60056, 65535, 35734, 38968, 42495, 46320, 50515, 55109,
        60076, 65535, 35744, 38968, 42495, 46341, 50535, 55099, 60087, 65535, 35734, 38973, 42500,
        46341, 50535, 55109, 60097, 32771, 35734, 38965, 42497, 46341, 50535, 55109, 60099};
    static const int kFirstQp[8] = {0, 8, 17, 24, 33, 41, 49, 56};  // shift 14 down to 7
    int k = 7;
    while (qp < kFirstQp[k]) --k;
    return {kScale[qp], 14 - k};
}

inline bool fits16(int64_t v) { return v >= -32768 && v <= 32767; }

// The residual of steps 1 to 3 with an explicit scale and shift. Returns
// whether the block is in the range where the kernels are exact: every
// dequantized coefficient fits 16 bits and, for both stages, the sum of the
// magnitudes of the terms plus the rounding does (which bounds every partial
// sum in any order of addition).
// One transform stage: out(i, j) = (sum over k of in(i, k) T[k][j] + round) >> shift
// for i, j = 0..7. Returns whether every output's term magnitudes and rounding
// sum to a 16-bit value.
template <typename In, typename Out>
bool transformStage(In in, Out out, int64_t round, int shift) {
    bool fits = true;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            int64_t s = 0, bound = round;
            for (int k = 0; k < 8; ++k) {
                s += in(i, k) * kT[k][j];
                bound += std::abs(in(i, k) * kT[k][j]);
            }
            out(i, j) = (s + round) >> shift;
            fits = fits && fits16(bound);
        }
    return fits;
}

inline bool residualModel(const int16_t c[64], int64_t scale, int shift, int64_t residual[64]) {
    bool inRange = true;
    int64_t w[64], h[64];
    for (int i = 0; i < 64; ++i) {
        w[i] = (int64_t{c[i]} * scale + (int64_t{1} << (shift - 1))) >> shift;
        inRange = inRange && fits16(w[i]);
    }
    // Rows v first (over the horizontal frequencies u), then columns x (over v).
    const bool rows = transformStage([&](int v, int u) { return w[8 * v + u]; },
                                     [&](int v, int x) -> int64_t& { return h[8 * v + x]; }, 4, 3);
    const bool columns = transformStage([&](int x, int v) { return h[8 * v + x]; },
                                        [&](int x, int y) -> int64_t& { return residual[8 * y + x]; }, 64, 7);
    return inRange && rows && columns;
}

// Adds a residual to the 8x8 block at pred (row step in bytes), clamped.
inline void addResidual(uint8_t* pred, ptrdiff_t step, const int64_t residual[64]) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t& p = pred[y * step + x];
            p = static_cast<uint8_t>(std::clamp<int64_t>(p + residual[8 * y + x], 0, 255));
        }
}

// Steps 1 to 4 at QP; returns the in-range flag of residualModel.
inline bool reconstructModel(const int16_t c[64], int qp, uint8_t* pred, ptrdiff_t step) {
    const Dequant d = dequantOf(qp);
    int64_t residual[64];
    const bool inRange = residualModel(c, d.scale, d.shift, residual);
    addResidual(pred, step, residual);
    return inRange;
}

// ---- Forward transform and quantization ----

// Levels of a residual block (raster) at QP with intra or inter rounding, and
// the count: 1 plus the last nonzero zigzag position. The first stage is held
// in signed 16 bits (exact for residuals within -511..511); the rest is exact.
inline int forwardQuantModel(const int16_t residual[64], int qp, bool intra, int16_t levels[64]) {
    static const int64_t kP[4][4] = {{32768, 37958, 36158, 37958},
                                     {37958, 43969, 41884, 43969},
                                     {36158, 41884, 39898, 41884},
                                     {37958, 43969, 41884, 43969}};
    static const int64_t kQ[64] = {16384, 14888, 13777, 12634, 11585, 10624, 9684, 8885, 8151, 7512, 6889, 6317, 5813,
                                   5312,  4871,  4479,  4096,  3756,  3444,  3152, 2896, 2652, 2439, 2233, 2045, 1878,
                                   1722,  1581,  1447,  1327,  1218,  1117,  1024, 939,  861,  790,  724,  664,  609,
                                   559,   512,   469,   431,   395,   362,   332,  304,  279,  256,  235,  215,  197,
                                   181,   166,   152,   140,   128,   117,   108,  99,   91,   83,   76,   70};
    int64_t x[64];
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 8; ++c) {
            int64_t s = 0;
            for (int r = 0; r < 8; ++r) s += kT[k][r] * residual[8 * r + c];
            x[8 * k + c] = static_cast<int16_t>(static_cast<uint16_t>(s));  // held in 16 bits, wrapping
        }
    const int64_t offset = intra ? 10 * 8456 : 10 * 4228;
    for (int k = 0; k < 8; ++k)
        for (int u = 0; u < 8; ++u) {
            int64_t s = 0;
            for (int c = 0; c < 8; ++c) s += x[8 * k + c] * kT[u][c];
            const int64_t y = (s + 4) >> 3;
            const int64_t t = (std::abs(y) * kP[k % 4][u % 4]) >> 16;
            const int64_t m = (t * kQ[qp] + offset) >> 19;
            levels[8 * k + u] = static_cast<int16_t>(y < 0 ? -m : m);
        }
    int count = 0;
    const std::vector<int>& zigzag = scanOrder(0);
    for (int s = 0; s < 64; ++s)
        if (levels[zigzag[s]] != 0) count = s + 1;
    return count;
}

// ---- Intra prediction ----

enum Predictor { kVertical, kHorizontal, kDC, kDownLeft, kDownRight, kPlane, kFill128 };
inline constexpr Predictor kLumaModes[8] = {kVertical, kHorizontal, kDC, kDownLeft, kDownRight,
                                            kFill128,  kFill128,  kFill128};
inline constexpr Predictor kChromaModes[4] = {kDC, kHorizontal, kVertical, kPlane};

// Neighbour access: at(x, y) is the plane sample at block-relative (x, y),
// x or y -1 for the left column, the row above and the corner. Returns false
// (and leaves out alone) when the flags refuse the predictor.
template <typename At>
bool predictModel(Predictor pred, At at, int32_t flags, uint8_t out[64]) {
    const bool left = (flags & 1) == 0, above = (flags & 4) == 0;
    const bool aboveRight = (flags & 32) == 0, belowLeft = (flags & 64) == 0;
    const bool needBoth = pred == kDownLeft || pred == kDownRight || pred == kPlane;
    if ((pred == kVertical && !above) || (pred == kHorizontal && !left) || (needBoth && !(left && above)))
        return false;
    // The reference lines, read only where the flags allow.
    int A[20] = {}, L[20] = {};
    if (above) {
        for (int i = 1; i <= 8; ++i) A[i] = at(i - 1, -1);
        A[0] = left ? at(-1, -1) : A[1];
        for (int i = 9; i <= 16; ++i) A[i] = aboveRight ? at(i - 1, -1) : A[8];
        for (int i = 17; i <= 19; ++i) A[i] = A[16];
    }
    if (left) {
        for (int i = 1; i <= 8; ++i) L[i] = at(-1, i - 1);
        L[0] = above ? at(-1, -1) : L[1];
        for (int i = 9; i <= 16; ++i) L[i] = belowLeft ? at(-1, i - 1) : L[8];
        for (int i = 17; i <= 19; ++i) L[i] = L[16];
    }
    auto fa = [&](int i) { return (A[i - 1] + 2 * A[i] + A[i + 1] + 2) >> 2; };
    auto fl = [&](int i) { return (L[i - 1] + 2 * L[i] + L[i + 1] + 2) >> 2; };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v = 128;
            switch (pred) {
                case kVertical: v = A[x + 1]; break;
                case kHorizontal: v = L[y + 1]; break;
                case kDC:
                    if (left && above)
                        v = (fa(x + 1) + fl(y + 1)) >> 1;
                    else if (above)
                        v = fa(x + 1);
                    else if (left)
                        v = fl(y + 1);
                    break;
                case kDownLeft: v = (fa(x + y + 2) + fl(x + y + 2)) >> 1; break;
                case kDownRight:
                    v = x > y ? fa(x - y) : (x < y ? fl(y - x) : (L[1] + 2 * A[0] + A[1] + 2) >> 2);
                    break;
                case kPlane: {
                    const int P = A[0];
                    auto top = [&](int i) { return A[i + 1]; };
                    auto side = [&](int i) { return L[i + 1]; };
                    const int H = 1 * (top(4) - top(2)) + 2 * (top(5) - top(1)) + 3 * (top(6) - top(0)) +
                                  4 * (top(7) - P);
                    const int V = 1 * (side(4) - side(2)) + 2 * (side(5) - side(1)) + 3 * (side(6) - side(0)) +
                                  4 * (side(7) - P);
                    const int a = 16 * (side(7) + top(7)), b = (17 * H + 16) >> 5, c = (17 * V + 16) >> 5;
                    v = std::clamp((a + b * (x - 3) + c * (y - 3) + 16) >> 5, 0, 255);
                    break;
                }
                case kFill128: v = 128; break;
            }
            out[8 * y + x] = static_cast<uint8_t>(v);
        }
    return true;
}

// Predicts the 8x8 block at p in place (a refused mode leaves it).
inline bool predictInPlace(Predictor pred, uint8_t* p, ptrdiff_t step, int32_t flags) {
    uint8_t out[64];
    auto at = [&](int x, int y) { return int{p[y * step + x]}; };
    if (!predictModel(pred, at, flags, out)) return false;
    for (int y = 0; y < 8; ++y) std::memcpy(p + y * step, out + 8 * y, 8);
    return true;
}

// ---- Macroblock reconstruction ----

// The four exports, with every coded block reconstructed by the wide model;
// returns the number of coefficient blocks used, and clears *inRange when a
// block was outside the kernels' exact range.
inline int lumaModel(const int16_t* coeff, uint8_t* mb, ptrdiff_t step, const int32_t* modes, int32_t cbp, int qp,
                     int32_t flags, bool intra, bool* inRange) {
    int used = 0;
    for (int q = 0; q < 4; ++q) {
        uint8_t* block = mb + (q / 2) * 8 * step + (q % 2) * 8;
        if (intra) {
            const int32_t quarterFlags[4] = {flags & ~32, (flags & ~1) | 64, (flags & 1) | 64, 96};
            predictInPlace(kLumaModes[modes[q] & 7], block, step, quarterFlags[q]);
        }
        if ((cbp >> q) & 1) {
            if (!reconstructModel(coeff + 64 * used, qp, block, step) && inRange) *inRange = false;
            ++used;
        }
    }
    return used;
}

inline int chromaModel(const int16_t* coeff, uint8_t* u, uint8_t* v, ptrdiff_t step, int32_t mode, int32_t cbp,
                       int qp, int32_t flags, bool intra, bool* inRange) {
    int used = 0;
    const int blocks = intra ? 2 : 4;
    for (int b = 0; b < blocks; ++b) {
        uint8_t* block = ((b & 1) ? v : u) + (b >> 1) * 8 * step;
        if (intra) predictInPlace(kChromaModes[mode & 3], block, step, flags | 64);
        if ((cbp >> b) & 1) {
            if (!reconstructModel(coeff + 64 * used, qp, block, step) && inRange) *inRange = false;
            ++used;
        }
    }
    return used;
}

}  // namespace qevtest::avs
