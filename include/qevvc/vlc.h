/* Variable-length-code tables: building, decoding, freeing. */
#ifndef QEVVC_VLC_H
#define QEVVC_VLC_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_VLC_H */
