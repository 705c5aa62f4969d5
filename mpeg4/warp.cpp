// The MPEG-4 warp entry points: the luma block, and the two chroma blocks at
// once, by the record's number of warping points. Affine and perspective
// models go to their kernels. A translation (n = 1) of a macroblock-sized block
// at a whole or half sample whose reads lie inside the reference goes to the
// half-sample block copy, and no motion (n = 0) of a block inside it to the
// block copies; everything else to the edge-clamping translation kernel. The
// copies give the kernel's samples where both apply; their statuses are not
// passed on (the pointers are known to be valid).
#include <cstdint>

#include "frame/common.h"
#include "frame/memory.h"
#include "mc/halfpel_kernels.h"
#include "mpeg4/warp_record.h"
#include "qevvc/mpeg4_warp.h"

namespace qev {
namespace {

using HalfPelCopy = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
using FullCopy = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

// What the luma and chroma warps of n = 0 and 1 differ in.
struct ShiftedWarp {
    bool chroma;
    RoiRect plane;  // the reference planes' placement and size
    int32_t block;  // the block copies' size: 16 luma, 8 chroma
    HalfPelCopy halfPelCopy;
    FullCopy fullCopy;
};

template <int Planes>
struct Blocks {
    const uint8_t* src[Planes];
    int32_t srcStep[Planes];
    uint8_t* dst[Planes];
    int32_t dstStep[Planes];
};

// A one-point translation: tx, ty in 1/16 sample from the whole-sample origin,
// and the kernel's rounding term.
struct Translation {
    int64_t tx, ty, originX, originY;
    int32_t rounding;
};

Translation translationOf(const Mpeg4WarpSpec& spec, bool chroma) {
    // Chroma: the whole-sample part takes half the VOP origin truncated toward
    // zero, the translation holds it exactly, so odd origins sample half a
    // chroma sample off the standard's position.
    if (chroma) return {spec.chromaTx, spec.chromaTy, spec.vopX / 2, spec.vopY / 2, spec.bilinearRound};
    // Luma moves by half samples: the fraction is 0 or 8, where R = 128 - rc
    // gives the half-sample rounding.
    return {spec.rI0, spec.rJ0, spec.vopX, spec.vopY, 128 - spec.roundingControl};
}

// Whether a size x size block at (x, y) and one more column and row lie inside
// a width x height plane.
bool insideWithMargin(int64_t x, int64_t y, int32_t size, const RoiRect& plane) {
    return x >= 0 && y >= 0 && x + size <= int64_t{plane.width} - 1 && y + size <= int64_t{plane.height} - 1;
}

// n = 1 and n = 0 (the record's one-point fields are not read then: Init
// does not write them).
template <int Planes>
void warpShifted(const Mpeg4WarpSpec& spec, const ShiftedWarp& kind, const Blocks<Planes>& io, const RoiRect& rect) {
    const RoiRect& plane = kind.plane;
    int64_t x = int64_t{rect.x} - plane.x, y = int64_t{rect.y} - plane.y;
    int32_t fx = 0, fy = 0, rounding = 128;
    if (spec.numWarpingPoints == 1) {
        const Translation move = translationOf(spec, kind.chroma);
        x += (move.tx >> 4) - move.originX;
        y += (move.ty >> 4) - move.originY;
        fx = static_cast<int32_t>(move.tx & 15);
        fy = static_cast<int32_t>(move.ty & 15);
        rounding = move.rounding;
        const bool halfPel = (fx == 0 || fx == 8) && (fy == 0 || fy == 8);
        if (rect.width == kind.block && rect.height == kind.block && halfPel && insideWithMargin(x, y, kind.block, plane)) {
            for (int p = 0; p < Planes; ++p)
                kind.halfPelCopy(rowAt(io.src[p], io.srcStep[p], y) + x, io.srcStep[p], io.dst[p], io.dstStep[p],
                                 (fx >> 3) + (fy >> 2), spec.roundingControl);
            return;
        }
    } else if (x >= 0 && y >= 0 && x + rect.width <= plane.width && y + rect.height <= plane.height) {
        for (int p = 0; p < Planes; ++p) {
            const uint8_t* s = rowAt(io.src[p], io.srcStep[p], y) + x;
            if (rect.width == kind.block && rect.height == kind.block)
                kind.fullCopy(s, io.srcStep[p], io.dst[p], io.dstStep[p]);
            else
                ownCopy_8u_C1R(s, io.srcStep[p], io.dst[p], io.dstStep[p], RoiSize{rect.width, rect.height});
        }
        return;
    }
    for (int p = 0; p < Planes; ++p)
        ownWarpTranslate_MPEG4_8u_C1R(WarpPlane{io.src[p], io.srcStep[p], plane.width, plane.height}, io.dst[p],
                                      io.dstStep[p], rect.width, rect.height, x, y, fx, fy, rounding);
}

// After the null checks: -17 for a block Init did not fill, nothing for an
// empty rectangle, else warp(record, rectangle).
template <typename Warp>
StatusCode runWarp(const uint8_t* pSpec, const RoiRect* pRect, Warp&& warp) {
    const Mpeg4WarpSpec* spec = ownTaggedWarpSpec(pSpec);
    if (spec == nullptr) return QEV_ERR_CONTEXT;
    const RoiRect rect = *pRect;
    if (rect.width >= 1 && rect.height >= 1) warp(*spec, rect);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviWarpLuma_MPEG4_8u_C1R(const uint8_t* pSrcY, int32_t srcStepY, uint8_t* pDstY, int32_t dstStepY,
                                     const RoiRect* pRect, const uint8_t* pSpec) {
    if (pSpec == nullptr || pSrcY == nullptr || pDstY == nullptr || pRect == nullptr) return QEV_ERR_NULL_PTR;
    return runWarp(pSpec, pRect, [&](const Mpeg4WarpSpec& spec, const RoiRect& rect) {
        switch (spec.numWarpingPoints) {
            case 0:
            case 1:
                warpShifted(spec, ShiftedWarp{false, spec.spriteRect, 16, qeviCopy16x16HP_8u_C1R, qeviCopy16x16_8u_C1R},
                            Blocks<1>{{pSrcY}, {srcStepY}, {pDstY}, {dstStepY}}, rect);
                break;
            case 2:
            case 3: ownWarpLumaAffine_MPEG4_8u_C1R(spec, pSrcY, srcStepY, pDstY, dstStepY, rect); break;
            case 4: ownWarpLumaPerspective_MPEG4_8u_C1R(spec, pSrcY, srcStepY, pDstY, dstStepY, rect); break;
            default: break;
        }
    });
}

StatusCode qeviWarpChroma_MPEG4_8u_P2R(const uint8_t* pSrcCb, int32_t srcStepCb, const uint8_t* pSrcCr,
                                       int32_t srcStepCr, uint8_t* pDstCb, int32_t dstStepCb, uint8_t* pDstCr,
                                       int32_t dstStepCr, const RoiRect* pRect, const uint8_t* pSpec) {
    if (pSrcCb == nullptr || pDstCb == nullptr || pSrcCr == nullptr || pDstCr == nullptr || pSpec == nullptr ||
        pRect == nullptr)
        return QEV_ERR_NULL_PTR;
    return runWarp(pSpec, pRect, [&](const Mpeg4WarpSpec& spec, const RoiRect& rect) {
        switch (spec.numWarpingPoints) {
            case 0:
            case 1:
                warpShifted(spec, ShiftedWarp{true, spec.chromaSpriteRect, 8, qeviCopy8x8HP_8u_C1R, qeviCopy8x8_8u_C1R},
                            Blocks<2>{{pSrcCb, pSrcCr}, {srcStepCb, srcStepCr}, {pDstCb, pDstCr}, {dstStepCb, dstStepCr}},
                            rect);
                break;
            case 2:
            case 3:
                ownWarpChromaAffine_MPEG4_8u_P2R(spec, pSrcCb, srcStepCb, pSrcCr, srcStepCr, pDstCb, dstStepCb, pDstCr,
                                                 dstStepCr, rect);
                break;
            case 4:
                ownWarpChromaPerspective_MPEG4_8u_P2R(spec, pSrcCb, srcStepCb, pSrcCr, srcStepCr, pDstCb, dstStepCb,
                                                      pDstCr, dstStepCr, rect);
                break;
            default: break;
        }
    });
}

}  // namespace impl
}  // namespace qev
