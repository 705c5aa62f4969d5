// Conventions shared by the 8-bit H.264 macroblock reconstruction exports
// (names ending in MB_H264_16s8u_C1R / _C2R / _P2R): the coefficient cursor,
// the coded-block-pattern bits, block geometry, the two neighbour-availability
// conventions, the fill value, the status values and the quantizer rules. The
// high-bit-depth exports share the cursor, the geometry and the availability.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "h264/recon/recon_tables.h"
#include "qevvc.h"

namespace qev {

// ---- Status values ----

// A 4x4 intra prediction used the fill value for a missing neighbour its mode
// needs; the reconstruction is complete.
inline constexpr StatusCode kStatusIntraFillUsed = QEV_WARN_INTRA_NEIGHBOUR_FILLED;
// A 16x16 or chroma intra mode needs a neighbour marked missing; nothing is
// written.
inline constexpr StatusCode kStatusIntraNeighbourMissing = QEV_ERR_INTRA_NEIGHBOUR_MISSING;

// Sample value that stands in for a missing neighbour in 4x4 and 8x8 prediction
// (and for the 16x16 / chroma DC when nothing is available).
inline constexpr uint8_t kIntraFillValue = 128;

// ---- Quantizer checks and rules ----

// Luma QP 0..51, compared as unsigned so that negative values fail too.
constexpr bool isValidLumaQp(int32_t qp) { return static_cast<uint32_t>(qp) <= 51u; }
// Chroma QP 0..39, compared as unsigned.
constexpr bool isValidChromaQp(uint32_t qp) { return qp <= 39u; }
// Transform bypass applies when the caller's flag is set and the QP is 0.
constexpr bool useTransformBypass(uint32_t bypassFlag, int32_t qp) { return bypassFlag != 0 && qp == 0; }
// Shift (= rounding term) of the flat Intra16x16 luma DC rule: 2, 1, then 0 from QP 12.
constexpr int32_t lumaDcFlatShift(int32_t qp) { return qp < 6 ? 2 : (qp < 12 ? 1 : 0); }
// The rounding/shift rules of the level-scaled kernels: DequantShiftRule::coeff4x4,
// ::coeff8x8, ::lumaDc and ::chromaDc (h264/recon/recon_tables.h).

// ---- Coefficient cursor ----

// Coefficients per coded unit of the packed coefficient array.
inline constexpr int32_t kCoeffs4x4 = 16;      // a 4x4 block, raster order
inline constexpr int32_t kCoeffs8x8 = 64;      // an 8x8 block, raster order
inline constexpr int32_t kCoeffsLumaDc = 16;   // the Intra16x16 luma DC block
inline constexpr int32_t kCoeffsChromaDc = 4;  // one 4:2:0 chroma component's DC block

// The caller's packed coefficient array: one unit per set bit of the coded-block
// pattern, back to back, in the order the export consumes them. take(n) hands
// out the next unit; storing back with commit() is the export's choice (unit by
// unit, or once at the end). Only units that the pattern marks are taken, so the
// array is read exactly as far as the pattern says. Coeff is int16_t for the
// 8-bit exports and int32_t for the high-bit-depth ones.
template <typename Coeff = int16_t>
class MbCoeffCursor {
public:
    explicit MbCoeffCursor(Coeff** ppCoeff) : pp_(ppCoeff), pos_(*ppCoeff) {}
    Coeff* position() const { return pos_; }
    Coeff* take(int32_t count) {
        Coeff* unit = pos_;
        pos_ += count;
        return unit;
    }
    void commit() const { *pp_ = pos_; }

private:
    Coeff** pp_;
    Coeff* pos_;
};

// ---- Coded-block pattern ----

namespace cbp {
inline constexpr uint32_t kLumaDc = 1u;                 // Intra16x16 luma DC block (16x16 forms)
inline constexpr uint32_t kLuma4x4Mask = 0x1FFFEu;      // bits 1..16
inline constexpr uint32_t kHalf4x4Mask = 0xFFu;         // bits 0..7 of a Half 4x4 form
inline constexpr uint32_t kLuma8x8Mask = 0xFu;          // bits 0..3
inline constexpr uint32_t kChromaMask = 0x7FE0000u;     // bits 17..26
inline constexpr uint32_t kChromaDcU = 1u << 17;
inline constexpr uint32_t kChromaDcV = 1u << 18;
// 4x4 luma block k (luma4x4BlkIdx 0..15) of a full-macroblock form.
constexpr uint32_t luma4x4(int32_t k) { return 1u << (k + 1); }
// 4x4 luma block k (0..7) of a Half form.
constexpr uint32_t half4x4(int32_t k) { return 1u << k; }
// 8x8 luma block k (0..3, raster order).
constexpr uint32_t luma8x8(int32_t k) { return 1u << k; }
// Chroma DC block of component c (0 U, 1 V).
constexpr uint32_t chromaDc(int32_t c) { return 1u << (17 + c); }
// Chroma 4x4 block j (0..3, raster order in the 8x8 component) of component c.
constexpr uint32_t chromaAc(int32_t c, int32_t j) { return 1u << (19 + 4 * c + j); }
}  // namespace cbp

// ---- Block geometry ----

// Position of luma 4x4 block k in luma4x4BlkIdx order (clause 6.4.3): the 8x8
// quadrants in raster order, each split into its 4x4 blocks in raster order.
constexpr int32_t luma4x4X(int32_t k) { return 8 * ((k >> 2) & 1) + 4 * (k & 1); }
constexpr int32_t luma4x4Y(int32_t k) { return 8 * (k >> 3) + 4 * ((k >> 1) & 1); }
// Raster index (4 * block row + block column) of block k, e.g. its entry in the
// Intra16x16 DC array: 0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15.
constexpr int32_t luma4x4Raster(int32_t k) { return 4 * (luma4x4Y(k) >> 2) + (luma4x4X(k) >> 2); }
// Offset of block k's top-left sample for a signed row step, in the step's
// unit (bytes for 8-bit planes, samples for 16-bit ones).
constexpr ptrdiff_t luma4x4Offset(int32_t k, int32_t step) {
    return static_cast<ptrdiff_t>(step) * luma4x4Y(k) + luma4x4X(k);
}
// The same for 8x8 block k (raster order).
constexpr ptrdiff_t luma8x8Offset(int32_t k, int32_t step) {
    return static_cast<ptrdiff_t>(step) * (8 * (k >> 1)) + 8 * (k & 1);
}

// ---- Neighbour availability ----

// IntraUnavailableFlags: the value of the macroblock reconstruction exports and
// the chroma prediction kernels; a SET bit means the neighbour is NOT available.
namespace unavail {
inline constexpr uint32_t kLeft = 1;       // the column to the left
inline constexpr uint32_t kTop = 4;        // the row above
inline constexpr uint32_t kTopLeft = 16;   // the sample above-left
inline constexpr uint32_t kTopRight = 32;  // the samples above-right
}  // namespace unavail

// IntraAvailableFlags: the value of the stand-alone predictor exports and the
// luma 4x4 prediction kernels; a SET bit means the neighbour IS available.
namespace avail {
inline constexpr uint32_t kTop = 1;
inline constexpr uint32_t kLeft = 2;
inline constexpr uint32_t kTopLeft = 32;
inline constexpr uint32_t kTopRight = 64;
inline constexpr uint32_t k4x4PredMask = 99;  // the four bits above
}  // namespace avail

// The IntraAvailableFlags value that describes the same neighbours as an
// IntraUnavailableFlags value of a macroblock (or half); other bits are ignored.
constexpr uint32_t availableFromUnavailable(uint32_t unavailable) {
    return ((unavailable & unavail::kTop) ? 0u : avail::kTop) | ((unavailable & unavail::kLeft) ? 0u : avail::kLeft) |
           ((unavailable & unavail::kTopLeft) ? 0u : avail::kTopLeft) |
           ((unavailable & unavail::kTopRight) ? 0u : avail::kTopRight);
}

// Which neighbours a block inside a macroblock (or half) has: each is either
// always there (inside and already reconstructed), never there (not
// reconstructed yet), or one of the macroblock's own neighbours. The result is
// IntraAvailableFlags: always | the bits whose macroblock neighbour is present.
struct BlockNeighbours {
    uint8_t always;
    uint8_t ifTop;     // bits granted by the row above the macroblock
    uint8_t ifLeft;    // by the left column
    uint8_t ifCorner;  // by the sample above-left
    uint8_t ifTopRight;
};

namespace block_neighbours {
inline constexpr uint8_t kT = avail::kTop, kL = avail::kLeft, kD = avail::kTopLeft, kR = avail::kTopRight;

// Luma 4x4 blocks in luma4x4BlkIdx order; a half uses rows 0 to 7.
inline constexpr BlockNeighbours kNeighbours4x4[16] = {
    {0, kT | kR, kL, kD, 0},          // 0 (0, 0)
    {kL, kT | kD | kR, 0, 0, 0},      // 1 (4, 0)
    {kT | kR, 0, kL | kD, 0, 0},      // 2 (0, 4)
    {kT | kL | kD, 0, 0, 0, 0},       // 3 (4, 4): above-right not yet reconstructed
    {kL, kT | kD | kR, 0, 0, 0},      // 4 (8, 0)
    {kL, kT | kD, 0, 0, kR},          // 5 (12, 0): above-right from the macroblock above-right
    {kT | kL | kD | kR, 0, 0, 0, 0},  // 6 (8, 4)
    {kT | kL | kD, 0, 0, 0, 0},       // 7 (12, 4)
    {kT | kR, 0, kL | kD, 0, 0},      // 8 (0, 8)
    {kT | kL | kD | kR, 0, 0, 0, 0},  // 9 (4, 8)
    {kT | kR, 0, kL | kD, 0, 0},      // 10 (0, 12)
    {kT | kL | kD, 0, 0, 0, 0},       // 11 (4, 12)
    {kT | kL | kD | kR, 0, 0, 0, 0},  // 12 (8, 8)
    {kT | kL | kD, 0, 0, 0, 0},       // 13 (12, 8)
    {kT | kL | kD | kR, 0, 0, 0, 0},  // 14 (8, 12)
    {kT | kL | kD, 0, 0, 0, 0},       // 15 (12, 12)
};

// 8x8 blocks in raster order; a half uses rows 0 and 1.
inline constexpr BlockNeighbours kNeighbours8x8[4] = {
    {0, kT | kR, kL, kD, 0},      // 0 (0, 0)
    {kL, kT | kD, 0, 0, kR},      // 1 (8, 0)
    {kT | kR, 0, kL | kD, 0, 0},  // 2 (0, 8)
    {kT | kL | kD, 0, 0, 0, 0},   // 3 (8, 8)
};
}  // namespace block_neighbours

using block_neighbours::kNeighbours4x4;
using block_neighbours::kNeighbours8x8;

// The IntraAvailableFlags of a block from its row of the tables above and the
// macroblock's IntraUnavailableFlags.
constexpr int32_t blockAvailability(const BlockNeighbours& n, uint32_t unavailable) {
    return n.always | ((unavailable & unavail::kTop) ? 0 : n.ifTop) | ((unavailable & unavail::kLeft) ? 0 : n.ifLeft) |
           ((unavailable & unavail::kTopLeft) ? 0 : n.ifCorner) |
           ((unavailable & unavail::kTopRight) ? 0 : n.ifTopRight);
}

// Mode and neighbour check of the Intra_16x16 forms (IntraUnavailableFlags):
// -117 when vertical lacks the row above, horizontal the left column, or plane
// any of the row above, the left column and the sample above-left; then -11
// for a mode outside 0..3.
constexpr StatusCode checkIntra16x16Mode(int32_t mode, uint32_t unavailable) {
    if ((mode == 0 && (unavailable & unavail::kTop)) || (mode == 1 && (unavailable & unavail::kLeft)) ||
        (mode == 3 && (unavailable & (unavail::kTop | unavail::kLeft | unavail::kTopLeft))))
        return kStatusIntraNeighbourMissing;
    if (static_cast<uint32_t>(mode) > 3u) return QEV_ERR_RANGE;
    return QEV_OK;
}

static_assert(luma4x4Raster(2) == 4 && luma4x4Raster(5) == 3 && luma4x4Raster(10) == 12 && luma4x4Raster(15) == 15);
static_assert(availableFromUnavailable(0) == 99 && availableFromUnavailable(0x35) == 0);

}  // namespace qev
