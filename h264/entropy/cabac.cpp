// H.264 CABAC encoder record: initialization on the caller's buffer, bins with a
// context and in bypass mode, moving to a larger buffer, stream size, context
// export and slice termination.
#include <algorithm>
#include <climits>
#include <cstddef>

#include "frame/common.h"
#include "frame/memory.h"
#include "h264/entropy/cabac_coder.h"

// The bin exports store the record fields one by one: GCC would merge them into one
// vector store, which lengthens the dependency from one bin to the next.
#if defined(__GNUC__) && !defined(__clang__)
#define QEV_SCALAR_STORES [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define QEV_SCALAR_STORES
#endif

namespace qev {

static_assert(sizeof(CabacEncoderState) == 504);
static_assert(offsetof(CabacEncoderState, pWrite) == 0);
static_assert(offsetof(CabacEncoderState, pStart) == 8);
static_assert(offsetof(CabacEncoderState, pLimit) == 16);
static_assert(offsetof(CabacEncoderState, low) == 24);
static_assert(offsetof(CabacEncoderState, range) == 28);
static_assert(offsetof(CabacEncoderState, freeBits) == 32);
static_assert(offsetof(CabacEncoderState, pendingWord) == 36);
static_assert(offsetof(CabacEncoderState, bitOffset) == 40);
static_assert(offsetof(CabacEncoderState, contexts) == 44);

[[gnu::noinline, gnu::cold]] void ownCabacCarry(uint8_t* p, const uint8_t* start) {
    while (p != start) {
        --p;
        if (++*p != 0) return;
    }
}

[[gnu::noinline, gnu::cold]] void ownCabacBorrow(uint8_t* p, const uint8_t* start) {
    while (p != start) {
        --p;
        if ((*p)-- != 0) return;
    }
}

namespace {

// Offset of the stream limit for a buffer of size bytes: size - 4 rounded up to a
// multiple of 4, 0 for sizes below 4.
int64_t limitOffset(uint32_t size) {
    const int64_t x = int64_t{size} - 4;
    return x <= 0 ? 0 : (x + 3) / 4 * 4;
}

// First byte of the code: bitOffset / 8 rounded up.
int64_t codeStartByte(uint32_t bitOffset) { return (int64_t{bitOffset} + 7) / 8; }

// Offset of the first word the coder writes: the word holding byte B, or the word
// before it when B is the first byte of a word (B > 0).
int64_t firstWordOffset(int64_t B) { return B == 0 ? 0 : (B % 4 == 0 ? B - 4 : B - B % 4); }

bool misaligned(const uint8_t* p) { return (reinterpret_cast<uintptr_t>(p) & 3u) != 0; }

// Init's checks after the record pointer, in order.
StatusCode initChecks(const uint8_t* pStream, uint32_t bitOffset, uint32_t size, int32_t cabacInitIdc) {
    if (!pStream) return QEV_ERR_NULL_PTR;
    if (cabacInitIdc < -1 || cabacInitIdc > 2) return QEV_ERR_RANGE;
    if (size == 0) return QEV_ERR_SIZE;
    if (firstWordOffset(codeStartByte(bitOffset)) >= limitOffset(size)) return QEV_ERR_SIZE;
    if (misaligned(pStream)) return QEV_WRN_CABAC_MISALIGNED;
    return QEV_OK;
}

uint8_t contextByte(const int8_t* mn, int32_t qp) {
    const int32_t pre = clampTo(((mn[0] * qp) >> 4) + mn[1], 1, 126);
    return static_cast<uint8_t>(pre <= 63 ? 63 - pre : (pre - 64) | 64);
}

void initContexts(uint8_t* contexts, int32_t sliceQP, int32_t cabacInitIdc) {
    const int32_t qp = clampTo(sliceQP, 0, 51);
    const bool intra = cabacInitIdc < 0;
    const CabacInitBlock* blocks = intra ? kCabacInitBlocksI : kCabacInitBlocksPB;
    const int count = intra ? kCabacInitBlockCountI : kCabacInitBlockCountPB;
    for (int b = 0; b < count; ++b) {
        const CabacInitBlock& blk = blocks[b];
        const int8_t* mn = blk.values + (blk.stride == 6 ? 2 * cabacInitIdc : 0);
        for (uint32_t j = 0; j < blk.count; ++j, mn += blk.stride) contexts[blk.firstCtx + j] = contextByte(mn, qp);
    }
    contexts[kCabacEndOfSliceCtx] = 63;
}

// Init after its checks passed.
void initRecord(CabacEncoderState* s, uint8_t* pStream, uint32_t bitOffset, uint32_t size, int32_t sliceQP,
                int32_t cabacInitIdc) {
    const int64_t B = codeStartByte(bitOffset);
    if (bitOffset % 8 != 0) pStream[B - 1] |= static_cast<uint8_t>(0xFFu >> (bitOffset % 8));
    // The first output bit, always 0 and dropped by the standard's encoder, lands on
    // the last bit before byte B (or above the word when B is 0).
    uint8_t* wp = pStream + firstWordOffset(B);
    const int64_t used = B - (wp - pStream);  // bytes of the current word before byte B
    uint32_t pending = 0;
    for (int64_t i = 0; i < used; ++i) pending |= uint32_t{wp[i]} << (24 - 8 * i);
    s->pWrite = wp;
    s->pStart = pStream;
    s->pLimit = pStream + limitOffset(size);
    s->low = 0;
    s->range = 510;
    s->freeBits = static_cast<uint32_t>(1 + 8 * (4 - used));
    s->pendingWord = pending;
    s->bitOffset = bitOffset;
    ownStoreWordBE(wp, pending);
    initContexts(s->contexts, sliceQP, cabacInitIdc);
}

bool terminated(const CabacEncoderState* s) { return s->pWrite == nullptr; }

// The bin exports take the plain case (no completed word, no carry out of it) inline
// and hand every other bin to this path.
template <bool Bypass>
[[gnu::noinline]] StatusCode encodeGeneral(CabacEncoderState* s, uint8_t* ctx, uint32_t bin) {
    CabacCoder c = CabacCoder::load(s);
    const bool ok = Bypass ? ownCabacEncodeBypassBins<true, true>(c, bin, 1) : ownCabacEncodeDecision<true, true>(c, ctx, bin);
    if (!ok) return QEV_ERR_CABAC_BUFFER_FULL;
    c.save(s);
    return QEV_OK;
}

// The general path with the exports' own arguments, so that the hand-over is a plain jump.
[[gnu::noinline]] StatusCode encodeGeneralBin(uint32_t ctxIdx, uint32_t bin, CabacEncoderState* s) {
    return encodeGeneral<false>(s, &s->contexts[ctxIdx], bin);
}

[[gnu::noinline]] StatusCode encodeGeneralBypass(uint32_t bin, CabacEncoderState* s) {
    return encodeGeneral<true>(s, nullptr, bin);
}

// What ownCabacPut does with a plain output, on the record (bypass bins keep the range).
template <bool Bypass>
[[gnu::always_inline]] inline void storePlain(CabacEncoderState* s, const CabacStep& st, const CabacOutput& o) {
    const uint32_t pending = static_cast<uint32_t>(o.acc >> 24);
    ownStoreWordBE(s->pWrite, pending);
    s->pendingWord = pending;
    s->freeBits = static_cast<uint32_t>(o.f);
    s->low = st.low & 0x3FFu;
    if (!Bypass) s->range = st.range;
}

}  // namespace

namespace impl {

StatusCode qeviCABACGetSize_H264(uint32_t* pSize) {
    if (!pSize) return QEV_ERR_NULL_PTR;
    *pSize = sizeof(CabacEncoderState);
    return QEV_OK;
}

StatusCode qeviCABACInit_H264(CabacEncoderState* pState, uint8_t* pStream, uint32_t bitOffset, uint32_t size,
                              int32_t sliceQP, int32_t cabacInitIdc) {
    if (!pState) return QEV_ERR_NULL_PTR;
    const StatusCode st = initChecks(pStream, bitOffset, size, cabacInitIdc);
    if (st != QEV_OK) return st;
    initRecord(pState, pStream, bitOffset, size, sliceQP, cabacInitIdc);
    return QEV_OK;
}

StatusCode qeviCABACInitAlloc_H264(CabacEncoderState** ppState, uint8_t* pStream, uint32_t bitOffset, uint32_t size,
                                   int32_t sliceQP, int32_t cabacInitIdc) {
    if (!ppState) return QEV_ERR_NULL_PTR;
    const StatusCode st = initChecks(pStream, bitOffset, size, cabacInitIdc);
    if (st != QEV_OK) return st;
    auto* s = static_cast<CabacEncoderState*>(ownMalloc_8u(sizeof(CabacEncoderState)));
    if (!s) return QEV_ERR_CABAC_ALLOC;
    std::memset(s, 0, sizeof *s);
    initRecord(s, pStream, bitOffset, size, sliceQP, cabacInitIdc);
    *ppState = s;
    return QEV_OK;
}

StatusCode qeviCABACFree_H264(CabacEncoderState* pState) {
    if (!pState) return QEV_ERR_NULL_PTR;
    ownFree(pState);
    return QEV_OK;
}

StatusCode qeviCABACSetStream_H264(uint8_t* pStream, uint32_t size, CabacEncoderState* pState) {
    if (!pStream || !pState || terminated(pState)) return QEV_ERR_NULL_PTR;
    if (size == 0) return QEV_ERR_SIZE;
    if (misaligned(pStream)) return QEV_WRN_CABAC_MISALIGNED;
    const int64_t writeOff = pState->pWrite - pState->pStart;
    const int64_t newLimit = limitOffset(size);
    if (newLimit <= writeOff || newLimit <= pState->pLimit - pState->pStart) return QEV_ERR_SIZE;
    pState->pWrite = pStream + writeOff;
    pState->pStart = pStream;
    pState->pLimit = pStream + newLimit;
    ownStoreWordBE(pState->pWrite, pState->pendingWord);
    return QEV_OK;
}

// The bin exports start a 64-byte code line.
QEV_SCALAR_STORES QEV_LINE_ALIGNED StatusCode qeviCABACEncodeBin_H264(uint32_t ctxIdx, uint32_t bin,
                                                                          CabacEncoderState* pState) {
    if (!pState || terminated(pState)) return QEV_ERR_NULL_PTR;
    if (bin > 1 || ctxIdx >= kCabacContextCount) return QEV_ERR_RANGE;
    uint8_t* ctx = &pState->contexts[ctxIdx];
    const uint32_t s = *ctx & 0x7Fu;
    // The next context byte is looked up first and held (the empty asm keeps the load
    // here), so that bin and s need no registers across the step: no register saves.
    uint32_t next = kCabacTables.transition[(bin << 7) | s];
    asm("" : "+r"(next));
    const CabacStep st = ownCabacDecisionStep(pState->low, pState->range, s, bin);
    const CabacOutput o = ownCabacPlace(pState->pendingWord, static_cast<int32_t>(pState->freeBits), st);
    if (__builtin_expect(!ownCabacIsPlain(o), 0)) return encodeGeneralBin(ctxIdx, bin, pState);
    storePlain<false>(pState, st, o);
    *ctx = static_cast<uint8_t>(next);
    return QEV_OK;
}

QEV_SCALAR_STORES QEV_LINE_ALIGNED StatusCode qeviCABACEncodeBinBypass_H264(uint32_t bin,
                                                                                CabacEncoderState* pState) {
    if (!pState || terminated(pState)) return QEV_ERR_NULL_PTR;
    if (bin > 1) return QEV_ERR_RANGE;
    const CabacStep st = ownCabacBypassStep(pState->low, pState->range, bin, 1);
    const CabacOutput o = ownCabacPlace(pState->pendingWord, static_cast<int32_t>(pState->freeBits), st);
    if (__builtin_expect(!ownCabacIsPlain(o), 0)) return encodeGeneralBypass(bin, pState);
    storePlain<true>(pState, st, o);
    return QEV_OK;
}

StatusCode qeviCABACTerminateSlice_H264(uint32_t* pStreamSizeBytes, CabacEncoderState* pState) {
    if (!pStreamSizeBytes || !pState || terminated(pState)) return QEV_ERR_NULL_PTR;
    // Bit 9 and bit 8 of low, then the stop bit, go into free positions: no carry.
    const uint32_t bits = (pState->low >> 7) | 1u;
    const int32_t f = static_cast<int32_t>(pState->freeBits) - 3;
    const uint64_t acc = (uint64_t{pState->pendingWord} << 24) + (uint64_t{bits} << (24 + f));
    uint8_t* wp = pState->pWrite;
    if (f < 0 && pState->pLimit - wp <= 4) return QEV_ERR_NO_MEMORY;
    ownStoreWordBE(wp, static_cast<uint32_t>(acc >> 24));
    if (f < 0) ownStoreWordBE(wp + 4, static_cast<uint32_t>(acc) << 8);
    // The stop bit is bit f of the current word (31 - f bits into it).
    const int64_t stopBit = 8 * (wp - pState->pStart) + 31 - f;
    *pStreamSizeBytes = static_cast<uint32_t>(stopBit / 8 + 1);
    pState->pWrite = nullptr;
    pState->pStart = nullptr;
    pState->pLimit = nullptr;
    pState->low = 0;
    pState->range = 0;
    pState->freeBits = 0;
    pState->pendingWord = 0;
    return QEV_OK;
}

StatusCode qeviCABACGetStreamSize_H264(uint32_t* pSizeInBits, const CabacEncoderState* pState) {
    if (!pSizeInBits || !pState || terminated(pState)) return QEV_ERR_NULL_PTR;
    const int64_t bits = 8 * (pState->pWrite - pState->pStart) + 32 - int64_t{pState->freeBits};
    const int64_t header = 8 * codeStartByte(pState->bitOffset);
    *pSizeInBits = static_cast<uint32_t>(std::min<int64_t>(std::max(bits, header), UINT32_MAX));
    return QEV_OK;
}

StatusCode qeviCABACGetContexts_H264(const CabacEncoderState* pState, uint32_t firstCtx, uint8_t* pDst,
                                     uint32_t count) {
    if (!pState || !pDst) return QEV_ERR_NULL_PTR;
    if (uint64_t{firstCtx} + count > kCabacContextCount) return QEV_ERR_RANGE;
    if (count == 0) return QEV_OK;
    std::memcpy(pDst, pState->contexts + firstCtx, count);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
