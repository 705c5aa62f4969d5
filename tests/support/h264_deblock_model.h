// A plain scalar model of the H.264 deblocking filter for tests and benchmarks:
// the line filters of clause 8.7.2 of the H.264 standard (filterSamplesFlag,
// the bS < 4 and bS = 4 filters) in 64-bit arithmetic, and, per function of
// the library (8-bit and 16-bit), which lines of a macroblock take which bS,
// tc0, alpha, beta and filter. Written from the formulas, independently of the
// library's code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qevtest::deblock {

// The samples of one line: p(k) = q0[-(k + 1) * stride], q(k) = q0[k * stride].
template <typename T>
struct Line {
    T* q0;
    ptrdiff_t stride;
    int64_t p(int k) const { return q0[-(k + 1) * stride]; }
    int64_t q(int k) const { return q0[k * stride]; }
    void setP(int k, int64_t v) const { q0[-(k + 1) * stride] = static_cast<T>(v); }
    void setQ(int k, int64_t v) const { q0[k * stride] = static_cast<T>(v); }
};

inline int64_t clip3(int64_t lo, int64_t hi, int64_t v) { return v < lo ? lo : (v > hi ? hi : v); }
inline int64_t absv(int64_t v) { return v < 0 ? -v : v; }

// filterSamplesFlag for a line with bS != 0: the three differences across the edge are small.
template <typename T>
bool filterSamplesFlag(const Line<T>& l, int64_t alpha, int64_t beta) {
    return absv(l.p(0) - l.q(0)) < alpha && absv(l.p(1) - l.p(0)) < beta && absv(l.q(1) - l.q(0)) < beta;
}

// Filters one line in place. `filtered` is bS != 0; `strong` chooses the bS = 4
// filter, otherwise the bS < 4 filter with tC0 = tc0. maxValue is 2^bitDepth - 1.
template <typename T>
void filterLine(const Line<T>& l, bool luma, bool filtered, bool strong, int64_t alpha, int64_t beta, int64_t tc0,
                int64_t maxValue) {
    if (!filtered || !filterSamplesFlag(l, alpha, beta)) return;
    // Chroma lines read p1..q1 only.
    const int64_t p0 = l.p(0), p1 = l.p(1), q0 = l.q(0), q1 = l.q(1);
    const int64_t p2 = luma ? l.p(2) : 0, p3 = luma ? l.p(3) : 0, q2 = luma ? l.q(2) : 0, q3 = luma ? l.q(3) : 0;
    const int64_t ap = absv(p2 - p0), aq = absv(q2 - q0);
    if (!strong) {
        const int64_t tc = luma ? tc0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0) : tc0 + 1;
        const int64_t delta = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        l.setP(0, clip3(0, maxValue, p0 + delta));
        l.setQ(0, clip3(0, maxValue, q0 - delta));
        if (luma && ap < beta) l.setP(1, p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - p1 * 2) >> 1));
        if (luma && aq < beta) l.setQ(1, q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - q1 * 2) >> 1));
        return;
    }
    const bool small = absv(p0 - q0) < ((alpha >> 2) + 2);
    if (luma && ap < beta && small) {
        l.setP(0, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        l.setP(1, (p2 + p1 + p0 + q0 + 2) >> 2);
        l.setP(2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        l.setP(0, (2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (luma && aq < beta && small) {
        l.setQ(0, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        l.setQ(1, (p0 + q0 + q1 + q2 + 2) >> 2);
        l.setQ(2, (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        l.setQ(0, (2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// ---------------------------------------------------------------- the 8-bit functions

// Sample (x, y) of a block addressed by its first sample and a signed step
// (bytes for 8-bit samples, samples for 16-bit ones).
template <typename T>
T* sampleAt(T* base, int32_t step, int x, int y) {
    return base + static_cast<ptrdiff_t>(step) * y + x;
}

inline bool all4(const uint8_t* bs) { return bs[0] == 4 && bs[1] == 4 && bs[2] == 4 && bs[3] == 4; }

// Luma macroblock: edge e at column (vertical) or row (horizontal) 4e, line i
// takes segment i / 4. Strong filter on edge 0 only: the vertical form per
// half (rows 0..7 when pBs[0], pBs[1] are 4; rows 8..15 when pBs[2], pBs[3]
// are), the horizontal form when all four are 4.
inline void lumaMacroblock(bool vertical, uint8_t* p, int32_t step, const uint8_t* alpha, const uint8_t* beta,
                           const uint8_t* tc, const uint8_t* bs) {
    for (int e = 0; e < 4; ++e) {
        for (int i = 0; i < 16; ++i) {
            const int seg = 4 * e + i / 4;
            bool strong = false;
            if (e == 0 && bs[seg] == 4)
                strong = vertical ? (bs[(i / 8) * 2] == 4 && bs[(i / 8) * 2 + 1] == 4) : all4(bs);
            const Line<uint8_t> l = vertical ? Line<uint8_t>{sampleAt(p, step, 4 * e, i), 1}
                                             : Line<uint8_t>{sampleAt(p, step, i, 4 * e), step};
            filterLine(l, true, bs[seg] != 0, strong, alpha[e ? 1 : 0], beta[e ? 1 : 0], tc[seg], 255);
        }
    }
}

// Luma MBAFF: rows 0..7 at column 0, row y with pBs[y / 2], tc0 pThresholds[y / 2].
template <typename T, typename V>
void lumaMbaff(T* p, int32_t step, uint32_t alpha, uint32_t beta, const V* tc, const uint8_t* bs,
               int64_t maxValue = 255) {
    if (alpha == 0 || (bs[0] | bs[1] | bs[2] | bs[3]) == 0) return;
    for (int y = 0; y < 8; ++y)
        filterLine(Line<T>{sampleAt(p, step, 0, y), 1}, true, bs[y / 2] != 0, bs[y / 2] == 4, alpha, beta, tc[y / 2],
                   maxValue);
}

// The parameters of the interleaved 4:2:0 forms, per component c (0 U, 1 V) and edge e.
struct ChromaParams {
    uint8_t alpha[2][2];
    uint8_t beta[2][2];
    const uint8_t* tc[2];  // tc0 of pair k of edge e: tc[c][4e + k]
};

inline ChromaParams sharedChroma(const uint8_t* alpha, const uint8_t* beta, const uint8_t* tc) {
    return {{{alpha[0], alpha[1]}, {alpha[0], alpha[1]}}, {{beta[0], beta[1]}, {beta[0], beta[1]}}, {tc, tc}};
}
inline ChromaParams separateChroma(const uint8_t* alpha, const uint8_t* beta, const uint8_t* tc) {
    return {{{alpha[0], alpha[1]}, {alpha[2], alpha[3]}}, {{beta[0], beta[1]}, {beta[2], beta[3]}}, {tc, tc + 8}};
}

// 4:2:0 chroma, planar (components 1) or interleaved (components 2): edge e at
// chroma position 4e, line i (a row or a chroma column) in pair i / 2 with
// bS = pBs[8e + i / 2]. strongLine(i) says whether line i of edge 0 takes the
// strong filter when its bS is 4.
template <typename StrongRule>
void chroma420(bool vertical, int components, uint8_t* p, int32_t step, const ChromaParams& prm, const uint8_t* bs,
               StrongRule strongLine) {
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < components; ++c)
            for (int i = 0; i < 8; ++i) {
                const int pair = i / 2;
                const uint8_t b = bs[8 * e + pair];
                const bool strong = e == 0 && b == 4 && strongLine(i);
                const Line<uint8_t> l = vertical
                                            ? Line<uint8_t>{sampleAt(p, step, components * 4 * e + c, i), components}
                                            : Line<uint8_t>{sampleAt(p, step, components * i + c, 4 * e), step};
                filterLine(l, false, b != 0, strong, prm.alpha[c][e], prm.beta[c][e], prm.tc[c][4 * e + pair], 255);
            }
}

// Planar 4:2:0 (both directions) and interleaved vertical: edge 0 is strong when pBs[0..3] are all 4.
inline void chromaWhole(bool vertical, int components, uint8_t* p, int32_t step, const ChromaParams& prm,
                        const uint8_t* bs) {
    chroma420(vertical, components, p, step, prm, bs, [&](int) { return all4(bs); });
}
// Interleaved horizontal: chroma columns 0..3 strong when pBs[0], pBs[1] are 4, columns 4..7 when pBs[2], pBs[3] are.
inline void chromaInterleavedHor(uint8_t* p, int32_t step, const ChromaParams& prm, const uint8_t* bs) {
    chroma420(false, 2, p, step, prm, bs, [&](int i) { return bs[(i / 4) * 2] == 4 && bs[(i / 4) * 2 + 1] == 4; });
}

// Chroma MBAFF: rows 0..3 at column 0, row y with pBs[y] and tc0 pThresholds[y].
template <typename T, typename V>
void chromaMbaff(T* p, int32_t step, uint32_t alpha, uint32_t beta, const V* tc, const uint8_t* bs,
                 int64_t maxValue = 255) {
    if (alpha == 0 || (bs[0] | bs[1] | bs[2] | bs[3]) == 0) return;
    for (int y = 0; y < 4; ++y)
        filterLine(Line<T>{sampleAt(p, step, 0, y), 1}, false, bs[y] != 0, bs[y] == 4, alpha, beta, tc[y], maxValue);
}

// 4:2:2 vertical: edge k at column 4k, rows 4j..4j + 3 with pBs[8k + j], tc0
// pThresholds[4k + j], alpha and beta [k]; a bS of 4 is strong on either edge.
template <typename T, typename V>
void chroma422Ver(T* p, int32_t step, const V* alpha, const V* beta, const V* tc, const uint8_t* bs,
                  int64_t maxValue = 255) {
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 16; ++y) {
            const uint8_t b = bs[8 * k + y / 4];
            filterLine(Line<T>{sampleAt(p, step, 4 * k, y), 1}, false, b != 0, b == 4, alpha[k], beta[k],
                       tc[4 * k + y / 4], maxValue);
        }
}

// 4:2:2 horizontal: edge k at row 4k, columns 2j, 2j + 1 with pBs[4k + j] and
// tc0 pThresholds[4k + j], alpha and beta [0] for k = 0 and [1] otherwise; when
// pBs[4k] is 4 every column of the edge takes the strong filter, bS 0 included.
template <typename T, typename V>
void chroma422Hor(T* p, int32_t step, const V* alpha, const V* beta, const V* tc, const uint8_t* bs,
                  int64_t maxValue = 255) {
    for (int k = 0; k < 4; ++k)
        for (int x = 0; x < 8; ++x) {
            const bool strong = bs[4 * k] == 4;
            const uint8_t b = bs[4 * k + x / 2];
            filterLine(Line<T>{sampleAt(p, step, x, 4 * k), step}, false, strong || b != 0, strong, alpha[k ? 1 : 0],
                       beta[k ? 1 : 0], tc[4 * k + x / 2], maxValue);
        }
}

// ---------------------------------------------------------------- the 16-bit functions
// (the MBAFF and 4:2:2 forms are the templates above, with 16-bit samples and
// arrays and maxValue 2^bitDepth - 1)

// Luma macroblock, 16-bit: edge e at column (vertical) or row (horizontal) 4e,
// line i in segment i / 4 with pBs[4e + i / 4]; a bS of 4 is strong on any edge.
inline void lumaMacroblock16(bool vertical, uint16_t* p, int32_t step, const uint16_t* alpha, const uint16_t* beta,
                             const uint16_t* tc, const uint8_t* bs, int64_t maxValue) {
    for (int e = 0; e < 4; ++e)
        for (int i = 0; i < 16; ++i) {
            const int seg = 4 * e + i / 4;
            const Line<uint16_t> l = vertical ? Line<uint16_t>{sampleAt(p, step, 4 * e, i), 1}
                                              : Line<uint16_t>{sampleAt(p, step, i, 4 * e), step};
            filterLine(l, true, bs[seg] != 0, bs[seg] == 4, alpha[e ? 1 : 0], beta[e ? 1 : 0], tc[seg], maxValue);
        }
}

// Planar 4:2:0 chroma, 16-bit: edge e at position 4e, line i in pair i / 2 with
// pBs[8e + i / 2], pThresholds[4e + i / 2], alpha and beta [e]. Vertical: a bS of
// 4 is strong on either edge. Horizontal: when pBs[0] is 4 every line of edge 0
// takes the strong filter, bS 0 included; edge 1 never does.
inline void chroma420Planar16(bool vertical, uint16_t* p, int32_t step, const uint16_t* alpha, const uint16_t* beta,
                              const uint16_t* tc, const uint8_t* bs, int64_t maxValue) {
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = bs[8 * e + i / 2];
            const bool allStrong = !vertical && e == 0 && bs[0] == 4;
            const bool strong = vertical ? b == 4 : allStrong;
            const Line<uint16_t> l = vertical ? Line<uint16_t>{sampleAt(p, step, 4 * e, i), 1}
                                              : Line<uint16_t>{sampleAt(p, step, i, 4 * e), step};
            filterLine(l, false, allStrong || b != 0, strong, alpha[e], beta[e], tc[4 * e + i / 2], maxValue);
        }
}

}  // namespace qevtest::deblock
