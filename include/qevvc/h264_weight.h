/* H.264 weighted prediction, block averaging and plane expansion. */
#ifndef QEVVC_H264_WEIGHT_H
#define QEVVC_H264_WEIGHT_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_WEIGHT_H */
