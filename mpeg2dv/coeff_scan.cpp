// Coefficient scans of 8x8 blocks between raster and scan order over the three
// 8x8 scans. Both directions use how far the block is populated: a sparse
// forward scan stops after the given number of non-zero values, an inverse
// scan reads no position past the last one.
#include <algorithm>
#include <cstdint>

#include "mpeg4/scan_tables.h"
#include "qevvc/mpeg2_decode.h"

namespace qev {
namespace {

// Selector 1 the alternate-vertical scan, 2 the alternate-horizontal one,
// every other value the zigzag scan.
using enum ScanKind;
constexpr ScanSelectorCodes kMpeg2ScanCodes{{Zigzag, Zigzag, Vertical, Horizontal, Zigzag}};

// From this many non-zero values on, a forward scan copies every position.
constexpr int32_t kDenseForwardCount = 20;

}  // namespace

namespace impl {

StatusCode qeviScanFwd_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t countNonZero, int32_t scan) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (countNonZero < 1 || countNonZero > 64) return QEV_ERR_RANGE;
    const uint8_t* order = ownScanOrder(kMpeg2ScanCodes, scan);
    if (countNonZero >= kDenseForwardCount) {
        for (int32_t p = 0; p < 64; ++p) pDst[p] = pSrc[order[p]];
        return QEV_OK;
    }
    std::fill(pDst, pDst + 64, int16_t{0});
    int32_t copied = 0;
    for (int32_t p = 0; p < 64 && copied < countNonZero; ++p) {
        const int16_t v = pSrc[order[p]];
        if (v != 0) {
            pDst[p] = v;
            ++copied;
        }
    }
    return QEV_OK;
}

StatusCode qeviScanInv_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t lastPos, int32_t scan) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (lastPos < 0 || lastPos > 63) return QEV_ERR_RANGE;
    const uint8_t* order = ownScanOrder(kMpeg2ScanCodes, scan);
    std::fill(pDst, pDst + 64, int16_t{0});
    pDst[0] = pSrc[0];
    for (int32_t p = 1; p <= lastPos; ++p) pDst[order[p]] = pSrc[p];
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
