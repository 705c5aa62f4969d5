// The hot integer filter passes over a one-channel 1080p picture, run as a
// driver would run them (column pass then row pass for 3x3, row passes then
// column pass for 5x5) and the 16-bit region filters, each against a plain
// scalar loop computing the same separable sums and finish.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "support/compare.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"
#include "vpp/filters/int_passes.h"
#include "vpp/filters/region16u_filters.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBorder = 2;

// A picture with a border of two pixels, its output and 16-byte aligned
// scratch rows (room for the 5x5 drivers' five rows of three profiles).
template <typename T, typename O>
struct Picture {
    Picture() : src(static_cast<size_t>(kStep) * (kHeight + 2 * kBorder)), dst(size_t{kWidth} * kHeight) {
        qevtest::Rng rng(5);
        for (T& v : src) v = static_cast<T>(rng.next());
        scratch.resize(kRowBytes * 15 + 16);
    }
    static constexpr int32_t kStep = kWidth + 2 * kBorder;
    static constexpr size_t kRowBytes = (kWidth + 16) * 4 + 64;
    const T* at(int x, int y) const { return src.data() + static_cast<ptrdiff_t>(y + kBorder) * kStep + x + kBorder; }
    O* out(int y) { return dst.data() + static_cast<size_t>(y) * kWidth; }
    template <typename E>
    E* row(int i) {
        const auto base = (reinterpret_cast<uintptr_t>(scratch.data()) + 15) & ~uintptr_t{15};
        return reinterpret_cast<E*>(base + static_cast<size_t>(i) * kRowBytes);
    }
    std::vector<T> src;
    std::vector<O> dst;
    std::vector<uint8_t> scratch;
};

// v / 2^s rounded half to even, v >= 0.
inline int halfEven(int v, int s) {
    const int q = v >> s, r = v & ((1 << s) - 1), half = 1 << (s - 1);
    return q + (r > half || (r == half && (q & 1)));
}
inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <typename P, typename Lib, typename Ref>
void run(benchmark::State& state, P& p, Lib lib, Ref ref) {
    ref(p);
    const auto want = p.dst;
    lib(p);
    if (want != p.dst) state.SkipWithError("library and scalar loop differ");
    qevbench::compare(
        state,
        [&] {
            lib(p);
            benchmark::ClobberMemory();
        },
        [&] {
            ref(p);
            benchmark::ClobberMemory();
        },
        int64_t{kWidth} * kHeight);
}

#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize")))

// ---------------------------------------------------------------- 3x3 Gauss and sharpen, 8-bit

// The library's 3x3 filter: the column pass over rows y - 1 .. y + 1 into a
// buffer of B, then the row pass (with the centre row where it takes one).
template <typename B, auto Column, auto Row, typename P>
void lib3(P& q) {
    constexpr auto kStepBytes = static_cast<int32_t>(P::kStep * sizeof(*q.src.data()));
    for (int y = 0; y < kHeight; ++y) {
        Column(q.at(-1, y - 1), q.template row<B>(0), kWidth + 2, kStepBytes);
        if constexpr (std::is_invocable_v<decltype(Row), const B*, decltype(q.out(y)), int32_t>)
            Row(q.template row<B>(0), q.out(y), kWidth);
        else
            Row(q.at(0, y), q.template row<B>(0), q.out(y), kWidth);
    }
}

using Pic8 = Picture<uint8_t, uint8_t>;

QEV_SCALAR void scalarGauss3(Pic8& p) {
    uint16_t* sums = p.row<uint16_t>(0);
    for (int y = 0; y < kHeight; ++y) {
        for (int k = 0; k < kWidth + 2; ++k)
            sums[k] = static_cast<uint16_t>(*p.at(k - 1, y - 1) + 2 * *p.at(k - 1, y) + *p.at(k - 1, y + 1));
        for (int x = 0; x < kWidth; ++x)
            p.out(y)[x] = static_cast<uint8_t>(halfEven(sums[x] + 2 * sums[x + 1] + sums[x + 2], 4));
    }
}

void BM_IntGauss3x3_8u_C1_1080p(benchmark::State& state) {
    Pic8 p;
    run(state, p, lib3<uint16_t, qev::ownSmoothColumnSum3_8u, qev::ownGaussRow3_8u_C1, Pic8>, scalarGauss3);
}

QEV_SCALAR void scalarSharpen3(Pic8& p) {
    uint16_t* sums = p.row<uint16_t>(0);
    for (int y = 0; y < kHeight; ++y) {
        for (int k = 0; k < kWidth + 2; ++k)
            sums[k] = static_cast<uint16_t>(*p.at(k - 1, y - 1) + *p.at(k - 1, y) + *p.at(k - 1, y + 1));
        for (int x = 0; x < kWidth; ++x) {
            const int v = 17 * *p.at(x, y) - (sums[x] + sums[x + 1] + sums[x + 2]);
            p.out(y)[x] = static_cast<uint8_t>(clamp(halfEven(v > 0 ? v : 0, 3), 0, 255));
        }
    }
}

void BM_IntSharpen3x3_8u_C1_1080p(benchmark::State& state) {
    Pic8 p;
    run(state, p, lib3<uint16_t, qev::ownBoxColumnSum3_8u, qev::ownSharpenRow3_8u_C1, Pic8>, scalarSharpen3);
}

// ---------------------------------------------------------------- 3x3 Sobel down the column, 16-bit

using Pic16 = Picture<int16_t, int16_t>;

QEV_SCALAR void scalarSobel3(Pic16& p) {
    int32_t* diffs = p.row<int32_t>(0);
    for (int y = 0; y < kHeight; ++y) {
        for (int k = 0; k < kWidth + 2; ++k) diffs[k] = *p.at(k - 1, y + 1) - *p.at(k - 1, y - 1);
        for (int x = 0; x < kWidth; ++x)
            p.out(y)[x] = static_cast<int16_t>(clamp(diffs[x] + 2 * diffs[x + 1] + diffs[x + 2], -32768, 32767));
    }
}

void BM_IntSobelDown3x3_16s_C1_1080p(benchmark::State& state) {
    Pic16 p;
    run(state, p, lib3<int32_t, qev::ownDiffColumn3_16s32s, qev::ownSmoothRow3_32s16s_C1, Pic16>, scalarSobel3);
}

// ---------------------------------------------------------------- 5x5 Gauss 8-bit, Laplace 16-bit

// Profile p of image row y (-2 .. h + 1) in a ring of five rows of profiles:
// a driver computes the profiles of row y and then the output row y - 2.
template <typename E, typename P>
E* profile(P& p, int which, int y) {
    return p.template row<E>(3 * ((y + 2) % 5) + which);
}

// The scalar 5x5 profile filter: weights(p0, p1, p2, out) sets the three
// profiles of a sample, finish(S) converts the sum of five profiles.
template <typename E, typename P, typename Weights, typename Finish>
QEV_SCALAR void scalarProfiles5(P& p, Weights weights, Finish finish) {
    for (int r = -2; r < kHeight + 2; ++r) {
        for (int x = 0; x < kWidth; ++x) {
            const auto* s = p.at(x - 2, r);
            int out[3];
            weights(s[0] + s[4], s[1] + s[3], s[2], out);
            for (int k = 0; k < 3; ++k) profile<E>(p, k, r)[x] = static_cast<E>(out[k]);
        }
        const int y = r - 2;
        if (y < 0) continue;
        for (int x = 0; x < kWidth; ++x) {
            const int s = profile<E>(p, 0, y - 2)[x] + profile<E>(p, 1, y - 1)[x] + profile<E>(p, 2, y)[x] +
                          profile<E>(p, 1, y + 1)[x] + profile<E>(p, 0, y + 2)[x];
            p.out(y)[x] = finish(s);
        }
    }
}

// The library's 5x5 profile filter: the row pass over image row r, then the
// column pass for output row r - 2.
template <typename E, auto Row, auto Column, typename P>
void libProfiles5(P& q) {
    for (int r = -2; r < kHeight + 2; ++r) {
        Row(q.at(-2, r), profile<E>(q, 0, r), profile<E>(q, 1, r), profile<E>(q, 2, r), kWidth);
        const int y = r - 2;
        if (y >= 0)
            Column(profile<E>(q, 0, y - 2), profile<E>(q, 1, y - 1), profile<E>(q, 2, y), profile<E>(q, 1, y + 1),
                   profile<E>(q, 0, y + 2), q.out(y), kWidth);
    }
}

void scalarGauss5(Pic8& p) {
    scalarProfiles5<uint16_t>(
        p,
        [](int p0, int p1, int p2, int* out) {
            out[0] = 2 * p0 + 7 * p1 + 12 * p2;
            out[1] = 7 * p0 + 31 * p1 + 52 * p2;
            out[2] = 12 * p0 + 52 * p1 + 127 * p2;
        },
        [](int s) { return static_cast<uint8_t>((s + 285) / 571); });
}

void BM_IntGauss5x5_8u_C1_1080p(benchmark::State& state) {
    Pic8 p;
    run(state, p, libProfiles5<uint16_t, qev::ownGaussRow5_8u16u_C1, qev::ownGaussColumn5_16u8u, Pic8>, scalarGauss5);
}

void scalarLaplace5(Pic16& p) {
    scalarProfiles5<int32_t>(
        p,
        [](int p0, int p1, int p2, int* out) {
            out[0] = -p0 - 3 * p1 - 4 * p2;
            out[1] = -3 * p0 + 6 * p2;
            out[2] = -4 * p0 + 6 * p1 + 20 * p2;
        },
        [](int s) { return static_cast<int16_t>(clamp(s, -32768, 32767)); });
}

void BM_IntLaplace5x5_16s_C1_1080p(benchmark::State& state) {
    Pic16 p;
    run(state, p, libProfiles5<int32_t, qev::ownLaplaceRow5_16s32s_C1, qev::ownLaplaceColumn5_32s16s, Pic16>,
        scalarLaplace5);
}

// ---------------------------------------------------------------- 16-bit unsigned region filters

using Pic16u = Picture<uint16_t, uint16_t>;
constexpr int32_t kStepBytes16u = Pic16u::kStep * 2;

// The library's region filter over the whole picture.
template <auto Filter>
void libRegion(Pic16u& q) {
    Filter(q.at(0, 0), kStepBytes16u, q.out(0), kWidth * 2, kWidth, kHeight);
}

QEV_SCALAR void scalarGaussRegion5(Pic16u& p) {
    int32_t* qo = p.row<int32_t>(0);
    int32_t* qi = p.row<int32_t>(1);
    int32_t* qc = p.row<int32_t>(2);
    for (int y = 0; y < kHeight; ++y) {
        for (int k = 0; k < kWidth + 4; ++k) {
            const int e = *p.at(k - 2, y - 2) + *p.at(k - 2, y + 2), o = *p.at(k - 2, y - 1) + *p.at(k - 2, y + 1),
                      m = *p.at(k - 2, y);
            qo[k] = 2 * e + 7 * o + 12 * m;
            qi[k] = 7 * e + 31 * o + 52 * m;
            qc[k] = 12 * e + 52 * o + 127 * m;
        }
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t s = static_cast<uint32_t>(qo[x] + qi[x + 1] + qc[x + 2] + qi[x + 3] + qo[x + 4]);
            p.out(y)[x] = static_cast<uint16_t>((uint64_t{s + 286} * 7521834u) >> 32);
        }
    }
}

void BM_FilterGauss5x5_16u_C1R_1080p(benchmark::State& state) {
    Pic16u p;
    run(state, p, libRegion<qev::ownFilterGauss5x5_16u_C1R>, scalarGaussRegion5);
}

QEV_SCALAR void scalarBoxRegion3(Pic16u& p) {
    uint32_t* sums = p.row<uint32_t>(0);
    for (int y = 0; y < kHeight; ++y) {
        for (int k = 0; k < kWidth + 2; ++k)
            sums[k] = uint32_t{*p.at(k - 1, y - 1)} + *p.at(k - 1, y) + *p.at(k - 1, y + 1);
        for (int x = 0; x < kWidth; ++x)
            p.out(y)[x] = static_cast<uint16_t>((uint64_t{sums[x] + sums[x + 1] + sums[x + 2] + 5} * 477218588u) >> 32);
    }
}

void BM_FilterBox3x3_16u_C1R_1080p(benchmark::State& state) {
    Pic16u p;
    run(state, p, libRegion<qev::ownFilterBox3x3_16u_C1R>, scalarBoxRegion3);
}

BENCHMARK(BM_IntGauss3x3_8u_C1_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntSharpen3x3_8u_C1_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntSobelDown3x3_16s_C1_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntGauss5x5_8u_C1_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntLaplace5x5_16s_C1_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterGauss5x5_16u_C1R_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterBox3x3_16u_C1R_1080p)->Unit(benchmark::kMicrosecond);

}  // namespace
