// DV and DV100 inverse quantization and weighting against scalar models of
// their formulas: random blocks and tables, the extremes, the worked values,
// unaligned buffers that end flush against an unreadable page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/common.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::Rng;

// The high and low halves of a signed 16 x 16 product.
int16_t highHalf(int32_t a, int32_t b) { return static_cast<int16_t>((a * b) >> 16); }
// The casts through unsigned types drop the upper 16 bits without signed overflow: -512 x 32767 =
// -16776704 leaves 512, so the sign can change.
int16_t lowHalf(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a * b))); }

// The product is halved first and multiplied by 4 afterwards, so the two low bits of every result
// are zero: 101 x 16384 gives 25 and then 100, and -1 x 16384 rounds down to -1 and gives -4.
int16_t modelQuantInv(int16_t c, int16_t t) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(highHalf(c, t) * 4)));
}
// The shift rounds towards minus infinity and the first product wraps before the second one is
// taken. For 80, 2, 16384: 80 >> 3 = 10, 10 x 2 = 20, and the high half of 20 x 16384 is 5.
int16_t modelWeight(int16_t c, int16_t s, int16_t w) { return highHalf(lowHalf(c >> 3, s), w); }
// Only the last step saturates; the product with the scale wraps. For 640, 1024 and scale 4: 640
// >> 6 = 10, 10 x 4 = 40, 40 x 1024 >> 5 = 1280.
int16_t modelWeight100(int16_t c, int16_t w, int32_t scale) {
    const int16_t s = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(scale)));
    return qev::sat16((lowHalf(c >> 6, s) * w) >> 5);
}

enum class Fn { QuantInv, Weight, Weight100 };

struct Tables {
    std::vector<int16_t> a, b;  // first and second table (b unused by QuantInv and Weight100)
    int32_t scale = 0;
};

std::vector<int16_t> model(Fn fn, const std::vector<int16_t>& block, const Tables& t) {
    std::vector<int16_t> out(64);
    for (int k = 0; k < 64; ++k) {
        switch (fn) {
            case Fn::QuantInv: out[k] = modelQuantInv(block[k], t.a[k]); break;
            case Fn::Weight: out[k] = modelWeight(block[k], t.a[k], t.b[k]); break;
            case Fn::Weight100: out[k] = modelWeight100(block[k], t.a[k], t.scale); break;
        }
    }
    // The DC takes neither table nor scale in the DV100 form, so the value the loop stored is
    // replaced: 640 gives 20.
    if (fn == Fn::Weight100) out[0] = static_cast<int16_t>(block[0] >> 5);
    return out;
}

// One signature for the three exports lets the tests loop over Fn; b and scale are dropped where
// the export has no such parameter.
StatusCode call(Fn fn, int16_t* block, const int16_t* a, const int16_t* b, int32_t scale) {
    switch (fn) {
        case Fn::QuantInv: return qeviQuantInv_DV_16s_C1I(block, a);
        case Fn::Weight: return qeviQuantWeightBlockInv_DV_16s_C1I(block, a, b);
        case Fn::Weight100: return qeviQuantWeightBlockInv_DV100_16s_C1I(block, a, scale);
    }
    return 1;
}

// The export on copies placed `offset` values into buffers that end flush
// against an unreadable page (offset 0 leaves 8 guard values behind); the
// values around the block must not change.
std::vector<int16_t> run(Fn fn, const std::vector<int16_t>& block, const Tables& t, size_t offset) {
    // The block keeps these 8 values behind it at every offset, so a write past its end shows as a
    // changed value. The tables get no slack, and their 64th value is the last of the array.
    constexpr size_t kSlack = 8;
    qevtest::GuardedArray<int16_t> buf(64 + offset + kSlack), ta(64 + offset), tb(64 + offset);
    // Neighbouring values differ, so a shifted copy of the surroundings is noticed too.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<int16_t>(0x3C3C + i);
    // Taken before the block is copied in, so it can be compared only outside the block's 64
    // values.
    const std::vector<int16_t> before = buf.snapshot();
    std::memcpy(buf.data() + offset, block.data(), 128);
    std::memcpy(ta.data() + offset, t.a.data(), 128);
    if (!t.b.empty()) std::memcpy(tb.data() + offset, t.b.data(), 128);
    EXPECT_EQ(call(fn, buf.data() + offset, ta.data() + offset, tb.data() + offset, t.scale), QEV_OK);
    for (size_t i = 0; i < buf.size(); ++i)
        if (i < offset || i >= offset + 64) EXPECT_EQ(buf[i], before[i]) << "value " << i << " outside the block";
    return std::vector<int16_t>(buf.data() + offset, buf.data() + offset + 64);
}

std::vector<int16_t> randomValues(Rng& rng, int64_t lo, int64_t hi) {
    std::vector<int16_t> v(64);
    for (int16_t& x : v) x = static_cast<int16_t>(rng.range(lo, hi));
    return v;
}

TEST(DvQuant, NullPointersAreRefused) {
    std::vector<int16_t> block(64, 7), table(64, 3);
    for (Fn fn : {Fn::QuantInv, Fn::Weight, Fn::Weight100}) {
        EXPECT_EQ(call(fn, nullptr, table.data(), table.data(), 1), QEV_ERR_NULL_PTR);
        EXPECT_EQ(call(fn, block.data(), nullptr, table.data(), 1), QEV_ERR_NULL_PTR);
    }
    EXPECT_EQ(call(Fn::Weight, block.data(), table.data(), nullptr, 1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(call(Fn::Weight100, block.data(), table.data(), nullptr, 1), QEV_OK);  // no second table
    // The last call did run, in place: 7 >> 5 is 0 at the DC and 7 >> 6 is 0 elsewhere, so the
    // whole block is zero.
    EXPECT_EQ(block, std::vector<int16_t>(64, 7 >> 5));
}

TEST(DvQuant, ExportsEqualTheModelOnRandomBlocksAndTables) {
    const size_t offsets[] = {0, 1, 3, 4, 8};  // in 16-bit values: aligned and not
    for (Fn fn : {Fn::QuantInv, Fn::Weight, Fn::Weight100}) {
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            // The function number is below 31, so no two pairs of function and seed share a random
            // sequence.
            Rng rng(seed * 31 + static_cast<uint64_t>(fn));
            // Full-range values, and values of the size decoded DV blocks hold.
            const bool wide = seed % 2 == 0;
            const std::vector<int16_t> block = wide ? randomValues(rng, -32768, 32767) : randomValues(rng, -16320, 16320);
            Tables t;
            t.a = wide ? randomValues(rng, -32768, 32767) : randomValues(rng, 0, 32767);
            t.b = randomValues(rng, -32768, 32767);
            t.scale = seed % 3 == 0 ? static_cast<int32_t>(rng.next()) : static_cast<int32_t>(rng.range(1, 200));
            // Offset, value range and kind of scale follow the seed modulo 5, 2 and 3, so any 30
            // seeds in a row meet every combination.
            ASSERT_EQ(run(fn, block, t, offsets[seed % 5]), model(fn, block, t));
        }
    }
}

TEST(DvQuant, ExtremeValues) {
    const int16_t ext[] = {-32768, -32767, -16384, -8193, -1, 0, 1, 8191, 8192, 16383, 32767};
    for (Fn fn : {Fn::QuantInv, Fn::Weight, Fn::Weight100}) {
        for (int16_t c : ext) {
            for (int16_t a : ext) {
                for (int32_t scale : {0, 1, 32767, -32768, 0x12345678, INT32_MIN}) {
                    std::vector<int16_t> block(64);
                    Tables t;
                    t.a.assign(64, a);
                    t.b.resize(64);
                    t.scale = scale;
                    for (int k = 0; k < 64; ++k) {
                        // std::size is unsigned, so a negative k + c is converted before the
                        // remainder and the index stays within 0 to 10.
                        block[k] = ext[(k + c) % std::size(ext)];
                        // 7 and 11 have no common factor, so the step of 7 still visits all eleven
                        // values.
                        t.b[k] = ext[(k * 7 + a) % std::size(ext)];
                    }
                    // Puts c itself at an AC position, where it meets the table value a in every
                    // form.
                    block[5] = c;
                    ASSERT_EQ(run(fn, block, t, 0), model(fn, block, t)) << c << " " << a << " " << scale;
                    if (fn != Fn::Weight100) break;  // the scale is the DV100 form's only
                }
            }
        }
    }
}

struct WorkedValue {
    Fn fn;
    int16_t c, a, b;
    int32_t scale;
    // They differ only for Weight100; the other two forms treat all 64 positions alike.
    int16_t ac, dc;  // the result at an AC position and at the DC
};

const WorkedValue kWorked[] = {
    {Fn::QuantInv, 100, 16384, 0, 0, 100, 100},
    {Fn::QuantInv, 101, 16384, 0, 0, 100, 100},
    {Fn::QuantInv, -1, 16384, 0, 0, -4, -4},
    {Fn::QuantInv, -4, 16384, 0, 0, -4, -4},
    {Fn::QuantInv, 32767, 32767, 0, 0, -4, -4},  // 16383 << 2 wraps
    {Fn::Weight, 80, 2, 16384, 0, 5, 5},
    {Fn::Weight, 7, 2, 16384, 0, 0, 0},
    {Fn::Weight, -1, 2, 16384, 0, -1, -1},
    {Fn::Weight100, 640, 1024, 0, 4, 1280, 20},
    {Fn::Weight100, 640, 1024, 0, 4 + 65536 * 9, 1280, 20},  // only the low 16 bits of the scale
    {Fn::Weight100, 32767, 32767, 0, 32767, 32767, 1023},    // saturates
    {Fn::Weight100, -32768, 32767, 0, 32767, 32767, -1024},  // low half of -512 x 32767 is 512
};

TEST(DvQuant, WorkedValues) {
    for (const WorkedValue& w : kWorked) {
        std::vector<int16_t> block(64, w.c);
        Tables t;
        t.a.assign(64, w.a);
        t.b.assign(64, w.b);
        t.scale = w.scale;
        const std::vector<int16_t> out = run(w.fn, block, t, 2);
        EXPECT_EQ(out[0], w.dc) << w.c;
        for (int k = 1; k < 64; ++k) ASSERT_EQ(out[k], w.ac) << w.c << " at " << k;
    }
}

TEST(DvQuant, ZerosStayZero) {
    Rng rng(9);
    for (Fn fn : {Fn::QuantInv, Fn::Weight, Fn::Weight100}) {
        // Braced initializers are evaluated left to right, so the draws from rng keep a fixed
        // order.
        Tables t{randomValues(rng, -32768, 32767), randomValues(rng, -32768, 32767), static_cast<int32_t>(rng.next())};
        EXPECT_EQ(run(fn, std::vector<int16_t>(64, 0), t, 0), std::vector<int16_t>(64, 0));
    }
}

}  // namespace
