/*
 * qevvc: video-coding primitives with a plain C interface.
 *
 * Every function is synchronous, works on caller-owned memory and returns a
 * StatusCode: 0 on success, a negative value on error (nothing written unless
 * the function says otherwise), a positive value for a warning.
 *
 * Image planes are a pointer to the first sample and a signed 32-bit row step.
 * The step counts bytes, except in the high-bit-depth H.264 functions (names
 * with _H264High_), where it counts samples; the _H264High_16s8u_ functions
 * have 8-bit samples, so their steps are bytes, which are those samples.
 */
#ifndef QEVVC_H
#define QEVVC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t StatusCode;

/* Status values shared by every family. */
enum {
    QEV_OK = 0,
    QEV_WARN_MODE = 1,           /* warning: a mode outside its range, nothing written */
    QEV_WARN_ODD_SIZE = 35,      /* warning: an odd width or height, the last column or row left out */
    QEV_ERR_TOO_SMALL = -2,      /* a region too small for the operation */
    QEV_ERR_BAD_ARG = -5,        /* a bit offset, fraction, mode or code out of range */
    QEV_ERR_SIZE = -6,           /* a size, length or count out of range */
    QEV_ERR_NULL_PTR = -8,       /* a required pointer is null */
    QEV_ERR_NO_MEMORY = -9,      /* an allocation failed */
    QEV_ERR_QUANT_ZERO = -10,    /* a quantizer scale of 0 */
    QEV_ERR_RANGE = -11,         /* a quantizer, mode, index or count out of its range */
    QEV_ERR_STEP = -14,          /* a row step too small */
    QEV_ERR_CONTEXT = -17,       /* a record of the wrong kind or origin */
    QEV_ERR_SAMPLING = -22,      /* a sampling mode out of range */
    QEV_ERR_FACTOR = -23,        /* a downscaling factor out of range */
    QEV_ERR_VLC = -74,           /* an invalid variable-length code */
    QEV_ERR_ILLEGAL_CODE = -191, /* an illegal coefficient or DC code, or positions past the end of the block */
    QEV_ERR_QP = -192,           /* a quantizer out of range or a zero matrix weight */
    QEV_ERR_BIT_OFFSET = -193    /* a byte bit cursor offset above 7 */
};

/* A region size: width, then height. */
typedef struct RoiSize {
    int32_t width;
    int32_t height;
} RoiSize;

/* A rectangle: origin, then size. */
typedef struct RoiRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} RoiRect;

/* The version record. The library holds two constant instances that differ
 * only in name: the one ending in "+" is returned when the processor offers
 * more than this edition uses (the core library's feature 0x80: AVX usable by
 * the operating system). The record must be neither written nor freed. */
typedef struct LibraryVersion {
    int32_t major;
    int32_t minor;
    int32_t update;
    int32_t build;
    char editionCode[4];
    const char* name;
    const char* versionText;
    const char* buildDate;
} LibraryVersion;

/* Returns the version record; never null. */
const LibraryVersion* qevvcGetLibVersion(void);

#ifdef __cplusplus
}
#endif

/* Families. Each header declares its functions inside extern "C". */
#include "qevvc/families.h"

#endif /* QEVVC_H */
