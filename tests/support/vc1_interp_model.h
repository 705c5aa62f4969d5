// Plain scalar models of the VC-1 quarter-sample interpolation, written from
// the formulas of SMPTE 421M: bilinear and bicubic prediction of one sample,
// and the padded, intensity-mapped reference area of the intensity-compensated
// block functions. Samples are reached through a callable s(row, column) of one
// channel, relative to the block's top-left whole-sample position, and only the
// samples a formula weighs are asked for, so a model may run on guarded memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qevvc.h"

namespace qevtest::vc1interp {

inline int clamp255(int64_t v) { return static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// ((4-dx)(4-dy) a + dx (4-dy) b + (4-dx) dy c + dx dy d + 8 - r) >> 4 at (y, x).
template <typename Sample>
int bilinear(Sample&& s, int y, int x, int dx, int dy, int r) {
    const int w[4] = {(4 - dx) * (4 - dy), dx * (4 - dy), (4 - dx) * dy, dx * dy};
    int64_t sum = 8 - r;
    for (int k = 0; k < 4; ++k)
        if (w[k] != 0) sum += int64_t{w[k]} * s(y + (k >> 1), x + (k & 1));
    return static_cast<int>(sum >> 4);
}

inline constexpr int kBicubicTaps[4][4] = {{0, 0, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
inline int bicubicShift(int p) { return p == 2 ? 4 : 6; }
// The first-pass shift of the two-dimensional filter: (v(dx) + v(dy)) >> 1,
// v = 5 at quarter and three-quarter positions, 1 at the half.
inline int bicubicFirstShift(int dx, int dy) {
    auto v = [](int p) { return p == 2 ? 1 : 5; };
    return (v(dx) + v(dy)) >> 1;
}

// The bicubic sample at (y, x): vertical (dx 0) rounds with 2^(s-1) - 1 + R,
// horizontal (dy 0) with 2^(s-1) - R; the two-dimensional filter runs the
// vertical pass first, unclamped, then the horizontal pass with 64 - R and a
// shift of 7. Only the result is clamped.
template <typename Sample>
int bicubic(Sample&& s, int y, int x, int dx, int dy, int R) {
    if (dx == 0 && dy == 0) return s(y, x);
    if (dx == 0) {
        int64_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += int64_t{kBicubicTaps[dy][k]} * s(y - 1 + k, x);
        const int sh = bicubicShift(dy);
        return clamp255((sum + (int64_t{1} << (sh - 1)) - 1 + R) >> sh);
    }
    if (dy == 0) {
        int64_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += int64_t{kBicubicTaps[dx][k]} * s(y, x - 1 + k);
        const int sh = bicubicShift(dx);
        return clamp255((sum + (int64_t{1} << (sh - 1)) - R) >> sh);
    }
    const int s1 = bicubicFirstShift(dx, dy);
    int64_t sum = 0;
    for (int j = 0; j < 4; ++j) {
        int64_t v = 0;
        for (int k = 0; k < 4; ++k) v += int64_t{kBicubicTaps[dy][k]} * s(y - 1 + k, x - 1 + j);
        const int64_t inter = (v + (int64_t{1} << (s1 - 1)) - 1 + R) >> s1;
        sum += int64_t{kBicubicTaps[dx][j]} * inter;
    }
    return clamp255((sum + 64 - R) >> 7);
}

// ---- Intensity-compensated block interpolation ----

enum class IcKind { Bicubic, BilinearC1, BilinearC2 };

inline bool icServes(IcKind kind, int32_t w, int32_t h) {
    switch (kind) {
        case IcKind::Bicubic: return (w == 8 && h == 8) || (w == 16 && (h == 8 || h == 16));
        case IcKind::BilinearC1: return (w == 16 && h == 16) || (w == 8 && (h == 8 || h == 4)) || (w == 4 && h == 4);
        default: return (w == 8 && (h == 8 || h == 4)) || (w == 4 && h == 4);
    }
}

// The status the record must give.
inline StatusCode icStatus(IcKind kind, const Vc1IntensityCompBlockParams* q) {
    if (!q || !q->pRef || !q->pDst) return QEV_ERR_NULL_PTR;
    const int32_t rows = q->fieldReference ? q->frameHeight >> 1 : q->frameHeight;
    if (!icServes(kind, q->blockWidth, q->blockHeight) || q->frameWidth < 1 || rows < 1) return QEV_ERR_SIZE;
    if (!q->fieldReference && q->alternatePadding && q->frameHeight < 2) return QEV_ERR_SIZE;
    return QEV_OK;
}

// Where area row position yr (a frame row, or a field row in field
// addressing) is read: its frame-row offset from pRef, in reference steps.
inline int64_t icSourceRow(const Vc1IntensityCompBlockParams& q, int64_t yr) {
    const bool alt = q.alternatePadding != 0;
    if (!q.fieldReference) {
        const int64_t h = q.frameHeight;
        if (yr >= 0 && yr < h) return yr;
        if (!alt) return yr < 0 ? 0 : h - 1;
        if (yr < 0) return (yr % 2 == 0) ? 0 : 1;
        return ((h - 1 - yr) % 2 == 0) ? h - 1 : h - 2;
    }
    const int64_t hf = q.frameHeight >> 1;
    if (yr >= 0 && yr < hf) return 2 * yr;
    if (!alt) return yr < 0 ? 0 : 2 * (hf - 1);
    const bool bottom = q.bottomField != 0;
    if (yr < 0) return bottom ? -1 : 0;                   // frame row 0
    return bottom ? 2 * (hf - 1) : 2 * (hf - 1) + 1;      // the last frame row
}

// The area sample at row r and column c (-1 .. size + 1) around the block; in
// two channels c is a pair and k the channel. The table is that of the field
// the source frame row belongs to: even frame rows are top-field rows, and a
// bottom-field reference starts on an odd one.
inline int icAreaSample(IcKind kind, const Vc1IntensityCompBlockParams& q, int64_t r, int64_t c, int k = 0) {
    const int64_t row = icSourceRow(q, int64_t{q.y} + r);
    const int64_t parity = (row + (q.fieldReference && q.bottomField ? 1 : 0)) & 1;
    const uint8_t* table = parity == 0 ? q.pTopTable : q.pBottomTable;
    int64_t byte;
    if (kind == IcKind::BilinearC2)
        byte = 2 * std::clamp<int64_t>((int64_t{q.x} >> 1) + c, 0, q.frameWidth - 1) + k;
    else
        byte = std::clamp<int64_t>(int64_t{q.x} + c, 0, q.frameWidth - 1);
    const uint8_t v = q.pRef[static_cast<ptrdiff_t>(row * q.refStep + byte)];
    return table ? table[v] : v;
}

// The predicted byte at block row y and byte column b (two channels: pair
// b / 2, channel b % 2).
inline int icPredict(IcKind kind, const Vc1IntensityCompBlockParams& q, int y, int b) {
    const int dx = q.dx & 3, dy = q.dy & 3, r = q.roundingControl & 1;
    if (kind == IcKind::BilinearC2) {
        auto s = [&](int rr, int cc) { return icAreaSample(kind, q, rr, cc, b & 1); };
        return bilinear(s, y, b >> 1, dx, dy, r);
    }
    auto s = [&](int rr, int cc) { return icAreaSample(kind, q, rr, cc); };
    return kind == IcKind::Bicubic ? bicubic(s, y, b, dx, dy, r) : bilinear(s, y, b, dx, dy, r);
}

}  // namespace qevtest::vc1interp
