// Exp-Golomb codes ue(v) and se(v) (H.264 clause 9.1) from a word bit cursor.
#include <cstdint>

#include "frame/vlc.h"
#include "qevvc/h264_cavlc.h"

namespace qev {
namespace {

// The longest code of the standard has 31 leading zeros (codeNum up to
// 2^32 - 2); a longer run of zeros is a damaged stream and is not read on.
constexpr int32_t kMaxLeadingZeros = 31;

// Codes with more than MaxValueZeros leading zeros do not fit the result:
// they are consumed whole and give 0.
template <int32_t MaxValueZeros, typename Dst>
StatusCode decodeExpGolomb(uint32_t** ppBitStream, int32_t* pBitOffset, Dst* pDst, bool isSigned) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pDst == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    WordBitCursor c = ownLoadCursor(ppBitStream, pBitOffset);
    int32_t zeros;
    if (!ownReadLeadingZeros(c, kMaxLeadingZeros, zeros)) return QEV_ERR_VLC;
    int64_t value = 0;
    if (zeros > MaxValueZeros) {
        ownSkipBits(c, zeros);
    } else if (zeros > 0) {
        const uint32_t info = ownReadBits(c, zeros);
        const uint32_t codeNum = (1u << zeros) + info - 1u;  // at most 2^32 - 2
        if (!isSigned)
            value = codeNum;
        else
            value = (codeNum & 1u) != 0 ? static_cast<int64_t>((codeNum + 1u) >> 1) : -static_cast<int64_t>(codeNum >> 1);
    }
    ownStoreCursor(c, ppBitStream, pBitOffset);
    // The result keeps the low bits of the value (16-bit form: codeNum from
    // 65536 on wraps; 32-bit form: codeNum from 2^31 on reads negative).
    *pDst = static_cast<Dst>(value);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviDecodeExpGolombOne_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pDst,
                                             uint8_t isSigned) {
    return decodeExpGolomb<16>(ppBitStream, pBitOffset, pDst, isSigned != 0);
}

StatusCode qeviDecodeExpGolombOne_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pDst,
                                             int32_t isSigned) {
    return decodeExpGolomb<31>(ppBitStream, pBitOffset, pDst, isSigned != 0);
}

}  // namespace impl
}  // namespace qev
