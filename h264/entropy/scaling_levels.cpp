// Level-scale and forward-multiplier tables from H.264 scaling lists
// (clauses 7.4.2.1.1 and 8.5.9): one pair of tables per list and QP mod 6.
#include <cstdint>

#include "frame/common.h"
#include "h264/entropy/transform_kernels.h"
#include "qevvc.h"

namespace qev {
namespace {

// normAdjust8x8(m, class) of clause 8.5.9.
constexpr int32_t kNormAdjust8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                          {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                          {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// The library's 8x8 quantization factors by m and the same classes.
constexpr int32_t kQuantFactor8x8[6][6] = {{13107, 11428, 20972, 12222, 16777, 15481},
                                           {11916, 10826, 19174, 11058, 14980, 14290},
                                           {10082, 8943, 15978, 9675, 12710, 11985},
                                           {9362, 8228, 14913, 8931, 11984, 11259},
                                           {8192, 7346, 13159, 7740, 10486, 9777},
                                           {7282, 6428, 11570, 6830, 9118, 8640}};

// Class of 8x8 position (i, j): 0 both multiples of 4, 1 both odd, 2 both 2 mod 4,
// 3 one a multiple of 4 and the other odd, 4 one a multiple of 4 and the other 2 mod 4, 5 otherwise.
constexpr int32_t class8x8(int i, int j) {
    const bool i4 = i % 4 == 0, j4 = j % 4 == 0, iOdd = i % 2 == 1, jOdd = j % 2 == 1;
    if (i4 && j4) return 0;
    if (iOdd && jOdd) return 1;
    if (i % 4 == 2 && j % 4 == 2) return 2;
    if ((i4 && jOdd) || (iOdd && j4)) return 3;
    if ((i4 && j % 4 == 2) || (i % 4 == 2 && j4)) return 4;
    return 5;
}

// floor(factor / w) for w 1..255 through the 16-bit reciprocal floor(65536 / w)
// (65535 for w = 1): the high half of the product is the quotient or one less.
inline uint16_t quotient4x4(int32_t factor, int32_t w) {
    const uint32_t recip = w == 1 ? 65535u : 65536u / static_cast<uint32_t>(w);
    uint32_t q = (static_cast<uint32_t>(factor) * recip) >> 16;
    if (static_cast<uint32_t>(factor) - static_cast<uint32_t>(w) * q >= static_cast<uint32_t>(w)) ++q;
    return static_cast<uint16_t>(q);
}

// floor(factor / w) through floor(16384 / w): the estimate is at most two below.
inline uint16_t quotient8x8(int32_t factor, int32_t w) {
    const uint32_t recip = 16384u / static_cast<uint32_t>(w);
    uint32_t q = (static_cast<uint32_t>(factor) * recip) >> 14;
    if (q > 32767u) q = 32767u;
    for (int i = 0; i < 2; ++i)
        if ((q + 1) * static_cast<uint32_t>(w) <= static_cast<uint32_t>(factor)) ++q;
    return static_cast<uint16_t>(q);
}

}  // namespace

namespace impl {

StatusCode qeviGenScaleLevel4x4_H264_8u16s_C1(const uint8_t* pScalingList, int16_t* pDstInvLevelScale,
                                              uint16_t* pDstLevelScale, int32_t qpRem) {
    if (pScalingList == nullptr || pDstInvLevelScale == nullptr || pDstLevelScale == nullptr) return QEV_ERR_NULL_PTR;
    if (qpRem < 0 || qpRem > 5) return QEV_ERR_RANGE;
    // A zero weight has no level scale and no reciprocal.
    for (int p = 0; p < 16; ++p)
        if (pScalingList[p] == 0) return QEV_ERR_QP;
    for (int p = 0; p < 16; ++p) {
        const int32_t w = pScalingList[p];
        const int32_t k = DequantPositionClass4x4[p];
        pDstInvLevelScale[p] = static_cast<int16_t>(DequantScale4x4Table[3 * qpRem + k] * w);  // <= 29 * 255
        pDstLevelScale[p] = quotient4x4(QuantFactor4x4ByClass[qpRem][k], w);
    }
    return QEV_OK;
}

StatusCode qeviGenScaleLevel8x8_H264_8u16s_D2(const uint8_t* pScalingList, int32_t srcStep,
                                              int16_t* pDstInvLevelScale, uint16_t* pDstLevelScale, int32_t qpRem) {
    if (pScalingList == nullptr || pDstInvLevelScale == nullptr || pDstLevelScale == nullptr) return QEV_ERR_NULL_PTR;
    if (qpRem < 0 || qpRem > 5) return QEV_ERR_QP;
    for (int i = 0; i < 8; ++i) {
        const uint8_t* row = rowAt(pScalingList, srcStep, i);
        for (int j = 0; j < 8; ++j)
            if (row[j] == 0) return QEV_ERR_QP;
    }
    for (int i = 0; i < 8; ++i) {
        const uint8_t* row = rowAt(pScalingList, srcStep, i);
        for (int j = 0; j < 8; ++j) {
            const int32_t w = row[j];
            const int32_t k = class8x8(i, j);
            pDstInvLevelScale[8 * i + j] = static_cast<int16_t>(kNormAdjust8x8[qpRem][k] * w);  // <= 58 * 255
            pDstLevelScale[8 * i + j] = quotient8x8(kQuantFactor8x8[qpRem][k], w);
        }
    }
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
