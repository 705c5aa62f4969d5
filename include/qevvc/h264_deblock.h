/* H.264 8-bit deblocking and its record. */
#ifndef QEVVC_H264_DEBLOCK_H
#define QEVVC_H264_DEBLOCK_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_DEBLOCK_H */
