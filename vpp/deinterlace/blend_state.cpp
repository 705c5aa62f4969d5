// The weight-ramp state of the blend deinterlacers: a clamped linear ramp over
// the motion measure, set by two thresholds and two weights, kept as a table
// and as the ramp's 8.8 fixed-point line with the range of m it covers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "frame/memory.h"
#include "qevvc.h"

namespace qev {
namespace {

// Checks the caller's thresholds and weights, sorts and clamps them in place, turns them into an
// integer line and samples that line into the weight table. Init and InitAlloc differ in where
// record and table live: one caller buffer, or two heap blocks. Both validate first, then set
// pWeights, then call buildState, which writes through that pointer. The origin field records
// which case it was, and Free accepts just the heap one.
constexpr int32_t kTableEntries = 512;
constexpr int32_t kStateBytes = static_cast<int32_t>(sizeof(DeinterlaceBlendState));
static_assert(kStateBytes == 32, "the record is 32 bytes");
constexpr int32_t kBufferBytes = kStateBytes + kTableEntries * 2;

// Truncation toward zero, saturated to 32 bits; NaN counts as 0.
int32_t truncSat32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t sat32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// For m in rampFirst..rampLast the weight is the line's own value; outside it is flat, 0 below and
// 256 above. The defaults give an empty range (256 > 255).
struct Ramp {
    int32_t slope = 0;
    int32_t intercept = 0;
    int32_t rampLast = 255;
    int32_t rampFirst = 256;
    bool step = false;  // equal thresholds: 0 below rampFirst, 256 from there on
};

// Every weight 0.
constexpr Ramp kAllZero{};

// Needs tLo <= tHi. With tLo 4, tHi 12 and weights 0 and 1 the slope is 256 / 8 = 32 and the
// intercept 256 * (1 - 12 / 8) = -128, so m = 4 gives 0, m = 5 gives 32 and m = 12 gives 256.
Ramp rampFor(int32_t tLo, int32_t tHi, double lower, double upper) {
    if (tLo == tHi) return Ramp{0, 0, sat32(int64_t{tLo} - 1), tLo, true};

    // buildState clamps each weight on one side, so two weights below -32768 leave upper under
    // lower; fabs keeps the slope from turning negative.
    const double slopeReal = std::fabs((upper - lower) / (static_cast<double>(tHi) - static_cast<double>(tLo)));
    double through = slopeReal * tHi;  // an infinite slope at tHi = 0 passes through (0, upper)
    if (std::isnan(through)) through = 0;
    double interceptReal = upper - through;
    if (std::isnan(interceptReal)) interceptReal = 0;
    int64_t s = truncSat32(256.0 * slopeReal + 0.5);
    int64_t b = interceptReal > 0 ? truncSat32(256.0 * interceptReal + 0.5) : truncSat32(256.0 * interceptReal - 0.5);

    if (b > 256) return Ramp{0, 256, 255, 0, false};
    if (s == 0) return b >= 0 ? Ramp{0, static_cast<int32_t>(b), 255, 0, false} : kAllZero;
    const int64_t e = std::min<int64_t>(255 * s + b, 256);
    if (e < 0) return kAllZero;
    if (e - b > 32767) {
        // Keep the ramp values within 16-bit reach: raise the foot and steer
        // the line through (tHi, 256 * upper) again.
        b = e - 32767;
        if (tHi <= 0) return kAllZero;
        // Thresholds 199 and 200 with weights 0 and 1 start at b = -50944; b is raised to 256 -
        // 32767 = -32511 and s becomes 32767 / 200 = 163, for a range of 200..201.
        s = truncSat32((256.0 * upper - static_cast<double>(b)) / tHi);
        if (s <= 0) return kAllZero;
    }
    const int64_t rampLast = std::min<int64_t>(255, (256 - b) / s - (256 - b < 0 ? 1 : 0));
    // For negative b this is the first m above weight 0: b = -128 and s = 32 give 4 + 1 = 5, as m
    // = 4 yields exactly 0.
    const int64_t rampFirst = std::max<int64_t>(0, (-b) / s + (b < 0 ? 1 : 0));
    return Ramp{static_cast<int32_t>(s), static_cast<int32_t>(b), static_cast<int32_t>(rampLast),
                static_cast<int32_t>(rampFirst), false};
}

bool validArguments(RoiSize roiSize, const double* weights, StatusCode& status) {
    if (roiSize.width < 3 || roiSize.height < 3) {
        status = QEV_ERR_SIZE;
        return false;
    }
    if (std::isnan(weights[0]) || std::isnan(weights[1])) {
        status = QEV_ERR_RANGE;
        return false;
    }
    return true;
}

// Normalises the parameters in place and fills the record, whose table pointer is set.
void buildState(DeinterlaceBlendState* state, int32_t* thresholds, double* weights, int32_t origin) {
    // Thresholds and weights are sorted independently, so {12, 4} with {1, 0} builds the same ramp
    // as {4, 12} with {0, 1}, and the weight never falls as m grows.
    if (thresholds[0] > thresholds[1]) std::swap(thresholds[0], thresholds[1]);
    const double lower = std::max(-32768.0, std::min(weights[0], weights[1]));
    const double upper = std::min(32767.0, std::max(weights[0], weights[1]));
    weights[0] = lower;
    weights[1] = upper;

    const Ramp ramp = rampFor(thresholds[0], thresholds[1], lower, upper);
    state->slope = ramp.slope;
    state->intercept = ramp.intercept;
    state->rampLast = ramp.rampLast;
    state->rampFirst = ramp.rampFirst;
    state->origin = origin;
    // m is 64-bit, so slope * m cannot overflow. The two halves add up to 256: a weight of 32 at m
    // puts 224 at 256 + m.
    for (int64_t m = 0; m < 256; ++m) {
        const int64_t w = ramp.step ? (m < ramp.rampFirst ? 0 : 256)
                                    : std::clamp<int64_t>(ramp.intercept + ramp.slope * m, 0, 256);
        state->pWeights[m] = static_cast<uint16_t>(w);
        state->pWeights[256 + m] = static_cast<uint16_t>(256 - w);
    }
}

}  // namespace

namespace impl {

StatusCode qeviDeinterlaceBlendGetSize_8u_C1(int32_t* pSize) {
    if (pSize == nullptr) return QEV_ERR_NULL_PTR;
    *pSize = kBufferBytes;
    return QEV_OK;
}

// pBuffer must hold the size GetSize reports, suit the record's alignment and outlive the state,
// because pWeights points into it. A rejected call leaves *ppState, thresholds and weights
// untouched.
StatusCode qeviDeinterlaceBlendInit_8u_C1(RoiSize roiSize, int32_t* thresholds, double* weights,
                                          DeinterlaceBlendState** ppState, uint8_t* pBuffer) {
    if (ppState == nullptr || pBuffer == nullptr || thresholds == nullptr || weights == nullptr)
        return QEV_ERR_NULL_PTR;
    StatusCode status = QEV_OK;
    if (!validArguments(roiSize, weights, status)) return status;
    auto* state = reinterpret_cast<DeinterlaceBlendState*>(pBuffer);
    state->pWeights = reinterpret_cast<uint16_t*>(pBuffer + kStateBytes);
    buildState(state, thresholds, weights, 1);
    *ppState = state;
    return QEV_OK;
}

StatusCode qeviDeinterlaceBlendInit_8u_C2(RoiSize roiSize, int32_t* thresholds, double* weights,
                                          DeinterlaceBlendState** ppState, uint8_t* pBuffer) {
    return impl::qeviDeinterlaceBlendInit_8u_C1(roiSize, thresholds, weights, ppState, pBuffer);
}

StatusCode qeviDeinterlaceBlendInitAlloc_8u_C1(RoiSize roiSize, int32_t* thresholds, double* weights,
                                               DeinterlaceBlendState** ppState) {
    if (ppState == nullptr || thresholds == nullptr || weights == nullptr) return QEV_ERR_NULL_PTR;
    StatusCode status = QEV_OK;
    if (!validArguments(roiSize, weights, status)) return status;
    auto* state = static_cast<DeinterlaceBlendState*>(ownMalloc_8u(kStateBytes));
    if (state == nullptr) {
        *ppState = nullptr;
        return QEV_ERR_NO_MEMORY;
    }
    state->pWeights = reinterpret_cast<uint16_t*>(ownMalloc_16s(kTableEntries));
    // The record must be released here or it would leak. buildState has not run yet, so the
    // caller's thresholds and weights are still unchanged.
    if (state->pWeights == nullptr) {
        ownFree(state);
        *ppState = nullptr;
        return QEV_ERR_NO_MEMORY;
    }
    buildState(state, thresholds, weights, 2);
    *ppState = state;
    return QEV_OK;
}

StatusCode qeviDeinterlaceBlendInitAlloc_8u_C2(RoiSize roiSize, int32_t* thresholds, double* weights,
                                               DeinterlaceBlendState** ppState) {
    return impl::qeviDeinterlaceBlendInitAlloc_8u_C1(roiSize, thresholds, weights, ppState);
}

StatusCode qeviDeinterlaceBlendFree_8u_C1(DeinterlaceBlendState* pState) {
    if (pState == nullptr) return QEV_ERR_NULL_PTR;
    // A state built in a caller's buffer has origin 1 and is refused, since its record and table
    // are not heap blocks of their own.
    if (pState->origin != 2) return QEV_ERR_CONTEXT;
    if (pState->pWeights != nullptr) ownFree(pState->pWeights);
    pState->pWeights = nullptr;
    ownFree(pState);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
