// A scalar model of MPEG-4 quantization, written from the formulas: the
// forward quantizers (integer reciprocals and single-precision constants in
// the order of their formulas) and ISO/IEC 14496-2 inverse quantization (both
// methods, mismatch control, DC scaler, clipping by bit depth). Plain C++ (no
// test framework), shared by the tests and the fuzzing targets.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qevtest::mpeg4quant {

using Wide = __int128;

inline int32_t signOf(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// ---------------------------------------------------------------- shared

inline int64_t dcScaler(int64_t qp, bool chroma) {
    if (qp <= 4) return 8;
    if (!chroma) {
        if (qp <= 8) return 2 * qp;
        if (qp <= 24) return qp + 8;
        return 2 * qp - 16;
    }
    if (qp <= 24) return (qp + 13) / 2;
    return qp - 6;
}

// ---------------------------------------------------------------- forward

// A matrix as the forward quantizers see it: null for none.
struct ForwardSetup {
    const uint8_t* matrix;
    int32_t bitDepth;
    int32_t qp;
    bool intra;
    bool chroma;
};

inline int32_t clamp2047(int64_t v) { return static_cast<int32_t>(v < -2047 ? -2047 : v > 2047 ? 2047 : v); }

// trunc() of a float known to lie well inside the 32-bit range, then the
// 16-bit saturation and the +-2047 clamp.
inline int32_t truncClamp(float v) {
    const double d = static_cast<double>(v);
    const int64_t t = d >= 0 ? static_cast<int64_t>(d) : -static_cast<int64_t>(-d);
    const int64_t s = t < -32768 ? -32768 : t > 32767 ? 32767 : t;
    return clamp2047(s);
}

// The level of AC coefficient c at position k.
inline int32_t forwardLevel(const ForwardSetup& f, int32_t c, int k) {
    const int64_t qp = f.qp;
    if (f.bitDepth <= 8) {
        const int64_t t = 32768 / qp + 1;
        const int64_t a = c < 0 ? -int64_t{c} : c;
        int64_t m;
        if (f.matrix == nullptr) {
            const int64_t x = f.intra ? a : (a - qp / 2 > 0 ? a - qp / 2 : 0);
            m = (x * t) >> 16;
        } else {
            const int64_t w = f.matrix[k];
            const int64_t r = w == 1 ? 65535 : 65536 / w + 1;
            const int64_t q = ((16 * a + w / 2) * r) >> 16;
            m = (((f.intra ? q + (3 * qp + 2) / 4 : q) * t) >> 16);
            if (m > 2047) m = 2047;
        }
        return static_cast<int32_t>(c < 0 ? -m : m);
    }
    const float recip = f.matrix != nullptr ? static_cast<float>(1.0 / f.matrix[k]) : 0.0f;
    if (f.matrix == nullptr) {
        const float s = static_cast<float>(0.5000001 / static_cast<double>(qp));
        if (f.intra) return truncClamp(static_cast<float>(c) * s);
        const int64_t t = c > 0 ? c - qp / 2 : c + qp / 2;
        return truncClamp(static_cast<float>(t) * s);
    }
    if (!f.intra) {
        const float s = static_cast<float>(8.00001 / static_cast<double>(qp));
        return truncClamp((static_cast<float>(c) * s) * recip);
    }
    const float s = 8.0f / static_cast<float>(qp);
    const float v = (static_cast<float>(c) * s) * recip;
    return truncClamp(c >= 0 ? v + 0.501f : v - 0.501f);
}

inline int32_t forwardDc(int32_t d, int32_t qp, bool chroma) {
    const int64_t s = dcScaler(qp, chroma);
    if (d >= (s + 1) >> 1) return static_cast<int32_t>(std::min<int64_t>((d + s / 2) / s, 2047));
    if (d <= -((s + 1) >> 1)) return static_cast<int32_t>(std::max<int64_t>((d - s / 2) / s, -2047));
    return 0;
}

// The whole block in place; returns the nonzero count.
inline int32_t forwardBlock(const ForwardSetup& f, int16_t* block) {
    int32_t count = 0;
    for (int k = 0; k < 64; ++k) {
        int32_t level;
        if (f.intra && k == 0)
            level = forwardDc(block[0], f.qp, f.chroma);
        else
            level = forwardLevel(f, block[k], k);
        block[k] = static_cast<int16_t>(level);
        count += level != 0 ? 1 : 0;
    }
    return count;
}

// ---------------------------------------------------------------- inverse

struct InverseSetup {
    const uint8_t* matrix;
    int32_t bitDepth;
    int32_t qp;
    bool intra;
    bool chroma;
};

inline int32_t clipToDepth(Wide v, int32_t bitDepth) {
    const Wide lo = -(Wide{1} << (bitDepth + 3)), hi = (Wide{1} << (bitDepth + 3)) - 1;
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// Method without a matrix.
inline int32_t inversePlain(int32_t c, int32_t qp, int32_t bitDepth) {
    if (c == 0) return 0;
    const Wide a = c < 0 ? -Wide{c} : Wide{c};
    const Wide m = 2 * Wide{qp} * a + ((qp % 2 != 0) ? Wide{qp} : Wide{qp} - 1);
    return clipToDepth(c < 0 ? -m : m, bitDepth);
}

// Weighted: inter trunc((2c + sign c) W QP / 16), intra AC trunc(c W QP / 8).
inline int32_t inverseWeighted(int32_t c, int32_t w, int32_t qp, int32_t bitDepth, bool intra) {
    if (c == 0) return 0;
    const Wide x = intra ? Wide{c} * w * qp / 8 : (2 * Wide{c} + signOf(c)) * w * qp / 16;
    return clipToDepth(x, bitDepth);
}

// Coefficient 63 one step toward the other parity.
inline void mismatch(int16_t* block) {
    const int32_t v = block[63];
    block[63] = static_cast<int16_t>(v % 2 == 0 ? v + 1 : v - 1);
}

// The block in place over positions 0 .. last (negative: none); positions
// after last are left as they are.
inline void inverseBlock(const InverseSetup& s, int16_t* block, int32_t last) {
    if (!s.intra) {
        int64_t sum = 0;
        for (int k = 0; k <= last; ++k) {
            const int32_t f = s.matrix != nullptr ? inverseWeighted(block[k], s.matrix[k], s.qp, s.bitDepth, false)
                                                  : inversePlain(block[k], s.qp, s.bitDepth);
            block[k] = static_cast<int16_t>(f);
            sum += f;
        }
        if (s.matrix != nullptr && sum % 2 == 0) mismatch(block);
        return;
    }
    const int32_t dc = clipToDepth(Wide{block[0]} * dcScaler(s.qp, s.chroma), s.bitDepth);
    int64_t sum = dc;
    if (last > 0) {
        for (int k = s.matrix != nullptr ? 1 : 0; k <= last; ++k) {
            const int32_t f = s.matrix != nullptr ? inverseWeighted(block[k], s.matrix[k], s.qp, s.bitDepth, true)
                                                  : inversePlain(block[k], s.qp, s.bitDepth);
            block[k] = static_cast<int16_t>(f);
            if (k > 0) sum += f;
        }
    }
    if (s.matrix != nullptr && sum % 2 == 0) mismatch(block);
    block[0] = static_cast<int16_t>(dc);
}

}  // namespace qevtest::mpeg4quant
