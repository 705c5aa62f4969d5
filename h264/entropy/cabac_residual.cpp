// H.264 CABAC residual blocks: significance map, levels (UEG0, cutoff 14) and
// signs of one block of context block category 0 to 5, coded whole or not at all.
#include <array>
#include <type_traits>

#include "h264/entropy/cabac_coder.h"

namespace qev {
namespace {

// The contexts one block form uses: absolute ctxIdx of significant_coeff_flag and
// last_significant_coeff_flag at every scanning position, and the base of the levels.
struct ResidualLayout {
    uint16_t sig[64];
    uint16_t last[64];
    uint16_t levelBase;
    uint8_t maxNumCoeff;
    uint8_t gt1Cap;  // the largest numGt1 increment of the level bins after the first
};

// Forms 0-5: the categories (category 3 with four DC coefficients); form 6: category 3
// with eight (4:2:2).
constexpr int kForms = 7;

constexpr ResidualLayout makeLayout(int form, bool frame) {
    constexpr uint8_t kMaxNumCoeff[kForms] = {16, 15, 16, 4, 15, 64, 8};
    constexpr uint8_t kSigLastOffset[kForms] = {0, 15, 29, 44, 47, 0, 44};
    constexpr uint8_t kLevelOffset[kForms] = {0, 10, 20, 30, 39, 0, 30};
    ResidualLayout l{};
    l.maxNumCoeff = kMaxNumCoeff[form];
    l.gt1Cap = (form == 3 || form == 6) ? 3 : 4;
    const bool is8x8 = form == 5;
    const int sigBase = is8x8 ? (frame ? 402 : 436) : (frame ? 105 : 277) + kSigLastOffset[form];
    const int lastBase = is8x8 ? (frame ? 417 : 451) : (frame ? 166 : 338) + kSigLastOffset[form];
    l.levelBase = static_cast<uint16_t>(is8x8 ? 426 : 227 + kLevelOffset[form]);
    for (int i = 0; i < 64; ++i) {
        int sigInc = i, lastInc = i;
        if (is8x8) {
            sigInc = frame ? kCabacSigInc8x8Frame[i] : kCabacSigInc8x8Field[i];
            lastInc = kCabacLastInc8x8[i];
        } else if (form == 3 || form == 6) {
            const int shifted = form == 6 ? i >> 1 : i;
            sigInc = lastInc = shifted < 2 ? shifted : 2;
        }
        l.sig[i] = static_cast<uint16_t>(sigBase + sigInc);
        l.last[i] = static_cast<uint16_t>(lastBase + lastInc);
    }
    return l;
}

constexpr std::array<std::array<ResidualLayout, 2>, kForms> makeLayouts() {
    std::array<std::array<ResidualLayout, 2>, kForms> t{};
    for (int f = 0; f < kForms; ++f) {
        t[f][0] = makeLayout(f, false);
        t[f][1] = makeLayout(f, true);
    }
    return t;
}

constexpr auto kLayouts = makeLayouts();

// Worst case of one scanning position: two flags of at most 6 bits each, 14 prefix bins
// of at most 6 bits, an Exp-Golomb suffix of at most 63 bins and the sign: 160 bits.
constexpr int64_t kMaxBytesPerCoeff = 20;

template <typename Coef>
uint32_t magnitude(Coef v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The coder and the record's contexts while a block is coded; every bin is inlined so
// that the coder stays in registers for the whole block.
template <bool Checked>
struct BlockCoder {
    CabacCoder c;
    uint8_t* ctx;
    [[gnu::always_inline]] bool bin(uint32_t ctxIdx, uint32_t b) {
        return ownCabacEncodeDecision<false, Checked>(c, ctx + ctxIdx, b);
    }
    [[gnu::always_inline]] bool bypass(uint32_t bins, int32_t n) {
        return ownCabacEncodeBypassBins<false, Checked>(c, bins, n);
    }
};

// Codes the block. Checked: every bin may be refused (false, with the coder as before
// that bin); unchecked needs room for the worst case.
template <bool Checked, typename Coef>
bool encodeBlock(BlockCoder<Checked>& bc, const Coef* coef, int32_t lastIdx, const ResidualLayout& l) {

    // Significance map: the flags of the last position of a full block are implied.
    for (int32_t i = 0; i < lastIdx; ++i) {
        const uint32_t sig = coef[i] != 0;
        if (!bc.bin(l.sig[i], sig)) return false;
        if (sig && !bc.bin(l.last[i], 0)) return false;
    }
    if (lastIdx < l.maxNumCoeff - 1) {
        if (!bc.bin(l.sig[lastIdx], 1) || !bc.bin(l.last[lastIdx], 1)) return false;
    }

    // Levels in reverse scanning order.
    uint32_t numEq1 = 0, numGt1 = 0;
    const uint32_t base = l.levelBase;
    for (int32_t i = lastIdx; i >= 0; --i) {
        const Coef v = coef[i];
        if (v == 0) continue;
        const uint32_t a = magnitude(v);
        const uint32_t sign = v < 0 ? 1u : 0u;
        const uint32_t firstCtx = base + (numGt1 != 0 ? 0 : (numEq1 < 3 ? 1 + numEq1 : 4));
        if (a == 1) {
            if (!bc.bin(firstCtx, 0) || !bc.bypass(sign, 1)) return false;
            ++numEq1;
            continue;
        }
        if (!bc.bin(firstCtx, 1)) return false;
        const uint32_t restCtx = base + 5 + (numGt1 < l.gt1Cap ? numGt1 : l.gt1Cap);
        ++numGt1;
        if (a < 15) {
            for (uint32_t j = 2; j < a; ++j)
                if (!bc.bin(restCtx, 1)) return false;
            if (!bc.bin(restCtx, 0) || !bc.bypass(sign, 1)) return false;
            continue;
        }
        for (int j = 0; j < 13; ++j)
            if (!bc.bin(restCtx, 1)) return false;
        // 0th-order Exp-Golomb of a - 15: with v = a - 14, k ones, a zero and the k
        // bits of v below its leading one, then the sign. a <= 2^31 keeps v below 2^31.
        const uint32_t eg = a - 14;
        const int32_t k = 31 - __builtin_clz(eg);
        const uint64_t word = (((uint64_t{1} << k) - 1) << (k + 2)) | (uint64_t{eg - (1u << k)} << 1) | sign;
        int32_t n = 2 * k + 2;
        while (n > 16) {
            n -= 16;
            if (!bc.bypass(static_cast<uint32_t>(word >> n) & 0xFFFFu, 16)) return false;
        }
        if (!bc.bypass(static_cast<uint32_t>(word) & ((1u << n) - 1), n)) return false;
    }
    return true;
}

template <typename Coef>
StatusCode encodeResidual(const Coef* pCoeffs, int32_t lastIdx, uint32_t ctxBlockCat, int32_t dcShift,
                          uint32_t frameFlag, CabacEncoderState* pState) {
    if (!pCoeffs || !pState || !pState->pWrite) return QEV_ERR_NULL_PTR;
    if (ctxBlockCat > 5 || frameFlag > 1) return QEV_ERR_RANGE;
    if (dcShift != 0 && (dcShift != 1 || ctxBlockCat != 3)) return QEV_ERR_BAD_ARG;
    const int form = dcShift ? 6 : static_cast<int>(ctxBlockCat);
    const ResidualLayout& l = kLayouts[form][frameFlag];
    if (lastIdx < 0 || lastIdx >= l.maxNumCoeff || pCoeffs[lastIdx] == 0) return QEV_ERR_RANGE;

    CabacCoder c = CabacCoder::load(pState);
    if (c.limit - c.wp > kMaxBytesPerCoeff * l.maxNumCoeff + 8) {
        BlockCoder<false> bc{c, pState->contexts};
        encodeBlock(bc, pCoeffs, lastIdx, l);
        c = bc.c;
    } else {
        CabacEncoderState entry;
        std::memcpy(&entry, pState, sizeof entry);
        // The bytes before the entry word can gain one carry at most while the block is
        // coded (the final code value lies below low + range), and then the byte just in
        // front of the word changes. Comparing the entry word itself would miss a carry
        // when that word held no bits yet.
        uint8_t* const entryWp = entry.pWrite;
        const uint8_t* const front = entryWp != entry.pStart ? entryWp - 1 : nullptr;
        const uint8_t frontByte = front ? *front : 0;
        BlockCoder<true> bc{c, pState->contexts};
        const bool ok = encodeBlock(bc, pCoeffs, lastIdx, l);
        c = bc.c;
        if (!ok) {
            if (front && *front != frontByte) ownCabacBorrow(entryWp, entry.pStart);
            ownStoreWordBE(entryWp, entry.pendingWord);
            std::memcpy(pState, &entry, sizeof entry);
            return QEV_ERR_CABAC_BUFFER_FULL;
        }
    }
    ownStoreWordBE(c.wp, c.pending);
    c.save(pState);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviCABACEncodeResidualBlock_H264_16s(const int16_t* pCoeffs, int32_t lastIdx, uint32_t ctxBlockCat,
                                                 int32_t dcShift, uint32_t frameFlag, CabacEncoderState* pState) {
    return encodeResidual(pCoeffs, lastIdx, ctxBlockCat, dcShift, frameFlag, pState);
}

StatusCode qeviCABACEncodeResidualBlock_H264_32s(const int32_t* pCoeffs, int32_t lastIdx, uint32_t ctxBlockCat,
                                                 int32_t dcShift, uint32_t frameFlag, CabacEncoderState* pState) {
    return encodeResidual(pCoeffs, lastIdx, ctxBlockCat, dcShift, frameFlag, pState);
}

}  // namespace impl
}  // namespace qev
