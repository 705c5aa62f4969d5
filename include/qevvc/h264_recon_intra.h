/* H.264 8-bit luma intra prediction and intra macroblock reconstruction. */
#ifndef QEVVC_H264_RECON_INTRA_H
#define QEVVC_H264_RECON_INTRA_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_INTRA_H */
