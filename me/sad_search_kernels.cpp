// Multi-candidate SAD search kernels: eight candidates per group. The 2x2,
// 4x4 and 8x8 blocks compare each reference row of a group with the source by
// mpsadbw (eight 4-byte SADs at consecutive offsets) and sum the rows with
// paddusw; the 16x16 block, whose rows fill a register, takes one psadbw per
// candidate and row, which outruns the four mpsadbw a row of eight candidates
// would need (mpsadbw issues at a quarter of psadbw's rate on current cores).
// Its candidate rows are unaligned loads at every alignment: realigning
// aligned blocks would add a palignr per candidate and row to the same ports.
// No sum reaches 65,536 (at most 65,280).
#include "me/sad_search_kernels.h"

#include <smmintrin.h>

#include <array>
#include <utility>

#include "frame/common.h"
#include "frame/simd.h"

// Every piece of a group's work is inlined into the kernel loops; the lambdas
// that split it up carry the attribute too.
#define QEV_SEARCH_INLINE __attribute__((always_inline))

namespace qev {
namespace {

// The windows of one reference row that a group of eight candidates compares:
// for 2x2, 4x4 and 8x8 one window holding the group's W + 7 needed bytes (in
// bytes 0..W+6); for 16x16 the eight candidates' rows, window c starting at
// byte c of the group's run.
template <int W>
constexpr int kWindows = W == 16 ? 8 : 1;
template <int W>
constexpr int kWindowNeeded = W == 16 ? 16 : W + 7;
template <int W>
constexpr int windowStart(int i) {
    return W == 16 ? i : 0;
}

// The n (9..15) bytes at p exactly, in bytes 0..n-1 (the rest zero): two
// overlapping 8-byte loads.
template <int n>
inline __m128i loadExact(const uint8_t* p) {
    static_assert(n > 8 && n < 16);
    return _mm_or_si128(simd::load8(p), _mm_slli_si128(simd::load8(p + n - 8), n - 8));
}

// Calls f.template operator()<I>() for I = 0 .. Count - 1.
template <int Count, typename F>
[[gnu::always_inline]] inline void forEachIndex(F&& f) {
    auto expand = [&]<int... I>(std::integer_sequence<int, I...>) QEV_SEARCH_INLINE {
        (f.template operator()<I>(), ...);
    };
    expand(std::make_integer_sequence<int, Count>{});
}

// The source block as the group sums use it: 2x2 as s(0,0) s(1,0) s(0,1) s(1,1)
// (row, column); 4x4 as its four rows in one register; 8x8 as row pairs; 16x16
// is read again per group, one row at a time.
template <int W>
struct SearchSource {
    SearchSource(const uint8_t* pSrc, int32_t srcStep) : src(pSrc), step(srcStep) {
        if constexpr (W == 2) {
            v[0] = _mm_unpacklo_epi8(simd::load2(pSrc), simd::load2(rowAt(pSrc, srcStep, 1)));
        } else if constexpr (W == 4) {
            const __m128i r01 = _mm_unpacklo_epi32(simd::load4(pSrc), simd::load4(rowAt(pSrc, srcStep, 1)));
            const __m128i r23 =
                _mm_unpacklo_epi32(simd::load4(rowAt(pSrc, srcStep, 2)), simd::load4(rowAt(pSrc, srcStep, 3)));
            v[0] = _mm_unpacklo_epi64(r01, r23);
        } else if constexpr (W == 8) {
            for (int32_t i = 0; i < 4; ++i)
                v[i] = _mm_unpacklo_epi64(simd::load8(rowAt(pSrc, srcStep, 2 * i)),
                                          simd::load8(rowAt(pSrc, srcStep, 2 * i + 1)));
        }
    }
    const uint8_t* src;
    int32_t step;
    __m128i v[W == 8 ? 4 : 1];
};

// The eight SADs of a group, candidate c in lane c; windowsOf(y) gives the
// windows of reference row y, window I formed by its get<I>() when used.
template <int W, typename WindowsOf>
[[gnu::always_inline]] inline __m128i groupSads(const SearchSource<W>& source, WindowsOf&& windowsOf) {
    if constexpr (W == 2) {
        // Rows 0 and 1 interleaved byte by byte: at the even offsets 2c the four
        // bytes are candidate c's 2x2 block, in the source's order. Window bytes
        // 0..7 give candidates 0..3, bytes 4..11 candidates 4..7.
        const __m128i w0 = windowsOf(0).template get<0>(), w1 = windowsOf(1).template get<0>();
        const __m128i first = _mm_unpacklo_epi8(w0, w1);
        const __m128i second = _mm_alignr_epi8(_mm_unpackhi_epi8(w0, w1), first, 8);
        const __m128i a = _mm_mpsadbw_epu8(first, source.v[0], 0);
        const __m128i b = _mm_mpsadbw_epu8(second, source.v[0], 0);
        const __m128i evenLo = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i evenHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9, 12, 13);
        return _mm_or_si128(_mm_shuffle_epi8(a, evenLo), _mm_shuffle_epi8(b, evenHi));
    } else if constexpr (W == 16) {
        // Candidate c's psadbw sums sit in words 0 and 4 of acc[c] (at most
        // 32,640 each); shifted up by c words and added, candidates 0..3 fill
        // words 0..3 and 4..7 of one register and 4..7 those of another.
        __m128i acc[8];
#pragma GCC unroll 8
        for (__m128i& a : acc) a = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int32_t y = 0; y < 16; ++y) {
            const auto w = windowsOf(y);
            const __m128i s = simd::load16(rowAt(source.src, source.step, y));
            forEachIndex<8>([&]<int C>() QEV_SEARCH_INLINE {
                acc[C] = _mm_add_epi16(_mm_sad_epu8(w.template get<C>(), s), acc[C]);
            });
        }
        const __m128i low = _mm_add_epi16(_mm_add_epi16(acc[0], _mm_slli_si128(acc[1], 2)),
                                          _mm_add_epi16(_mm_slli_si128(acc[2], 4), _mm_slli_si128(acc[3], 6)));
        const __m128i high = _mm_add_epi16(_mm_add_epi16(acc[4], _mm_slli_si128(acc[5], 2)),
                                           _mm_add_epi16(_mm_slli_si128(acc[6], 4), _mm_slli_si128(acc[7], 6)));
        return _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
    } else {
        __m128i acc = _mm_setzero_si128();
        forEachIndex<W>([&]<int Y>() QEV_SEARCH_INLINE {
            const __m128i w = windowsOf(Y).template get<0>();
            if constexpr (W == 4) {
                // Source row Y is 4-byte group Y of the source register.
                acc = _mm_adds_epu16(acc, _mm_mpsadbw_epu8(w, source.v[0], Y));
            } else {
                // Bytes 0..3 at window offsets 0..7, bytes 4..7 at offsets 4..11.
                constexpr int g = 2 * (Y & 1);
                const __m128i s = source.v[Y / 2];
                acc = _mm_adds_epu16(acc, _mm_mpsadbw_epu8(w, s, g));
                acc = _mm_adds_epu16(acc, _mm_mpsadbw_epu8(w, s, 4 | (g + 1)));
            }
        });
        return acc;
    }
}

// Windows read with unaligned loads from p, the group's first byte in a row.
// A 16x16 candidate row always lies inside the needed bytes; the one window of
// the smaller blocks does too in every group but the last, which reads its
// needed bytes exactly.
template <int W, bool Last>
struct UnalignedWindows {
    const uint8_t* p;
    template <int I>
    [[gnu::always_inline]] __m128i get() const {
        if constexpr (W == 16 || !Last) return simd::load16(p + windowStart<W>(I));
        else return loadExact<kWindowNeeded<W>>(p);
    }
};

// Groups g0 .. g1 - 1 of a search of `groups` groups, with unaligned loads.
template <int W>
void unalignedGroups(const SearchSource<W>& source, const uint8_t* pRef, int32_t refStep, uint16_t* pSAD, int32_t g0,
                     int32_t g1, int32_t groups) {
    const int32_t inner = g1 < groups ? g1 : groups - 1;
    for (int32_t g = g0; g < inner; ++g) {
        const uint8_t* p = pRef + 8 * g;
        simd::store16(pSAD + 8 * g, groupSads<W>(source, [&](int32_t y) QEV_SEARCH_INLINE {
                          return UnalignedWindows<W, false>{rowAt(p, refStep, y)};
                      }));
    }
    if (g1 == groups && g0 < groups) {
        const int32_t g = groups - 1;
        const uint8_t* p = pRef + 8 * g;
        simd::store16(pSAD + 8 * g, groupSads<W>(source, [&](int32_t y) QEV_SEARCH_INLINE {
                          return UnalignedWindows<W, true>{rowAt(p, refStep, y)};
                      }));
    }
}

// ---- Aligned members ----

// How a window is assembled from aligned loads, starting `base` bytes into
// the group's block: the block itself, the block shifted down, the upper half
// of the block with the lower half of the next, the block with the lower half
// of the next, or two blocks, each joined and shifted by a fixed count. The
// narrowest form that holds the window's needed bytes is taken, so that
// nothing is loaded that holds none of them. first and last are the loaded
// bytes, from the block start.
enum class WindowLoad { Block, Shifted, Middle, BlockAndHalf, TwoBlocks };
struct WindowPlan {
    WindowLoad load;
    int base, shift, first, last;
};

constexpr WindowPlan planWindow(int at, int needed) {
    const int base = at >= 16 ? 16 : 0, o = at - base;
    if (o == 0) return {WindowLoad::Block, base, 0, base, base + 15};
    if (o + needed <= 16) return {WindowLoad::Shifted, base, o, base, base + 15};
    if (o == 8) return {WindowLoad::Middle, base, 0, base + 8, base + 23};
    if (o + needed <= 24) return {WindowLoad::BlockAndHalf, base, o, base, base + 23};
    return {WindowLoad::TwoBlocks, base, o, base, base + 31};
}

// The plans of the windows of a group whose first byte lies at offset O of
// its block, and the first and last byte that they load.
template <int W, int O>
struct GroupPlan {
    static constexpr std::array<WindowPlan, kWindows<W>> windows = [] {
        std::array<WindowPlan, kWindows<W>> plans{};
        for (int i = 0; i < kWindows<W>; ++i) plans[i] = planWindow(O + windowStart<W>(i), kWindowNeeded<W>);
        return plans;
    }();
    static constexpr int first = [] {
        int v = windows[0].first;
        for (const WindowPlan& plan : windows) v = plan.first < v ? plan.first : v;
        return v;
    }();
    static constexpr int last = [] {
        int v = windows[0].last;
        for (const WindowPlan& plan : windows) v = plan.last > v ? plan.last : v;
        return v;
    }();
};

inline __m128i loadBlock(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

template <WindowPlan Plan>
[[gnu::always_inline]] inline __m128i alignedWindow(const uint8_t* block) {
    const uint8_t* p = block + Plan.base;
    if constexpr (Plan.load == WindowLoad::Block) return loadBlock(p);
    else if constexpr (Plan.load == WindowLoad::Shifted) return _mm_srli_si128(loadBlock(p), Plan.shift);
    else if constexpr (Plan.load == WindowLoad::Middle)
        return _mm_unpacklo_epi64(simd::load8(p + 8), simd::load8(p + 16));
    else if constexpr (Plan.load == WindowLoad::BlockAndHalf)
        return _mm_alignr_epi8(simd::load8(p + 16), loadBlock(p), Plan.shift);
    else return _mm_alignr_epi8(loadBlock(p + 16), loadBlock(p), Plan.shift);
}

// The windows of a group whose first byte lies at offset O of `block`.
template <int W, int O>
struct AlignedWindows {
    const uint8_t* block;
    template <int I>
    [[gnu::always_inline]] __m128i get() const {
        return alignedWindow<GroupPlan<W, O>::windows[I]>(block);
    }
};

// Member K of the aligned family of size W. Group g starts at offset
// (K + 8g) & 15 of its block, so even groups take one plan and odd groups the
// other. A group runs aligned when everything its plan loads lies inside the
// row's needed bytes; the groups at the two ends of the rows that would reach
// outside them run with the exact unaligned loads.
template <int W, int K>
void ownSADxNAligned_8u16u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep, uint16_t* pSAD,
                           int32_t N) {
    constexpr int kEven = K, kOdd = (K + 8) & 15;
    using EvenPlan = GroupPlan<W, kEven>;
    using OddPlan = GroupPlan<W, kOdd>;
    const int32_t n = N & ~7;
    const int32_t groups = n >> 3;
    const SearchSource<W> source(pSrc, srcStep);
    // Offsets from pRef within a row (64-bit: near the largest counts they pass
    // 2^31): group g's block starts at blockOffset(g).
    auto blockOffset = [](int32_t g) { return int64_t{8} * g - ((K + 8 * g) & 15); };
    auto firstLoaded = [&](int32_t g) { return blockOffset(g) + ((g & 1) ? OddPlan::first : EvenPlan::first); };
    auto lastLoaded = [&](int32_t g) { return blockOffset(g) + ((g & 1) ? OddPlan::last : EvenPlan::last); };
    const int64_t rowEnd = int64_t{n} + W - 2;
    int32_t begin = 0;
    while (begin < groups && firstLoaded(begin) < 0) ++begin;
    int32_t end = groups;
    while (end > begin && lastLoaded(end - 1) > rowEnd) --end;

    unalignedGroups<W>(source, pRef, refStep, pSAD, 0, begin, groups);
    auto run = [&]<int O>(int32_t g) QEV_SEARCH_INLINE {
        const ptrdiff_t offset = blockOffset(g);
        _mm_store_si128(reinterpret_cast<__m128i*>(pSAD + 8 * g),
                        groupSads<W>(source, [&](int32_t y) QEV_SEARCH_INLINE {
                            return AlignedWindows<W, O>{rowAt(pRef, refStep, y) + offset};
                        }));
    };
    // Pairs of groups, the even one first, each with its fixed plan.
    int32_t g = begin;
    if (g < end && (g & 1)) run.template operator()<kOdd>(g++);
    for (; g + 1 < end; g += 2) {
        run.template operator()<kEven>(g);
        run.template operator()<kOdd>(g + 1);
    }
    if (g < end) run.template operator()<kEven>(g);
    unalignedGroups<W>(source, pRef, refStep, pSAD, end, groups, groups);
}

template <int W, int... K>
constexpr std::array<SadSearchKernel, 16> makeAlignedFamily(std::integer_sequence<int, K...>) {
    return {ownSADxNAligned_8u16u<W, K>...};
}
template <int W>
constexpr std::array<SadSearchKernel, 16> alignedFamily() {
    return makeAlignedFamily<W>(std::make_integer_sequence<int, 16>{});
}

// ---- Minimum search ----

// phminposuw per group of eight (lowest lane of the group minimum), the best
// kept in 32 bits; signed values are ordered as unsigned ones with the top bit
// flipped. Strictly smaller replaces, so the first position of the minimum wins.
template <bool Signed>
int32_t findMinIndex(const uint16_t* pValues, int32_t count) {
    const __m128i flip = _mm_set1_epi16(Signed ? -32768 : 0);
    uint32_t best = 0xFFFF;
    int32_t bestPos = 0;
    for (int32_t g = 0; g < count; g += 8) {
        const __m128i v = _mm_xor_si128(simd::load16(pValues + g), flip);
        const uint32_t m = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(v)));
        const uint32_t value = m & 0xFFFF;
        const int32_t pos = g + static_cast<int32_t>((m >> 16) & 7);
        const bool better = value < best;
        best = better ? value : best;
        bestPos = better ? pos : bestPos;
    }
    return bestPos;
}

}  // namespace

template <int W>
void ownSADxN_8u16u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep, uint16_t* pSAD,
                    int32_t N) {
    const int32_t groups = (N & ~7) >> 3;
    unalignedGroups<W>(SearchSource<W>(pSrc, srcStep), pRef, refStep, pSAD, 0, groups, groups);
}
template void ownSADxN_8u16u<2>(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t);
template void ownSADxN_8u16u<4>(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t);
template void ownSADxN_8u16u<8>(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t);
template void ownSADxN_8u16u<16>(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t);

const std::array<SadSearchKernel, 16> ownSAD2x2xN_8u16u_Aligned = alignedFamily<2>();
const std::array<SadSearchKernel, 16> ownSAD4x4xN_8u16u_Aligned = alignedFamily<4>();
const std::array<SadSearchKernel, 16> ownSAD8x8xN_8u16u_Aligned = alignedFamily<8>();

int32_t ownFindMinIndex_16s(const uint16_t* pValues, int32_t count) { return findMinIndex<true>(pValues, count); }
int32_t ownFindMinIndex_16u(const uint16_t* pValues, int32_t count) { return findMinIndex<false>(pValues, count); }

}  // namespace qev

#undef QEV_SEARCH_INLINE
