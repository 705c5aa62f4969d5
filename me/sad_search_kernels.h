// Multi-candidate SAD search kernels and the minimum searches over their
// results.
//
// A search kernel (pSrc, srcStep, pRef, refStep, pSAD, N) writes the SADs of
// the W x W source block against the candidates at pRef + j, pSAD[j] for
// j = 0 .. N' - 1 with N' = N & ~7 (at least 8), steps signed. It reads W
// bytes of each source row and, of reference row y, the bytes
// pRef + y * refStep + 0 .. N' + W - 2 and nothing else.
#pragma once

#include <array>
#include <cstdint>

namespace qev {

using SadSearchKernel = void (*)(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 uint16_t* pSAD, int32_t N);

// Any alignment of pRef, refStep and pSAD; W = 2, 4, 8 or 16 (instantiated
// in me/sad_search_kernels.cpp).
template <int W>
void ownSADxN_8u16u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep, uint16_t* pSAD,
                    int32_t N);
inline constexpr SadSearchKernel ownSAD2x2xN_8u16u = ownSADxN_8u16u<2>;
inline constexpr SadSearchKernel ownSAD4x4xN_8u16u = ownSADxN_8u16u<4>;
inline constexpr SadSearchKernel ownSAD8x8xN_8u16u = ownSADxN_8u16u<8>;
inline constexpr SadSearchKernel ownSAD16x16xN_8u16u = ownSADxN_8u16u<16>;

// The aligned families of the smaller blocks (16x16 searches take the
// any-alignment kernel at every alignment): member k serves pRef & 15 == k
// and needs refStep a multiple of 16 and pSAD 16-byte aligned. Reference rows are read as aligned
// blocks realigned by the member's fixed byte shifts, except at the two ends of
// each row, where the groups whose blocks would reach outside the needed bytes
// use the exact loads of the any-alignment kernels.
extern const std::array<SadSearchKernel, 16> ownSAD2x2xN_8u16u_Aligned;
extern const std::array<SadSearchKernel, 16> ownSAD4x4xN_8u16u_Aligned;
extern const std::array<SadSearchKernel, 16> ownSAD8x8xN_8u16u_Aligned;

// The lowest position of the smallest of count (a positive multiple of 8)
// values of any alignment, compared as signed (_16s) or unsigned (_16u)
// 16-bit numbers; positions are counted in 32 bits.
int32_t ownFindMinIndex_16s(const uint16_t* pValues, int32_t count);
int32_t ownFindMinIndex_16u(const uint16_t* pValues, int32_t count);

}  // namespace qev
