/* H.264 CAVLC and Exp-Golomb decoding, CAVLC syntax values for encoding. */
#ifndef QEVVC_H264_CAVLC_H
#define QEVVC_H264_CAVLC_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_CAVLC_H */
