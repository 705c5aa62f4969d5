/* H.264 8-bit 4:2:0 chroma prediction and reconstruction. */
#ifndef QEVVC_H264_RECON_CHROMA_H
#define QEVVC_H264_RECON_CHROMA_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_CHROMA_H */
