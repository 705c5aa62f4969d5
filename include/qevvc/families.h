/* Included by qevvc.h: one header per family of exported functions. */
#ifndef QEVVC_FAMILIES_H
#define QEVVC_FAMILIES_H

#include "qevvc/vlc.h"
#include "qevvc/h264_cavlc.h"
#include "qevvc/h264_transform.h"
#include "qevvc/h264_recon.h"
#include "qevvc/h264_recon_intra.h"
#include "qevvc/h264_recon_chroma.h"
#include "qevvc/h264_recon_high.h"
#include "qevvc/h264_interp.h"
#include "qevvc/h264_interp_chroma.h"
#include "qevvc/h264_weight.h"
#include "qevvc/h264_deblock.h"
#include "qevvc/mc.h"
#include "qevvc/me_diff.h"
#include "qevvc/vc1_transform.h"
#include "qevvc/vc1_filters.h"
#include "qevvc/deinterlace.h"
#include "qevvc/denoise.h"
#include "qevvc/h264_cabac.h"
#include "qevvc/mpeg4_coeffs.h"
#include "qevvc/me_sad.h"
#include "qevvc/dv_decode.h"
#include "qevvc/h263_coeffs.h"
#include "qevvc/h261.h"
#include "qevvc/h263_filters.h"
#include "qevvc/mpeg4_quant.h"
#include "qevvc/me_metrics.h"
#include "qevvc/mpeg2_decode.h"
#include "qevvc/mpeg2_encode.h"

#endif
