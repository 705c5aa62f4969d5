// Test-side pieces shared by the CABAC tests: a guarded stream buffer and random
// slices of bins applied to the library's record and to the standard model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_cabac_model.h"
#include "support/random.h"

namespace qevtest::cabac {

// size bytes starting at a multiple of 4. The buffer ends at most 3 bytes before an
// unreadable page (those bytes hold a canary); with flushFront it starts right after
// one instead (size a multiple of 4).
class StreamBuffer {
public:
    explicit StreamBuffer(uint32_t size, bool flushFront = false)
        : mem_(std::max<size_t>(4, (size_t{size} + 3) / 4 * 4), flushFront), size_(size) {
        std::memset(mem_.data(), kCanary, mem_.size());
    }
    uint8_t* data() { return mem_.data(); }
    const uint8_t* data() const { return mem_.data(); }
    uint32_t size() const { return size_; }
    void fill(Rng& rng) {
        for (uint32_t i = 0; i < size_; ++i) mem_.data()[i] = static_cast<uint8_t>(rng.next());
    }
    bool slackIntact() const {
        for (size_t i = size_; i < mem_.size(); ++i)
            if (mem_.data()[i] != kCanary) return false;
        return true;
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size_); }

    static constexpr uint8_t kCanary = 0xA5;

private:
    GuardedBytes mem_;
    uint32_t size_;
};

enum class OpKind : uint8_t { kBin, kBypass, kEndOfSlice0 };
struct Op {
    OpKind kind;
    uint16_t ctx;
    uint8_t bin;
};

inline StatusCode apply(CabacEncoderState* s, const Op& op) {
    switch (op.kind) {
        case OpKind::kBin: return qeviCABACEncodeBin_H264(op.ctx, op.bin, s);
        case OpKind::kBypass: return qeviCABACEncodeBinBypass_H264(op.bin, s);
        default: return qeviCABACEncodeBin_H264(kEndOfSliceCtx, 0, s);
    }
}

inline void apply(ModelEncoder& m, const Op& op) {
    switch (op.kind) {
        case OpKind::kBin: m.decision(op.ctx, op.bin); break;
        case OpKind::kBypass: m.bypass(op.bin); break;
        default: m.terminate(0); break;
    }
}

// Whether the decoder gives back the bin of op.
inline bool decodesTo(ModelDecoder& d, const Op& op) {
    switch (op.kind) {
        case OpKind::kBin: return d.decision(op.ctx) == op.bin;
        case OpKind::kBypass: return d.bypass() == op.bin;
        default: return d.terminate() == 0;
    }
}

// Random bins as a slice makes them, run on a model as they are drawn: context
// bins mostly the MPS of their context, bypass bins random, in runs of equal bins,
// or steered so that the standard encoder keeps its bits outstanding for long
// (in the library a long run of 1 bits, later carried through whole 0xFF bytes),
// and end_of_slice_flag 0.
inline std::vector<Op> drawSlice(ModelEncoder& m, int count, Rng& rng) {
    std::vector<Op> ops;
    while (static_cast<int>(ops.size()) < count) {
        const int kind = static_cast<int>(rng.range(0, 99));
        if (kind < 55) {
            uint16_t ctx;
            do ctx = static_cast<uint16_t>(rng.range(0, kContexts - 1));
            while (ctx == kEndOfSliceCtx);
            const uint8_t c = m.contexts()[ctx];
            const int p = c & 63, mps = (c >> 6) & 1;
            const bool lps = rng.range(0, 99) < std::max(3, 50 - p * 3 / 4);
            ops.push_back({OpKind::kBin, ctx, static_cast<uint8_t>(lps ? 1 - mps : mps)});
        } else if (kind < 80) {
            ops.push_back({OpKind::kBypass, 0, static_cast<uint8_t>(rng.coin())});
        } else if (kind < 88) {
            const uint8_t b = static_cast<uint8_t>(rng.coin());
            for (int64_t n = rng.range(8, 80); n > 0; --n) {
                ops.push_back({OpKind::kBypass, 0, b});
                m.bypass(b);
            }
            continue;
        } else if (kind < 96) {
            for (int64_t n = rng.range(16, 160); n > 0; --n) {
                const uint32_t low = m.low(), range = m.range();
                uint8_t b = low >= 256 ? 0 : 1;
                if (low < 256 && 2 * low + range < 512) b = static_cast<uint8_t>(rng.coin());
                ops.push_back({OpKind::kBypass, 0, b});
                m.bypass(b);
            }
            ops.push_back({OpKind::kBypass, 0, 1});  // often the carry that resolves the run
            m.bypass(1);
            continue;
        } else {
            ops.push_back({OpKind::kEndOfSlice0, kEndOfSliceCtx, 0});
        }
        apply(m, ops.back());
    }
    return ops;
}

inline std::vector<uint8_t> contextsOf(const CabacEncoderState* s) {
    std::vector<uint8_t> c(kContexts);
    EXPECT_EQ(qeviCABACGetContexts_H264(s, 0, c.data(), kContexts), 0);
    return c;
}

}  // namespace qevtest::cabac
