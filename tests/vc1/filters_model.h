// Scalar models of the VC-1 overlap smoothing, loop filter and range mapping,
// written from the formulas: the overlap filter in each kernel's 16-bit
// evaluation order (7 x wrapping, sums saturating), the loop filter of one
// 4-position segment in plain integers, and the per-sample range mapping.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace qevtest::vc1 {

// ---- Overlap smoothing ----

inline int16_t s16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
inline int16_t adds(int16_t a, int16_t b) { return s16(int32_t{a} + b); }
inline int16_t subs(int16_t a, int16_t b) { return s16(int32_t{a} - b); }
inline int16_t mul7(int16_t a) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(a) * 7u)); }
inline int16_t sra3(int16_t a) { return static_cast<int16_t>(a >> 3); }

// The evaluation orders: one-plane horizontal and vertical kernels, and the
// two-channel (U/V) horizontal and vertical kernels.
enum class OverlapOrder { HorC1, VerC1, HorC2, VerC2 };

using Quad = std::array<int16_t, 4>;

// y0..y3 of x0..x3 (x1, x2 next to the edge) with rounding r0 (r1 = 7 - r0).
inline Quad overlap(OverlapOrder o, const Quad& x, int16_t r0) {
    const int16_t r1 = static_cast<int16_t>(7 - r0);
    const int16_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    Quad y{};
    if (o == OverlapOrder::HorC1 || o == OverlapOrder::VerC1) {
        y[0] = sra3(adds(adds(mul7(x0), x3), r0));
        y[1] = o == OverlapOrder::HorC1 ? sra3(adds(adds(subs(adds(mul7(x1), x3), x0), x2), r1))
                                        : sra3(adds(adds(adds(subs(mul7(x1), x0), r1), x3), x2));
        y[2] = sra3(adds(subs(adds(adds(mul7(x2), x1), x0), x3), r0));
        y[3] = sra3(adds(adds(mul7(x3), x0), r1));
    } else {
        const int16_t d = subs(x3, x0);
        const int16_t e = o == OverlapOrder::HorC2 ? subs(adds(x2, d), x1) : adds(subs(x2, x1), d);
        y[0] = adds(x0, sra3(adds(d, r0)));
        y[1] = adds(x1, sra3(adds(e, r1)));
        y[2] = adds(x2, sra3(subs(r0, e)));
        y[3] = adds(x3, sra3(subs(r1, d)));
    }
    return y;
}

// The filter itself in exact integers, for inputs where nothing saturates.
inline std::array<int32_t, 4> overlapExact(const std::array<int32_t, 4>& x, int32_t r0) {
    const int32_t r1 = 7 - r0;
    return {(7 * x[0] + x[3] + r0) >> 3, (-x[0] + 7 * x[1] + x[2] + x[3] + r1) >> 3,
            (x[0] + x[1] + 7 * x[2] - x[3] + r0) >> 3, (x[0] + 7 * x[3] + r1) >> 3};
}

inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// ---- Loop filter ----

// One segment: line[i][k] is P(k+1) of position i, P1..P4 before the edge.
// Filters in place; returns whether the third position passed.
inline bool loopFilterSegment(std::array<std::array<int32_t, 8>, 4>& line, int32_t pq) {
    auto term = [](int32_t a, int32_t b, int32_t c, int32_t d) { return (2 * (a - d) - 5 * (b - c) + 4) >> 3; };
    bool pass[4];
    int32_t a0s[4], a3s[4];
    for (int i = 0; i < 4; ++i) {
        const auto& p = line[i];
        const int32_t clip = (p[3] - p[4]) / 2;
        const int32_t a0 = term(p[2], p[3], p[4], p[5]);
        const int32_t a1 = term(p[0], p[1], p[2], p[3]);
        const int32_t a2 = term(p[4], p[5], p[6], p[7]);
        const int32_t a3 = std::min(std::abs(a1), std::abs(a2));
        pass[i] = clip != 0 && std::abs(a0) < pq && a3 < std::abs(a0);
        a0s[i] = a0;
        a3s[i] = a3;
    }
    if (!pass[2]) return false;
    for (int i = 0; i < 4; ++i) {
        if (!pass[i]) continue;
        auto& p = line[i];
        const int32_t clip = (p[3] - p[4]) / 2;
        const int32_t a0 = a0s[i];
        const int32_t sign = a0 < 0 ? -1 : 1;
        int32_t d = 5 * (sign * a3s[i] - a0) / 8;
        if (d != 0 && clip != 0 && (d < 0) == (clip < 0)) {
            if (std::abs(d) > std::abs(clip)) d = clip;
        } else {
            d = 0;
        }
        p[3] -= d;
        p[4] += d;
    }
    return true;
}

// PQUANT of a quantizer argument: its low 16 bits, signed.
inline int32_t pquantOf(int32_t quant) { return static_cast<int16_t>(static_cast<uint16_t>(quant)); }

// ---- Range mapping ----

inline uint8_t rangeMap(uint8_t x, int32_t r) { return clampByte((((int32_t{x} - 128) * (r + 9) + 4) >> 3) + 128); }

}  // namespace qevtest::vc1
