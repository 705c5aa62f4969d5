// Times a library function against a scalar reference doing the same work, in
// the same run. The benchmark's own time is the library's; the counters give
// the reference's time per call and the ratio reference / library.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace qevbench {

// opt and ref are callables taking no arguments; bytes (if nonzero) sets a
// throughput counter for the optimised path.
template <typename Opt, typename Ref>
void compare(benchmark::State& state, Opt&& opt, Ref&& ref, int64_t bytesPerCall = 0) {
    using Clock = std::chrono::steady_clock;
    // Reference first, over enough calls for a stable time.
    int64_t refCalls = 0;
    auto t0 = Clock::now();
    auto t1 = t0;
    do {
        for (int i = 0; i < 16; ++i) ref();
        refCalls += 16;
        t1 = Clock::now();
    } while (t1 - t0 < std::chrono::milliseconds(40));
    double refNs = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(refCalls);

    int64_t optCalls = 0;
    auto o0 = Clock::now();
    for (auto _ : state) {
        opt();
        ++optCalls;
    }
    auto o1 = Clock::now();
    double optNs = std::chrono::duration<double, std::nano>(o1 - o0).count() / static_cast<double>(optCalls ? optCalls : 1);
    state.counters["ref_ns"] = refNs;
    state.counters["speedup"] = optNs > 0 ? refNs / optNs : 0;
    if (bytesPerCall) state.SetBytesProcessed(optCalls * bytesPerCall);
}

}  // namespace qevbench
