/* H.264 8-bit luma inter macroblock reconstruction and residual addition. */
#ifndef QEVVC_H264_RECON_H
#define QEVVC_H264_RECON_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_H */
