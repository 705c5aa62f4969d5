// Every column pass against its formula: the source rows hold exactly `count`
// samples and touch an unreadable page at their start or end, the column-sum
// row ends flush against an unreadable page at its last whole 16-byte group,
// and the elements of that group past `count` must be 0 (sum passes) or keep
// the sum pass's 0 (updates). Both step signs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"
#include "vpp/filters/filter_test_support.h"

namespace {

using filtertest::Fill;
using qevtest::Rng;

// Bitwise equality, so that float sums compare exactly.
template <typename S>
bool same(S a, S b) {
    // Unlike ==, this tells 0.0f from -0.0f and accepts two NaNs that have the same bits.
    return std::memcmp(&a, &b, sizeof(S)) == 0;
}

// A column pass reading `rows` rows: model(v, old) gives element k from the
// samples v[j] = r_j[k]; prefill (updates only) gives the sum the buffer holds
// before the call.
template <typename T, typename S>
struct ColumnCase {
    const char* name;
    // Arguments in order: row 0 of the window, the sum buffer, the element count, and the signed
    // step from one window row to the next.
    void (*pass)(const T*, S*, int32_t, int32_t);
    // Sum passes read 3 or 5 rows. Updates read 6: row 0 leaves the sum and row 5 enters it.
    int rows;
    S (*model)(const T* v, S old);
    // Null marks a sum pass, whose buffer starts as noise; non-null marks an update, which needs a
    // valid old sum.
    S (*prefill)(const T* v);
};

// Calls one pass for each count in four variants and compares whole 16-byte groups, so the tail
// past `count` is checked as strictly as the sums themselves.
template <typename T, typename S>
void runColumnCase(const ColumnCase<T, S>& c) {
    // Sums per 16 bytes: 8 for 16-bit sums, 4 for 32-bit sums and floats.
    constexpr int kGroup = 16 / static_cast<int>(sizeof(S));
    // 0 and -3 ask for no work at all; the rest fall on and around multiples of 4, 8 and 16, where
    // a vector loop hands over to its tail.
    const int counts[] = {0, -3, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 64, 70, 131};
    uint64_t seed = 0;
    for (int count : counts)
        for (int variant = 0; variant < 4; ++variant) {
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            SCOPED_TRACE(testing::Message() << c.name << " count " << count << " variant " << variant);
            Rng rng(seed);
            // Bit 0 of the variant picks the side with the unreadable page, bit 1 the step sign,
            // so the four variants cover each pairing.
            const bool flushFront = (variant & 1) != 0, negativeStep = (variant & 2) != 0;
            const Fill fill = count % 3 == 0 ? Fill::Extremes : Fill::Uniform;
            // Sizes below are computed from n, because a count of -3 converted to size_t would
            // become enormous.
            const int n = count > 0 ? count : 0;
            qevtest::GuardedRows src(static_cast<size_t>(n) * sizeof(T), c.rows, flushFront);
            for (int y = 0; y < c.rows; ++y)
                for (int k = 0; k < n; ++k) src.rowAs<T>(y)[k] = filtertest::drawSample<T>(rng, fill);
            // r_j is row j of the window; with a negative step the rows run upwards in memory.
            auto windowRow = [&](int j) { return src.rowAs<T>(negativeStep ? c.rows - 1 - j : j); };
            // Rounds up to whole groups: 17 samples give (17 + 7) / 8 * 8 = 24 sums of 16 bits, or
            // 20 sums of 32 bits. With n = 0 there are no groups.
            const size_t groups = static_cast<size_t>((n + kGroup - 1) / kGroup * kGroup);
            qevtest::GuardedArray<S> buf(groups);
            std::vector<S> expected(groups);
            for (size_t k = 0; k < groups; ++k) {
                // Past n the source has no readable sample, so v is filled with zeros there
                // instead of reading into the guard page.
                std::vector<T> v(static_cast<size_t>(c.rows));
                for (int j = 0; j < c.rows; ++j)
                    v[static_cast<size_t>(j)] = static_cast<int>(k) < n ? windowRow(j)[k] : T{};
                const bool inside = static_cast<int>(k) < n;
                S old = S{};
                if (c.prefill != nullptr)
                    old = inside ? c.prefill(v.data()) : S{};
                else
                    old = static_cast<S>(rng.next());  // noise the pass must overwrite
                // For a sum pass the tail elements are noise too, so the expected 0 shows that the
                // pass wrote them; for an update they start at 0 and must still be 0.
                buf[k] = old;
                expected[k] = inside ? c.model(v.data(), old) : S{};
            }
            // With a negative step, row 0 of the window is the last row in memory, and adding the
            // step walks back towards the first.
            const T* top = windowRow(0);
            const int32_t step = negativeStep ? -src.step() : src.step();
            // Without samples the buffer pointer is null, so any store through it would fault. The
            // comparison below then has nothing to check.
            c.pass(count > 0 ? top : src.rowAs<T>(0) + 0, count > 0 ? buf.data() : nullptr, count, step);
            for (size_t k = 0; k < groups; ++k)
                ASSERT_TRUE(same(buf[k], expected[k]))
                    << "element " << k << " is " << +buf[k] << ", expected " << +expected[k];
        }
}

// ---------------------------------------------------------------- formulas

template <typename T>
int32_t biased(T v) {
    // Maps -32768..32767 onto 0..65535, so that sums of biased samples fit an unsigned element.
    return int32_t{v} + 32768;
}

// Five rows of 255 make 1275, well inside 16 bits. The update turns the sum of rows 0..4 into that
// of rows 1..5.
const ColumnCase<uint8_t, uint16_t> kCases8u[] = {
    {"BoxColumnSum3_8u", qev::ownBoxColumnSum3_8u, 3,
     [](const uint8_t* v, uint16_t) { return static_cast<uint16_t>(v[0] + v[1] + v[2]); }, nullptr},
    {"SmoothColumnSum3_8u", qev::ownSmoothColumnSum3_8u, 3,
     [](const uint8_t* v, uint16_t) { return static_cast<uint16_t>(v[0] + 2 * v[1] + v[2]); }, nullptr},
    {"BoxColumnSum5_8u", qev::ownBoxColumnSum5_8u, 5,
     [](const uint8_t* v, uint16_t) { return static_cast<uint16_t>(v[0] + v[1] + v[2] + v[3] + v[4]); }, nullptr},
    {"BoxColumnUpdate5_8u", qev::ownBoxColumnUpdate5_8u, 6,
     [](const uint8_t* v, uint16_t old) { return static_cast<uint16_t>(old - v[0] + v[5]); },
     [](const uint8_t* v) { return static_cast<uint16_t>(v[0] + v[1] + v[2] + v[3] + v[4]); }},
};

// Three signed bytes sum to -384..381, so the result needs a signed 16-bit element and no bias.
const ColumnCase<int8_t, int16_t> kCases8s[] = {
    {"BoxColumnSum3_8s", qev::ownBoxColumnSum3_8s, 3,
     [](const int8_t* v, int16_t) { return static_cast<int16_t>(v[0] + v[1] + v[2]); }, nullptr},
};

// The bias adds up with the weights: a box sum is 3 * 32768 = 98304 too high, a smooth sum 4 *
// 32768 = 131072.
const ColumnCase<int16_t, uint32_t> kCases16sBiased[] = {
    {"BoxColumnSum3_16s", qev::ownBoxColumnSum3_16s, 3,
     [](const int16_t* v, uint32_t) { return static_cast<uint32_t>(biased(v[0]) + biased(v[1]) + biased(v[2])); },
     nullptr},
    {"SmoothColumnSum3_16s", qev::ownSmoothColumnSum3_16s, 3,
     [](const int16_t* v, uint32_t) { return static_cast<uint32_t>(biased(v[0]) + 2 * biased(v[1]) + biased(v[2])); },
     nullptr},
};

// Serves both as the model of the five-row sum and as the prefill of the update, so both start
// from the same definition. Results span -163840..163835 and carry no bias.
int32_t sum5(const int16_t* v) { return v[0] + v[1] + v[2] + v[3] + v[4]; }
const ColumnCase<int16_t, int32_t> kCases16s[] = {
    {"BoxColumnSum5_16s", qev::ownBoxColumnSum5_16s, 5, [](const int16_t* v, int32_t) { return sum5(v); }, nullptr},
    {"BoxColumnUpdate5_16s", qev::ownBoxColumnUpdate5_16s, 6,
     [](const int16_t* v, int32_t old) { return old - v[0] + v[5]; }, sum5},
};

// The brackets are part of the contract: float addition is not associative and results are
// compared bit for bit, so a pass that adds in another order can fail.
float sum5f(const float* v) { return (((v[0] + v[1]) + v[2]) + v[3]) + v[4]; }
// Order matters here as well: the smooth sum adds the outer rows before the doubled middle one,
// and the update subtracts the leaving row before adding the entering one.
const ColumnCase<float, float> kCases32f[] = {
    {"BoxColumnSum3_32f", qev::ownBoxColumnSum3_32f, 3, [](const float* v, float) { return (v[0] + v[1]) + v[2]; },
     nullptr},
    {"SmoothColumnSum3_32f", qev::ownSmoothColumnSum3_32f, 3,
     [](const float* v, float) { return (v[0] + v[2]) + 2.0f * v[1]; }, nullptr},
    {"BoxColumnSum5_32f", qev::ownBoxColumnSum5_32f, 5, [](const float* v, float) { return sum5f(v); }, nullptr},
    {"BoxColumnUpdate5_32f", qev::ownBoxColumnUpdate5_32f, 6,
     [](const float* v, float old) { return (old - v[0]) + v[5]; }, sum5f},
};

TEST(BoxColumnPasses, EightBitUnsigned) {
    for (const auto& c : kCases8u) runColumnCase(c);
}
TEST(BoxColumnPasses, EightBitSigned) {
    for (const auto& c : kCases8s) runColumnCase(c);
}
TEST(BoxColumnPasses, SixteenBitBiasedThreeRowSums) {
    for (const auto& c : kCases16sBiased) runColumnCase(c);
}
TEST(BoxColumnPasses, SixteenBitFiveRowSums) {
    for (const auto& c : kCases16s) runColumnCase(c);
}
TEST(BoxColumnPasses, Float) {
    for (const auto& c : kCases32f) runColumnCase(c);
}

}  // namespace
