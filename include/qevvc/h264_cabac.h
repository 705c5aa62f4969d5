/* H.264 CABAC encoding: the encoder record, bin coding and residual blocks. */
#ifndef QEVVC_H264_CABAC_H
#define QEVVC_H264_CABAC_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status values of the CABAC encoder. TerminateSlice also returns -9
 * (QEV_ERR_NO_MEMORY) when the final bits of the slice do not fit. */
enum {
    QEV_WRN_CABAC_MISALIGNED = 2,      /* the stream buffer does not start at a multiple of 4 bytes:
                                          nothing done; a warning, not a success */
    QEV_ERR_CABAC_ALLOC = -4,          /* the encoder record could not be allocated */
    QEV_ERR_CABAC_BUFFER_FULL = -223   /* the stream buffer is full */
};

/*
 * The encoder record (504 bytes), in caller memory or from qeviCABACInitAlloc_H264.
 * The library keeps the current 32-bit word of the stream in the record and
 * stores it in the buffer, most significant byte first, whenever it changes
 * (Init and SetStream store it too): between calls the buffer's word at pWrite
 * equals pendingWord. A carry runs into the bytes already written, so every
 * byte before the end of that word may still change until the slice is
 * terminated.
 */
typedef struct CabacEncoderState {
    uint8_t* pWrite;        /* the word of the buffer that holds the next output bit */
    uint8_t* pStart;        /* first byte of the buffer */
    uint8_t* pLimit;        /* start + size - 4 rounded up to a multiple of 4: no word at or beyond it is written */
    uint32_t low;           /* codILow, 10 significant bits */
    uint32_t range;         /* codIRange, 256..510 between calls */
    uint32_t freeBits;      /* bit positions of the current word still free (33 before the first bit when
                               the code starts at byte 0) */
    uint32_t pendingWord;   /* the current word, first stream bit most significant */
    uint32_t bitOffset;     /* the bit offset given at initialization */
    uint8_t contexts[460];  /* per ctxIdx: pStateIdx in bits 0-5, valMPS in bit 6 */
} CabacEncoderState;

/* Writes the record size, 504. */
StatusCode qeviCABACGetSize_H264(uint32_t* pSize);

/*
 * Starts the slice data on pStream after bitOffset bits of slice header:
 * cabac_alignment_one_bit bits up to the next byte boundary, the code from
 * that byte (B = bitOffset / 8 rounded up) on. sliceQP is clipped to 0..51;
 * cabacInitIdc -1 sets the I-slice contexts (0-10, 60-459), 0..2 the P/B ones
 * (11-459); the other contexts keep what the record held. Checks: pState or
 * pStream null -8; cabacInitIdc outside -1..2 -11; size 0, or a buffer too
 * small for the first word of the code (the word holding byte B, or the one
 * before when B is a positive multiple of 4, must begin below the limit) -6;
 * pStream not a multiple of 4: +2 with the record untouched.
 */
StatusCode qeviCABACInit_H264(CabacEncoderState* pState, uint8_t* pStream, uint32_t bitOffset, uint32_t size,
                              int32_t sliceQP, int32_t cabacInitIdc);
/* Init on a record allocated here (zero-filled first). ppState null -8, then
 * Init's checks before anything is allocated (+2 leaves *ppState untouched),
 * then -4 when the allocation fails. *ppState is set on success. */
StatusCode qeviCABACInitAlloc_H264(CabacEncoderState** ppState, uint8_t* pStream, uint32_t bitOffset, uint32_t size,
                                   int32_t sliceQP, int32_t cabacInitIdc);
/* Releases a record from qeviCABACInitAlloc_H264. */
StatusCode qeviCABACFree_H264(CabacEncoderState* pState);

/*
 * Moves the coder to a larger buffer into which the caller has already
 * copied every byte of the old one up to the end of the current word; the
 * write position keeps its offset. Checks: a null pointer or a terminated
 * record -8; size 0 -6; pStream not a multiple of 4: +2, nothing done; a limit
 * not beyond the old one or not beyond the write position -6.
 */
StatusCode qeviCABACSetStream_H264(uint8_t* pStream, uint32_t size, CabacEncoderState* pState);

/*
 * One bin with context ctxIdx, or in bypass mode. A null pointer or a
 * terminated record -8; bin above 1 or ctxIdx 460 or more -11; -223 when the
 * bin would complete a word whose successor begins at the limit: nothing is
 * written and the record is unchanged, so the caller can move to a larger
 * buffer and code the bin again.
 */
StatusCode qeviCABACEncodeBin_H264(uint32_t ctxIdx, uint32_t bin, CabacEncoderState* pState);
StatusCode qeviCABACEncodeBinBypass_H264(uint32_t bin, CabacEncoderState* pState);

/*
 * Ends the slice after end_of_slice_flag 1 (a bin 1 on context 276): writes the
 * last bits and the stop bit and the size in bytes up to and including the
 * byte that holds it. The record is then terminated: pointers, low, range,
 * free bits and pending word cleared, contexts kept. A null pointer or a
 * terminated record -8; -9 when the final bits need a word at the limit
 * (nothing written, the record unchanged).
 */
StatusCode qeviCABACTerminateSlice_H264(uint32_t* pStreamSizeBytes, CabacEncoderState* pState);

/* Bits written so far: 8 x B plus the code bits output (the bits still held in
 * low are not counted), at most 2^32 - 1. A null pointer or a terminated
 * record -8. */
StatusCode qeviCABACGetStreamSize_H264(uint32_t* pSizeInBits, const CabacEncoderState* pState);

/* Copies count context bytes from firstCtx on. A null pointer -8; firstCtx +
 * count above 460 -11; count 0 returns 0. */
StatusCode qeviCABACGetContexts_H264(const CabacEncoderState* pState, uint32_t firstCtx, uint8_t* pDst,
                                     uint32_t count);

/*
 * One residual block (significance map, levels and signs; the caller codes
 * coded_block_flag), coefficients in scanning order up to lastIdx, the last
 * nonzero one. ctxBlockCat 0-5 (4:2:0 and 4:2:2); dcShift 1 for 4:2:2 chroma
 * DC (category 3, eight coefficients), else 0; frameFlag 1 for a frame-coded
 * block, 0 for a field-coded one. Checks: a null pointer or a terminated
 * record -8; ctxBlockCat above 5 or frameFlag above 1 -11; dcShift other than
 * 0 and 1, or nonzero outside category 3, -5; lastIdx outside 0..maxNumCoeff-1
 * or at a zero coefficient -11. A block is coded whole or not at all: on a
 * failing bin (-223) the record, every byte before the entry write position
 * and the word at it are as at entry.
 */
StatusCode qeviCABACEncodeResidualBlock_H264_16s(const int16_t* pCoeffs, int32_t lastIdx, uint32_t ctxBlockCat,
                                                 int32_t dcShift, uint32_t frameFlag, CabacEncoderState* pState);
StatusCode qeviCABACEncodeResidualBlock_H264_32s(const int32_t* pCoeffs, int32_t lastIdx, uint32_t ctxBlockCat,
                                                 int32_t dcShift, uint32_t frameFlag, CabacEncoderState* pState);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_CABAC_H */
