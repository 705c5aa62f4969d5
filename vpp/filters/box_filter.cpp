// The box filter's entry, its two drivers and their kernel tables.
#include "vpp/filters/box_filter.h"

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/cpu_control.h"
#include "frame/memory.h"

namespace qev {

// Computes a 3x3 or 5x5 mean in two stages: a column pass adds three or five source rows into one
// row of sums, then a row pass adds neighbouring sums and scales them to the output. The public
// entry validates its arguments and calls a driver, which picks passes from the tables by sample
// type and channel count. Each driver owns one sum row, reused for every output line, and scoped
// guards restore the rounding mode and free the row.
const std::array<BoxColumnPass, 11> BoxColumnSum3Table = {
    ownBoxColumnEntry<ownBoxColumnSum3_8u>,
    ownBoxColumnEntry<ownSmoothColumnSum3_8u>,
    ownBoxColumnEntry<ownBoxColumnSum3_16s>,
    ownBoxColumnEntry<ownSmoothColumnSum3_16s>,
    ownBoxColumnEntry<ownBoxColumnSum3_32f>,
    ownBoxColumnEntry<ownSmoothColumnSum3_32f>,
    ownBoxColumnEntry<ownBoxColumnSum3_8u>,
    ownBoxColumnEntry<ownBoxColumnSum3_8u>,
    ownBoxColumnEntry<ownBoxColumnSum3_8s>,
    nullptr,
    nullptr,
};

// Code 2 repeats the C1 pass, so type 1 with ch 3 lands on 4 + 3 = 7, the 16-bit C3 pass.
const std::array<BoxRowPass, 13> BoxRowMean3Table = {
    nullptr,
    ownBoxRowEntry<ownBoxRowMean3_8u_C1>,
    ownBoxRowEntry<ownBoxRowMean3_8u_C1>,
    ownBoxRowEntry<ownBoxRowMean3_8u_C3>,
    ownBoxRowEntry<ownBoxRowMean3_8u_AC4>,
    ownBoxRowEntry<ownBoxRowMean3_16s_C1>,
    ownBoxRowEntry<ownBoxRowMean3_16s_C1>,
    ownBoxRowEntry<ownBoxRowMean3_16s_C3>,
    ownBoxRowEntry<ownBoxRowMean3_16s_AC4>,
    ownBoxRowEntry<ownBoxRowMean3_32f_C1>,
    ownBoxRowEntry<ownBoxRowMean3_32f_C1>,
    ownBoxRowEntry<ownBoxRowMean3_32f_C3>,
    ownBoxRowEntry<ownBoxRowMean3_32f_AC4>,
};

// The 16-bit sums here carry no bias, unlike the three-row ones, and only the five-tap row means
// expect that. The untyped entries hide such a mismatch from the compiler, so keep column and row
// tables paired.
const std::array<BoxColumnPass, 3> BoxColumnSum5Table = {
    ownBoxColumnEntry<ownBoxColumnSum5_8u>,
    ownBoxColumnEntry<ownBoxColumnSum5_16s>,
    ownBoxColumnEntry<ownBoxColumnSum5_32f>,
};

// Slot 2 is fetched for float images but not called, because the 5x5 driver rebuilds float sums
// for each row.
const std::array<BoxColumnPass, 5> BoxColumnUpdate5Table = {
    ownBoxColumnEntry<ownBoxColumnUpdate5_8u>,
    ownBoxColumnEntry<ownBoxColumnUpdate5_16s>,
    ownBoxColumnEntry<ownBoxColumnUpdate5_32f>,
    nullptr,
    nullptr,
};

const std::array<BoxRowPass, 12> BoxRowMean5Table = {
    ownBoxRowEntry<ownBoxRowMean5_8u_C1>,  ownBoxRowEntry<ownBoxRowMean5_8u_C1>,
    ownBoxRowEntry<ownBoxRowMean5_8u_C3>,  ownBoxRowEntry<ownBoxRowMean5_8u_AC4>,
    ownBoxRowEntry<ownBoxRowMean5_16s_C1>, ownBoxRowEntry<ownBoxRowMean5_16s_C1>,
    ownBoxRowEntry<ownBoxRowMean5_16s_C3>, ownBoxRowEntry<ownBoxRowMean5_16s_AC4>,
    ownBoxRowEntry<ownBoxRowMean5_32f_C1>, ownBoxRowEntry<ownBoxRowMean5_32f_C1>,
    ownBoxRowEntry<ownBoxRowMean5_32f_C3>, ownBoxRowEntry<ownBoxRowMean5_32f_AC4>,
};

// SFENCE orders earlier stores before later ones, which matters for weakly ordered non-temporal
// stores.
void ownStoreFence() { _mm_sfence(); }

namespace {

// The two MXCSR rounding-control bits; both clear means round to nearest.
constexpr uint32_t kRoundingField = 0x6000;

// Round-to-nearest for the lifetime of the guard; the caller's rounding field
// comes back on every path out of the driver. Only that field is touched.
class RoundToNearestScope {
public:
    explicit RoundToNearestScope(bool active) {
        if (!active) return;
        kept_ = ownGetMxcsr() & kRoundingField;
        // A zero field is already round-to-nearest, so nothing is written and the destructor has
        // nothing to restore.
        if (kept_ != 0) ownSetMxcsr(0, kRoundingField);
    }
    ~RoundToNearestScope() {
        if (kept_ != 0) ownSetMxcsr(kept_, kRoundingField);
    }
    RoundToNearestScope(const RoundToNearestScope&) = delete;
    RoundToNearestScope& operator=(const RoundToNearestScope&) = delete;

private:
    uint32_t kept_ = 0;
};

// The column-sum row: 16-byte aligned (the core library's blocks are), freed on
// every path.
class ColumnSumRow {
public:
    // A size above INT32_MAX becomes a null block instead of being narrowed to a wrong 32-bit
    // length.
    explicit ColumnSumRow(int64_t bytes)
        : block_(bytes <= INT32_MAX ? ownMalloc_8u(static_cast<int32_t>(bytes)) : nullptr) {}
    ~ColumnSumRow() {
        if (block_ != nullptr) ownFree(block_);
    }
    ColumnSumRow(const ColumnSumRow&) = delete;
    ColumnSumRow& operator=(const ColumnSumRow&) = delete;
    void* get() const { return block_; }

private:
    void* block_;
};

// Must pass before any table lookup: it keeps 4 * type + ch within 1..12 and refuses ch 2,
// although the row tables have slots for it.
bool validCodes(int32_t type, int32_t ch) { return type >= 0 && type <= 2 && (ch == 1 || ch == 3 || ch == 4); }

// Bytes per column sum: 16-bit for 8-bit samples, 32-bit otherwise.
int64_t sumBytes(int32_t type) { return type == 0 ? 2 : 4; }

// Bytes per sample.
ptrdiff_t sampleBytes(int32_t type) { return ptrdiff_t{1} << type; }

}  // namespace

// Whole blocks of 64 pixels plus one spare block, covering the two extra pixels and the last
// 16-byte group. For w = 100, ch = 3, type 0: 163 | 63 = 191, plus 6 is 197, masked to 192, times
// 3 * 2 gives 1152 bytes.
int64_t ownBoxRowBufferBytes3x3(int32_t w, int32_t type, int32_t ch) {
    return ((((int64_t{w} + 63) | 63) + 2 * int64_t{ch}) & ~int64_t{63}) * ch * sumBytes(type);
}

int64_t ownBoxRowBufferBytes5x5(int32_t w, int32_t type, int32_t ch) {
    return ((((int64_t{w} + 63) & ~int64_t{63}) + 4 * int64_t{ch} + 63) & ~int64_t{63}) * ch * sumBytes(type);
}

StatusCode ownFilterBox3x3(const void* pSrc, int32_t srcStep, void* pDst, int32_t dstStep, RoiSize roiSize,
                           int32_t type, int32_t ch) {
    if (!validCodes(type, ch)) return QEV_ERR_BAD_ARG;
    const BoxColumnPass column = BoxColumnSum3Table[static_cast<size_t>(2 * type)];
    const BoxRowPass row = BoxRowMean3Table[static_cast<size_t>(4 * type + ch)];
    ColumnSumRow buffer(ownBoxRowBufferBytes3x3(roiSize.width, type, ch));
    if (buffer.get() == nullptr) return QEV_ERR_NO_MEMORY;
    {
        // Only the 16-bit row means convert float to integer under the current mode; a truncating
        // caller would otherwise turn a mean of 2.9 into 2.
        RoundToNearestScope nearest(type == 1);
        // The buffer holds (w + 64) * ch sums, so both counts fit in 32 bits.
        const auto columnCount = static_cast<int32_t>((int64_t{roiSize.width} + 2) * ch);
        const auto rowCount = static_cast<int32_t>(int64_t{roiSize.width} * ch);
        // Starts one row up and one pixel left, so sum j belongs to the left neighbour of output
        // sample j and sum j + ch to its own column.
        const auto* top = static_cast<const uint8_t*>(pSrc) - srcStep - ch * sampleBytes(type);
        for (int32_t i = 0; i < roiSize.height; ++i) {
            // Row i still needs source row i - 1 after output row i - 1 has been written, so
            // source and destination must not overlap.
            column(top + static_cast<ptrdiff_t>(srcStep) * i, buffer.get(), columnCount, srcStep);
            // With nine 8-bit samples of 10, each column sum is 30, S is 90, and (95 * 7281) >> 16
            // gives 10.
            row(buffer.get(), static_cast<uint8_t*>(pDst) + static_cast<ptrdiff_t>(dstStep) * i, rowCount);
        }
    }
    ownStoreFence();
    return QEV_OK;
}

StatusCode ownFilterBox5x5(const void* pSrc, int32_t srcStep, void* pDst, int32_t dstStep, RoiSize roiSize,
                           int32_t type, int32_t ch) {
    if (!validCodes(type, ch)) return QEV_ERR_BAD_ARG;
    const BoxColumnPass sum = BoxColumnSum5Table[static_cast<size_t>(type)];
    const BoxColumnPass update = BoxColumnUpdate5Table[static_cast<size_t>(type)];
    const BoxRowPass row = BoxRowMean5Table[static_cast<size_t>(4 * type + ch - 1)];
    ColumnSumRow buffer(ownBoxRowBufferBytes5x5(roiSize.width, type, ch));
    if (buffer.get() == nullptr) return QEV_ERR_NO_MEMORY;
    {
        RoundToNearestScope nearest(type == 1);
        // For w = 10 and ch = 3 this is 42 sums; the last output, j = 29, reads up to sum 29 + 4 *
        // 3 = 41.
        const auto columnCount = static_cast<int32_t>((int64_t{roiSize.width} + 4) * ch);
        const auto rowCount = static_cast<int32_t>(int64_t{roiSize.width} * ch);
        const auto* top =
            static_cast<const uint8_t*>(pSrc) - 2 * static_cast<ptrdiff_t>(srcStep) - 2 * ch * sampleBytes(type);
        auto* dst = static_cast<uint8_t*>(pDst);
        // Integer sums move down a row with the exact update; float sums are
        // formed afresh, as a carried float sum keeps the rounding of every
        // row that has passed through it.
        const bool carried = type != 2;
        for (int32_t i = 0; i < roiSize.height; ++i) {
            // The first row has to fill the buffer, since the update only adjusts sums already
            // there.
            if (i == 0 || !carried) sum(top + static_cast<ptrdiff_t>(srcStep) * i, buffer.get(), columnCount, srcStep);
            row(buffer.get(), dst + static_cast<ptrdiff_t>(dstStep) * i, rowCount);
            // The update drops source row i - 2 and adds row i + 3, giving the window of row i +
            // 1. It must follow the row pass, which still needs the old sums, and is skipped on
            // the last row, where it would read a third row below the region.
            if (carried && i + 1 < roiSize.height)
                update(top + static_cast<ptrdiff_t>(srcStep) * i, buffer.get(), columnCount, srcStep);
        }
    }
    ownStoreFence();
    return QEV_OK;
}

// The drivers do not check pointers, sizes or steps, so all of that is settled here before the
// call.
StatusCode ownFilterBox_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize roiSize,
                               int32_t maskSize) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    if (srcStep < 1 || dstStep < 1) return QEV_ERR_STEP;
    if (maskSize == 33) return ownFilterBox3x3(pSrc, srcStep, pDst, dstStep, roiSize, 0, 1);
    if (maskSize == 55) return ownFilterBox5x5(pSrc, srcStep, pDst, dstStep, roiSize, 0, 1);
    return kStatusBadMaskSize;
}

}  // namespace qev
