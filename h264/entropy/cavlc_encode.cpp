// CAVLC syntax values of one block (H.264 clause 9.2), for encoders that write
// the codes themselves.
#include <cstdint>

#include "qevvc/h264_cavlc.h"

namespace qev {
namespace {

// The 4:2:2 chroma DC scan (clause 8.5.11.1): scan position -> raster index of
// the 2-wide, 4-high block.
constexpr int32_t kChromaDc422Scan[8] = {0, 2, 1, 4, 6, 3, 5, 7};
// The 2x2 block is taken in plain raster order, so scan position and index coincide.
constexpr int32_t kChromaDc420Scan[4] = {0, 1, 2, 3};

// Destinations of one block, all owned by the caller. The first four point to single values
// written once after the scan, while runs is an array filled during it.
struct SyntaxOut {
    uint8_t* trailingOnes;
    // One bit per trailing one, the highest-frequency one in the most significant used bit: -1, 1,
    // -1 in visiting order gives binary 101, or 5.
    uint8_t* trailingOneSigns;
    uint8_t* numCoeffs;
    // Counts the zeros below the highest nonzero coefficient; for a block without one it is the
    // number of positions scanned.
    uint8_t* totalZeros;
    // Entry k is the number of zeros between nonzero coefficient k and the next lower one, counted
    // from the highest frequency. The lowest coefficient gets no entry, so n coefficients write n
    // - 1 runs.
    uint8_t* runs;
};

// Visits scan positions last down to first, pSrc[scan[i] & 15] being position
// i: a caller's scan entry is used modulo 16, so no entry reads outside the
// block (the built-in chroma DC scans lie inside their blocks).
template <typename Coef>
void encodeBlock(const Coef* pSrc, const int32_t* scan, int32_t first, int32_t last, const SyntaxOut& out,
                 Coef* pLevels) {
    // Worked example, positions 0 to 7 holding 0, 3, 0, 1, -1, -1, 0, 1 and zeros above: three
    // trailing ones with signs 011, levels 1 and 3, runs 1, 0, 0, 1, five coefficients and three
    // total zeros.
    uint32_t trailingOnes = 0, signs = 0, count = 0, zeros = 0, runSum = 0;
    bool takingOnes = true;
    // The index has to be signed: with first equal to 0 the loop ends when i reaches -1.
    for (int32_t i = last; i >= first; --i) {
        const Coef v = pSrc[scan[i] & 15];
        if (v == 0) {
            ++zeros;
            continue;
        }
        // Zeros between the ones do not end the series; only a larger magnitude or the third one
        // does.
        if (takingOnes && (v == 1 || v == -1)) {
            ++trailingOnes;
            signs = (signs << 1) | (v < 0 ? 1u : 0u);
            // CAVLC signals at most three trailing ones, so a fourth 1 or -1 is stored as an
            // ordinary level.
            takingOnes = trailingOnes < 3;
        } else {
            // trailingOnes no longer changes once a level is stored, so the levels fill the array
            // from 0 without gaps, highest frequency first.
            pLevels[count - trailingOnes] = v;
            takingOnes = false;
        }
        // Zeros above the highest nonzero coefficient belong to no run.
        if (count > 0) {
            // This run belongs to the coefficient visited before, which is why the index is count
            // - 1 and count is raised only afterwards.
            out.runs[count - 1] = static_cast<uint8_t>(zeros);
            runSum += zeros;
        }
        ++count;
        // Restarting here also drops the zeros above the first coefficient found; what is left
        // after the loop lies below the lowest one.
        zeros = 0;
    }
    *out.trailingOnes = static_cast<uint8_t>(trailingOnes);
    *out.trailingOneSigns = static_cast<uint8_t>(signs);
    *out.numCoeffs = static_cast<uint8_t>(count);
    *out.totalZeros = static_cast<uint8_t>(zeros + runSum);
}

// The caller provides room for up to lastIdx - firstIdx + 1 levels and one run fewer; entries
// beyond those produced keep their old contents.
template <typename Coef>
StatusCode encode4x4(const Coef* pSrc, int32_t firstIdx, const int32_t* pScan, int32_t lastIdx,
                     uint8_t* pTrailingOnes, uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs, uint8_t* pTotalZeros,
                     Coef* pLevels, uint8_t* pRuns) {
    if (pSrc == nullptr || pTrailingOnes == nullptr || pTrailingOneSigns == nullptr || pNumCoeffs == nullptr ||
        pTotalZeros == nullptr || pLevels == nullptr || pRuns == nullptr || pScan == nullptr)
        return QEV_ERR_NULL_PTR;
    // The bounds keep the scan table reads within 16 entries and guarantee at least one position.
    // A firstIdx of 1 leaves scan position 0 out of all counts. On an error no output is written.
    if (lastIdx > 15 || lastIdx < firstIdx || firstIdx < 0) return QEV_ERR_RANGE;
    encodeBlock(pSrc, pScan, firstIdx, lastIdx, SyntaxOut{pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros, pRuns},
                pLevels);
    return QEV_OK;
}

// BlockSize is the number of DC coefficients, 4 or 8, and fixes both the scan table and the last
// position, so no range check is needed.
template <typename Coef, int32_t BlockSize>
StatusCode encodeChromaDc(const Coef* pSrc, uint8_t* pTrailingOnes, uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                          uint8_t* pTotalZeros, Coef* pLevels, uint8_t* pRuns) {
    if (pSrc == nullptr || pTrailingOnes == nullptr || pTrailingOneSigns == nullptr || pNumCoeffs == nullptr ||
        pTotalZeros == nullptr || pLevels == nullptr || pRuns == nullptr)
        return QEV_ERR_NULL_PTR;
    const int32_t* scan = BlockSize == 4 ? kChromaDc420Scan : kChromaDc422Scan;
    encodeBlock(pSrc, scan, 0, BlockSize - 1, SyntaxOut{pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros, pRuns},
                pLevels);
    return QEV_OK;
}

}  // namespace

namespace impl {

// The 8-bit indices widen to int32_t, so they can fail the range check only by exceeding 15 or by
// being out of order.
StatusCode qeviEncodeCoeffsCAVLC_H264_16s(const int16_t* pSrc, uint8_t firstIdx, const int32_t* pScan,
                                          uint8_t lastIdx, uint8_t* pTrailingOnes, uint8_t* pTrailingOneSigns,
                                          uint8_t* pNumCoeffs, uint8_t* pTotalZeros, int16_t* pLevels,
                                          uint8_t* pRuns) {
    return encode4x4(pSrc, firstIdx, pScan, lastIdx, pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros,
                     pLevels, pRuns);
}

// Signed indices can arrive negative here, and encode4x4 rejects them with QEV_ERR_RANGE.
StatusCode qeviEncodeCoeffsCAVLC_H264_32s(const int32_t* pSrc, int32_t firstIdx, const int32_t* pScan,
                                          int32_t lastIdx, uint8_t* pTrailingOnes, uint8_t* pTrailingOneSigns,
                                          uint8_t* pNumCoeffs, uint8_t* pTotalZeros, int32_t* pLevels,
                                          uint8_t* pRuns) {
    return encode4x4(pSrc, firstIdx, pScan, lastIdx, pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros,
                     pLevels, pRuns);
}

StatusCode qeviEncodeChromaDcCoeffsCAVLC_H264_16s(const int16_t* pSrc, uint8_t* pTrailingOnes,
                                                  uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                  uint8_t* pTotalZeros, int16_t* pLevels, uint8_t* pRuns) {
    // Both template arguments are spelled out because BlockSize appears in no parameter and cannot
    // be deduced.
    return encodeChromaDc<int16_t, 4>(pSrc, pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros, pLevels,
                                      pRuns);
}

StatusCode qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s(const int32_t* pSrc, uint8_t* pTrailingOnes,
                                                     uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                     uint8_t* pTotalZeros, int32_t* pLevels, uint8_t* pRuns) {
    return encodeChromaDc<int32_t, 4>(pSrc, pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros, pLevels,
                                      pRuns);
}

StatusCode qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s(const int16_t* pSrc, uint8_t* pTrailingOnes,
                                                     uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                     uint8_t* pTotalZeros, int16_t* pLevels, uint8_t* pRuns) {
    // Eight coefficients select the 4:2:2 scan, so position 1 reads pSrc[2], the left value of the
    // second row.
    return encodeChromaDc<int16_t, 8>(pSrc, pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros, pLevels,
                                      pRuns);
}

StatusCode qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s(const int32_t* pSrc, uint8_t* pTrailingOnes,
                                                     uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                     uint8_t* pTotalZeros, int32_t* pLevels, uint8_t* pRuns) {
    return encodeChromaDc<int32_t, 8>(pSrc, pTrailingOnes, pTrailingOneSigns, pNumCoeffs, pTotalZeros, pLevels,
                                      pRuns);
}

}  // namespace impl
}  // namespace qev
