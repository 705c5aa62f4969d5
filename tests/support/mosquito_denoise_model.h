// Plain scalar model of the mosquito-noise denoiser, straight from its
// description: the window grid, pass 1 with the in-place smoothing in its
// order, the record numbering by truncating division, the labels in visiting
// order, pass 2 with its copies and pixel filters, and the tail copies. Every
// call starts from zeroed block records.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qevtest {

// The denoiser slides 12x12 windows over the region in steps of 8 and works on the 8x8 core of
// each. The first pass sets the flags of a record and the labels of single samples; the second
// copies cur to dst and replaces the unlabelled core samples of blocks that are edgy or have a
// strong-edged neighbour. One pair of window buffers serves both passes, and the first pass
// smooths the cur window in place, so the second loads it again. The flags are ints holding 0 or 1
// so that strongEdge can be summed into strongNeighbours.
struct MosquitoModelRecord {
    int changed = 0, flat = 0, edgy = 0, strongEdge = 0, strongNeighbours = 0;
};

class MosquitoModel {
public:
    // A window is the 8x8 core plus two samples on each side, the furthest that a 3x3 filter over
    // 3x3 filters reaches: core index 2 reads down to 0, index 9 up to 11.
    static constexpr int kB = 8, kS = 12;

    // Returns 0 or -2 (too few windows); the caller has checked the rest.
    // ref, cur and dst point at the region's top-left sample.
    int run(const uint8_t* ref, const uint8_t* cur, int32_t srcStep, uint8_t* dst, int32_t dstStep, int imageW,
            int imageH, int x, int y, int w, int h) {
        // Windows start up to two samples before the region, as far as the image has them, so
        // callers must keep those samples readable in ref and cur.
        int dx0 = x == 0 ? 0 : (x == 1 ? -1 : -2), dy0 = y == 0 ? 0 : (y == 1 ? -1 : -2);
        int lastX = lastStart(x, w, imageW), lastY = lastStart(y, h, imageH);
        // At least two window starts are needed on each axis. With x = 0, w = 16 and no image to
        // the right, the last start is 4, below 8, and the call fails before dst is touched.
        if (lastX - dx0 < kB || lastY - dy0 < kB) return -2;
        w_ = w;
        h_ = h;
        nbx_ = w / kB;
        // A height of 5 to 7 with y = 0 still gives window starts 0 and 8, hence record rows 0 and
        // 1, where h / 8 + 1 would give just one.
        const int recordRows = (h >= 5 && h < 8) ? 2 : h / kB + 1;
        records_.assign(static_cast<size_t>((w / kB + 1) * recordRows), MosquitoModelRecord{});
        stride_ = w + 8;
        mapRows_ = h + 8;
        // The fill is nonzero, so a sample no window has visited counts as labelled and is not
        // taken for a zero label by setLabel.
        labels_.assign(static_cast<size_t>(stride_) * mapRows_, 0xEE);
        const auto at = [](const uint8_t* p, int32_t step, int r, int c) {
            return p[static_cast<ptrdiff_t>(step) * r + c];
        };

        for (int yw = dy0; yw <= lastY; yw += kB) {
            for (int xw = dx0; xw <= lastX; xw += kB) {
                for (int i = 0; i < kS; ++i)
                    for (int j = 0; j < kS; ++j) {
                        curW_[i][j] = at(cur, srcStep, yw + i, xw + j);
                        refW_[i][j] = at(ref, srcStep, yw + i, xw + j);
                    }
                classify(yw, xw, record(yw, xw));
            }
        }
        int K = 0, J = 0;
        // This pass cannot be merged into the first: it needs strongEdge of the block to the
        // right, and labels that windows to the right and below may still raise.
        for (int yw = dy0; yw <= lastY; yw += kB, ++J) {
            K = 0;
            for (int xw = dx0; xw <= lastX; xw += kB, ++K) {
                for (int i = 0; i < kS; ++i)
                    for (int j = 0; j < kS; ++j) {
                        curW_[i][j] = at(cur, srcStep, yw + i, xw + j);
                        refW_[i][j] = at(ref, srcStep, yw + i, xw + j);
                    }
                MosquitoModelRecord& R = record(yw, xw);
                const int row = yw / kB, col = xw / kB;
                // An edgy block is filtered anyway, so its neighbours are not counted. Otherwise
                // the left, right and three upper blocks count; those below do not.
                if (R.edgy) {
                    R.strongNeighbours = 0;
                } else {
                    int n = 0;
                    if (col > 0) n += rec(row, col - 1).strongEdge;
                    if (col + 1 < nbx_) n += rec(row, col + 1).strongEdge;
                    if (row > 0) {
                        if (col > 0) n += rec(row - 1, col - 1).strongEdge;
                        if (col + 1 < nbx_) n += rec(row - 1, col + 1).strongEdge;
                        n += rec(row - 1, col).strongEdge;
                    }
                    R.strongNeighbours = n;
                }
                // The copy must precede the filter and covers the whole window, so it also
                // restores cur over the last two core columns or rows of earlier windows: the
                // window at 0 filters columns 2 to 9, then the one at 8 copies from column 8 on.
                for (int r = std::max(yw, 0); r < std::min(yw + kS, h); ++r)
                    for (int c = std::max(xw, 0); c < std::min(xw + kS, w); ++c)
                        dst[static_cast<ptrdiff_t>(dstStep) * r + c] = at(cur, srcStep, r, c);
                if (R.edgy || R.strongNeighbours) filter(dst, dstStep, yw, xw, R);
            }
        }
        // The ends lie 8 past the last window start, not 12. For x = 0 and w = 20 the starts are 0
        // and 8, xEnd is 16, and columns 16 to 19 end as plain copies of cur.
        const int yEnd = dy0 + J * kB, xEnd = dx0 + K * kB;
        for (int r = yEnd; r < h; ++r)
            for (int c = 0; c < w; ++c) dst[static_cast<ptrdiff_t>(dstStep) * r + c] = at(cur, srcStep, r, c);
        if (yEnd > 0)
            for (int r = 0; r < std::min(yEnd, h); ++r)
                for (int c = xEnd; c < w; ++c) dst[static_cast<ptrdiff_t>(dstStep) * r + c] = at(cur, srcStep, r, c);
        return 0;
    }

    // The pixel filters on a 12x12 window pair, centre at window (i, j).
    static int weightedMean(const uint8_t (*c)[kS], int i, int j) {
        // The weights add up to 16, so the shift divides exactly by their sum, dropping the
        // fraction: a centre of 100 among zeros gives 800 >> 4 = 50.
        int s = 0;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) s += (a == 0 && b == 0 ? 8 : 1) * c[i + a][j + b];
        return s >> 4;
    }
    template <size_t N>
    static int median(std::array<int, N> v) {
        std::sort(v.begin(), v.end());
        return v[N / 2];
    }
    static int median3(const uint8_t (*c)[kS], int i, int j) {
        std::array<int, 9> v;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) v[static_cast<size_t>((a + 1) * 3 + b + 1)] = c[i + a][j + b];
        return median(v);
    }
    static int mean8(const uint8_t (*c)[kS], int i, int j) {
        int s = 0;
        // The lower right neighbour is left out, which leaves eight samples and makes the shift by
        // 3 a true mean, rounded down.
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                if (!(a == 1 && b == 1)) s += c[i + a][j + b];
        return s >> 3;
    }
    static int medianOfMedians(const uint8_t (*c)[kS], int i, int j) {
        std::array<int, 9> v;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) v[static_cast<size_t>((a + 1) * 3 + b + 1)] = median3(c, i + a, j + b);
        return median(v);
    }
    static int temporalMedian(const uint8_t (*f)[kS], const uint8_t (*c)[kS], int i, int j) {
        // Five medians come from c and four from f, the latter without the lower row and the
        // right-hand middle; an odd total gives a single middle value.
        std::array<int, 9> v = {median3(c, i - 1, j - 1), median3(c, i - 1, j + 1), median3(c, i, j),
                              median3(c, i + 1, j - 1), median3(c, i + 1, j + 1), median3(f, i - 1, j - 1),
                              median3(f, i - 1, j + 1), median3(f, i, j - 1),     median3(f, i, j)};
        return median(v);
    }
    static int temporalMeanMedian(const uint8_t (*f)[kS], const uint8_t (*c)[kS], int i, int j) {
        std::array<int, 7> v = {mean8(c, i - 1, j - 1), mean8(c, i - 1, j + 1), mean8(c, i, j), mean8(c, i + 1, j - 1),
                              mean8(c, i + 1, j + 1), mean8(f, i, j - 1),     mean8(f, i, j)};
        return median(v);
    }

private:
    // The last window start relative to the region. Length 16 gives 4, and is padded by 4 to 8 if
    // the image extends that far. Below 12 the remainder is negative: length 5 gives -7, padding
    // 15 and again 8.
    static int lastStart(int pos, int len, int imageLen) {
        int last = len - kS;
        int r = (len - kS) % kB;
        int p = r != 0 ? kB - r : 0;
        if (static_cast<int64_t>(pos) + len + p <= imageLen) last += p;
        return last;
    }
    // A row advances by nbx_, although a column may equal nbx_. With w = 13 and starts 0 and 8,
    // (0, 1) and (1, 0) are the same record, and the window classified last decides its flags.
    MosquitoModelRecord& rec(int row, int col) { return records_.at(static_cast<size_t>(row * nbx_ + col)); }
    // Division truncates toward zero, so starts -2 and 6 both map to 0 and 14 maps to 1; windows
    // sharing a record overwrite each other's flags.
    MosquitoModelRecord& record(int yw, int xw) { return rec(yw / kB, xw / kB); }
    void setLabel(int Y, int X, int v, bool onlyIfZero) {
        int row = Y + 2, col = X + 2;
        // Small regions need this: with h = 5 a window at 8 labels rows up to 17, beyond the 13
        // rows of the map.
        if (row >= mapRows_ || col >= stride_) return;  // outside the map
        uint8_t& l = labels_.at(static_cast<size_t>(row) * stride_ + col);
        if (!onlyIfZero || l == 0) l = static_cast<uint8_t>(v);
    }
    int label(int Y, int X) const { return labels_.at(static_cast<size_t>(Y + 2) * stride_ + X + 2); }

    void classify(int yw, int xw, MosquitoModelRecord& R) {
        int changedCount = 0;
        // Changes are counted first, while the window still holds the unsmoothed samples.
        for (int r = 0; r < kB; ++r)
            for (int c = 0; c < kB; ++c)
                if (std::abs(curW_[r + 2][c + 2] - refW_[r + 2][c + 2]) > 16) ++changedCount;
        // Each result is written back at once, so later sums take in smoothed values from above
        // and from the left. Swapping the loops or using a second buffer changes the output.
        // Indices 1 to 10 are written, just what the gradients below read.
        for (int c = 0; c <= kB + 1; ++c)
            for (int r = 0; r <= kB + 1; ++r) {
                int s = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) s += (a == 1 ? 2 : 1) * (b == 1 ? 2 : 1) * curW_[r + a][c + b];
                curW_[r + 1][c + 1] = static_cast<uint8_t>(s >> 4);
            }
        int g[kB][kB];
        for (int r = 0; r < kB; ++r)
            for (int c = 0; c < kB; ++c) {
                auto p = [&](int a, int b) { return static_cast<int>(curW_[r + 2 + a][c + 2 + b]); };
                int gv = (p(1, -1) + 2 * p(1, 0) + p(1, 1)) - (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1));
                int gh = (p(-1, 1) + 2 * p(0, 1) + p(1, 1)) - (p(-1, -1) + 2 * p(0, -1) + p(1, -1));
                g[r][c] = std::abs(gv) + std::abs(gh);
            }
        int edges = 0, flats = 0, largest = 0;
        // Going down each column, left to right, means the samples above and to the left already
        // have their own label when an edge raises them from 0 to 1, so no later visit resets
        // them.
        for (int c = 0; c < kB; ++c)
            for (int r = 0; r < kB; ++r) {
                int Y = yw + 2 + r, X = xw + 2 + c;
                if (g[r][c] > 12) {
                    ++edges;
                    setLabel(Y, X, 2, false);
                    setLabel(Y - 1, X, 1, true);
                    setLabel(Y, X - 1, 1, true);
                } else {
                    setLabel(Y, X, 0, false);
                }
                if (g[r][c] < 4) ++flats;
                largest = std::max(largest, g[r][c]);
            }
        R.changed = changedCount > 2;
        R.edgy = edges > 4;
        R.strongEdge = largest > 16;
        // 33 flat samples are enough, as at most 31 are then left for the middle band of 4 to 12.
        R.flat = flats > 1 * (64 - edges - flats) && flats > 32;
    }

    void filter(uint8_t* dst, int32_t dstStep, int yw, int xw, const MosquitoModelRecord& R) {
        int X = xw + 2, Y = yw + 2;
        for (int r = 0; r < kB; ++r)
            for (int c = 0; c < kB; ++c) {
                int cls = 0;
                // Blocks that are not flat keep class 0 and so get the weighted mean. In flat ones
                // the differences to ref over a five-sample cross decide: a sum of 6 gives 0, 7 to
                // 20 gives 1, and from 21 on the sample stays as copied.
                if (R.flat) {
                    int i = r + 2, j = c + 2;
                    auto d = [&](int a, int b) { return std::abs(curW_[i + a][j + b] - refW_[i + a][j + b]); };
                    int sum = d(0, 0) + d(-1, 0) + d(1, 0) + d(0, -1) + d(0, 1);
                    cls = sum > 20 ? 2 : (sum > 6 ? 1 : 0);
                }
                // The last two columns and rows of the region are never filtered, which also keeps
                // writes inside dst when a window extends past it.
                if (X + c >= w_ - 2 || Y + r >= h_ - 2) continue;
                if (label(Y + r, X + c) != 0 || cls == 2) continue;
                int v;
                if (cls == 0) v = weightedMean(curW_, r + 2, c + 2);
                else if (!R.edgy) v = temporalMeanMedian(refW_, curW_, r + 2, c + 2);
                else if (R.changed) v = medianOfMedians(curW_, r + 2, c + 2);
                else v = temporalMedian(refW_, curW_, r + 2, c + 2);
                dst[static_cast<ptrdiff_t>(dstStep) * (Y + r) + X + c] = static_cast<uint8_t>(v);
            }
    }

    int w_ = 0, h_ = 0, nbx_ = 0, stride_ = 0, mapRows_ = 0;
    std::vector<MosquitoModelRecord> records_;
    std::vector<uint8_t> labels_;
    uint8_t curW_[kS][kS] = {}, refW_[kS][kS] = {};
};

}  // namespace qevtest
