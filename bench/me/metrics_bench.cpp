// Block metrics: every export against a plain scalar loop of the same formula,
// in the same run. Blocks sit at odd columns of 64-byte-wide planes, data in
// cache. The SATD and SSD references are fixed-size instantiations for each
// block size (and position), chosen before timing, which the compiler may
// vectorise; the other loops take their sizes at run time. The Hadamard
// references use the usual butterflies, not matrix products.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Row distance of the planes in samples. For 8-bit planes this is also the byte step that the
// exports take; for 16-bit planes the byte step is twice as large, which is why those calls pass 2
// * kStep.
constexpr int32_t kStep = 64;
// Row 2, column 3 of a plane. A 16-row block from here ends at row 17, and a prediction that also
// reads the row below reaches row 18, still inside the 24 rows.
constexpr int kOffset = 2 * kStep + 3;  // an unaligned block

// Fills 24 rows of kStep samples from a fixed seed, so repeated runs time the same data. The
// caller must choose lo and hi to fit T, because the cast would silently wrap a larger value.
template <typename T>
std::vector<T> randomPlane(uint64_t seed, int64_t lo, int64_t hi) {
    qevtest::Rng rng(seed);
    std::vector<T> v(kStep * 24);
    for (auto& s : v) s = static_cast<T>(rng.range(lo, hi));
    return v;
}

// A smooth picture with noise: neighbouring samples close, as in real blocks.
std::vector<uint8_t> smoothPlane(uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> v(kStep * 24);
    // The value grows by 1 per column and by 2 per row, with a little noise on top. The largest
    // sum is 100 + 63 + 46 + 6 = 215, so the cast to 8 bits never wraps.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(100 + (i % kStep) + (i / kStep) * 2 + rng.range(0, 6));
    return v;
}

// Inputs shared by the benchmarks. The three smooth planes have the same slope and differ only in
// their noise, so a block and its reference differ by small amounts, while the 16-bit planes are
// plain noise. The seeds are distinct so that no two planes are equal, which would make the
// differences vanish.
struct Planes {
    std::vector<uint8_t> cur = smoothPlane(1), ref = smoothPlane(2), ref2 = smoothPlane(3);
    std::vector<uint16_t> cur16 = randomPlane<uint16_t>(4, 0, 1023), ref16 = randomPlane<uint16_t>(5, 0, 1023);
    std::vector<int16_t> s16 = randomPlane<int16_t>(6, -300, 300);
    // The three accessors start at columns 3, 4 and 5 of row 2, so the current block and its two
    // references have different alignments and are shifted against each other by one sample each.
    const uint8_t* c() const { return cur.data() + kOffset; }
    const uint8_t* r() const { return ref.data() + kOffset + 1; }
    const uint8_t* r2() const { return ref2.data() + kOffset + 2; }
};
// Built on the first call and kept until exit. The benchmarks call it before they hand their
// closures to the timer, so filling the planes is not measured, and the const reference keeps one
// benchmark from changing the input of the next.
const Planes& planes() {
    static const Planes p;
    return p;
}

// ---- Scalar references ----

// 4-point Hadamard butterflies in place, values `stride` apart.
inline void hadamard4(int* v, int stride) {
    // All four inputs are read into sums and differences before anything is written back, which is
    // what makes the in-place update correct. For 1, 2, 3, 4: a = 3, b = -1, c = 7, d = -1, and
    // the outputs are 10, -2, -4, 0.
    const int a = v[0] + v[stride], b = v[0] - v[stride], c = v[2 * stride] + v[3 * stride], d = v[2 * stride] - v[3 * stride];
    v[0] = a + c, v[stride] = b + d, v[2 * stride] = a - c, v[3 * stride] = b - d;
}

// Splits the block into 4x4 tiles, transforms the differences of each tile and adds up the
// absolute coefficients. W and H must be multiples of 4, otherwise the last tile would run past
// the block. The noipa attribute keeps the compiler from inlining the call or specialising it on
// the arguments seen at the call site.
template <int W, int H>
[[gnu::noipa]] int scalarSatd(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs) {
    int total = 0;
    for (int ty = 0; ty < H; ty += 4)
        for (int tx = 0; tx < W; tx += 4) {
            int d[16];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) d[y * 4 + x] = s[(ty + y) * ss + tx + x] - r[(ty + y) * rs + tx + x];
            // Rows first with neighbours 1 apart, then columns with neighbours 4 apart. The
            // transform is separable, so the two passes could be swapped without changing the
            // coefficients.
            for (int i = 0; i < 4; ++i) hadamard4(d + 4 * i, 1);
            for (int i = 0; i < 4; ++i) hadamard4(d + i, 4);
            for (int v : d) total += std::abs(v);
        }
    // The sum is returned without halving or scaling. A tile whose 16 differences are all 1 has a
    // single non-zero coefficient of 16 and adds 16 to the total.
    return total;
}

// Serves 8-bit and 16-bit samples with one body. Steps are in bytes for both, as in the exports,
// so rows are addressed through a byte pointer and samples are fetched with memcpy, which needs no
// particular alignment.
template <typename T>
[[gnu::noipa]] int scalarSat8(const T* s, int32_t ssBytes, const T* r, int32_t rsBytes) {
    int d[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            T a, b;
            std::memcpy(&a, reinterpret_cast<const uint8_t*>(s) + y * ssBytes + x * sizeof(T), sizeof a);
            std::memcpy(&b, reinterpret_cast<const uint8_t*>(r) + y * rsBytes + x * sizeof(T), sizeof b);
            d[y * 8 + x] = static_cast<int>(a) - static_cast<int>(b);
        }
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 8; ++i) {
            // Pass 0 walks the rows (stride 1, start at 8 * i) and pass 1 walks the columns
            // (stride 8, start at i), so the same butterfly code handles both directions.
            const int stride = pass == 0 ? 1 : 8;
            int* v = d + (pass == 0 ? 8 * i : i);
            // Three stages with partners 1, 2 and 4 apart. The test k & span picks the lower index
            // of each pair, so no pair is processed twice: for span 2 the lower ones are 0, 1, 4
            // and 5, with partners 2, 3, 6 and 7.
            for (int span = 1; span < 8; span *= 2)
                for (int k = 0; k < 8; ++k)
                    if ((k & span) == 0) {
                        const int a = v[k * stride], b = v[(k + span) * stride];
                        v[k * stride] = a + b, v[(k + span) * stride] = a - b;
                    }
        }
    // No normalisation here either: a constant difference of 1 over the 64 samples gives one
    // coefficient of 64 and a result of 64.
    int total = 0;
    for (int v : d) total += std::abs(v);
    return total;
}

// The prediction of one sample at McType position mc (0, 4, 8, 12).
inline int predict(const uint8_t* r, int32_t rs, int x, int y, int mc) {
    // Positions other than 0 read beyond the block: 4 needs the row below, 8 the column to the
    // right, and the default case both. Averages round half up, so 1 and 2 give 2, and the four
    // samples 1, 2, 3, 4 give (10 + 2) >> 2 = 3.
    const uint8_t* a = r + y * rs + x;
    switch (mc) {
        case 0: return a[0];
        case 4: return (a[0] + a[rs] + 1) >> 1;
        case 8: return (a[0] + a[1] + 1) >> 1;
        default: return (a[0] + a[1] + a[rs] + a[rs + 1] + 2) >> 2;
    }
}

// W is both width and height. MC is a template argument, so the switch in predict can be resolved
// at compile time and leaves no branch in the inner loop.
template <int W, int MC>
[[gnu::noipa]] int scalarSsd(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs) {
    int total = 0;
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < W; ++x) {
            const int d = s[y * ss + x] - predict(r, rs, x, y, MC);
            total += d * d;
        }
    return total;
}

[[gnu::noipa]] int scalarSqrDiffB(const uint8_t* s, int32_t ss, const uint8_t* f, int32_t fs, int mcF, const uint8_t* b,
                                  int32_t bs, int mcB) {
    int total = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Rounding happens twice: each prediction is rounded on its own, then their average is
            // rounded up again. With predictions 10 and 11 the sample is compared with 11. Merging
            // the two steps into one sum would change some results.
            const int d = s[y * ss + x] - ((predict(f, fs, x, y, mcF) + predict(b, bs, x, y, mcB) + 1) >> 1);
            total += d * d;
        }
    return total;
}

// Handles h / 4 blocks of 8x8, four for height 16 and two for height 8, numbered left to right and
// then down. Block 3 covers rows 8 to 15 and columns 8 to 15. srcSum, var and mean need that many
// entries.
[[gnu::noipa]] void scalarVarMeanDiff(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, const int32_t* srcSum,
                                      int32_t* var, int32_t* mean, int h, int mc) {
    for (int k = 0; k < h / 4; ++k) {
        int sq = 0, q = 0;
        for (int y = 8 * (k / 2); y < 8 * (k / 2) + 8; ++y)
            for (int x = 8 * (k % 2); x < 8 * (k % 2) + 8; ++x) {
                const int p = predict(r, rs, x, y, mc), d = s[y * ss + x] - p;
                sq += d * d;
                q += p;
            }
        // m is the difference of the two sums over 8, so m * m equals the squared sum over 64, the
        // term to subtract from sq. With srcSum 8000 and q 7936, m is 8; if sq is 128, the
        // variance is (128 - 64) / 64 = 1. The value stored in mean is this m, not the average per
        // sample.
        const int64_t m = (static_cast<int64_t>(srcSum[k]) - q) / 8;
        mean[k] = static_cast<int32_t>(m);
        // srcSum comes from the caller and need not match the samples at s, so sq can be smaller
        // than m * m. The result is then 0 instead of a negative number.
        var[k] = sq > m * m ? static_cast<int32_t>((sq - m * m) / 64) : 0;
    }
}

[[gnu::noipa]] int scalarCountZeros(const int16_t* c, int n) {
    int z = 0;
    for (int i = 0; i < n; ++i) z += c[i] == 0;
    return z;
}

[[gnu::noipa]] int scalarVariance16x16(const uint8_t* s, int32_t ss, int w) {
    // Unsigned 32 bits are just enough: with 256 samples of 255 the sum is 65280 and its square
    // 4261478400, below 2^32. A signed int would overflow in sum * sum.
    uint32_t sum = 0, sq = 0;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) sum += s[y * ss + x], sq += s[y * ss + x] * s[y * ss + x];
    // The divisor is fixed, so w has to be 16. The result is the total squared deviation, not
    // divided by the sample count: with half the samples 0 and half 2, it is 512 - 65536 / 256 =
    // 256.
    return static_cast<int>(sq - sum * sum / 256);
}

template <typename T>
[[gnu::noipa]] int scalarVarSum8x8(const T* s, int32_t ssBytes, int w, int32_t* pSum) {
    // 64-bit sums leave room for the squares of 16-bit samples, which can each approach 2^30 for
    // int16_t.
    int64_t sum = 0, sq = 0;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            T v;
            std::memcpy(&v, reinterpret_cast<const uint8_t*>(s) + y * ssBytes + x * sizeof(T), sizeof v);
            sum += v, sq += static_cast<int64_t>(v) * v;
        }
    *pSum = static_cast<int32_t>(sum);
    // Mean and mean square over a fixed 64 samples, so w has to be 8. With 32 zeros and 32 twos, m
    // is 1, q is 2 and the variance is 1. The work is in single precision and the cast drops the
    // fraction.
    const float m = static_cast<float>(sum) / 64.0f, q = static_cast<float>(sq) / 64.0f;
    return static_cast<int>(q - m * m);
}

[[gnu::noipa]] int scalarMeanAbsDev(const uint8_t* s, int32_t ss, int w) {
    int sum = 0;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) sum += s[y * ss + x];
    // The mean is rounded to nearest before any deviation is taken, hence the two passes over the
    // block. For w = 8 and a sum of 100 it is (100 + 32) / 64 = 2. The deviations are summed and
    // not averaged.
    const int n = w * w, m = (sum + n / 2) / n;
    int dev = 0;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) dev += std::abs(s[y * ss + x] - m);
    return dev;
}

template <typename T>
[[gnu::noipa]] int scalarFrameField(const T* s, int32_t ssBytes, int w, int* field) {
    const auto at = [&](int x, int y) {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(s) + y * ssBytes + x * sizeof(T), sizeof v);
        return static_cast<int>(v);
    };
    int fr = 0, fi = 0;
    // Frame differences pair neighbouring rows and field differences pair rows two apart. Row pair
    // 7 and 8 is left out of the frame sum, and i stops at 13 for the field sum, since 14 would
    // read row 16. Both sums therefore cover 14 row pairs and can be compared directly.
    for (int i = 0; i < 15; ++i)
        for (int x = 0; x < w; ++x) {
            if (i != 7) fr += std::abs(at(x, i) - at(x, i + 1));
            if (i < 14) fi += std::abs(at(x, i) - at(x, i + 2));
        }
    *field = fi;
    return fr;
}

template <typename T>
[[gnu::noipa]] int scalarEdges(const T* s, int32_t ssBytes, int w, int32_t diffThreshold, int32_t countThreshold) {
    const auto at = [&](int x, int y) {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(s) + y * ssBytes + x * sizeof(T), sizeof v);
        return static_cast<int>(v);
    };
    int count = 0;
    // The last row and column serve only as neighbours, so w = 16 tests 15 x 15 = 225 positions. A
    // position counts once even if both its right and lower differences exceed the threshold.
    for (int y = 0; y < w - 1; ++y) {
        for (int x = 0; x < w - 1; ++x)
            count += std::abs(at(x, y) - at(x + 1, y)) > diffThreshold || std::abs(at(x, y) - at(x, y + 1)) > diffThreshold;
        // Checked after a whole row, so the loop can stop early. With w = 16 and a limit of 200,
        // the earliest exit is after 14 rows, when up to 210 positions have been counted; 13 rows
        // give at most 195.
        if (count > countThreshold) return 1;
    }
    return 0;
}

// ---- Benchmarks ----

using Satd8Fn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
// Pairs an export with the scalar instantiation of the same size. The sizes w and h feed only the
// label, so a mismatch with the functions would go unnoticed.
struct SatdCase {
    Satd8Fn fn;
    int w, h;
    int (*scalar)(const uint8_t*, int32_t, const uint8_t*, int32_t);
};
// The benchmark argument is an index into this table. An added entry runs only if the DenseRange
// of BM_SATD is extended as well.
const SatdCase kSatd[] = {
    {qeviSATD4x4_8u32s_C1R, 4, 4, scalarSatd<4, 4>},     {qeviSATD8x4_8u32s_C1R, 8, 4, scalarSatd<8, 4>},
    {qeviSATD4x8_8u32s_C1R, 4, 8, scalarSatd<4, 8>},     {qeviSATD8x8_8u32s_C1R, 8, 8, scalarSatd<8, 8>},
    {qeviSATD16x8_8u32s_C1R, 16, 8, scalarSatd<16, 8>},  {qeviSATD8x16_8u32s_C1R, 8, 16, scalarSatd<8, 16>},
    {qeviSATD16x16_8u32s_C1R, 16, 16, scalarSatd<16, 16>},
};

void BM_SATD(benchmark::State& state) {
    const SatdCase& c = kSatd[state.range(0)];
    const Planes& p = planes();
    int32_t out = 0;
    const auto scalar = c.scalar;
    // DoNotOptimize makes the result count as used, so the compiler cannot drop the work on either
    // side.
    qevbench::compare(
        state, [&] { c.fn(p.c(), kStep, p.r(), kStep, &out); benchmark::DoNotOptimize(out); },
        [&] { benchmark::DoNotOptimize(scalar(p.c(), kStep, p.r(), kStep)); });
    state.SetLabel(std::to_string(c.w) + "x" + std::to_string(c.h));
}
BENCHMARK(BM_SATD)->DenseRange(0, 6);

void BM_SAT8x8D(benchmark::State& state) {
    const Planes& p = planes();
    int32_t out = 0;
    if (state.range(0) == 8)
        qevbench::compare(
            state, [&] { qeviSAT8x8D_8u32s_C1R(p.c(), kStep, p.r(), kStep, &out); benchmark::DoNotOptimize(out); },
            [&] { benchmark::DoNotOptimize(scalarSat8(p.c(), kStep, p.r(), kStep)); });
    else
        qevbench::compare(
            state,
            [&] { qeviSAT8x8D_16u32s_C1R(p.cur16.data() + 3, 2 * kStep, p.ref16.data() + 5, 2 * kStep, &out); benchmark::DoNotOptimize(out); },
            [&] { benchmark::DoNotOptimize(scalarSat8(p.cur16.data() + 3, 2 * kStep, p.ref16.data() + 5, 2 * kStep)); });
}
BENCHMARK(BM_SAT8x8D)->Arg(8)->Arg(16);

// Arguments: block size (4, 8, 16), McType.
void BM_SSD(benchmark::State& state) {
    const Planes& p = planes();
    const int size = static_cast<int>(state.range(0));
    const int32_t mc = static_cast<int32_t>(state.range(1));
    int32_t out = 0;
    using ScalarSsd = int (*)(const uint8_t*, int32_t, const uint8_t*, int32_t);
    // Rows follow the block size 4, 8, 16 and columns follow McType / 4, so McType 12 selects
    // column 3. An argument outside the registered values could index past the table.
    static const ScalarSsd kScalar[3][4] = {
        {scalarSsd<4, 0>, scalarSsd<4, 4>, scalarSsd<4, 8>, scalarSsd<4, 12>},
        {scalarSsd<8, 0>, scalarSsd<8, 4>, scalarSsd<8, 8>, scalarSsd<8, 12>},
        {scalarSsd<16, 0>, scalarSsd<16, 4>, scalarSsd<16, 8>, scalarSsd<16, 12>}};
    const ScalarSsd scalar = kScalar[size == 4 ? 0 : size == 8 ? 1 : 2][mc >> 2];
    qevbench::compare(
        state,
        [&] {
            // The 16x16 export takes McType before the output pointer, the two smaller ones after
            // it, so the three calls do not fit one function pointer type.
            if (size == 4) qeviSSD4x4_8u32s_C1R(p.c(), kStep, p.r(), kStep, &out, mc);
            else if (size == 8) qeviSSD8x8_8u32s_C1R(p.c(), kStep, p.r(), kStep, &out, mc);
            else qeviSqrDiff16x16_8u32s(p.c(), kStep, p.r(), kStep, mc, &out);
            benchmark::DoNotOptimize(out);
        },
        [&] { benchmark::DoNotOptimize(scalar(p.c(), kStep, p.r(), kStep)); });
}
BENCHMARK(BM_SSD)->ArgsProduct({{4, 8, 16}, {0, 4, 8, 12}});

void BM_SqrDiff16x16B(benchmark::State& state) {
    const Planes& p = planes();
    // The forward and backward positions are set separately, so mixed cases such as 12 with 4 are
    // also timed.
    const int32_t mcF = static_cast<int32_t>(state.range(0)), mcB = static_cast<int32_t>(state.range(1));
    int32_t out = 0;
    qevbench::compare(
        state,
        [&] { qeviSqrDiff16x16B_8u32s(p.c(), kStep, p.r(), kStep, mcF, p.r2(), kStep, mcB, &out); benchmark::DoNotOptimize(out); },
        [&] { benchmark::DoNotOptimize(scalarSqrDiffB(p.c(), kStep, p.r(), kStep, mcF, p.r2(), kStep, mcB)); });
}
BENCHMARK(BM_SqrDiff16x16B)->ArgsProduct({{0, 12}, {0, 4, 12}});

// Arguments: block height (16, 8), McType.
void BM_VarMeanDiff(benchmark::State& state) {
    const Planes& p = planes();
    const int h = static_cast<int>(state.range(0));
    const int32_t mc = static_cast<int32_t>(state.range(1));
    // Fixed sums, not computed from the current block. They only give the variance formula some
    // input; 8000 corresponds to an average sample of 125.
    const int32_t srcSum[4] = {8000, 8100, 8200, 8300};
    int32_t var[4], mean[4];
    // A volatile is read again at each call, so the compiler cannot treat the height as a known
    // constant and tailor the reference loop to it.
    volatile int hv = h;
    qevbench::compare(
        state,
        [&] {
            if (h == 16) qeviVarMeanDiff16x16_8u32s_C1R(p.c(), kStep, p.r(), kStep, srcSum, var, mean, mc);
            else qeviVarMeanDiff16x8_8u32s_C1R(p.c(), kStep, p.r(), kStep, srcSum, var, mean, mc);
            benchmark::DoNotOptimize(var);
        },
        [&] {
            scalarVarMeanDiff(p.c(), kStep, p.r(), kStep, srcSum, var, mean, hv, mc);
            benchmark::DoNotOptimize(var);
        });
}
BENCHMARK(BM_VarMeanDiff)->ArgsProduct({{16, 8}, {0, 12}});

void BM_CountZeros(benchmark::State& state) {
    std::vector<int16_t> coeffs(64);
    qevtest::Rng rng(7);
    // A coin decides between zero and a small value, so roughly half of the coefficients are zero
    // and their order is irregular.
    for (auto& c : coeffs) c = static_cast<int16_t>(rng.coin() ? 0 : rng.range(-40, 40));
    int32_t out = 0;
    volatile int n = 64;
    qevbench::compare(
        state, [&] { qeviCountZeros8x8_16s_C1(coeffs.data(), &out); benchmark::DoNotOptimize(out); },
        [&] { benchmark::DoNotOptimize(scalarCountZeros(coeffs.data(), n)); });
}
BENCHMARK(BM_CountZeros);

void BM_Variance16x16(benchmark::State& state) {
    const Planes& p = planes();
    int32_t out = 0;
    volatile int w = 16;
    qevbench::compare(
        state, [&] { qeviVariance16x16_8u32s(p.c(), kStep, &out); benchmark::DoNotOptimize(out); },
        [&] { benchmark::DoNotOptimize(scalarVariance16x16(p.c(), kStep, w)); });
}
BENCHMARK(BM_Variance16x16);

// Argument: 8 for the 8-bit form, 16 for the 16s one.
void BM_VarMean8x8(benchmark::State& state) {
    const Planes& p = planes();
    // Both closures write the same sum variable and the benchmark does not compare them; it
    // measures time only.
    int32_t var = 0, sum = 0;
    volatile int w = 8;
    if (state.range(0) == 8)
        qevbench::compare(
            state, [&] { qeviVarMean8x8_8u32s_C1R(p.c(), kStep, &var, &sum); benchmark::DoNotOptimize(var); },
            [&] { benchmark::DoNotOptimize(scalarVarSum8x8(p.c(), kStep, w, &sum)); });
    else
        qevbench::compare(
            state, [&] { qeviVarMean8x8_16s32s_C1R(p.s16.data() + 1, 2 * kStep, &var, &sum); benchmark::DoNotOptimize(var); },
            [&] { benchmark::DoNotOptimize(scalarVarSum8x8(p.s16.data() + 1, 2 * kStep, w, &sum)); });
}
BENCHMARK(BM_VarMean8x8)->Arg(8)->Arg(16);

void BM_MeanAbsDev(benchmark::State& state) {
    const Planes& p = planes();
    // The plain w picks the export, while the volatile copy below goes to the scalar loop and
    // keeps its size unknown to the compiler.
    const int w = static_cast<int>(state.range(0));
    int32_t out = 0;
    volatile int wv = w;
    qevbench::compare(
        state,
        [&] {
            if (w == 16) qeviMeanAbsDev16x16_8u32s_C1R(p.c(), kStep, &out);
            else qeviMeanAbsDev8x8_8u32s_C1R(p.c(), kStep, &out);
            benchmark::DoNotOptimize(out);
        },
        [&] { benchmark::DoNotOptimize(scalarMeanAbsDev(p.c(), kStep, wv)); });
}
BENCHMARK(BM_MeanAbsDev)->Arg(16)->Arg(8);

void BM_FrameFieldSAD(benchmark::State& state) {
    const Planes& p = planes();
    // The scalar loop returns the frame sum and writes the field sum through the pointer, while
    // the export writes both through pointers.
    int32_t frame = 0, field = 0;
    volatile int w = 16;
    if (state.range(0) == 8)
        qevbench::compare(
            state, [&] { qeviFrameFieldSAD16x16_8u32s_C1R(p.c(), kStep, &frame, &field); benchmark::DoNotOptimize(frame); },
            [&] { benchmark::DoNotOptimize(scalarFrameField(p.c(), kStep, w, &field)); });
    else
        qevbench::compare(
            state,
            [&] { qeviFrameFieldSAD16x16_16s32s_C1R(p.s16.data() + 1, 2 * kStep, &frame, &field); benchmark::DoNotOptimize(frame); },
            [&] { benchmark::DoNotOptimize(scalarFrameField(p.s16.data() + 1, 2 * kStep, w, &field)); });
}
BENCHMARK(BM_FrameFieldSAD)->Arg(8)->Arg(16);

// Arguments: 8 or 16 bits; thresholds that make the test run through all rows.
void BM_EdgesDetect(benchmark::State& state) {
    const Planes& p = planes();
    volatile int w = 16;
    if (state.range(0) == 8) {
        // The 8-bit export reports through a uint8_t and the 16-bit one through an int32_t, so
        // each branch has its own output variable.
        uint8_t out = 0;
        qevbench::compare(
            state, [&] { qeviEdgesDetect16x16_8u_C1R(p.c(), kStep, 5, 200, &out); benchmark::DoNotOptimize(out); },
            [&] { benchmark::DoNotOptimize(scalarEdges(p.c(), kStep, w, 5, 200)); });
    } else {
        int32_t out = 0;
        qevbench::compare(
            state, [&] { qeviEdgesDetect16x16_16u_C1R(p.cur16.data() + 1, 2 * kStep, 500, 200, &out); benchmark::DoNotOptimize(out); },
            [&] { benchmark::DoNotOptimize(scalarEdges(p.cur16.data() + 1, 2 * kStep, w, 500, 200)); });
    }
}
BENCHMARK(BM_EdgesDetect)->Arg(8)->Arg(16);

}  // namespace
