// Helpers of the MPEG-4 quantization tests: record blocks and coefficient
// blocks at chosen misalignments with guarded surroundings, matrices and
// random blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quant_model.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/random.h"

namespace qevtest::mpeg4quant {

// ---------------------------------------------------------------- records

// A record block of `size` bytes whose start has the given misalignment
// (0..15) and ends flush against an unreadable page; `kFront` bytes in front
// of it carry a pattern that must survive.
class RecordBlock {
public:
    static constexpr size_t kFront = 32;
    static constexpr uint8_t kFill = 0xC7;
    RecordBlock(int32_t size, uint32_t misalignment)
        : size_(static_cast<size_t>(size)), mem_(round16(kFront + size_ + 16)) {
        // Place the block so that it ends at the page and starts at the misalignment.
        uint8_t* end = mem_.data() + mem_.size();
        start_ = end - size_;
        while ((reinterpret_cast<uintptr_t>(start_) & 15u) != misalignment) --start_;
        std::memset(mem_.data(), kFill, mem_.size());
    }
    uint8_t* data() { return start_; }
    // The aligned record inside.
    uint8_t* record() { return start_ + ((0u - reinterpret_cast<uintptr_t>(start_)) & 15u); }
    // Bytes of the mapping before the block and after it, untouched?
    bool outsideIntact() const {
        for (const uint8_t* p = mem_.data(); p < start_; ++p)
            if (*p != kFill) return false;
        for (const uint8_t* p = start_ + size_; p < mem_.data() + mem_.size(); ++p)
            if (*p != kFill) return false;
        return true;
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(start_, start_ + size_); }

private:
    static size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }
    size_t size_;
    GuardedBytes mem_;
    uint8_t* start_;
};

// A block of 64 coefficients at an even byte misalignment (0..14), as close
// to an unreadable page as the misalignment allows, with patterned bytes
// around it that must survive.
class CoeffBlock {
public:
    static constexpr uint8_t kFill = 0x96;
    explicit CoeffBlock(uint32_t misalignment = 0) : mem_(64 + 128 + 16) {
        std::memset(mem_.data(), kFill, mem_.size());
        uint8_t* end = mem_.data() + mem_.size();
        start_ = end - 128 - ((16u - misalignment) & 15u);
    }
    int16_t* data() { return reinterpret_cast<int16_t*>(start_); }
    void set(const int16_t* v) { std::memcpy(start_, v, 128); }
    std::vector<int16_t> values() const {
        std::vector<int16_t> v(64);
        std::memcpy(v.data(), start_, 128);
        return v;
    }
    bool outsideIntact() const {
        for (const uint8_t* p = mem_.data(); p < mem_.data() + mem_.size(); ++p)
            if ((p < start_ || p >= start_ + 128) && *p != kFill) return false;
        return true;
    }

private:
    GuardedBytes mem_;
    uint8_t* start_;
};

// A record block at a misalignment, filled by the forward or the inverse
// Init in its inter or intra form.
class InitRecord {
public:
    InitRecord(bool inverse, const uint8_t* matrix, int32_t depth, bool intraInit = false, uint32_t misalignment = 0)
        : block_(inverse ? 156 : 412, misalignment) {
        using Init = StatusCode (*)(const uint8_t*, void*, int32_t);
        const Init init = inverse ? (intraInit ? qeviQuantInvIntraInit_MPEG4 : qeviQuantInvInterInit_MPEG4)
                                  : (intraInit ? qeviQuantIntraInit_MPEG4 : qeviQuantInterInit_MPEG4);
        EXPECT_EQ(init(matrix, block_.data(), depth), QEV_OK);
    }
    void* data() { return block_.data(); }
    bool intact() const { return block_.outsideIntact(); }

private:
    RecordBlock block_;
};

struct ForwardRecord : InitRecord {
    ForwardRecord(const uint8_t* matrix, int32_t depth, bool intraInit = false, uint32_t misalignment = 0)
        : InitRecord(false, matrix, depth, intraInit, misalignment) {}
};
struct InverseRecord : InitRecord {
    InverseRecord(const uint8_t* matrix, int32_t depth, bool intraInit = false, uint32_t misalignment = 0)
        : InitRecord(true, matrix, depth, intraInit, misalignment) {}
};

// Matrices by kind: none, flat 16, all 1, all 255, random 1..255.
enum class MatrixKind { None, Flat16, AllOne, All255, Random };
inline constexpr MatrixKind kMatrixKinds[] = {MatrixKind::None, MatrixKind::Flat16, MatrixKind::AllOne,
                                              MatrixKind::All255, MatrixKind::Random};

inline std::vector<uint8_t> makeMatrix(MatrixKind kind, Rng& rng) {
    std::vector<uint8_t> m(64);
    for (auto& w : m) {
        switch (kind) {
            case MatrixKind::None:
            case MatrixKind::Flat16: w = 16; break;
            case MatrixKind::AllOne: w = 1; break;
            case MatrixKind::All255: w = 255; break;
            case MatrixKind::Random: w = static_cast<uint8_t>(rng.range(1, 255)); break;
        }
    }
    return m;
}

// A block of 16-bit values in [lo, hi], with a share of zeros (percent) and
// of the extremes of the range.
inline void randomBlock(Rng& rng, int16_t* block, int32_t lo, int32_t hi, int zeroPercent) {
    for (int k = 0; k < 64; ++k) {
        const int64_t pick = rng.range(0, 99);
        if (pick < zeroPercent)
            block[k] = 0;
        else if (pick < zeroPercent + 4)
            block[k] = static_cast<int16_t>(rng.coin() ? lo : hi);
        else if (pick < zeroPercent + 30)
            block[k] = static_cast<int16_t>(rng.range(std::max(lo, -40), std::min(hi, 40)));
        else
            block[k] = static_cast<int16_t>(rng.range(lo, hi));
    }
}

// Every bit depth given with every kind of matrix, inter and intra:
// body(depth, matrix (null for none), kind, intra, rng), each with its own
// generator seeded from `seed` on, the seed traced.
template <typename Body>
void forEachSetup(const std::vector<int32_t>& depths, uint64_t seed, Body body) {
    for (const int32_t depth : depths)
        for (const MatrixKind kind : kMatrixKinds)
            for (const bool intra : {false, true}) {
                Rng rng(++seed);
                SCOPED_TRACE(seedTrace(seed));
                const std::vector<uint8_t> matrix = makeMatrix(kind, rng);
                body(depth, kind == MatrixKind::None ? nullptr : matrix.data(), kind, intra, rng);
            }
}

}  // namespace qevtest::mpeg4quant
