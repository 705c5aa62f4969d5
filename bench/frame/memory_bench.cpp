// Copy and fill helpers against a plain byte loop and against the C library.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "support/compare.h"

namespace {

// A plain byte loop, kept a loop (no call to the C library, no vectorising).
__attribute__((noinline, optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize"))) void byteCopy(
    const uint8_t* s, uint8_t* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i) d[i] = s[i];
}
// Needs the same attributes as byteCopy: with loop distribution on, GCC may turn this loop into a
// memset call, and the byte loop would no longer be what is timed.
__attribute__((noinline, optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize"))) void byteFill(
    uint8_t v, uint8_t* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i) d[i] = v;
}

struct Buffers {
    // The 64 spare bytes let s() and d() skip up to 15 bytes and still have n bytes behind them.
    explicit Buffers(int32_t n) : src(static_cast<size_t>(n) + 64, 7), dst(static_cast<size_t>(n) + 64) {}
    // 16-byte aligned starts, the usual case of frame buffers.
    uint8_t* s() { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(src.data()) + 15) & ~uintptr_t{15}); }
    // Rounds the address up to a multiple of 16: one ending in 0x08 becomes 0x17 after adding 15,
    // and clearing the low four bits gives 0x10.
    uint8_t* d() { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dst.data()) + 15) & ~uintptr_t{15}); }
    std::vector<uint8_t> src, dst;
};

void BM_FrameCopy8u_vsByteLoop(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    Buffers b(n);
    // ClobberMemory makes the compiler treat the written bytes as used, so neither side's stores
    // can be dropped as dead.
    qevbench::compare(
        state, [&] { qev::ownCopy_8u(b.s(), b.d(), n); benchmark::ClobberMemory(); },
        [&] { byteCopy(b.s(), b.d(), n); benchmark::ClobberMemory(); }, n);
}

void BM_FrameCopy8u_vsMemcpy(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    Buffers b(n);
    // memcpy takes the destination first and ownCopy_8u the source first, hence the swapped
    // arguments.
    qevbench::compare(
        state, [&] { qev::ownCopy_8u(b.s(), b.d(), n); benchmark::ClobberMemory(); },
        [&] { std::memcpy(b.d(), b.s(), static_cast<size_t>(n)); benchmark::ClobberMemory(); }, n);
}

void BM_FrameSet8u_vsByteLoop(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    Buffers b(n);
    qevbench::compare(
        state, [&] { qev::ownSet_8u(3, b.d(), n); benchmark::ClobberMemory(); },
        [&] { byteFill(3, b.d(), n); benchmark::ClobberMemory(); }, n);
}

void BM_FrameSet8u_vsMemset(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    Buffers b(n);
    qevbench::compare(
        state, [&] { qev::ownSet_8u(3, b.d(), n); benchmark::ClobberMemory(); },
        [&] { std::memset(b.d(), 3, static_cast<size_t>(n)); benchmark::ClobberMemory(); }, n);
}

// A region of rows of 1 KiB with a wider step, the shape of a picture border fill.
void BM_FrameSet8uC1R_vsMemsetRows(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    // Up to 1024 bytes make one row, larger sizes make rows of 1024: 4096 gives width 1024, height
    // 4 and step 1088. n must be positive, since width divides it.
    const int32_t width = n < 1024 ? n : 1024, height = n / width, step = width + 64;
    std::vector<uint8_t> plane(static_cast<size_t>(step) * height + 16);
    uint8_t* p = plane.data();
    qevbench::compare(
        state, [&] { qev::ownSet_8u_C1R(9, p, step, RoiSize{width, height}); benchmark::ClobberMemory(); },
        [&] {
            // Only width bytes of each row are set; the 64 bytes up to the next row keep their
            // values.
            for (int32_t y = 0; y < height; ++y) std::memset(p + static_cast<ptrdiff_t>(y) * step, 9, static_cast<size_t>(width));
            benchmark::ClobberMemory();
        },
        int64_t{width} * height);
}

void BM_FrameSet8uC1R_vsByteLoop(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const int32_t width = n < 1024 ? n : 1024, height = n / width, step = width + 64;
    std::vector<uint8_t> plane(static_cast<size_t>(step) * height + 16);
    uint8_t* p = plane.data();
    qevbench::compare(
        state, [&] { qev::ownSet_8u_C1R(9, p, step, RoiSize{width, height}); benchmark::ClobberMemory(); },
        [&] {
            for (int32_t y = 0; y < height; ++y) byteFill(9, p + static_cast<ptrdiff_t>(y) * step, width);
            benchmark::ClobberMemory();
        },
        int64_t{width} * height);
}

// Starts with Arg and no arrow because it is pasted after one in the registrations below. For the
// region benchmarks the four sizes mean 1, 4, 256 and 4096 rows.
#define QEV_SIZES Arg(64)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20)
BENCHMARK(BM_FrameCopy8u_vsByteLoop)->QEV_SIZES;
BENCHMARK(BM_FrameCopy8u_vsMemcpy)->QEV_SIZES;
BENCHMARK(BM_FrameSet8u_vsByteLoop)->QEV_SIZES;
BENCHMARK(BM_FrameSet8u_vsMemset)->QEV_SIZES;
BENCHMARK(BM_FrameSet8uC1R_vsByteLoop)->QEV_SIZES;
BENCHMARK(BM_FrameSet8uC1R_vsMemsetRows)->QEV_SIZES;

}  // namespace
