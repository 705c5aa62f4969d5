/* H.264 8-bit chroma interpolation, planar and interleaved. */
#ifndef QEVVC_H264_INTERP_CHROMA_H
#define QEVVC_H264_INTERP_CHROMA_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_INTERP_CHROMA_H */
