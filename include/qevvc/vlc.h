/* Variable-length-code tables: building, decoding, freeing. */
#ifndef QEVVC_VLC_H
#define QEVVC_VLC_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The tables are arrays of 32-bit words; the names below say which layout a
 * pointer refers to.
 *
 * VlcTableSpec, the caller's source list: word 0 unused; word 1 the number N
 * of lookup levels (at least 1); words 2 to N+1 the bits each level consumes;
 * then, for code lengths L = 1, 2, ... in turn, a count followed by that many
 * records, (code, value) or (code, run, level), the code right-aligned in L
 * bits. The first negative count ends the list.
 *
 * VlcDecodeTable / RunLevelDecodeTable: subtables of a head word (the width
 * w) and 2^w entries; word 0 is the head of the first level. An entry is a
 * leaf (bits 0-7 the bits read beyond the code, bits 8-31 the signed value,
 * or run in bits 8-15 and signed level in bits 16-31), a link (bits 0-7 0x80,
 * bits 8-31 the word index of the next head) or empty (0x00F0F101).
 *
 * RunLevelEncodeTable: word 0 packs the escape and end-of-block codes and the
 * largest run; words 1.. the byte offsets of each run's row centre; a row
 * holds the largest |level| at its centre and (code << 16) | length at
 * centre + level words.
 */
typedef int32_t VlcTableSpec;
typedef uint32_t VlcDecodeTable;
typedef uint32_t RunLevelDecodeTable;
typedef int32_t RunLevelEncodeTable;

/* Builds a VlcDecodeTable from a list of (code, value) records. */
StatusCode qeviHuffmanTableInitAlloc_32s(const VlcTableSpec* pSpec, VlcDecodeTable** ppTable);
/* Builds a RunLevelDecodeTable from a list of (code, run, level) records. */
StatusCode qeviHuffmanRunLevelTableInitAlloc_32s(const VlcTableSpec* pSpec, RunLevelDecodeTable** ppTable);
/* Builds a RunLevelEncodeTable from a list of (code, run, level) records; the widths are skipped. */
StatusCode qeviCreateRLEncodeTable(const VlcTableSpec* pSpec, RunLevelEncodeTable** ppTable);
/* Releases a table made by one of the builders above. */
StatusCode qeviHuffmanTableFree_32s(void* pTable);
/* Releases a DV code table; the same function as qeviHuffmanTableFree_32s. */
StatusCode qeviFreeHuffmanTable_DV_32u(void* pTable);

/* Both decoders refuse a bit index outside 0..31 with -5, before anything is read or written. */
/* Decodes one code at the word bit cursor into its value; -74 and 61681 on an invalid code. */
StatusCode qeviDecodeHuffmanOne_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pDst,
                                      const VlcDecodeTable* pTable);
/* Decodes one run-level code at the word bit cursor; -74 with the cursor unchanged on an invalid code. */
StatusCode qeviDecodeHuffmanPair_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, const RunLevelDecodeTable* pTable,
                                       uint8_t* pRun, int16_t* pLevel);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_VLC_H */
