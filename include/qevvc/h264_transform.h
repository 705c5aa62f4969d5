/* H.264 dequantization, inverse transforms, SP/SI reconstruction, scaling levels. */
#ifndef QEVVC_H264_TRANSFORM_H
#define QEVVC_H264_TRANSFORM_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_TRANSFORM_H */
