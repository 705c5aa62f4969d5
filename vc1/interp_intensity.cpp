// VC-1 block interpolation from an intensity-compensated reference whose area
// may cross the frame edge: the (width + 3) x (height + 3) area around the
// block (columns and rows -1..size+1, in U/V pairs for two channels) is built
// in a local buffer, positions outside the frame replaced by edge samples of
// the padding mode and every sample mapped through its field's table, and the
// block is interpolated from it. Without tables, an area inside the frame is
// interpolated from the reference itself.
//
// Positions are formed in 64 bits: x + c, y + r, y x row distance and the
// fast-path bounds cannot overflow for any record. A field row distance
// (2 x refStep) outside the 32-bit step of the interpolators goes through the
// area too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "frame/simd.h"
#include "vc1/interp_kernels.h"

namespace qev {
namespace {

enum class Interpolator { Bicubic, BilinearC1, BilinearC2 };

// The local area: 19 rows of 19 samples or of 19 U/V pairs.
constexpr int32_t kAreaRows = 19;

// The source of one area row: the reference row and the table of its field.
struct SourceRow {
    const uint8_t* row;
    const uint8_t* table;
};

struct Addressing {
    const uint8_t* ref;
    int64_t step;      // frame row distance
    int64_t rowStep;   // distance of the addressed rows: a frame row or a field row
    int64_t rows;      // rows addressed: frame height, or field height
    bool field;
    bool alternate;
    const uint8_t* own;    // the table of the addressed field (frame: of even rows)
    const uint8_t* other;  // the table of the other field (frame: of odd rows)
    bool bottom;

    static Addressing of(const Vc1IntensityCompBlockParams& q) {
        const bool field = q.fieldReference != 0;
        const bool bottom = field && q.bottomField != 0;
        const int64_t step = q.refStep;
        return {q.pRef,
                step,
                field ? 2 * step : step,
                field ? q.frameHeight >> 1 : q.frameHeight,
                field,
                q.alternatePadding != 0,
                bottom ? q.pBottomTable : q.pTopTable,
                bottom ? q.pTopTable : q.pBottomTable,
                bottom};
    }

    // The row that area row position yr (a frame or field row, any value) is taken from.
    SourceRow source(int64_t yr) const {
        const int64_t last = rows - 1;
        if (!field) {
            int64_t r = yr;
            if (yr < 0) r = alternate ? (yr & 1) : 0;
            else if (yr > last) r = alternate && ((yr - last) & 1) != 0 ? last - 1 : last;
            return {ref + r * step, (r & 1) != 0 ? other : own};
        }
        if (yr >= 0 && yr <= last) return {ref + yr * rowStep, own};
        if (!alternate) return {ref + (yr < 0 ? 0 : last * rowStep), own};
        // Frame-wise padding of a field: the first or the last frame row.
        if (yr < 0) return bottom ? SourceRow{ref - step, other} : SourceRow{ref, own};
        return bottom ? SourceRow{ref + last * rowStep, own} : SourceRow{ref + last * rowStep + step, other};
    }
};

inline uint8_t mapped(const uint8_t* table, uint8_t v) { return table ? table[v] : v; }

// Fills `count` units (Unit = 1 byte, or 2 for a U/V pair) of an area row
// from units first .. first + count - 1 of a reference row of `width` units,
// clamped into the row, through the table.
template <int Unit>
void fillRow(uint8_t* out, const SourceRow& src, int64_t first, int32_t count, int64_t width) {
    const int64_t left = first < 0 ? (-first < count ? -first : count) : 0;
    const int64_t beyond = first + count - width;
    const int64_t right = beyond > 0 ? (beyond < count ? beyond : count) : 0;
    const int64_t inside = count - left - right;
    auto replicate = [&](int64_t edgeUnit, uint8_t* at, int64_t n) {
        uint8_t edge[Unit];
        for (int k = 0; k < Unit; ++k) edge[k] = mapped(src.table, src.row[edgeUnit * Unit + k]);
        for (int64_t i = 0; i < n; ++i)
            for (int k = 0; k < Unit; ++k) at[i * Unit + k] = edge[k];
    };
    if (left > 0) replicate(0, out, left);
    if (inside > 0) {
        const uint8_t* in = src.row + (first + left) * Unit;
        uint8_t* at = out + left * Unit;
        const int32_t bytes = static_cast<int32_t>(inside * Unit);
        if (src.table) {
            // Four lookups a step, one 4-byte store.
            const uint8_t* t = src.table;
            int32_t i = 0;
            for (; i + 4 <= bytes; i += 4) {
                const uint32_t v = simd::loadU32(in + i);
                simd::storeU32(at + i, uint32_t{t[v & 0xFF]} | uint32_t{t[(v >> 8) & 0xFF]} << 8 |
                                           uint32_t{t[(v >> 16) & 0xFF]} << 16 | uint32_t{t[v >> 24]} << 24);
            }
            for (; i < bytes; ++i) at[i] = t[in[i]];
        } else {
            ownCopy_8u(in, at, bytes);
        }
    }
    if (right > 0) replicate(width - 1, out + (left + inside) * Unit, right);
}

bool serves(Interpolator kind, int32_t width, int32_t height) {
    switch (kind) {
        case Interpolator::Bicubic: return vc1::servesBicubic(width, height);
        case Interpolator::BilinearC1: return vc1::servesBilinearC1(width, height);
        default: return vc1::servesBilinearC2(width, height);
    }
}

StatusCode interpolate(Interpolator kind, const Vc1InterpolationParams& p) {
    switch (kind) {
        case Interpolator::Bicubic: return impl::qeviInterpolateQPBicubic_VC1_8u_C1R(&p);
        case Interpolator::BilinearC1: return impl::qeviInterpolateQPBilinear_VC1_8u_C1R(&p);
        default: return vc1::ownInterpolateBilinear_VC1_8u_C2R(p);
    }
}

StatusCode ownInterpolateICBlock(Interpolator kind, const Vc1IntensityCompBlockParams* pParams) {
    if (!pParams || !pParams->pRef || !pParams->pDst) return QEV_ERR_NULL_PTR;
    const Vc1IntensityCompBlockParams& q = *pParams;
    const Addressing a = Addressing::of(q);
    if (!serves(kind, q.blockWidth, q.blockHeight) || q.frameWidth < 1 || a.rows < 1) return QEV_ERR_SIZE;
    // Field-wise padding of a frame reads rows 1 and H - 2.
    if (!a.field && a.alternate && q.frameHeight < 2) return QEV_ERR_SIZE;

    const int Unit = kind == Interpolator::BilinearC2 ? 2 : 1;
    const int64_t w = q.blockWidth, h = q.blockHeight, x = q.x, y = q.y;
    Vc1InterpolationParams p{nullptr, 0, q.pDst, q.dstStep, q.dx, q.dy, q.blockWidth, q.blockHeight, q.roundingControl};

    const bool inside = Unit == 1 ? x >= 1 && x + w + 2 <= q.frameWidth
                                  : x >= 2 && x + 2 * w + 4 <= 2 * int64_t{q.frameWidth};
    const bool rowsInside = y >= 1 && y + h + 2 <= a.rows;
    const bool stepFits = a.rowStep >= INT32_MIN && a.rowStep <= INT32_MAX;
    if (!q.pTopTable && !q.pBottomTable && inside && rowsInside && stepFits) {
        p.pSrc = a.ref + y * a.rowStep + x;
        p.srcStep = static_cast<int32_t>(a.rowStep);
        return interpolate(kind, p);
    }

    // Only the (width + 3) x (height + 3) positions of the area are written,
    // and the interpolators read no others.
    alignas(16) uint8_t area[kAreaRows * kAreaRows * 2];
    const int32_t areaStep = kAreaRows * Unit;
    const int32_t count = static_cast<int32_t>(w + 3);
    const int64_t first = (Unit == 1 ? x : x >> 1) - 1;
    SourceRow previous{nullptr, nullptr};
    for (int32_t r = 0; r < h + 3; ++r) {
        const SourceRow src = a.source(y + r - 1);
        uint8_t* out = area + static_cast<ptrdiff_t>(areaStep) * r;
        if (src.row == previous.row && src.table == previous.table) {
            // A padding row repeating the one above it.
            std::memcpy(out, out - areaStep, static_cast<size_t>(count * Unit));
        } else if (Unit == 1) {
            fillRow<1>(out, src, first, count, q.frameWidth);
        } else {
            fillRow<2>(out, src, first, count, q.frameWidth);
        }
        previous = src;
    }
    p.pSrc = area + areaStep + Unit;
    p.srcStep = areaStep;
    return interpolate(kind, p);
}

}  // namespace

namespace impl {

StatusCode qeviInterpolateICBicubicBlock_VC1_8u_C1R(const Vc1IntensityCompBlockParams* pParams) {
    return ownInterpolateICBlock(Interpolator::Bicubic, pParams);
}

StatusCode qeviInterpolateICBilinearBlock_VC1_8u_C1R(const Vc1IntensityCompBlockParams* pParams) {
    return ownInterpolateICBlock(Interpolator::BilinearC1, pParams);
}

StatusCode qeviInterpolateICBilinearBlock_VC1_8u_C2R(const Vc1IntensityCompBlockParams* pParams) {
    return ownInterpolateICBlock(Interpolator::BilinearC2, pParams);
}

}  // namespace impl
}  // namespace qev
