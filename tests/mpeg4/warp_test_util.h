// Helpers of the MPEG-4 warping tests: record blocks at chosen misalignments,
// Init from model parameters, random models, and reference planes whose every
// row touches an unreadable page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded_rows.h"
#include "support/mpeg4_warp_model.h"
#include "support/random.h"

namespace qevtest::mpeg4warp {

constexpr int32_t kRecordBytes = 384;

// Field offsets from the record's aligned address.
namespace field {
constexpr size_t fRowStepV = 0, gRowStepV = 16, fColStep4V = 32, gColStep4V = 48, fColLaneV = 64, gColLaneV = 80;
constexpr size_t roundingControl = 96, quarterSample = 100, numWarpingPoints = 104, accuracy = 108, mvMin = 112,
                 mvMax = 116, spriteRect = 120, chromaSpriteRect = 136, vopX = 152, vopY = 156, rI0 = 160, rJ0 = 164,
                 chromaTx = 168, chromaTy = 172, bilinearRound = 176, affineDenom = 180, perspCoeffs = 184,
                 warpTag = 264, mbOffsetSum = 268, affineRound = 272, fRowStep = 276, gRowStep = 280, fColStep = 284,
                 gColStep = 288, affineShift = 292;
}  // namespace field

// A record block of kRecordBytes at a misalignment (0..15) of its start,
// with a patterned byte in every position.
class Record {
public:
    static constexpr uint8_t kFill = 0xA7;
    explicit Record(uint32_t misalignment = 0) : storage_(kRecordBytes + 32, kFill) {
        block_ = storage_.data();
        while ((reinterpret_cast<uintptr_t>(block_) & 15u) != (misalignment & 15u)) ++block_;
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    uint8_t* block() { return block_; }
    const uint8_t* block() const { return block_; }
    const uint8_t* record() const { return block_ + ((0u - reinterpret_cast<uintptr_t>(block_)) & 15u); }
    uint8_t* record() { return block_ + ((0u - reinterpret_cast<uintptr_t>(block_)) & 15u); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(block_, block_ + kRecordBytes); }
    template <typename T>
    T read(size_t offset) const {
        T v;
        std::memcpy(&v, record() + offset, sizeof v);
        return v;
    }
    template <typename T>
    void write(size_t offset, T v) {
        std::memcpy(record() + offset, &v, sizeof v);
    }

private:
    std::vector<uint8_t> storage_;
    uint8_t* block_;
};

inline StatusCode initRecord(Record& r, const Params& p) {
    return qeviWarpInit_MPEG4(r.block(), p.du, p.dv, p.n, p.spriteType, p.accuracy, p.roundingType, p.quarterSample,
                              p.fcode, &p.sprite, &p.vop);
}

inline std::string describe(const Params& p) {
    std::string s = "n " + std::to_string(p.n) + " type " + std::to_string(p.spriteType) + " acc " +
                    std::to_string(p.accuracy) + " rt " + std::to_string(p.roundingType) + " q " +
                    std::to_string(p.quarterSample) + " fcode " + std::to_string(p.fcode);
    auto rect = [](const RoiRect& r) {
        return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
               std::to_string(r.height) + ")";
    };
    s += " sprite " + rect(p.sprite) + " vop " + rect(p.vop) + " du/dv";
    for (int k = 0; k < 4; ++k) s += " " + std::to_string(p.du[k]) + "/" + std::to_string(p.dv[k]);
    return s;
}

// A random model with n points: odd and negative origins, sizes from 1,
// trajectories of either sign (now and then large).
inline Params randomParams(Rng& rng, int32_t n) {
    Params p;
    p.n = n;
    p.spriteType = n == 4 || rng.coin() ? 1 : 2;
    p.accuracy = static_cast<int32_t>(rng.range(0, 3));
    p.roundingType = static_cast<int32_t>(rng.range(0, 1));
    p.quarterSample = static_cast<int32_t>(rng.range(0, 1));
    p.fcode = static_cast<int32_t>(rng.range(1, 7));
    auto size = [&rng] { return static_cast<int32_t>(rng.range(0, 4) == 0 ? rng.range(1, 3) : rng.range(4, 70)); };
    p.sprite = {static_cast<int32_t>(rng.range(-9, 9)), static_cast<int32_t>(rng.range(-9, 9)), size(), size()};
    p.vop = {static_cast<int32_t>(rng.range(-9, 9)), static_cast<int32_t>(rng.range(-9, 9)), size(), size()};
    const int64_t spread = rng.range(0, 5) == 0 ? 400 : (n == 4 ? 12 : 40);
    for (int k = 0; k < n; ++k) {
        p.du[k] = static_cast<int32_t>(rng.range(-spread, spread));
        p.dv[k] = static_cast<int32_t>(rng.range(-spread, spread));
    }
    return p;
}

// A reference plane of exactly width x height samples: every row ends (or,
// with flushFront, starts) at an unreadable page, and so do the rows above and
// below. bottomUp addresses it from its last row with a negative step.
class RefPlane {
public:
    RefPlane(int32_t width, int32_t height, bool flushFront, bool bottomUp)
        : rows_(static_cast<size_t>(width), height, flushFront), width_(width), height_(height), bottomUp_(bottomUp) {}

    // Uniform noise, or (extremes) samples alternating 0 and 255 in a random pattern.
    void fill(Rng& rng, bool extremes) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                rows_.row(y)[x] = extremes ? static_cast<uint8_t>(rng.coin() ? 255 : 0) : static_cast<uint8_t>(rng.next());
    }
    // The sample at column x of row y, rows counted as the library sees them.
    uint8_t& at(int x, int y) { return rows_.row(bottomUp_ ? height_ - 1 - y : y)[x]; }
    // What the library is handed: the first row's first sample and the step,
    // negative when the plane is addressed bottom-up.
    const uint8_t* passedOrigin() const { return bottomUp_ ? rows_.row(height_ - 1) : rows_.row(0); }
    int32_t passedStep() const { return bottomUp_ ? -rows_.step() : rows_.step(); }
    Plane view() const { return Plane{passedOrigin(), passedStep(), width_, height_}; }

private:
    GuardedRows rows_;
    int32_t width_, height_;
    bool bottomUp_;
};

}  // namespace qevtest::mpeg4warp
