// 3-tap row passes over a column row: gradient, high-pass, Gauss, sharpen,
// Scharr and second-derivative finishes. One template over the tap
// combination, the output finish, the pixel size and the layout; the shared
// row loop forms the taps from aligned groups of the column row.
#include <smmintrin.h>

#include <cstdint>

#include "vpp/filters/int_lanes.h"
#include "vpp/filters/int_passes.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

using pass::Lanes16;
using pass::Lanes32;
using pass::Layout;

// ---------------------------------------------------------------- tap combinations
// combine(l, m, r) of the elements i, i + d, i + 2d.

template <typename Lanes, int A, int B, int C>
struct Weighted {
    static __m128i combine(__m128i l, __m128i m, __m128i r) {
        const __m128i t[3] = {l, m, r};
        return pass::weightedSum<Lanes, A, B, C>(t);
    }
};

// l - r of unsigned sums, 0 below 0; limited to 255 so that the signed pack
// that follows sees no value above 32767.
struct NegDiffUnsigned {
    static __m128i combine(__m128i l, __m128i, __m128i r) {
        return _mm_min_epu16(_mm_subs_epu16(l, r), _mm_set1_epi16(255));
    }
};

// r - l (RightMinusLeft) or l - r, saturated to 16 bits.
template <bool RightMinusLeft>
struct SaturatedDiff {
    static __m128i combine(__m128i l, __m128i, __m128i r) {
        return RightMinusLeft ? _mm_subs_epi16(r, l) : _mm_subs_epi16(l, r);
    }
};

// A window of three taps D elements apart whose sum is a combination of them.
template <typename Lanes, int D, int Groups, typename Combine>
struct Tap3Window : pass::TapWindow<Lanes, 3, D, Groups> {
    using Base = pass::TapWindow<Lanes, 3, D, Groups>;
    template <int G>
    static __m128i sum(const __m128i* v) {
        constexpr int k = G * Base::kPerVector;
        return Combine::combine(Base::template shifted<k>(v), Base::template shifted<k + D>(v),
                                Base::template shifted<k + 2 * D>(v));
    }
};

// The weighted combinations by name.
using Sum16Taps = Weighted<Lanes16, 1, 1, 1>;
using Smooth16Taps = Weighted<Lanes16, 1, 2, 1>;
using Sum32Taps = Weighted<Lanes32, 1, 1, 1>;
using Smooth32Taps = Weighted<Lanes32, 1, 2, 1>;
using NegDiff32Taps = Weighted<Lanes32, 1, 0, -1>;
using Scharr16Taps = Weighted<Lanes16, 3, 10, 3>;
using SecondDiff16Taps = Weighted<Lanes16, 1, -2, 1>;

// ---------------------------------------------------------------- finishes
// finish(sums, centre) turns the combined sums of one 16-byte output group
// (two 16-bit or two 32-bit vectors for 8-bit or 16-bit outputs of the
// 3x3 filters of those images, one 16-bit vector for 16-bit outputs of 16-bit
// rows) and the centre samples at the same positions into the output group.

struct Pack8u {  // signed 16-bit values clamped to 0..255
    using Lanes = Lanes16;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i) { return _mm_packus_epi16(s[0], s[1]); }
};

struct Pack16s {  // signed 32-bit values saturated to 16 bits
    using Lanes = Lanes32;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i) { return _mm_packs_epi32(s[0], s[1]); }
};

struct Keep16 {  // 16-bit values as they are
    using Lanes = Lanes16;
    static constexpr int kGroups = 1;
    static __m128i finish(const __m128i* s, __m128i) { return s[0]; }
};

// The 16 centre bytes of an 8-bit group times K, in two 16-bit vectors.
template <int K>
void centreTimes8u(__m128i centre, __m128i* out) {
    out[0] = pass::times<Lanes16, K>(_mm_cvtepu8_epi16(centre));
    out[1] = pass::times<Lanes16, K>(_mm_unpackhi_epi8(centre, _mm_setzero_si128()));
}

// The 8 centre samples of a 16-bit group plus 32768 (top bit flipped) times K,
// in two 32-bit vectors: the centre's share of a biased sum.
template <int K>
void centreTimes16s(__m128i centre, __m128i* out) {
    const __m128i u = _mm_xor_si128(centre, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    out[0] = pass::times<Lanes32, K>(_mm_cvtepu16_epi32(u));
    out[1] = pass::times<Lanes32, K>(_mm_unpackhi_epi16(u, _mm_setzero_si128()));
}

// 9P - S, 0 below 0 (unsigned saturating difference; 9P <= 2295).
struct Hipass8u {
    using Lanes = Lanes16;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i centre) {
        __m128i c[2];
        centreTimes8u<9>(centre, c);
        return _mm_packus_epi16(_mm_subs_epu16(c[0], s[0]), _mm_subs_epu16(c[1], s[1]));
    }
};

struct Hipass16s {
    using Lanes = Lanes32;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i centre) {
        __m128i c[2];
        centreTimes16s<9>(centre, c);
        return _mm_packs_epi32(_mm_sub_epi32(c[0], s[0]), _mm_sub_epi32(c[1], s[1]));
    }
};

// v / 2^Shift half to even for unsigned 16-bit v: (v + half) >> Shift, less 1
// when v mod 2^(Shift + 1) is exactly the half (an even quotient's tie).
template <int Shift>
__m128i halfEvenU16(__m128i v) {
    const __m128i half = _mm_set1_epi16(1 << (Shift - 1));
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(v, half), Shift);
    const __m128i tie = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16((2 << Shift) - 1)), half);
    return _mm_add_epi16(q, tie);
}

// v <= 4080 from [1, 2, 1] sums of 8-bit samples.
struct Gauss8u {
    using Lanes = Lanes16;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i) {
        return _mm_packus_epi16(halfEvenU16<4>(s[0]), halfEvenU16<4>(s[1]));
    }
};

// v unsigned with bias 16 * 32768: (v + 8) >> 4, less 32768, less 1 at an even tie.
struct Gauss16s {
    using Lanes = Lanes32;
    static constexpr int kGroups = 2;
    static __m128i quotient(__m128i v) {
        const __m128i q = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(8)), 4);
        const __m128i tie = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(31)), _mm_set1_epi32(8));
        return _mm_add_epi32(_mm_sub_epi32(q, _mm_set1_epi32(32768)), tie);
    }
    static __m128i finish(const __m128i* s, __m128i) { return _mm_packs_epi32(quotient(s[0]), quotient(s[1])); }
};

// v = 17P - S, 0 below 0 (17P <= 4335), then v / 8 half to even.
struct Sharpen8u {
    using Lanes = Lanes16;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i centre) {
        __m128i c[2];
        centreTimes8u<17>(centre, c);
        return _mm_packus_epi16(halfEvenU16<3>(_mm_subs_epu16(c[0], s[0])),
                                halfEvenU16<3>(_mm_subs_epu16(c[1], s[1])));
    }
};

// v = 17(P + 32768) - S - 262144 signed; (v + 3 + bit 3 of v) >> 3
// (arithmetic) is v / 8 half to even for either sign.
struct Sharpen16s {
    using Lanes = Lanes32;
    static constexpr int kGroups = 2;
    static __m128i quotient(__m128i c, __m128i s) {
        const __m128i v = _mm_sub_epi32(c, s);  // still carries + 262144
        const __m128i odd = _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(1));
        return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(v, _mm_set1_epi32(-262141)), odd), 3);
    }
    static __m128i finish(const __m128i* s, __m128i centre) {
        __m128i c[2];
        centreTimes16s<17>(centre, c);
        return _mm_packs_epi32(quotient(c[0], s[0]), quotient(c[1], s[1]));
    }
};

// ---------------------------------------------------------------- the pass

template <typename Combine, typename Finish, int D, Layout L, bool WithCentre, typename Centre, typename Buf,
          typename Out>
void row3(const Centre* pCentre, const Buf* pBuf, Out* pDst, int32_t count) {
    using Window = Tap3Window<typename Finish::Lanes, D, Finish::kGroups, Combine>;
    pass::runRowPass<Window, L, WithCentre, Finish>(pBuf, pCentre, pDst, D == 4 ? pass::wholePixels(count) : count);
}

// 9P - S of 8-bit images into 16 bits, one channel: 8 outputs per group, the
// centre bytes widened (zero- or sign-extended as the sample type says).
template <typename Sample, typename Buf>
void hipassRow3Widening(const Sample* pCentre, const Buf* pBuf, int16_t* pDst, int32_t count) {
    using Window = Tap3Window<Lanes16, 1, 1, Weighted<Lanes16, 1, 1, 1>>;
    const auto* buf = reinterpret_cast<const __m128i*>(pBuf);
    for (int64_t j = 0; j < count; j += 8) {
        const int64_t left = count - j < 8 ? count - j : 8;
        // Elements j + 8 .. j + 15 hold the taps of the group's last two outputs.
        const __m128i v[2] = {_mm_load_si128(buf + j / 8),
                              j + 8 <= int64_t{count} + 1 ? _mm_load_si128(buf + j / 8 + 1) : _mm_setzero_si128()};
        const __m128i sum = Window::sum<0>(v);
        const __m128i raw = left == 8 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pCentre + j))
                                      : pass::loadPartial(pCentre + j, static_cast<size_t>(left), _mm_setzero_si128());
        __m128i centre;
        pass::Widen<Sample>::widen(raw, &centre);
        const __m128i out = _mm_subs_epi16(pass::times<Lanes16, 9>(centre), sum);
        pass::storeGroup<Layout::All>(pDst + j, out, static_cast<size_t>(left) * 2);
    }
}

}  // namespace

// One row pass without or with a centre row, and its four layouts.
#define QEV_ROW3_NOCENTRE(fn, D, L, combine, finish, buf, out)             \
    void fn(const buf* b, out* d, int32_t n) {                             \
        row3<combine, finish, D, L, false>(static_cast<const out*>(nullptr), b, d, n); \
    }
#define QEV_ROW3_CENTRE(fn, D, L, combine, finish, centre, buf, out)       \
    void fn(const centre* c, const buf* b, out* d, int32_t n) { row3<combine, finish, D, L, true>(c, b, d, n); }

#define QEV_ROW3_LAYOUTS(name, make, ...)              \
    make(name##_C1, 1, Layout::All, __VA_ARGS__)       \
    make(name##_C3, 3, Layout::All, __VA_ARGS__)       \
    make(name##_C4, 4, Layout::All, __VA_ARGS__)       \
    make(name##_AC4, 4, Layout::KeepAlpha, __VA_ARGS__)

QEV_ROW3_LAYOUTS(ownNegDiffRow3_16u8u, QEV_ROW3_NOCENTRE, NegDiffUnsigned, Pack8u, uint16_t, uint8_t)
QEV_ROW3_LAYOUTS(ownNegDiffRow3_32s16s, QEV_ROW3_NOCENTRE, NegDiff32Taps, Pack16s, uint32_t, int16_t)
QEV_ROW3_LAYOUTS(ownSumRow3_16s8u, QEV_ROW3_NOCENTRE, Sum16Taps, Pack8u, int16_t, uint8_t)
QEV_ROW3_LAYOUTS(ownSumRow3_32s16s, QEV_ROW3_NOCENTRE, Sum32Taps, Pack16s, int32_t, int16_t)
QEV_ROW3_LAYOUTS(ownSmoothRow3_16s8u, QEV_ROW3_NOCENTRE, Smooth16Taps, Pack8u, int16_t, uint8_t)
QEV_ROW3_LAYOUTS(ownSmoothRow3_32s16s, QEV_ROW3_NOCENTRE, Smooth32Taps, Pack16s, int32_t, int16_t)

QEV_ROW3_LAYOUTS(ownHipassRow3_8u, QEV_ROW3_CENTRE, Sum16Taps, Hipass8u, uint8_t, uint16_t, uint8_t)
QEV_ROW3_LAYOUTS(ownHipassRow3_16s, QEV_ROW3_CENTRE, Sum32Taps, Hipass16s, int16_t, uint32_t, int16_t)
QEV_ROW3_LAYOUTS(ownGaussRow3_8u, QEV_ROW3_NOCENTRE, Smooth16Taps, Gauss8u, uint16_t, uint8_t)
QEV_ROW3_LAYOUTS(ownGaussRow3_16s, QEV_ROW3_NOCENTRE, Smooth32Taps, Gauss16s, uint32_t, int16_t)
QEV_ROW3_LAYOUTS(ownSharpenRow3_8u, QEV_ROW3_CENTRE, Sum16Taps, Sharpen8u, uint8_t, uint16_t, uint8_t)
QEV_ROW3_LAYOUTS(ownSharpenRow3_16s, QEV_ROW3_CENTRE, Sum32Taps, Sharpen16s, int16_t, uint32_t, int16_t)

QEV_ROW3_NOCENTRE(ownScharrRow3_16s_C1, 1, Layout::All, Scharr16Taps, Keep16, int16_t, int16_t)
QEV_ROW3_NOCENTRE(ownSmoothRow3_16s_C1, 1, Layout::All, Smooth16Taps, Keep16, int16_t, int16_t)
QEV_ROW3_NOCENTRE(ownDiffRow3_16s_C1, 1, Layout::All, SaturatedDiff<true>, Keep16, int16_t, int16_t)
QEV_ROW3_NOCENTRE(ownNegDiffRow3_16s_C1, 1, Layout::All, SaturatedDiff<false>, Keep16, int16_t, int16_t)
QEV_ROW3_NOCENTRE(ownSecondDiffRow3_16s_C1, 1, Layout::All, SecondDiff16Taps, Keep16, int16_t, int16_t)

void ownHipassRow3_8u16s_C1(const uint8_t* c, const uint16_t* b, int16_t* d, int32_t n) {
    hipassRow3Widening(c, b, d, n);
}
void ownHipassRow3_8s16s_C1(const int8_t* c, const int16_t* b, int16_t* d, int32_t n) {
    hipassRow3Widening(c, b, d, n);
}

#undef QEV_ROW3_LAYOUTS
#undef QEV_ROW3_CENTRE
#undef QEV_ROW3_NOCENTRE

}  // namespace qev
