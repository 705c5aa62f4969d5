// The implementations behind the exports the fuzzing targets call. The targets
// link the internal static library, where each export exists under its
// implementation name with the exported name's exact type.
#pragma once

#include "qevvc.h"

namespace qev::impl {
// decltype of a function name yields a function type, so this line declares a function, not a
// variable, and needs no parameter list; when the signature in qevvc.h changes, the declaration
// follows. The leading :: picks the global export, while the new name belongs to qev::impl, so the
// two are separate functions with one spelling.
decltype(::qeviHuffmanTableInitAlloc_32s) qeviHuffmanTableInitAlloc_32s;
decltype(::qeviHuffmanRunLevelTableInitAlloc_32s) qeviHuffmanRunLevelTableInitAlloc_32s;
decltype(::qeviCreateRLEncodeTable) qeviCreateRLEncodeTable;
decltype(::qeviHuffmanTableFree_32s) qeviHuffmanTableFree_32s;
// Default arguments are not part of a function type, so a call through qev::impl must pass every
// argument even where the export declares defaults.
decltype(::qeviDecodeHuffmanOne_1u32s) qeviDecodeHuffmanOne_1u32s;
decltype(::qeviDecodeHuffmanPair_1u16s) qeviDecodeHuffmanPair_1u16s;
decltype(::qeviDecodeCAVLCCoeffs_H264_1u16s) qeviDecodeCAVLCCoeffs_H264_1u16s;
decltype(::qeviDecodeCAVLCCoeffs_H264_1u32s) qeviDecodeCAVLCCoeffs_H264_1u32s;
decltype(::qeviDecodeCAVLCCoeffsIdxs_H264_1u16s) qeviDecodeCAVLCCoeffsIdxs_H264_1u16s;
decltype(::qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s) qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s;
decltype(::qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s) qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s;
decltype(::qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s) qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s;
decltype(::qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s) qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s;
decltype(::qeviDecodeExpGolombOne_H264_1u16s) qeviDecodeExpGolombOne_H264_1u16s;
decltype(::qeviDecodeExpGolombOne_H264_1u32s) qeviDecodeExpGolombOne_H264_1u32s;
decltype(::qeviEncodeCoeffsCAVLC_H264_16s) qeviEncodeCoeffsCAVLC_H264_16s;
decltype(::qeviEncodeCoeffsCAVLC_H264_32s) qeviEncodeCoeffsCAVLC_H264_32s;
decltype(::qeviEncodeChromaDcCoeffsCAVLC_H264_16s) qeviEncodeChromaDcCoeffsCAVLC_H264_16s;
decltype(::qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s) qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s;
decltype(::qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s) qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s;
decltype(::qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s) qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s;
// A name that qevvc.h lacks stops compilation here; one the library does not define shows up only
// at link time, in a target that uses it.
decltype(::qeviDeinterlaceBlendInit_8u_C1) qeviDeinterlaceBlendInit_8u_C1;
decltype(::qeviDeinterlaceBlendInit_8u_C2) qeviDeinterlaceBlendInit_8u_C2;
decltype(::qeviDeinterlaceBlendInitAlloc_8u_C1) qeviDeinterlaceBlendInitAlloc_8u_C1;
decltype(::qeviDeinterlaceBlendInitAlloc_8u_C2) qeviDeinterlaceBlendInitAlloc_8u_C2;
decltype(::qeviDeinterlaceBlendFree_8u_C1) qeviDeinterlaceBlendFree_8u_C1;
decltype(::qeviDeinterlaceBlend_8u_C1) qeviDeinterlaceBlend_8u_C1;
decltype(::qeviDeinterlaceBlend_8u_C2) qeviDeinterlaceBlend_8u_C2;
// Callers should qualify the name: after a using directive for qev::impl at file scope, an
// unqualified call finds both functions and is ambiguous.
decltype(::qeviFilterDenoiseCAST_8u_C1R) qeviFilterDenoiseCAST_8u_C1R;
decltype(::qeviFilterDenoiseCASTYUV422_8u_C2R) qeviFilterDenoiseCASTYUV422_8u_C2R;
}  // namespace qev::impl
