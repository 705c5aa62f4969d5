// The encoder residuals against plain scalar loops of the same formulas, in
// the same run: the 16x16 single-reference difference at all four positions
// with and without the prediction block, the 16x16 bidirectional one at FF/FF
// and HH/HH, the 8x8 interleaved forms, the full-position 8x8 difference, and
// Sub16x16, Sub8x8, SubSAD8x8 and SumsDiff16x16. Blocks sit at odd columns of
// a 64-byte-wide plane, data in cache. The prediction loops take the position
// at run time and stay scalar; the block-difference loops are fixed-size and
// not vectorised at -O2 either (the output may alias the inputs, which the
// cheap vectoriser does not test for).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

constexpr int32_t kStep = 64;
constexpr int kCurOffset = 2 * kStep + 5, kRefOffset = 3 * kStep + 3;

std::vector<uint8_t> randomBytes(size_t n, uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& s : v) s = static_cast<uint8_t>(rng.range(0, 255));
    return v;
}

struct Planes {
    std::vector<uint8_t> cur = randomBytes(kStep * 24, 1);
    std::vector<uint8_t> refF = randomBytes(kStep * 24, 2);
    std::vector<uint8_t> refB = randomBytes(kStep * 24, 3);
    std::vector<int16_t> diff = std::vector<int16_t>(16 * 16 + 8);
    std::vector<int16_t> diffV = std::vector<int16_t>(16 * 16 + 8);
    std::vector<int16_t> pred = std::vector<int16_t>(16 * 16 + 8);
    const uint8_t* c() const { return cur.data() + kCurOffset; }
    const uint8_t* f() const { return refF.data() + kRefOffset; }
    const uint8_t* b() const { return refB.data() + kRefOffset; }
};
Planes& planes() {
    static Planes p;
    return p;
}

// The prediction of (x, y) at McType position pos (0 FF, 1 FH, 2 HF, 3 HH),
// the horizontal neighbour dist bytes on.
inline int predictAt(const uint8_t* s, int32_t ss, int x, int y, int dist, int pos, int r) {
    const uint8_t* a = s + y * ss + x;
    switch (pos) {
        case 0: return a[0];
        case 1: return (a[0] + a[ss] + 1 - r) >> 1;
        case 2: return (a[0] + a[dist] + 1 - r) >> 1;
        default: return (a[0] + a[dist] + a[ss] + a[ss + dist] + 2 - r) >> 2;
    }
}

// D = S - P for a w x h block (one reference, or two averaged when b is
// given); interleaved blocks (dist 2) write the even bytes to d and the odd
// ones to dv. pred, when given, receives P.
[[gnu::noipa]] void scalarGetDiff(const uint8_t* cur, const uint8_t* f, const uint8_t* b, int32_t ss, int16_t* d,
                                  int16_t* dv, int16_t* pred, int w, int h, int dist, int posF, int posB, int r) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int p = predictAt(f, ss, x, y, dist, posF, r);
            if (b) p = (p + predictAt(b, ss, x, y, dist, posB, r) + 1) >> 1;
            const int16_t v = static_cast<int16_t>(cur[y * ss + x] - p);
            if (dist == 2)
                ((x & 1) ? dv : d)[y * 8 + (x >> 1)] = v;
            else
                d[y * w + x] = v;
            if (pred) pred[y * w + x] = static_cast<int16_t>(p);
        }
}

const char* kPositions[4] = {"FF", "FH", "HF", "HH"};

// args: 0 one plane 16x16, 1 one plane 8x8, 2 interleaved 8x8; McType of the
// forward reference; McType of the backward one (-1: single reference);
// 1 with the prediction block.
void BM_GetDiff(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const int32_t mcTypeF = static_cast<int32_t>(state.range(1)), mcTypeB = static_cast<int32_t>(state.range(2));
    const bool withPred = state.range(3) != 0, bidirectional = mcTypeB >= 0;
    const int w = form == 0 ? 16 : (form == 1 ? 8 : 16), h = form == 0 ? 16 : 8, dist = form == 2 ? 2 : 1;
    Planes& p = planes();
    static const char* kForms[3] = {"GetDiff16x16", "GetDiff8x8", "GetDiff8x8 C2P2"};
    state.SetLabel(std::string(kForms[form]) + (bidirectional ? "B " : " ") + kPositions[mcTypeF >> 2] +
                   (bidirectional ? std::string("/") + kPositions[mcTypeB >> 2] : "") + (withPred ? " +pred" : ""));
    int16_t* d = p.diff.data();
    int16_t* dv = p.diffV.data();
    int16_t* pred = withPred ? p.pred.data() : nullptr;
    auto run = [&] {
        switch (form) {
            case 0:
                if (bidirectional)
                    qeviGetDiff16x16B_8u16s_C1(p.c(), kStep, p.f(), kStep, mcTypeF, p.b(), kStep, mcTypeB, d, 32, 0);
                else
                    qeviGetDiff16x16_8u16s_C1(p.c(), kStep, p.f(), kStep, d, 32, pred, 32, mcTypeF, 0);
                break;
            case 1:
                if (bidirectional)
                    qeviGetDiff8x8B_8u16s_C1(p.c(), kStep, p.f(), kStep, mcTypeF, p.b(), kStep, mcTypeB, d, 16, 0);
                else
                    qeviGetDiff8x8_8u16s_C1(p.c(), kStep, p.f(), kStep, d, 16, pred, 16, mcTypeF, 0);
                break;
            default:
                if (bidirectional)
                    qeviGetDiff8x8B_8u16s_C2P2(p.c(), kStep, p.f(), kStep, mcTypeF, p.b(), kStep, mcTypeB, d, 16, dv,
                                               16, 0);
                else
                    qeviGetDiff8x8_8u16s_C2P2(p.c(), kStep, p.f(), kStep, d, 16, dv, 16, mcTypeF, 0);
                break;
        }
        benchmark::DoNotOptimize(d);
    };
    qevbench::compare(
        state, run,
        [&] {
            scalarGetDiff(p.c(), p.f(), bidirectional ? p.b() : nullptr, kStep, d, dv, pred, w, h, dist, mcTypeF >> 2,
                          bidirectional ? mcTypeB >> 2 : 0, 0);
            benchmark::DoNotOptimize(d);
        },
        w * h);
}
BENCHMARK(BM_GetDiff)
    ->ArgsProduct({{0}, {0, 4, 8, 12}, {-1}, {0, 1}})
    ->Args({0, 0, 0, 0})
    ->Args({0, 12, 12, 0})
    ->Args({1, 0, -1, 0})
    ->Args({2, 0, -1, 0})
    ->Args({2, 12, -1, 0})
    ->Args({2, 0, 0, 0})
    ->Args({2, 12, 12, 0});

// ---- Block differences ----

[[gnu::noipa]] void scalarSub(const uint8_t* a, const uint8_t* b, int32_t step, int16_t* d, int n) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) d[y * n + x] = static_cast<int16_t>(a[y * step + x] - b[y * step + x]);
}

[[gnu::noipa]] uint32_t scalarSubSAD(const uint8_t* a, const uint8_t* b, int32_t step, int16_t* d) {
    uint32_t sad = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = a[y * step + x] - b[y * step + x];
            d[y * 8 + x] = static_cast<int16_t>(v);
            sad += static_cast<uint32_t>(std::abs(v));
        }
    return sad;
}

[[gnu::noipa]] void scalarSumsDiff16x16(const uint8_t* a, const uint8_t* b, int32_t step, int16_t* sums,
                                        int16_t* blocked) {
    for (int k = 0; k < 16; ++k) {
        int sum = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const int y = 4 * (k / 4) + r, x = 4 * (k % 4) + c;
                const int v = a[y * step + x] - b[y * step + x];
                sum += v;
                if (blocked) blocked[16 * k + 4 * r + c] = static_cast<int16_t>(v);
            }
        sums[k] = static_cast<int16_t>(sum);
    }
}

enum BlockForm { kSub16x16, kSub8x8, kSubSAD8x8, kSumsDiff16x16, kSums16x16 };

void BM_BlockDiff(benchmark::State& state) {
    const auto form = static_cast<BlockForm>(state.range(0));
    static const char* kNames[] = {"Sub16x16", "Sub8x8", "SubSAD8x8", "SumsDiff16x16", "SumsDiff16x16 sums only"};
    state.SetLabel(kNames[form]);
    Planes& p = planes();
    int16_t* d = p.diff.data();
    int16_t* sums = p.pred.data();
    uint32_t sad = 0;
    auto run = [&] {
        switch (form) {
            case kSub16x16: qeviSub16x16_8u16s_C1R(p.c(), kStep, p.f(), kStep, d, 32); break;
            case kSub8x8: qeviSub8x8_8u16s_C1R(p.c(), kStep, p.f(), kStep, d, 16); break;
            case kSubSAD8x8: qeviSubSAD8x8_8u16s_C1R(p.c(), kStep, p.f(), kStep, d, 16, &sad); break;
            case kSumsDiff16x16: qeviSumsDiff16x16Blocks4x4_8u16s_C1(p.c(), kStep, p.f(), kStep, sums, d); break;
            case kSums16x16: qeviSumsDiff16x16Blocks4x4_8u16s_C1(p.c(), kStep, p.f(), kStep, sums, nullptr); break;
        }
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(sad);
    };
    auto ref = [&] {
        switch (form) {
            case kSub16x16: scalarSub(p.c(), p.f(), kStep, d, 16); break;
            case kSub8x8: scalarSub(p.c(), p.f(), kStep, d, 8); break;
            case kSubSAD8x8: sad = scalarSubSAD(p.c(), p.f(), kStep, d); break;
            case kSumsDiff16x16: scalarSumsDiff16x16(p.c(), p.f(), kStep, sums, d); break;
            case kSums16x16: scalarSumsDiff16x16(p.c(), p.f(), kStep, sums, nullptr); break;
        }
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(sad);
    };
    qevbench::compare(state, run, ref, form == kSub8x8 || form == kSubSAD8x8 ? 64 : 256);
}
BENCHMARK(BM_BlockDiff)->DenseRange(kSub16x16, kSums16x16);

}  // namespace
