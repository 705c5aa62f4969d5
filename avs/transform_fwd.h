// AVS 8x8 forward transform, scaling by position and quantization, the
// encoder's side of ownReconstructBlock8x8_AVS_16s8u: its levels and count are
// what that reconstruction (and the decoders' count) expect.
//
// Arithmetic, exact for every input:
//   X[k][c] = sum over r of T[k][r] src[r][c], held in signed 16 bits
//             (wrapping; exact for residuals within -511..511);
//   Y[k][u] = (sum over c of X[k][c] T[u][c] + 4) >> 3 in 32 bits (|Y| <= 2^18);
//   t       = (|Y| x S[k][u]) >> 16, S[k][u] = P[k mod 4][u mod 4];
//   m       = (t x Q[QP] + offset) >> 19 in unsigned 32 bits (t x Q + offset < 2^32);
//   level   = m with the sign of Y (|level| <= 5496).
// The count is the largest zigzag rank (1 + zigzag position) of a nonzero
// level, 0 for an all-zero block.
#pragma once

#include <cstdint>

#include "avs/scan_tables.h"
#include "qevvc.h"

namespace qev {

// Position scales by k mod 4, u mod 4.
inline constexpr uint16_t AvsForwardScale[4][4] = {{32768, 37958, 36158, 37958},
                                                   {37958, 43969, 41884, 43969},
                                                   {36158, 41884, 39898, 41884},
                                                   {37958, 43969, 41884, 43969}};

// Quantization factors by QP, 0 to 63; eight steps of QP halve the factor.
inline constexpr uint16_t AvsForwardQuant[64] = {
    16384, 14888, 13777, 12634, 11585, 10624, 9684, 8885, 8151, 7512, 6889, 6317, 5813, 5312, 4871, 4479,
    4096,  3756,  3444,  3152,  2896,  2652,  2439, 2233, 2045, 1878, 1722, 1581, 1447, 1327, 1218, 1117,
    1024,  939,   861,   790,   724,   664,   609,  559,  512,  469,  431,  395,  362,  332,  304,  279,
    256,   235,   215,   197,   181,   166,   152,  140,  128,  117,  108,  99,   91,   83,   76,   70};

inline constexpr uint32_t kAvsIntraQuantOffset = 10 * 8456;
inline constexpr uint32_t kAvsInterQuantOffset = 10 * 4228;

// By raster index, 1 + the index's position in the zigzag scan.
struct AvsZigzagRanks {
    uint16_t rank[64];
};
constexpr AvsZigzagRanks ownAvsZigzagRanks() {
    AvsZigzagRanks r{};
    for (int p = 0; p < 64; ++p) r.rank[AvsScanTable[0][p]] = static_cast<uint16_t>(p + 1);
    return r;
}
inline constexpr AvsZigzagRanks AvsZigzagRank8x8 = ownAvsZigzagRanks();

// The kernel: no checks, QP 0 to 63, intra nonzero for the intra offset.
// Writes all 64 levels (raster order, 8 k + u) and then the count. pSrc and
// pDst may be the same block, at any address: the whole input is read before
// any level is written.
void ownTransformQuant8x8Fwd_AVS_16s(const int16_t* pSrc, int16_t* pDst, int32_t* pNumCoeff, int32_t QP,
                                     int32_t intra);

namespace impl {
// The export's contract from inside the library: -8 for a null pSrc, pDst or
// pNumCoeff, -5 for QP (as unsigned) above 63, nothing written then; else 0.
decltype(::qeviTransformQuant8x8Fwd_AVS_16s_C1) qeviTransformQuant8x8Fwd_AVS_16s_C1;
}  // namespace impl

}  // namespace qev
