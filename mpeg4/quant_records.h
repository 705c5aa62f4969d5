// The MPEG-4 forward and inverse quantization records, and what the forward
// and inverse quantizers share: the DC scaler and the clipping bounds by bit
// depth.
//
// A record lives at the first 16-byte-aligned address of the caller's block;
// the sizes reported to callers include the 15 bytes that rounding can skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qev {

inline constexpr int32_t kMpeg4QuantSpecBytes = 412;
inline constexpr int32_t kMpeg4QuantInvSpecBytes = 156;

struct Mpeg4QuantSpec {
    // Bit depth 8 or less: the weight halved; above: the whole weight.
    uint16_t weights[64];
    // Bit depth 8 or less: floor(65536 / w) + 1 (65535 for w = 1) in the first
    // half of the room; above: 1 / w rounded to single precision.
    union {
        uint16_t int16[64];
        float single[64];
    } reciprocals;
    int32_t bitDepth;
    uint32_t matrixPresent;
    char kind[4];  // "UAMC" inter, "TAMC" intra; never read
};

struct Mpeg4QuantInvSpec {
    uint16_t weights[64];
    int32_t bitDepth;  // 4 to 12
    uint32_t matrixPresent;
    char kind[4];  // "SAMC" inter, "RAMC" intra; never read
};

static_assert(sizeof(Mpeg4QuantSpec) + 15 <= kMpeg4QuantSpecBytes);
static_assert(sizeof(Mpeg4QuantInvSpec) + 15 <= kMpeg4QuantInvSpecBytes);
static_assert(offsetof(Mpeg4QuantSpec, reciprocals) % 16 == 0 && offsetof(Mpeg4QuantSpec, bitDepth) == 384);
static_assert(offsetof(Mpeg4QuantInvSpec, bitDepth) == 128);

// The record in the caller's block: the block start rounded up to a multiple of 16.
template <typename Spec, typename Block>
inline Spec* ownSpecAt(Block* block) {
    using Byte = std::conditional_t<std::is_const_v<Block>, const uint8_t, uint8_t>;
    const uintptr_t skip = (0u - reinterpret_cast<uintptr_t>(block)) & 15u;
    return reinterpret_cast<Spec*>(static_cast<Byte*>(block) + skip);
}

constexpr bool ownIsQuantInvBitDepth(int32_t bitDepth) { return bitDepth >= 4 && bitDepth <= 12; }

// The intra DC scaler of QP for a luminance (blockType 0) or chrominance
// block; 64 bits, so that every QP is exact.
constexpr int64_t ownDcScaler_MPEG4(int32_t QP, int32_t blockType) {
    const int64_t q = QP;
    if (q <= 4) return 8;
    if (blockType == 0) return q <= 8 ? 2 * q : q <= 24 ? q + 8 : 2 * q - 16;
    return q <= 24 ? (q + 13) >> 1 : q - 6;
}

// Clipping bounds of the inverse quantizers by bit depth N (4 to 12): row
// N - 4 holds eight copies of -2^(N+3), then eight of 2^(N+3) - 1.
struct QuantInvClipRow {
    alignas(16) int16_t lower[8];
    int16_t upper[8];
};

struct QuantInvClipBounds {
    QuantInvClipRow row[9];
};

inline constexpr QuantInvClipBounds QuantInvClipTable = [] {
    QuantInvClipBounds t{};
    for (int n = 4; n <= 12; ++n)
        for (int i = 0; i < 8; ++i) {
            t.row[n - 4].lower[i] = static_cast<int16_t>(-(1 << (n + 3)));
            t.row[n - 4].upper[i] = static_cast<int16_t>((1 << (n + 3)) - 1);
        }
    return t;
}();

}  // namespace qev
