// Plain scalar models of the deinterlacers, one sample at a time from the
// formulas: the blend state's weight ramp, the blend, edge-directed,
// triangle-filter, median-threshold and motion-adaptive deinterlacers.
//
// Planes are a pointer to row 0 and a signed step in bytes. QEV_MODEL_FN lets
// a benchmark compile the models as plain scalar loops.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#ifndef QEV_MODEL_FN
// A definition made before inclusion wins. It must still let several source files include the
// header, as inline does.
#define QEV_MODEL_FN inline
#endif

namespace qevtest::deint {

// Neither view owns memory or checks a row number. Some models ask for row -1 or row height, so
// the buffer behind origin must then extend beyond the picture.
struct Plane {
    const uint8_t* origin;
    ptrdiff_t step;
    const uint8_t* row(int64_t r) const { return origin + step * r; }
};
struct OutPlane {
    uint8_t* origin;
    ptrdiff_t step;
    uint8_t* row(int64_t r) const { return origin + step * r; }
};

inline int absDiff(int a, int b) { return a > b ? a - b : b - a; }
// Halves round up: avg2(3, 4) is 4.
inline int avg2(int a, int b) { return (a + b + 1) >> 1; }
// For (10, 90, 20): min(a, b) is 10, min(max(a, b), c) is 20, and the larger of the two, 20, is
// the median.
inline int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

inline void copyLine(const uint8_t* src, uint8_t* dst, int64_t n) {
    for (int64_t x = 0; x < n; ++x) dst[x] = src[x];
}

// ---------------------------------------------------------------- blend state

struct BlendStateModel {
    int32_t thresholds[2];  // as written back
    double weights[2];
    // The line in units of 1/256: weight = intercept + slope * m, clamped to 0 to 256. Below
    // rampFirst the weight is 0, above rampLast it is 256.
    int32_t slope = 0, intercept = 0, rampLast = 0, rampFirst = 0;
    // Entries 0 to 255 hold the weight by motion value m, entries 256 to 511 its complement to
    // 256.
    uint16_t table[512];
};

// Truncation toward zero saturated to 32 bits, NaN as 0.
inline int64_t toInt32(double v) {
    // NaN fails both range tests below, and converting it or an out-of-range double to an integer
    // is undefined, so all three cases leave before the cast.
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483648LL;
    return static_cast<int64_t>(std::trunc(v));
}

// Sorts both pairs, lays a line of slope >= 0 through (tHi, upper), converts it to 1/256 units and
// clamps it into the table. Thresholds 4 and 12 with weights 0 and 1 give slope 32, intercept
// -128, rampFirst 5 and rampLast 12: table[4] is 0, table[5] is 32, table[12] is 256.
inline BlendStateModel modelBlendState(int32_t t0, int32_t t1, double w0, double w1) {
    BlendStateModel st{};
    const int32_t tLo = std::min(t0, t1), tHi = std::max(t0, t1);
    st.thresholds[0] = tLo;
    st.thresholds[1] = tHi;
    const double lower = std::max(-32768.0, std::min(w0, w1));
    const double upper = std::min(32767.0, std::max(w0, w1));
    st.weights[0] = lower;
    st.weights[1] = upper;

    int64_t s = 0, b = 0;  // the line the table follows, unless stepAt is set
    bool step = false;
    // Equal thresholds would divide by zero below, so the table is a step: with both at 10,
    // table[9] is 0 and table[10] is 256. The ramp is empty, and rampLast saturates instead of
    // wrapping when tLo is the smallest int32.
    if (tLo == tHi) {
        step = true;
        st.rampLast = static_cast<int32_t>(std::max<int64_t>(int64_t{tLo} - 1, std::numeric_limits<int32_t>::min()));
        st.rampFirst = tLo;
    } else {
        // The thresholds are subtracted as doubles because their int32 difference can overflow.
        const double slopeReal = std::fabs((upper - lower) / (double(tHi) - double(tLo)));
        // An infinite slope times 0 would be NaN.
        const double product = tHi == 0 ? 0.0 : slopeReal * tHi;
        double interceptReal = upper - product;
        if (interceptReal != interceptReal) interceptReal = 0;
        s = toInt32(256 * slopeReal + 0.5);
        b = interceptReal > 0 ? toInt32(256 * interceptReal + 0.5) : toInt32(256 * interceptReal - 0.5);
        bool allZero = false;
        // The line starts above 256 and never falls, so the weight is 256 for every m.
        if (b > 256) {
            s = 0, b = 256, st.rampLast = 255, st.rampFirst = 0;
        } else if (s == 0) {
            if (b >= 0) st.rampLast = 255, st.rampFirst = 0;
            else allZero = true;
        } else {
            // The highest weight the ramp reaches within m = 0 to 255. If even that is negative,
            // the whole table is 0.
            const int64_t e = std::min<int64_t>(255 * s + b, 256);
            if (e < 0) {
                allZero = true;
            } else {
                // The ramp must span at most 32767 to fit 16-bit arithmetic, so the intercept is
                // raised and the slope refitted through (tHi, 256 * upper). Thresholds 200 and 201
                // with weights 0 and 1 start as slope 256, intercept -51200; they become intercept
                // -32511 and slope 32767 / 201 = 163, so table[200] is 89 and table[201] is 252.
                if (e - b > 32767) {
                    b = e - 32767;
                    // Tested before the division, so tHi = 0 never divides.
                    if (tHi <= 0) allZero = true;
                    else s = toInt32((256 * upper - double(b)) / tHi);
                    if (s <= 0) allZero = true;
                }
                if (!allZero) {
                    // The last m whose unclamped line value is at most 256.
                    st.rampLast = static_cast<int32_t>(std::min<int64_t>(255, (256 - b) / s - (256 - b < 0)));
                    // For a negative intercept, the first m whose line value is above 0; otherwise
                    // 0.
                    st.rampFirst = static_cast<int32_t>(std::max<int64_t>(0, (-b) / s + (b < 0)));
                }
            }
        }
        // With rampFirst at 256 every m lies below the ramp, which is how the state marks a table
        // of zeros.
        if (allZero) s = 0, b = 0, st.rampLast = 255, st.rampFirst = 256;
        st.slope = static_cast<int32_t>(s);
        st.intercept = static_cast<int32_t>(b);
    }
    // The product is formed in 64 bits, since a saturated slope times 255 exceeds 32 bits.
    for (int m = 0; m < 256; ++m) {
        const int64_t w = step ? (m < tLo ? 0 : 256) : std::clamp<int64_t>(b + s * m, 0, 256);
        st.table[m] = static_cast<uint16_t>(w);
        st.table[256 + m] = static_cast<uint16_t>(256 - w);
    }
    return st;
}

// A built state as the checks below see it.
struct BlendStateView {
    int32_t thresholds[2];
    double weights[2];
    int32_t slope, intercept, rampLast, rampFirst;
    // Not owned; must point to 512 entries, since both checks read the two halves.
    const uint16_t* table;
};

// Null when the state equals the model (written-back weights bit for bit),
// else what differs.
inline const char* blendStateMismatch(const BlendStateView& got, const BlendStateModel& want) {
    if (got.thresholds[0] != want.thresholds[0] || got.thresholds[1] != want.thresholds[1]) return "thresholds";
    // A bytewise comparison tells -0.0 from 0.0 and accepts a NaN with the same bits, unlike ==.
    if (std::memcmp(got.weights, want.weights, sizeof want.weights) != 0) return "weights";
    if (got.slope != want.slope) return "slope";
    if (got.intercept != want.intercept) return "intercept";
    if (got.rampLast != want.rampLast) return "rampLast";
    if (got.rampFirst != want.rampFirst) return "rampFirst";
    if (std::memcmp(got.table, want.table, sizeof want.table) != 0) return "table";
    return nullptr;
}

// Null when what the blend relies on holds, else what does not: the halves
// add to 256; outside [rampFirst, rampLast] the weight is 0 below and 256
// above; inside, the ramp value taken in wrapping 16-bit arithmetic is the
// table entry; for unequal thresholds every entry is clamp(intercept + slope *
// m) in 64 bits; each whole-picture shortcut condition means a constant table;
// equal thresholds leave slope and intercept 0.
inline const char* blendStateInvariantBroken(const BlendStateView& got) {
    const bool equal = got.thresholds[0] == got.thresholds[1];
    bool all256 = true, all0 = true;
    for (int m = 0; m < 256; ++m) {
        const int w = got.table[m];
        if (w > 256 || w + got.table[256 + m] != 256) return "halves";
        all256 = all256 && w == 256;
        all0 = all0 && w == 0;
        if (m < got.rampFirst) {
            if (w != 0) return "below the ramp";
        } else if (m > got.rampLast) {
            if (w != 256) return "above the ramp";
        } else {
            // Unsigned arithmetic wraps without undefined behaviour, and its low 16 bits equal
            // what 16-bit lanes would hold.
            const uint32_t lanes = static_cast<uint32_t>(got.intercept) +
                                   static_cast<uint32_t>(got.slope) * static_cast<uint32_t>(m);
            if ((lanes & 0xFFFFu) != static_cast<uint32_t>(w)) return "16-bit ramp";
        }
        // A step table does not follow the zero slope and intercept stored with it, so equal
        // thresholds are exempt.
        if (!equal && w != std::clamp<int64_t>(int64_t{got.intercept} + int64_t{got.slope} * m, 0, 256))
            return "line";
    }
    // Not implied by the loop: it tests rampFirst first, so zeros below a positive rampFirst pass
    // there even when rampLast is negative.
    if (got.rampLast < 0 && !all256) return "rampLast < 0 without a table of 256";
    if (got.rampFirst > 255 && !all0) return "rampFirst > 255 without a table of 0";
    if (equal && (got.slope != 0 || got.intercept != 0)) return "equal thresholds";
    return nullptr;
}

// ---------------------------------------------------------------- edge-directed value

// Between row a above and row b below at byte x, neighbours ch bytes away.
inline int edgeDirected(const uint8_t* a, const uint8_t* b, int64_t x, int64_t ch) {
    // Reads ch bytes to either side, so callers handle the row ends themselves. A diagonal wins
    // only if strictly closer than the vertical pair. With a = 100, 50, 20 and b = 80, 90, 104 the
    // differences are 4, 60 and 40, giving avg2(100, 104) = 102.
    const int d1 = absDiff(a[x - ch], b[x + ch]);
    const int d2 = absDiff(a[x + ch], b[x - ch]);
    const int d3 = absDiff(a[x], b[x]);
    if (d1 < d2) return d1 < d3 ? avg2(a[x - ch], b[x + ch]) : avg2(a[x], b[x]);
    return d2 < d3 ? avg2(a[x + ch], b[x - ch]) : avg2(a[x], b[x]);
}

// ---------------------------------------------------------------- blend

// ch 1 or 2; width in pixels; table as in the state; kept 0 or 1.
QEV_MODEL_FN void modelBlend(Plane prev, Plane cur, Plane next, OutPlane dst, int64_t width, int64_t height, int ch,
                             bool fromPrev, int kept, bool copyKept, const uint16_t* table) {
    const int64_t n = width * ch;
    if (copyKept)
        for (int64_t y = kept; y < height; y += 2) copyLine(cur.row(y), dst.row(y), n);
    // Row 0 is then a line to fill but has no row above it, so it is copied.
    if (kept == 1) copyLine(cur.row(0), dst.row(0), n);
    const Plane ref = fromPrev ? prev : next;
    // Lines of the other parity than kept, stopping so that line + 1 stays in the picture. Height
    // 8 with kept 0 fills 1, 3 and 5 and leaves row 7 to the copy at the end; height 7 fills 1, 3
    // and 5 with no copy needed.
    for (int64_t line = 1 + kept; line <= height + ((height & 1) ^ kept) - 2; line += 2) {
        const uint8_t *u = cur.row(line - 1), *v = cur.row(line), *d = cur.row(line + 1);
        const uint8_t *pu = prev.row(line - 1), *nu = next.row(line - 1), *pd = prev.row(line + 1),
                      *nd = next.row(line + 1), *t = ref.row(line);
        uint8_t* out = dst.row(line);
        for (int64_t x = 0; x < n; ++x) {
            const int a1 = avg2(absDiff(pu[x], u[x]), absDiff(nu[x], u[x]));
            const int a2 = avg2(absDiff(pd[x], d[x]), absDiff(nd[x], d[x]));
            // Motion is the larger of the change on the line itself and the averaged change of the
            // rows around it. It stays within 0 to 255, so it can index the table.
            const int m = std::max(absDiff(v[x], t[x]), avg2(a1, a2));
            const int med = median3(u[x], v[x], d[x]);
            // The first and last pixel lack a neighbour for the diagonals and take the sample
            // above (kept 0) or below (kept 1).
            const bool border = x < ch || x >= n - ch;
            const int s = border ? (kept == 0 ? u[x] : d[x]) : edgeDirected(u, d, x, ch);
            // More motion shifts the result from the median to the spatial value. Weight 64 with s
            // = 100 and med = 200 gives (6400 + 38400) >> 8 = 175.
            out[x] = static_cast<uint8_t>((table[m] * s + table[256 + m] * med) >> 8);
        }
    }
    if ((height & 1) == kept) copyLine(cur.row(height - 1), dst.row(height - 1), n);
}

// ---------------------------------------------------------------- edge detection

QEV_MODEL_FN void modelEdgeDetect(Plane src, OutPlane dst, int64_t width, int64_t height, int fieldNum,
                                  bool copyBorder) {
    // The row whose partner lies outside the picture: row 0 pairs with row -1 for field 0, the
    // last row with row height otherwise. Without copyBorder that outside row is read.
    const int64_t copied = fieldNum == 0 ? 0 : height - 1;
    if (copyBorder) copyLine(src.row(copied), dst.row(copied), width);
    for (int64_t y = 0; y < height; ++y) {
        if (copyBorder && y == copied) continue;
        const uint8_t* a = src.row(fieldNum == 0 ? y - 1 : y);
        const uint8_t* b = src.row(fieldNum == 0 ? y : y + 1);
        const uint8_t* same = src.row(y);
        uint8_t* out = dst.row(y);
        for (int64_t x = 0; x < width; ++x)
            out[x] = static_cast<uint8_t>(x == 0 || x == width - 1 ? same[x] : edgeDirected(a, b, x, 1));
    }
}

// ---------------------------------------------------------------- triangle filter

QEV_MODEL_FN void modelTriangle(Plane src, OutPlane dst, int64_t n, int64_t height, int32_t centreWeight,
                                int32_t stripCode) {
    // A negative weight turns into a huge unsigned value and so clamps to 256, which leaves the
    // samples unchanged.
    const uint32_t w = std::min<uint32_t>(static_cast<uint32_t>(centreWeight), 256);
    // For odd w the weights add to 255, so flat areas darken slightly: w = 127 gives k = 64 and
    // turns 200 into 199.
    const uint32_t k = (256 - w) >> 1;
    int64_t firstFiltered = 1;
    // These codes start one row above the picture, so source row -2 is read and destination row -1
    // written; both must exist.
    if (stripCode == 4 || stripCode == 16) firstFiltered = -1;
    else copyLine(src.row(0), dst.row(0), n);
    for (int64_t y = firstFiltered; y <= height - 2; ++y) {
        const uint8_t *a = src.row(y - 1), *c = src.row(y), *b = src.row(y + 1);
        for (int64_t x = 0; x < n; ++x) dst.row(y)[x] = static_cast<uint8_t>(((a[x] + b[x]) * k + c[x] * w) >> 8);
    }
    // Codes 1 and 4 leave the last row unwritten.
    if (stripCode != 1 && stripCode != 4) copyLine(src.row(height - 1), dst.row(height - 1), n);
}

// ---------------------------------------------------------------- median threshold

QEV_MODEL_FN void modelMedianThreshold(Plane src, OutPlane dst, int64_t width, int64_t height, int32_t threshold,
                                       int32_t fieldNum, bool copyBorder) {
    const bool odd = fieldNum == 1;
    for (int64_t y = odd ? 0 : 1; y < height; y += 2) copyLine(src.row(y), dst.row(y), width);
    if (copyBorder) {
        copyLine(src.row(0), dst.row(0), width);
        copyLine(src.row(height - 1), dst.row(height - 1), width);
    }
    // Without copyBorder, row 0 is filtered from row -1 when fieldNum is not 1, and a last row of
    // the filtered parity reads row height.
    const int64_t first = odd ? 1 : (copyBorder ? 2 : 0);
    for (int64_t y = first; y < height - (copyBorder ? 1 : 0); y += 2) {
        const uint8_t *a = src.row(y - 1), *c = src.row(y), *b = src.row(y + 1);
        for (int64_t x = 0; x < width; ++x) {
            const int med = median3(a[x], c[x], b[x]);
            // The sample stays while it is less than threshold away from the median. For 10, 90,
            // 20 the distance is 70: threshold 71 keeps 90, threshold 70 gives 20.
            dst.row(y)[x] = static_cast<uint8_t>(int64_t{threshold} > absDiff(med, c[x]) ? c[x] : med);
        }
    }
}

// ---------------------------------------------------------------- motion adaptive

QEV_MODEL_FN void modelMotionAdaptive(const Plane planes[4], OutPlane dst, int64_t width, int64_t height,
                                      int32_t threshold, bool sameField, int kept, bool copyKept, bool protectStill) {
    // a supplies the sample to fill in, b the rows around it and the copied lines.
    const Plane a = planes[sameField ? 0 : 1], b = planes[sameField ? 1 : 2];
    if (copyKept)
        for (int64_t y = kept; y < height; y += 2) copyLine(b.row(y), dst.row(y), width);
    if (kept == 1) copyLine(b.row(0), dst.row(0), width);
    // The last row is copied when it is a line to fill, since it has no row below.
    if ((kept == 1 && height % 2 == 1) || (kept == 0 && height % 2 == 0))
        copyLine(b.row(height - 1), dst.row(height - 1), width);
    for (int64_t line = 1 + kept; line + 1 < height; line += 2) {
        for (int64_t x = 0; x < width; ++x) {
            const int t = a.row(line)[x], up = b.row(line - 1)[x], down = b.row(line + 1)[x];
            // Still needs every tested difference under the threshold: a against b on this line,
            // then five plane pairs (all but 0 with 3) on the rows above and below. A threshold of
            // 0 or less makes nothing still.
            bool still = absDiff(b.row(line)[x], t) < threshold;
            for (int64_t r : {line - 1, line + 1}) {
                const int p0 = planes[0].row(r)[x], p1 = planes[1].row(r)[x];
                const int p2 = planes[2].row(r)[x], p3 = planes[3].row(r)[x];
                still = still && absDiff(p1, p0) < threshold && absDiff(p1, p2) < threshold &&
                        absDiff(p1, p3) < threshold && absDiff(p0, p2) < threshold && absDiff(p2, p3) < threshold;
            }
            int out = t;
            if (!still || protectStill) {
                const int margin = still ? 30 : 6;
                const int lo = std::max(t - margin, 0), hi = std::min(t + margin, 235);
                // Replaced only when both neighbours lie beyond the same side of the margin. A
                // moving t = 100 has the range 94 to 106: neighbours 120 and 111 give 116, while
                // 120 and 100 keep 100.
                if ((up < lo && down < lo) || (up > hi && down > hi)) out = avg2(up, down);
            }
            dst.row(line)[x] = static_cast<uint8_t>(out);
        }
    }
}

}  // namespace qevtest::deint
