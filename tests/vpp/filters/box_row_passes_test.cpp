// Every box row pass against its formula on column sums that real samples can
// give. The column-sum row ends flush against an unreadable page right after
// the 16-byte group holding the last column sum an output needs; destinations
// sit at every sample offset from a 16-byte boundary with noise around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/box_filter_model.h"
#include "support/guarded.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"
#include "vpp/filters/filter_test_support.h"

namespace {

using filtertest::DestRows;
using qevtest::Rng;
namespace bm = qevtest::boxmodel;

// S is the type of the column sums a pass reads and O the type of the samples it writes. S also
// tells the model how to read the sums: uint32_t means biased sums, while the other integer types
// are taken as they are.
template <typename S, typename O>
struct RowCase {
    const char* name;
    void (*pass)(const S*, O*, int32_t);
    int taps, d;     // taps and pixel size
    bool keepAlpha;  // AC4
    // For float sums these bounds are scaled down in drawSum, so they are not the literal range
    // there.
    int64_t lo, hi;  // range of one column sum
};

template <typename S>
S drawSum(Rng& rng, int64_t lo, int64_t hi) {
    // The float draw adds a multiple of 1/128, at most 781.25 in size, to a uniform sample, so the
    // sums vary widely in scale and their additions round.
    if constexpr (std::is_same_v<S, float>)
        return static_cast<float>(rng.range(lo, hi)) * 0.0078125f +
               filtertest::drawSample<float>(rng, filtertest::Fill::Uniform);
    else
        return static_cast<S>(rng.range(lo, hi));
}

// The output of sample j from the column sums, as the formulas say.
template <typename S, typename O>
O modelOutput(const S* b, int j, int taps, int d) {
    if constexpr (std::is_same_v<O, float>) {
        // Float addition depends on order, so the model fixes it: leftmost sum first, then one tap
        // at a time to the right.
        float s = b[j];
        for (int i = 1; i < taps; ++i) s += b[j + i * d];
        return bm::mean32f(s, taps);
    } else {
        int64_t s = 0;
        // Neighbouring taps are d sums apart, which keeps channels separate. A uint32_t sum
        // carries 3 * 32768 = 98304 of bias, removed once per tap: three sums of 98304 give 0.
        for (int i = 0; i < taps; ++i)
            s += static_cast<int64_t>(b[j + i * d]) - (std::is_same_v<S, uint32_t> ? 98304 : 0);
        if constexpr (std::is_same_v<O, uint8_t>)
            return bm::mean8u(static_cast<int32_t>(s), taps);
        else
            return bm::mean16s(static_cast<int32_t>(s), taps);
    }
}

template <typename S, typename O>
void runRowCase(const RowCase<S, O>& c) {
    filtertest::forEachRowLength<O>(c.name, [&](int pixels, Rng& rng, int offset) {
        const int count = pixels * c.d;
        // The last output reaches (taps - 1) * d sums further right. Two C3 pixels with 5 taps
        // need 6 + 12 = 18 sums, which wholeGroups rounds up to 24 for uint16_t.
        const int needed = count == 0 ? 0 : count + (c.taps - 1) * c.d;  // column sums read
        qevtest::GuardedArray<S> buf(filtertest::wholeGroups<S>(needed));
        for (size_t k = 0; k < buf.size(); ++k) buf[k] = drawSum<S>(rng, c.lo, c.hi);
        DestRows<O> dst(count, 1, offset, rng);
        // Fourth samples of AC4 get no expectation, so matches() requires their old noise to
        // survive.
        for (int j = 0; j < count; ++j)
            if (!(c.keepAlpha && j % 4 == 3)) dst.expect(0, j, modelOutput<S, O>(buf.data(), j, c.taps, c.d));
        // An empty row passes a null source, so a pass must not read it when count is 0.
        c.pass(count > 0 ? buf.data() : nullptr, reinterpret_cast<O*>(dst.origin()), count);
        ASSERT_TRUE(dst.matches());
    });
}

constexpr int64_t k8u3 = 3 * 255, k8u5 = 5 * 255;
// Three samples shifted by 32768 into 0..65535. The top value 196605 less 98304 is 98301, which is
// 3 * 32767.
constexpr int64_t k16Biased = 3 * 65535;

const RowCase<uint16_t, uint8_t> kCases8u[] = {
    {"BoxRowMean3_8u_C1", qev::ownBoxRowMean3_8u_C1, 3, 1, false, 0, k8u3},
    {"BoxRowMean3_8u_C3", qev::ownBoxRowMean3_8u_C3, 3, 3, false, 0, k8u3},
    {"BoxRowMean3_8u_AC4", qev::ownBoxRowMean3_8u_AC4, 3, 4, true, 0, k8u3},
    {"BoxRowMean5_8u_C1", qev::ownBoxRowMean5_8u_C1, 5, 1, false, 0, k8u5},
    {"BoxRowMean5_8u_C3", qev::ownBoxRowMean5_8u_C3, 5, 3, false, 0, k8u5},
    {"BoxRowMean5_8u_AC4", qev::ownBoxRowMean5_8u_AC4, 5, 4, true, 0, k8u5},
};
const RowCase<uint32_t, int16_t> kCases16sThree[] = {
    {"BoxRowMean3_16s_C1", qev::ownBoxRowMean3_16s_C1, 3, 1, false, 0, k16Biased},
    {"BoxRowMean3_16s_C3", qev::ownBoxRowMean3_16s_C3, 3, 3, false, 0, k16Biased},
    {"BoxRowMean3_16s_AC4", qev::ownBoxRowMean3_16s_AC4, 3, 4, true, 0, k16Biased},
};
// Five-row sums are signed and carry no bias, hence the int32_t source type.
const RowCase<int32_t, int16_t> kCases16sFive[] = {
    {"BoxRowMean5_16s_C1", qev::ownBoxRowMean5_16s_C1, 5, 1, false, -5 * 32768, 5 * 32767},
    {"BoxRowMean5_16s_C3", qev::ownBoxRowMean5_16s_C3, 5, 3, false, -5 * 32768, 5 * 32767},
    {"BoxRowMean5_16s_AC4", qev::ownBoxRowMean5_16s_AC4, 5, 4, true, -5 * 32768, 5 * 32767},
};
const RowCase<float, float> kCases32f[] = {
    {"BoxRowMean3_32f_C1", qev::ownBoxRowMean3_32f_C1, 3, 1, false, -100000, 100000},
    {"BoxRowMean3_32f_C3", qev::ownBoxRowMean3_32f_C3, 3, 3, false, -100000, 100000},
    {"BoxRowMean3_32f_AC4", qev::ownBoxRowMean3_32f_AC4, 3, 4, true, -100000, 100000},
    {"BoxRowMean5_32f_C1", qev::ownBoxRowMean5_32f_C1, 5, 1, false, -100000, 100000},
    {"BoxRowMean5_32f_C3", qev::ownBoxRowMean5_32f_C3, 5, 3, false, -100000, 100000},
    {"BoxRowMean5_32f_AC4", qev::ownBoxRowMean5_32f_AC4, 5, 4, true, -100000, 100000},
};

TEST(BoxRowPasses, EightBit) {
    for (const auto& c : kCases8u) runRowCase(c);
}
TEST(BoxRowPasses, SixteenBitThreeByThree) {
    for (const auto& c : kCases16sThree) runRowCase(c);
}
TEST(BoxRowPasses, SixteenBitFiveByFive) {
    for (const auto& c : kCases16sFive) runRowCase(c);
}
TEST(BoxRowPasses, Float) {
    for (const auto& c : kCases32f) runRowCase(c);
}

}  // namespace
