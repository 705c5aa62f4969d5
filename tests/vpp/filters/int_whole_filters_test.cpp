// Whole filters assembled from their passes as a driver would run them (the
// column passes of the box filter as the first stage where the filter says
// so), on random and extreme images with a border of one or two pixels that
// ends flush against an unreadable page, against a direct 2-D mask model with
// the filter's clamp, saturation, wrap or division; the impulse responses of
// the 5x5 Laplace and Gauss filters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"
#include "vpp/filters/int_pass_test_support.h"
#include "vpp/filters/int_passes.h"

namespace {

using inttest::Fill;
using qevtest::Rng;

// ---------------------------------------------------------------- drivers
// Each runs one filter over a w x h region of d-sample pixels: src and dst at
// the region's first sample, steps in bytes.
using Runner = void (*)(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int w, int h, int d);

// 16-byte aligned scratch rows with room past their end for whole-group reads.
class Scratch {
public:
    // The stride is the row size plus at least 64 spare bytes, rounded up to a multiple of 16: 12
    // bytes give (12 + 79) / 16 * 16 = 80. The 16 bytes added at the end of the storage let row()
    // move the base up to an aligned address without running out of room.
    Scratch(int rows, size_t bytes) : stride_((bytes + 64 + 15) / 16 * 16), storage_(rows * stride_ + 16) {}
    // Valid for i in 0 .. rows - 1, with no check. The vector's own address need not be 16-byte
    // aligned, so the base is rounded up on each call; as the stride is a multiple of 16, the
    // other rows are then aligned too.
    void* row(int i) {
        const auto base = (reinterpret_cast<uintptr_t>(storage_.data()) + 15) & ~uintptr_t{15};
        return reinterpret_cast<void*>(base + static_cast<size_t>(i) * stride_);
    }

private:
    // Must stay declared before storage_, whose size is computed from it in the constructor.
    size_t stride_;
    std::vector<uint8_t> storage_;
};

// The sample and buffer types are deduced from the pass itself, so the drivers can work on raw
// bytes. n counts samples, while step is in bytes.
template <typename S, typename B>
void callColumn(void (*f)(const S*, B*, int32_t, int32_t), const uint8_t* src, void* buf, int32_t n, int32_t step) {
    f(reinterpret_cast<const S*>(src), static_cast<B*>(buf), n, step);
}
// Overload for row passes that read just the buffer; the centre row is accepted and dropped, so
// run3 can make the same call for both kinds. The number of parameters of the pass picks the
// overload.
template <typename B, typename O>
void callRow(void (*f)(const B*, O*, int32_t), const uint8_t*, const void* buf, uint8_t* dst, int32_t n) {
    f(static_cast<const B*>(buf), reinterpret_cast<O*>(dst), n);
}
// Overload for passes that also need the unfiltered centre row, such as one that subtracts a box
// sum from a multiple of the centre pixel.
template <typename C, typename B, typename O>
void callRow(void (*f)(const C*, const B*, O*, int32_t), const uint8_t* centre, const void* buf, uint8_t* dst,
             int32_t n) {
    f(reinterpret_cast<const C*>(centre), static_cast<const B*>(buf), reinterpret_cast<O*>(dst), n);
}
// Reads the source sample size off the type of the column pass; the pointer is never called, so
// the result is usable as a constant.
template <typename S, typename B>
constexpr size_t sampleBytes(void (*)(const S*, B*, int32_t, int32_t)) {
    return sizeof(S);
}

// 3x3: a column pass over rows y - 1 .. y + 1 from one pixel left of the
// region, then a row pass (with the centre row where it takes one).
template <auto Column, auto Row>
void run3(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int w, int h, int d) {
    constexpr size_t kSample = sampleBytes(Column);
    // One row is enough, since each y overwrites it before reading it back. Four bytes a sample
    // leave room for 32-bit column sums, and the two extra pixels hold the sums left and right of
    // the region.
    Scratch buf(1, static_cast<size_t>((w + 2) * d) * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* centre = src + static_cast<ptrdiff_t>(srcStep) * y;
        // Starts one row up and one pixel left, the top left corner of the first window. Entry i
        // of the buffer is therefore the left neighbour column of output sample i, with the centre
        // d entries and the right neighbour 2d entries further on.
        callColumn(Column, centre - srcStep - static_cast<ptrdiff_t>(d) * kSample, buf.row(0), (w + 2) * d, srcStep);
        callRow(Row, centre, buf.row(0), dst + static_cast<ptrdiff_t>(dstStep) * y, w * d);
    }
}

// 5x5 Laplace and Gauss: the three profile rows of each image row y - 2 ..
// y + 2, then the column pass over profile 0, 1, 2, 1, 0 of those rows.
template <typename S, typename E>
constexpr size_t sampleBytes(void (*)(const S*, E*, E*, E*, int32_t)) {
    return sizeof(S);
}
// A mask that is symmetric from top to bottom needs just three different row profiles for its five
// rows. Each image row is reduced to all three, because it serves as an outer, inner or centre row
// for different output rows.
template <auto Row, auto Column>
void run5Profiles(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int w, int h, int d) {
    constexpr size_t kSample = sampleBytes(Row);
    // Three profiles for each of the h + 4 image rows that the windows touch, with four bytes a
    // sample so that 32-bit profiles fit as well as 16-bit ones.
    Scratch prof(3 * (h + 4), static_cast<size_t>(w * d) * 4);
    // The shift by 2 makes the rows above the region valid indices: profile(0, -2) is scratch row
    // 0 and profile(2, h + 1) is row 3h + 11, the last one allocated.
    auto profile = [&](int p, int y) { return prof.row(3 * (y + 2) + p); };  // image row y = -2 .. h + 1
    for (int y = -2; y < h + 2; ++y) {
        // Two pixels left of the region, where the window of the first output sample begins. The
        // offset is in bytes, hence the factor kSample.
        const uint8_t* s = src + static_cast<ptrdiff_t>(srcStep) * y - static_cast<ptrdiff_t>(2 * d) * kSample;
        // A lambda called on the spot, so that the sample and profile types can be deduced from
        // Row, which as an auto template parameter does not name them.
        [&]<typename T, typename E>(void (*f)(const T*, E*, E*, E*, int32_t)) {
            f(reinterpret_cast<const T*>(s), static_cast<E*>(profile(0, y)), static_cast<E*>(profile(1, y)),
              static_cast<E*>(profile(2, y)), w * d);
        }(Row);
    }
    // Runs after the whole row loop because output row y needs the profiles of rows up to y + 2.
    for (int y = 0; y < h; ++y)
        [&]<typename E, typename O>(void (*f)(const E*, const E*, const E*, const E*, const E*, O*, int32_t)) {
            // The profile index goes 0, 1, 2, 1, 0 while the image row goes from y - 2 to y + 2;
            // swapping any of these arguments would apply a different mask.
            f(static_cast<const E*>(profile(0, y - 2)), static_cast<const E*>(profile(1, y - 1)),
              static_cast<const E*>(profile(2, y)), static_cast<const E*>(profile(1, y + 1)),
              static_cast<const E*>(profile(0, y + 2)), reinterpret_cast<O*>(dst + static_cast<ptrdiff_t>(dstStep) * y),
              w * d);
        }(Column);
}

// 5x5 Sobel and second derivatives (one channel): a row pass over each image
// row y - 2 .. y + 2 from two pixels left of the region, then a column pass.
template <auto Row, auto Column>
void run5Rows(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int w, int h, int) {
    // Intermediate rows are int16_t, two bytes a sample, for each of the h + 4 image rows.
    Scratch rows(h + 4, static_cast<size_t>(w) * 2);
    auto row = [&](int y) { return static_cast<int16_t*>(rows.row(y + 2)); };
    for (int y = -2; y < h + 2; ++y)
        [&]<typename T>(void (*f)(const T*, int16_t*, int32_t)) {
            // The 2 is subtracted after the cast, so it counts samples rather than bytes; with one
            // channel that is two pixels.
            f(reinterpret_cast<const T*>(src + static_cast<ptrdiff_t>(srcStep) * y) - 2, row(y), w);
        }(Row);
    // The column pass can be called directly, with no type deduction, since its inputs and output
    // are int16_t in each filter driven this way.
    for (int y = 0; y < h; ++y)
        Column(row(y - 2), row(y - 1), row(y), row(y + 1), row(y + 2),
               reinterpret_cast<int16_t*>(dst + static_cast<ptrdiff_t>(dstStep) * y), w);
}

// ---------------------------------------------------------------- the model

enum class Type { U8, S8, S16 };

// These wrappers share the signature that WholeCase::finish stores, so each case can name the step
// that turns its exact weighted sum into an output sample.
int64_t clamp8(int64_t s) { return inttest::clamp8(s); }
int64_t sat16(int64_t s) { return inttest::sat16(s); }
int64_t wrap16(int64_t s) { return inttest::wrap16(s); }
// The weights {1, 2, 1} x {1, 2, 1} sum to 16. Halves go to the even neighbour: a sum of 8 gives
// 0, 24 gives 2.
int64_t gauss8u(int64_t s) { return inttest::clamp8(inttest::halfEven(s, 16)); }
int64_t gauss16s(int64_t s) { return inttest::sat16(inttest::halfEven(s, 16)); }
// A negative sum becomes 0 before the division by 8, the sum of the sharpening weights. The clamp
// handles the other end: a single 255 among zeros sums to 16 * 255 = 4080, which is 510 after the
// division and 255 in the output.
int64_t sharpen8u(int64_t s) { return inttest::clamp8(inttest::halfEven(s > 0 ? s : 0, 8)); }
// Signed output keeps negative sums. 32767 surrounded by -32768 sums to 786416, or 98302 after the
// division, and saturates to 32767.
int64_t sharpen16s(int64_t s) { return inttest::sat16(inttest::halfEven(s, 8)); }
// 571 is the sum of the weights in kGauss5: 30 + 128 + 255 + 128 + 30.
int64_t gauss571To8u(int64_t s) { return inttest::clamp8(inttest::halfEven(s, 571)); }
int64_t gauss571To16s(int64_t s) { return inttest::sat16(inttest::halfEven(s, 571)); }

// One filter under test: how to run it, and how the model computes the same result. The driver
// sees just bytes, so the types and d given here must agree with the passes it was instantiated
// with.
struct WholeCase {
    const char* name;
    Runner run;
    Type in, out;
    // Samples per pixel, counting alpha, so the AC4 layouts have 4.
    int d;
    // When set, the fourth sample of each destination pixel must keep the value it had before the
    // call.
    bool keepAlpha;
    std::vector<int> mask;  // (2r + 1)^2 weights, top row first
    // Receives the undivided, unclamped sum of weights times samples.
    int64_t (*finish)(int64_t s);
};

// The mask column factor (top first) times row factor (left first).
std::vector<int> outer(std::vector<int> column, std::vector<int> row) {
    std::vector<int> m;
    for (int c : column)
        for (int r : row) m.push_back(c * r);
    return m;
}
// A 3x3 mask of -1 with `centre` in the middle.
std::vector<int> centred(int centre) {
    // The weights sum to centre - 8, so 8 gives 0 on a flat image, and 16 gives eight times the
    // pixel, which the sharpening then divides by 8.
    std::vector<int> m(9, -1);
    m[4] = centre;
    return m;
}
// A symmetric 5x5 mask from its profiles for rows 0 and 4, 1 and 3, and 2.
std::vector<int> profiles(std::vector<int> p0, std::vector<int> p1, std::vector<int> p2) {
    std::vector<int> m;
    // The first two profiles are appended again in reverse order to form the bottom rows.
    for (const auto* p : {&p0, &p1, &p2, &p1, &p0}) m.insert(m.end(), p->begin(), p->end());
    return m;
}

size_t bytesOf(Type t) { return t == Type::S16 ? 2 : 1; }
int64_t read(Type t, const uint8_t* p) {
    if (t == Type::U8) return *p;
    // The cast restores the sign that the byte storage hides: 0xFF reads as -1, not 255.
    if (t == Type::S8) return static_cast<int8_t>(*p);
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// Keeps just the low 8 or 16 bits, so the value has to be brought into range before, by finish for
// results. Negative S8 samples are stored in two's complement and come back intact through read.
void write(Type t, uint8_t* p, int64_t v) {
    if (t == Type::S16) {
        const auto s = static_cast<int16_t>(v);
        std::memcpy(p, &s, 2);
    } else {
        *p = static_cast<uint8_t>(v);
    }
}
int64_t draw(Type t, Rng& rng, Fill fill) {
    if (t == Type::U8) return inttest::drawSample<uint8_t>(rng, fill);
    if (t == Type::S8) return inttest::drawSample<int8_t>(rng, fill);
    return inttest::drawSample<int16_t>(rng, fill);
}

// Builds a random source and a noise-filled destination, has the model write its results into a
// copy of the destination, then runs the filter and compares the two byte for byte.
void runWhole(const WholeCase& c, int w, int h, Rng& rng, Fill fill) {
    SCOPED_TRACE(testing::Message() << c.name << " " << w << "x" << h);
    // The mask size alone decides the radius: 9 weights mean 3x3, any other count is taken as 5x5.
    const int r = c.mask.size() == 9 ? 1 : 2, d = c.d;
    const size_t in = bytesOf(c.in), out = bytesOf(c.out);
    // The window's last sample ends flush against an unreadable page.
    const int srcSamples = (w + 2 * r) * d + static_cast<int>(rng.range(0, 3));
    // The step may include a few extra samples, so it need not be a whole number of pixels.
    const auto srcStep = static_cast<int32_t>(static_cast<size_t>(srcSamples) * in);
    // The last row is counted without its padding, which is what puts the final window sample at
    // the end of the block. With w = h = r = d = 1 and a step of 5 samples that is 2 * 5 + 3 = 13
    // samples, not 15.
    qevtest::GuardedBytes src(static_cast<size_t>(h + 2 * r - 1) * static_cast<size_t>(srcStep) +
                              static_cast<size_t>((w + 2 * r) * d) * in);
    // Noise also fills the padding between rows, so a filter that takes padding for pixels is
    // likely to give a different result.
    for (size_t i = 0; i < src.size(); ++i) src.data()[i] = static_cast<uint8_t>(rng.next());
    // Coordinates are relative to the region's first pixel and may go down to -r, the start of the
    // border.
    auto at = [&](int x, int y, int ch) {
        return src.data() + static_cast<ptrdiff_t>(y + r) * srcStep + static_cast<ptrdiff_t>((x + r) * d + ch) * in;
    };
    for (int y = -r; y < h + r; ++y)
        for (int x = -r; x < w + r; ++x)
            for (int ch = 0; ch < d; ++ch) write(c.in, at(x, y, ch), draw(c.in, rng, fill));
    const auto dstStep = static_cast<int32_t>(static_cast<size_t>(w * d + static_cast<int>(rng.range(0, 3))) * out);
    // Rounded down to a whole sample, so 7 becomes 6 for 16-bit output; this varies the alignment
    // of the destination while int16_t access stays aligned.
    const size_t offset = static_cast<size_t>(rng.range(0, 15)) / out * out;
    qevtest::GuardedBytes dst(offset + static_cast<size_t>(h) * static_cast<size_t>(dstStep));
    for (size_t i = 0; i < dst.size(); ++i) dst.data()[i] = static_cast<uint8_t>(rng.next());
    // Copied before the filter runs, so the bytes before the first row, the row padding and any
    // kept alpha are expected to hold their old noise.
    std::vector<uint8_t> want(dst.data(), dst.data() + dst.size());
    inttest::applyMask(
        c.mask.data(), r, w, h, d, c.keepAlpha, [&](int x, int y, int ch) { return read(c.in, at(x, y, ch)); },
        [&](int x, int y, int ch, int64_t s) {
            write(c.out,
                  want.data() + offset + static_cast<size_t>(y) * static_cast<size_t>(dstStep) +
                      static_cast<size_t>(x * d + ch) * out,
                  c.finish(s));
        });
    c.run(at(0, 0, 0), srcStep, dst.data() + offset, dstStep, w, h, d);
    // Covers the whole block rather than just the region, so a stray write between rows is caught
    // as well.
    for (size_t i = 0; i < dst.size(); ++i)
        if (dst.data()[i] != want[i]) {
            // Negative for a byte that lies before the first destination row.
            const auto rel = static_cast<ptrdiff_t>(i - offset);
            FAIL() << "destination byte " << rel << " (row " << rel / dstStep << ", sample "
                   << rel % dstStep / static_cast<ptrdiff_t>(out) << ") differs";
        }
}

// ---------------------------------------------------------------- the filters

using namespace qev;

// The four layouts of a 3x3 filter whose row passes are name_C1 .. name_AC4.
#define QEV_LAYOUTS3(label, column, row, in, out, mask, finish)                                          \
    {label " C1", run3<column, row##_C1>, in, out, 1, false, mask, finish},                              \
        {label " C3", run3<column, row##_C3>, in, out, 3, false, mask, finish},                          \
        {label " C4", run3<column, row##_C4>, in, out, 4, false, mask, finish},                          \
        {label " AC4", run3<column, row##_AC4>, in, out, 4, true, mask, finish}

std::vector<WholeCase> filters3x3() {
    // With {1, 0, -1} the derivative along a row is left minus right, while the one below is
    // bottom minus top. The signs follow the passes they are paired with.
    const auto alongRow = [](std::vector<int> column) { return outer(column, {1, 0, -1}); };
    const auto down = [](std::vector<int> row) { return outer({-1, 0, 1}, row); };
    return {
        // Prewitt and Sobel derivatives.
        QEV_LAYOUTS3("Prewitt along 8u", ownBoxColumnSum3_8u, ownNegDiffRow3_16u8u, Type::U8, Type::U8,
                     alongRow({1, 1, 1}), clamp8),
        QEV_LAYOUTS3("Sobel along 8u", ownSmoothColumnSum3_8u, ownNegDiffRow3_16u8u, Type::U8, Type::U8,
                     alongRow({1, 2, 1}), clamp8),
        QEV_LAYOUTS3("Prewitt down 8u", ownDiffColumn3_8u16s, ownSumRow3_16s8u, Type::U8, Type::U8,
                     down({1, 1, 1}), clamp8),
        QEV_LAYOUTS3("Sobel down 8u", ownDiffColumn3_8u16s, ownSmoothRow3_16s8u, Type::U8, Type::U8,
                     down({1, 2, 1}), clamp8),
        QEV_LAYOUTS3("Prewitt along 16s", ownBoxColumnSum3_16s, ownNegDiffRow3_32s16s, Type::S16, Type::S16,
                     alongRow({1, 1, 1}), sat16),
        QEV_LAYOUTS3("Sobel along 16s", ownSmoothColumnSum3_16s, ownNegDiffRow3_32s16s, Type::S16, Type::S16,
                     alongRow({1, 2, 1}), sat16),
        QEV_LAYOUTS3("Prewitt down 16s", ownDiffColumn3_16s32s, ownSumRow3_32s16s, Type::S16, Type::S16,
                     down({1, 1, 1}), sat16),
        QEV_LAYOUTS3("Sobel down 16s", ownDiffColumn3_16s32s, ownSmoothRow3_32s16s, Type::S16, Type::S16,
                     down({1, 2, 1}), sat16),
        // High-pass, Gauss, sharpen.
        QEV_LAYOUTS3("Hipass 8u", ownBoxColumnSum3_8u, ownHipassRow3_8u, Type::U8, Type::U8, centred(8), clamp8),
        QEV_LAYOUTS3("Hipass 16s", ownBoxColumnSum3_16s, ownHipassRow3_16s, Type::S16, Type::S16, centred(8), sat16),
        QEV_LAYOUTS3("Gauss 8u", ownSmoothColumnSum3_8u, ownGaussRow3_8u, Type::U8, Type::U8,
                     outer({1, 2, 1}, {1, 2, 1}), gauss8u),
        QEV_LAYOUTS3("Gauss 16s", ownSmoothColumnSum3_16s, ownGaussRow3_16s, Type::S16, Type::S16,
                     outer({1, 2, 1}, {1, 2, 1}), gauss16s),
        QEV_LAYOUTS3("Sharpen 8u", ownBoxColumnSum3_8u, ownSharpenRow3_8u, Type::U8, Type::U8, centred(16),
                     sharpen8u),
        QEV_LAYOUTS3("Sharpen 16s", ownBoxColumnSum3_16s, ownSharpenRow3_16s, Type::S16, Type::S16, centred(16),
                     sharpen16s),
        {"Hipass 8u16s", run3<ownBoxColumnSum3_8u, ownHipassRow3_8u16s_C1>, Type::U8, Type::S16, 1, false,
         centred(8), sat16},
        {"Hipass 8s16s", run3<ownBoxColumnSum3_8s, ownHipassRow3_8s16s_C1>, Type::S8, Type::S16, 1, false,
         centred(8), sat16},
        // Scharr, Sobel and second derivatives with 16-bit results.
        {"Scharr along 8u", run3<ownScharrColumn3_8u16s, ownDiffRow3_16s_C1>, Type::U8, Type::S16, 1, false,
         outer({3, 10, 3}, {-1, 0, 1}), sat16},
        {"Scharr along 8s, mirrored", run3<ownScharrColumn3_8s16s, ownNegDiffRow3_16s_C1>, Type::S8, Type::S16, 1,
         false, outer({3, 10, 3}, {1, 0, -1}), sat16},
        {"Scharr down 8u", run3<ownDiffColumn3_8u16s, ownScharrRow3_16s_C1>, Type::U8, Type::S16, 1, false,
         outer({-1, 0, 1}, {3, 10, 3}), wrap16},
        {"Scharr down 8s", run3<ownDiffColumn3_8s16s, ownScharrRow3_16s_C1>, Type::S8, Type::S16, 1, false,
         outer({-1, 0, 1}, {3, 10, 3}), wrap16},
        {"Sobel along 8u (16-bit)", run3<ownSmoothColumnSum3_8u, ownDiffRow3_16s_C1>, Type::U8, Type::S16, 1, false,
         outer({1, 2, 1}, {-1, 0, 1}), sat16},
        {"Sobel along 8s", run3<ownSmoothColumn3_8s16s, ownDiffRow3_16s_C1>, Type::S8, Type::S16, 1, false,
         outer({1, 2, 1}, {-1, 0, 1}), sat16},
        {"Sobel down 8s", run3<ownDiffColumn3_8s16s, ownSmoothRow3_16s_C1>, Type::S8, Type::S16, 1, false,
         outer({-1, 0, 1}, {1, 2, 1}), wrap16},
        {"Second along 8u", run3<ownSmoothColumnSum3_8u, ownSecondDiffRow3_16s_C1>, Type::U8, Type::S16, 1, false,
         outer({1, 2, 1}, {1, -2, 1}), wrap16},
        {"Second along 8s", run3<ownSmoothColumn3_8s16s, ownSecondDiffRow3_16s_C1>, Type::S8, Type::S16, 1, false,
         outer({1, 2, 1}, {1, -2, 1}), wrap16},
        {"Second down 8u", run3<ownSecondDiffColumn3_8u16s, ownSmoothRow3_16s_C1>, Type::U8, Type::S16, 1, false,
         outer({1, -2, 1}, {1, 2, 1}), wrap16},
        {"Second down 8s", run3<ownSecondDiffColumn3_8s16s, ownSmoothRow3_16s_C1>, Type::S8, Type::S16, 1, false,
         outer({1, -2, 1}, {1, 2, 1}), wrap16},
    };
}

// The weights sum to 0, so a flat image gives 0. The positive ones sum to 44, so 8-bit input
// reaches at most 44 * 255 = 11220 and fits 16 bits, while 16-bit input can go far beyond and has
// to saturate.
const std::vector<int> kLaplace5 = profiles({-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4});
const std::vector<int> kGauss5 = profiles({2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12});

// The AC4 cases reuse the C4 row pass, which computes profiles for alpha too; it is the AC4 column
// pass that has to leave the destination's alpha alone.
std::vector<WholeCase> filters5x5() {
    // The smoothing factor sums to 16, so applied both ways it weighs 256: a flat 255 sums to
    // 65280, which wraps to -256 in 16 bits.
    const std::vector<int> smooth = {1, 4, 6, 4, 1}, second = {1, 0, -2, 0, 1};
    return {
        {"Laplace 8u C1", run5Profiles<ownLaplaceRow5_8u16s_C1, ownLaplaceColumn5_16s8u>, Type::U8, Type::U8, 1, false,
         kLaplace5, clamp8},
        {"Laplace 8u C3", run5Profiles<ownLaplaceRow5_8u16s_C3, ownLaplaceColumn5_16s8u>, Type::U8, Type::U8, 3, false,
         kLaplace5, clamp8},
        {"Laplace 8u C4", run5Profiles<ownLaplaceRow5_8u16s_C4, ownLaplaceColumn5_16s8u>, Type::U8, Type::U8, 4, false,
         kLaplace5, clamp8},
        {"Laplace 8u AC4", run5Profiles<ownLaplaceRow5_8u16s_C4, ownLaplaceColumn5_16s8u_AC4>, Type::U8, Type::U8, 4,
         true, kLaplace5, clamp8},
        {"Laplace 8u16s C1", run5Profiles<ownLaplaceRow5_8u16s_C1, ownLaplaceColumn5_16s>, Type::U8, Type::S16, 1,
         false, kLaplace5, wrap16},
        {"Laplace 8s16s C1", run5Profiles<ownLaplaceRow5_8s16s_C1, ownLaplaceColumn5_16s>, Type::S8, Type::S16, 1,
         false, kLaplace5, wrap16},
        {"Laplace 16s C1", run5Profiles<ownLaplaceRow5_16s32s_C1, ownLaplaceColumn5_32s16s>, Type::S16, Type::S16, 1,
         false, kLaplace5, sat16},
        {"Laplace 16s C3", run5Profiles<ownLaplaceRow5_16s32s_C3, ownLaplaceColumn5_32s16s>, Type::S16, Type::S16, 3,
         false, kLaplace5, sat16},
        {"Laplace 16s C4", run5Profiles<ownLaplaceRow5_16s32s_C4, ownLaplaceColumn5_32s16s>, Type::S16, Type::S16, 4,
         false, kLaplace5, sat16},
        {"Laplace 16s AC4", run5Profiles<ownLaplaceRow5_16s32s_C4, ownLaplaceColumn5_32s16s_AC4>, Type::S16, Type::S16,
         4, true, kLaplace5, sat16},
        {"Gauss 8u C1", run5Profiles<ownGaussRow5_8u16u_C1, ownGaussColumn5_16u8u>, Type::U8, Type::U8, 1, false,
         kGauss5, gauss571To8u},
        {"Gauss 8u C3", run5Profiles<ownGaussRow5_8u16u_C3, ownGaussColumn5_16u8u>, Type::U8, Type::U8, 3, false,
         kGauss5, gauss571To8u},
        {"Gauss 8u C4", run5Profiles<ownGaussRow5_8u16u_C4, ownGaussColumn5_16u8u>, Type::U8, Type::U8, 4, false,
         kGauss5, gauss571To8u},
        {"Gauss 8u AC4", run5Profiles<ownGaussRow5_8u16u_C4, ownGaussColumn5_16u8u_AC4>, Type::U8, Type::U8, 4, true,
         kGauss5, gauss571To8u},
        {"Gauss 16s C1", run5Profiles<ownGaussRow5_16s32s_C1, ownGaussColumn5_32s16s>, Type::S16, Type::S16, 1, false,
         kGauss5, gauss571To16s},
        {"Gauss 16s C3", run5Profiles<ownGaussRow5_16s32s_C3, ownGaussColumn5_32s16s>, Type::S16, Type::S16, 3, false,
         kGauss5, gauss571To16s},
        {"Gauss 16s C4", run5Profiles<ownGaussRow5_16s32s_C4, ownGaussColumn5_32s16s>, Type::S16, Type::S16, 4, false,
         kGauss5, gauss571To16s},
        {"Gauss 16s AC4", run5Profiles<ownGaussRow5_16s32s_C4, ownGaussColumn5_32s16s_AC4>, Type::S16, Type::S16, 4,
         true, kGauss5, gauss571To16s},
        // 5x5 Sobel and second derivatives: the products of two smoothing factors wrap.
        {"Sobel5 along 8u", run5Rows<ownDiffRow5_8u16s_C1, ownSmoothColumn5_16s>, Type::U8, Type::S16, 1, false,
         outer(smooth, {1, 2, 0, -2, -1}), wrap16},
        {"Sobel5 down 8s", run5Rows<ownSmoothRow5_8s16s_C1, ownDiffColumn5_16s>, Type::S8, Type::S16, 1, false,
         outer({-1, -2, 0, 2, 1}, smooth), wrap16},
        {"Second5 along 8s", run5Rows<ownSecondDiffRow5_8s16s_C1, ownSmoothColumn5_16s>, Type::S8, Type::S16, 1,
         false, outer(smooth, second), wrap16},
        {"Second5 down 8u", run5Rows<ownSmoothRow5_8u16s_C1, ownSecondDiffColumn5_16s>, Type::U8, Type::S16, 1, false,
         outer(second, smooth), wrap16},
        {"Mixed5 8u", run5Rows<ownDiffRow5_8u16s_C1, ownDiffColumn5_16s>, Type::U8, Type::S16, 1, false,
         outer({-1, -2, 0, 2, 1}, {1, 2, 0, -2, -1}), wrap16},
        {"Mixed5 8s", run5Rows<ownDiffRow5_8s16s_C1, ownDiffColumn5_16s>, Type::S8, Type::S16, 1, false,
         outer({-1, -2, 0, 2, 1}, {1, 2, 0, -2, -1}), wrap16},
        {"Smooth5 8u (wraps)", run5Rows<ownSmoothRow5_8u16s_C1, ownSmoothColumn5_16s>, Type::U8, Type::S16, 1, false,
         outer(smooth, smooth), wrap16},
        {"Second5 both 8u", run5Rows<ownSecondDiffRow5_8u16s_C1, ownSecondDiffColumn5_16s>, Type::U8, Type::S16, 1,
         false, outer(second, second), wrap16},
    };
}

// Each case and width gets its own seed, so a reported seed reproduces one run. Inserting a case
// shifts the seeds, and with them the images, of those after it.
void runAll(const std::vector<WholeCase>& cases, uint64_t seed) {
    for (const WholeCase& c : cases)
        for (int w : {1, 2, 3, 5, 8, 13, 17, 33}) {
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            // Heights start at 1. Every third seed draws extreme samples; with eight widths a
            // case, each filter meets both fills, and the widths that get extremes change from
            // case to case.
            runWhole(c, w, 1 + static_cast<int>(rng.range(0, 3)), rng, seed % 3 == 0 ? Fill::Extremes : Fill::Uniform);
            // FAIL inside runWhole only leaves that function, so the loop has to stop by itself.
            if (::testing::Test::HasFatalFailure()) return;
        }
}

TEST(IntWholeFilters, ThreeByThreeFiltersMatchTheirMasks) { runAll(filters3x3(), 5000); }
TEST(IntWholeFilters, FiveByFiveFiltersMatchTheirMasks) { runAll(filters5x5(), 9000); }

// The response of a one-channel 8-bit 5x5 filter to a single 255 in a zero
// image, over the 5 x 5 outputs around it.
std::vector<int> impulse(Runner run) {
    // Five outputs plus a border of two on each side.
    constexpr int kSize = 9;
    std::vector<uint8_t> src(kSize * kSize, 0), dst(25 * 2, 0);
    src[4 * kSize + 4] = 255;
    // The region starts at pixel (2, 2), so the 255 at (4, 4) lies under output 12, the middle
    // one. An output sees it through the mirrored weight, which for these symmetric masks equals
    // the weight at its own position.
    run(src.data() + 2 * kSize + 2, kSize, dst.data(), 5, 5, 5, 1);
    return {dst.begin(), dst.begin() + 25};
}

TEST(IntWholeFilters, FiveByFiveImpulseResponses) {
    std::vector<int> want;
    // 255 * 127 / 571 is 56.7, 255 * 52 / 571 is 23.2 and 255 * 2 / 571 is 0.89, which round to
    // the values asserted below.
    for (int g : kGauss5) want.push_back(static_cast<int>(inttest::halfEven(255 * int64_t{g}, 571)));
    // 57 at the centre, 23 one step away, 1 at the corners.
    ASSERT_EQ(want[12], 57);
    ASSERT_EQ(want[7], 23);
    ASSERT_EQ(want[0], 1);
    EXPECT_EQ(impulse(run5Profiles<ownGaussRow5_8u16u_C1, ownGaussColumn5_16u8u>), want);
    // Laplace: 255 at the centre and its four direct neighbours, 0 elsewhere.
    std::vector<int> laplace(25, 0);
    // These positions have the positive weights 20 and 6, and even 6 * 255 = 1530 clamps to 255.
    // The others have weights of zero or less and give 0.
    for (int i : {7, 11, 12, 13, 17}) laplace[static_cast<size_t>(i)] = 255;
    EXPECT_EQ(impulse(run5Profiles<ownLaplaceRow5_8u16s_C1, ownLaplaceColumn5_16s8u>), laplace);
}

TEST(IntWholeFilters, SixteenBitLaplaceSaturates) {
    // A centre of 32767 in -32768 gives 32767; the opposite gives -32768.
    for (auto [centre, rest, want] : {std::tuple{32767, -32768, 32767}, std::tuple{-32768, 32767, -32768}}) {
        std::vector<int16_t> src(25, static_cast<int16_t>(rest));
        src[12] = static_cast<int16_t>(centre);
        int16_t out = 0;
        // The region is the single middle sample of a 5x5 image, so the window covers the image
        // exactly; the steps are 10 and 2 bytes for rows of five samples and one.
        run5Profiles<ownLaplaceRow5_16s32s_C1, ownLaplaceColumn5_32s16s>(
            reinterpret_cast<const uint8_t*>(src.data() + 12), 10, reinterpret_cast<uint8_t*>(&out), 2, 1, 1, 1);
        EXPECT_EQ(out, want) << "centre " << centre;
    }
}

}  // namespace
