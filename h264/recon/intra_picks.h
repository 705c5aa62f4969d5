// Compile-time pick tables of the directional 4x4 and 8x8 luma intra modes,
// shared by the 8-bit and the 16-bit predictors.
//
// The neighbours of a block are laid out as one line of 16 lanes (left column
// bottom-up, the corner, the row above left to right); its two-tap and
// three-tap averages are formed for every lane at once, and each output sample
// is picked from the raw line or one of the averages with pshufb. The tables
// are generated from the standard's per-sample formulas (clauses 8.3.1.2.x and
// 8.3.2.2.x). With 8-bit samples the line is one register; with 16-bit samples
// it is two (lanes 0..7 and 8..15) and each output register picks from both.
#pragma once

#include <tmmintrin.h>

#include <cstdint>
#include <type_traits>

#include "h264/recon/mb_common.h"

namespace qev::intra_picks {

// A neighbour sample: the row above (t, index -1 is the corner) or the left
// column (l, index -1 is the corner too).
struct Sample {
    bool top;
    int idx;
};
constexpr Sample T(int j) { return {true, j}; }
constexpr Sample L(int j) { return {false, j}; }
inline constexpr Sample kCorner = {true, -1};

enum Source : int { kRaw = 0, kTap3 = 1, kTap2 = 2 };

// One predicted sample: a raw neighbour, the three-tap average centred on a
// neighbour, or the two-tap average of two adjacent neighbours.
struct Pick {
    Source src;
    Sample a;
    Sample b;  // second sample of a two-tap average
};
constexpr Pick raw(Sample s) { return {kRaw, s, s}; }
constexpr Pick tap3(Sample s) { return {kTap3, s, s}; }
constexpr Pick tap2(Sample s, Sample u) { return {kTap2, s, u}; }

// The standard's formula of sample (x, y) of an n x n block in a directional
// mode, as a pick. For n = 4 these are clauses 8.3.1.2.1 to 8.3.1.2.9, for n = 8
// clauses 8.3.2.2.2 to 8.3.2.2.10 on the filtered samples. The last sample of
// diagonal down-left, (p[2n-2, -1] + 3 p[2n-1, -1] + 2) >> 2, and the sample
// (p[-1, n-2] + 3 p[-1, n-1] + 2) >> 2 of horizontal-up are three-tap averages
// whose outer neighbour is the centre repeated; the layouts repeat the end
// samples for exactly that.
constexpr Pick pickSample(int mode, int n, int x, int y) {
    switch (mode) {
        case 0: return raw(T(x));
        case 1: return raw(L(y));
        case 3:
            if (x == n - 1 && y == n - 1) return tap3(T(2 * n - 1));
            return tap3(T(x + y + 1));
        case 4:
            if (x > y) return tap3(T(x - y - 1));
            if (x < y) return tap3(L(y - x - 1));
            return tap3(kCorner);
        case 5: {
            const int z = 2 * x - y;
            const int j = x - (y >> 1);
            if (z >= 0) return (z & 1) == 0 ? tap2(T(j - 1), T(j)) : tap3(T(j - 1));
            if (z == -1) return tap3(kCorner);
            return tap3(L(y - 2 * x - 2));
        }
        case 6: {
            const int z = 2 * y - x;
            const int j = y - (x >> 1);
            if (z >= 0) return (z & 1) == 0 ? tap2(L(j - 1), L(j)) : tap3(L(j - 1));
            if (z == -1) return tap3(kCorner);
            return tap3(T(x - 2 * y - 2));
        }
        case 7: {
            const int j = x + (y >> 1);
            return (y & 1) == 0 ? tap2(T(j), T(j + 1)) : tap3(T(j + 1));
        }
        case 8: {
            const int z = x + 2 * y;
            const int j = y + (x >> 1);
            if (z < 2 * n - 3) return (z & 1) == 0 ? tap2(L(j), L(j + 1)) : tap3(L(j + 1));
            if (z == 2 * n - 3) return tap3(L(n - 1));
            return raw(L(n - 1));
        }
        default: throw "no pick for this mode";
    }
}

// Lane layouts of the neighbour line; laneOf(s) is the lane of a sample.
//  Edge4:  lanes 3..6 l3..l0, 7 corner, 8..15 t0..t7 (4x4 blocks).
//  Diag8:  lanes 0..7 l7..l0, 8 corner, 9..15 t0..t6, t7 in the lane after.
//  Top8:   lanes 0..15 t0..t15 (8x8 modes that use only the row above).
enum class Layout { Edge4, Diag8, Top8 };

constexpr int laneOf(Layout layout, Sample s) {
    int lane = 0;
    switch (layout) {
        case Layout::Edge4:
            if (s.top ? (s.idx > 7) : (s.idx > 3)) throw "sample outside the 4x4 line";
            lane = s.top ? 8 + s.idx : 6 - s.idx;
            break;
        case Layout::Diag8:
            if (s.top ? (s.idx > 7) : (s.idx > 7)) throw "sample outside the 8x8 diagonal line";
            lane = s.top ? 9 + s.idx : 7 - s.idx;
            break;
        case Layout::Top8:
            if (!s.top || s.idx < 0 || s.idx > 15) throw "sample outside the 8x8 top line";
            lane = s.idx;
            break;
    }
    return lane;
}

// First lane of a layout whose three-tap average is meaningful: the lanes next
// to the first and the last are the repeated end samples (or, for Diag8, t7).
constexpr int firstTap3Lane(Layout layout) { return layout == Layout::Edge4 ? 3 : (layout == Layout::Top8 ? 1 : 0); }

constexpr int pickLane(Layout layout, const Pick& p) {
    const int la = laneOf(layout, p.a);
    if (p.src == kTap3 && la < firstTap3Lane(layout)) throw "three-tap average without its left neighbour";
    if (p.src != kTap2) {
        if (la > 15) throw "sample outside the line";
        return la;
    }
    const int lb = laneOf(layout, p.b);
    if (lb != la + 1 && lb != la - 1) throw "two-tap average of samples that are not adjacent";
    return la < lb ? la : lb;
}

// pshufb controls of one output register: idx[src][r] picks from register r of
// the raw line, the three-tap or the two-tap averages (0x80 zeroes a byte), and
// used[src][r] says whether any byte comes from it. Regs is 1 for 8-bit
// samples, 2 for 16-bit samples.
template <int Regs>
struct ShufflePicks {
    alignas(16) uint8_t idx[3][Regs][16];
    bool used[3][Regs];
    // When every sample comes from one source (runSource) as the consecutive
    // lanes runStart, runStart + 1, ...: the register is that window of the line.
    int runSource;
    int runStart;
};

// The picks of a mode for an n x n block of samples of SampleBytes bytes:
// output register c holds samples N * y + x = c * S .. c * S + S - 1, S = 16 /
// SampleBytes (raster order, so two 8-bit rows of an 8x8 block, one 16-bit row).
template <int N, int SampleBytes>
struct ModePicks {
    static constexpr int kRegs = SampleBytes;
    static constexpr int kLanesPerReg = 16 / SampleBytes;
    static constexpr int kChunks = N * N / kLanesPerReg;
    ShufflePicks<kRegs> chunk[kChunks];
    // Which neighbours the mode reads: the row above (first n samples), above-right, left, corner.
    bool readsTop, readsTopRight, readsLeft, readsCorner;

    // IntraAvailableFlags of the neighbours whose absence makes the mode use
    // the fill value. The above-right run is never among them: a missing one is
    // replaced as the standard does.
    constexpr int32_t neededAvailability() const {
        return (readsTop ? int32_t(avail::kTop) : 0) | (readsLeft ? int32_t(avail::kLeft) : 0) |
               (readsCorner ? int32_t(avail::kTopLeft) : 0);
    }

    constexpr bool usesSource(Source s) const {
        for (const auto& c : chunk)
            for (int r = 0; r < kRegs; ++r)
                if (c.used[s][r]) return true;
        return false;
    }
};

template <int N, int B>
constexpr void markRead(ModePicks<N, B>& m, Sample s) {
    if (s.idx < 0) m.readsCorner = true;
    else if (!s.top) m.readsLeft = true;
    else if (s.idx < N) m.readsTop = true;
    else m.readsTopRight = true;
}

template <int N, int B>
constexpr ModePicks<N, B> buildPicks(int mode, Layout layout) {
    using M = ModePicks<N, B>;
    M m{};
    for (auto& c : m.chunk) {
        for (auto& src : c.idx)
            for (auto& reg : src)
                for (auto& b : reg) b = 0x80;
        for (auto& src : c.used)
            for (bool& u : src) u = false;
    }
    m.readsTop = m.readsTopRight = m.readsLeft = m.readsCorner = false;
    int lanes[M::kChunks][M::kLanesPerReg] = {};
    int sources[M::kChunks][M::kLanesPerReg] = {};
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const Pick p = pickSample(mode, N, x, y);
            const int i = N * y + x;
            auto& c = m.chunk[i / M::kLanesPerReg];
            const int k = i % M::kLanesPerReg;
            const int lane = pickLane(layout, p);
            const int reg = lane / M::kLanesPerReg, inReg = lane % M::kLanesPerReg;
            for (int b = 0; b < B; ++b) c.idx[p.src][reg][B * k + b] = static_cast<uint8_t>(B * inReg + b);
            c.used[p.src][reg] = true;
            lanes[i / M::kLanesPerReg][k] = lane;
            sources[i / M::kLanesPerReg][k] = p.src;
            markRead(m, p.a);
            markRead(m, p.b);
            if (p.src == kTap3) {
                // The centre's two neighbours along the line.
                const Sample centre = p.a;
                if (centre.idx < 0) {
                    markRead(m, L(0));
                    markRead(m, T(0));
                } else {
                    const int far = centre.top ? 2 * N - 1 : N - 1;
                    const Sample before = {centre.top, centre.idx - 1};
                    const Sample after = {centre.top, centre.idx + 1 > far ? far : centre.idx + 1};
                    markRead(m, before);
                    markRead(m, after);
                }
            }
        }
    }
    for (int c = 0; c < M::kChunks; ++c) {
        bool run = true;
        for (int k = 1; k < M::kLanesPerReg; ++k)
            run = run && sources[c][k] == sources[c][0] && lanes[c][k] == lanes[c][0] + k;
        m.chunk[c].runSource = run ? sources[c][0] : -1;
        m.chunk[c].runStart = run ? lanes[c][0] : 0;
    }
    return m;
}

// The 8x8 layout of a mode: the modes that read only the row above use Top8.
template <int Mode>
inline constexpr Layout kLayout8x8 = (Mode == 0 || Mode == 3 || Mode == 7) ? Layout::Top8 : Layout::Diag8;

// Calls f(std::integral_constant<int, mode>()) for a mode 0..8, nothing otherwise.
template <class F>
[[gnu::always_inline]] inline void dispatchMode(int mode, F&& f) {
    switch (mode) {
        case 0: f(std::integral_constant<int, 0>()); break;
        case 1: f(std::integral_constant<int, 1>()); break;
        case 2: f(std::integral_constant<int, 2>()); break;
        case 3: f(std::integral_constant<int, 3>()); break;
        case 4: f(std::integral_constant<int, 4>()); break;
        case 5: f(std::integral_constant<int, 5>()); break;
        case 6: f(std::integral_constant<int, 6>()); break;
        case 7: f(std::integral_constant<int, 7>()); break;
        case 8: f(std::integral_constant<int, 8>()); break;
        default: break;
    }
}

// One output register from the line e, its three-tap averages f and its
// two-tap averages a (Regs registers each). With s a constant table the tests
// of used fold away and only the shuffles it needs remain.
template <int Regs>
[[gnu::always_inline]] inline __m128i applyPicks(const ShufflePicks<Regs>& s, const __m128i* e, const __m128i* f,
                                                 const __m128i* a) {
    auto pick = [&](int src, int reg, __m128i v) {
        return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(s.idx[src][reg])));
    };
    __m128i r = _mm_setzero_si128();
#pragma GCC unroll 2
    for (int reg = 0; reg < Regs; ++reg) {
        if (s.used[kRaw][reg]) r = _mm_or_si128(r, pick(kRaw, reg, e[reg]));
        if (s.used[kTap3][reg]) r = _mm_or_si128(r, pick(kTap3, reg, f[reg]));
        if (s.used[kTap2][reg]) r = _mm_or_si128(r, pick(kTap2, reg, a[reg]));
    }
    return r;
}

}  // namespace qev::intra_picks
