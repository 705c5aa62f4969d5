// Hadamard transformed-difference sums against the matrix-product model: all
// nine exports on seeded random blocks (exact-size blocks between unreadable
// pages, steps of either sign, odd strides for 16-bit rows), the worked values
// (equal blocks, constant and single-sample differences, the largest
// differences) and the null pointers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qevvc.h"
#include "support/me_metrics_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::metrics::ResultSlots;
using qevtest::metrics::SampleBlock;
namespace model = qevtest::metrics;

using Satd8Fn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);

struct Satd8Export {
    const char* name;
    Satd8Fn fn;
    int w, h;
    bool eightByEight;  // one 8x8 Hadamard transform instead of 4x4 tiles
};
const Satd8Export kSatd8[] = {
    {"SATD4x4", qeviSATD4x4_8u32s_C1R, 4, 4, false},     {"SATD8x4", qeviSATD8x4_8u32s_C1R, 8, 4, false},
    {"SATD4x8", qeviSATD4x8_8u32s_C1R, 4, 8, false},     {"SATD8x8", qeviSATD8x8_8u32s_C1R, 8, 8, false},
    {"SATD16x8", qeviSATD16x8_8u32s_C1R, 16, 8, false},  {"SATD8x16", qeviSATD8x16_8u32s_C1R, 8, 16, false},
    {"SATD16x16", qeviSATD16x16_8u32s_C1R, 16, 16, false}, {"SAT8x8D", qeviSAT8x8D_8u32s_C1R, 8, 8, true},
};

int64_t expected8(const Satd8Export& e, SampleBlock<uint8_t>& cur, SampleBlock<uint8_t>& ref) {
    return e.eightByEight ? model::sat8(cur.block(), ref.block()) : model::satd(cur.block(), ref.block(), e.w, e.h);
}

// Runs fn and checks the status, the one result slot and its sentinel.
template <typename Call>
void expectResult(Call&& call, int64_t expected) {
    ResultSlots<int32_t> out(1);
    ASSERT_EQ(call(out.data()), QEV_OK);
    EXPECT_EQ(out[0], expected);
    EXPECT_TRUE(out.frontIntact());
}

TEST(Satd, EightBitExportsMatchModel) {
    uint64_t seed = 2500;
    for (const Satd8Export& e : kSatd8)
        for (int iter = 0; iter < 120; ++iter) {
            ++seed;
            SCOPED_TRACE(std::string(e.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            SampleBlock<uint8_t> cur(rng, e.w, e.h), ref(rng, e.w, e.h);
            const int kind = iter % 4;
            cur.fill([&](int x, int y) { return model::drawValue(rng, kind, x, y, 0, 255); });
            ref.fill([&](int x, int y) { return model::drawValue(rng, kind, x + 3, y, 0, 255); });
            expectResult([&](int32_t* r) { return e.fn(cur.data(), cur.step(), ref.data(), ref.step(), r); },
                         expected8(e, cur, ref));
        }
}

TEST(Satd, SixteenBitExportMatchesModel) {
    for (uint64_t seed = 2600; seed < 3000; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Odd strides put rows at odd addresses.
        SampleBlock<uint16_t> cur(rng, 8, 8), ref(rng, 8, 8);
        const int kind = static_cast<int>(seed % 4);
        const int64_t hi = seed % 3 == 0 ? 1023 : 65535;
        cur.fill([&](int x, int y) { return model::drawValue(rng, kind, x, y, 0, hi); });
        ref.fill([&](int x, int y) { return model::drawValue(rng, kind, x, y + 1, 0, hi); });
        expectResult([&](int32_t* r) { return qeviSAT8x8D_16u32s_C1R(cur.data(), cur.step(), ref.data(), ref.step(), r); },
                     model::sat8(cur.block(), ref.block()));
    }
}

// Worked values: a block pair filled by (cur, ref) per sample, and the result
// of each export given as a function of the export.
struct WorkedCase {
    const char* name;
    int (*cur)(int x, int y);
    int (*ref)(int x, int y);
    int64_t (*expected)(const Satd8Export& e);
};
int64_t tiles(const Satd8Export& e) { return e.eightByEight ? 4 : e.w * e.h / 16; }
const WorkedCase kWorked[] = {
    {"equal blocks", [](int x, int y) { return (x * 31 + y * 17) & 255; }, [](int x, int y) { return (x * 31 + y * 17) & 255; },
     [](const Satd8Export&) -> int64_t { return 0; }},
    // 16 |c| a 4x4 tile, 64 |c| for the 8x8 transform.
    {"constant difference -37", [](int x, int y) { return 40 + x + y; }, [](int x, int y) { return 77 + x + y; },
     [](const Satd8Export& e) -> int64_t { return 16 * 37 * tiles(e); }},
    {"single sample 200", [](int x, int y) { return x == 2 && y == 3 ? 250 : 50; }, [](int, int) { return 50; },
     [](const Satd8Export& e) -> int64_t { return e.eightByEight ? 64 * 200 : 16 * 200; }},
    // 255 against 0 everywhere: 65280 at 16x16 and 16320 for the 8x8 transform.
    {"255 against 0", [](int, int) { return 255; }, [](int, int) { return 0; },
     [](const Satd8Export& e) -> int64_t { return 16 * 255 * tiles(e); }},
    {"0 against 255", [](int, int) { return 0; }, [](int, int) { return 255; },
     [](const Satd8Export& e) -> int64_t { return 16 * 255 * tiles(e); }},
};

TEST(Satd, WorkedValues) {
    for (const WorkedCase& c : kWorked)
        for (const Satd8Export& e : kSatd8) {
            SCOPED_TRACE(std::string(c.name) + " " + e.name);
            SampleBlock<uint8_t> cur(e.w, e.h, e.w + 5, false, false), ref(e.w, e.h, 3 * e.w, true, true);
            cur.fill(c.cur);
            ref.fill(c.ref);
            expectResult([&](int32_t* r) { return e.fn(cur.data(), cur.step(), ref.data(), ref.step(), r); },
                         c.expected(e));
            EXPECT_EQ(c.expected(e), expected8(e, cur, ref));
        }
}

// The 16-bit form takes the exact difference: 40000 against 0 counts 40000,
// 65535 against 0 everywhere gives 64 * 65535; rows at even and odd
// addresses, aligned strides included.
TEST(Satd, SixteenBitExtremes) {
    struct Case {
        const char* name;
        int (*cur)(int x, int y);
        int (*ref)(int x, int y);
        int64_t expected;
    };
    const Case cases[] = {
        {"single 40000 against 0", [](int x, int y) { return x == 5 && y == 6 ? 40000 : 0; }, [](int, int) { return 0; },
         64 * 40000},
        {"single 0 against 40000", [](int, int) { return 7; }, [](int x, int y) { return x == 0 && y == 0 ? 40007 : 7; },
         64 * 40000},
        {"65535 against 0", [](int, int) { return 65535; }, [](int, int) { return 0; }, 64 * 65535},
        {"alternating 65535 and 0", [](int x, int y) { return (x + y) & 1 ? 65535 : 0; },
         [](int x, int y) { return (x + y) & 1 ? 0 : 65535; }, 64 * 65535},
        {"15-bit constant difference", [](int, int) { return 32767; }, [](int, int) { return 0; }, 64 * 32767},
    };
    for (const Case& c : cases)
        for (int stride : {16, 32, 17, 23}) {
            SCOPED_TRACE(std::string(c.name) + " stride " + std::to_string(stride));
            SampleBlock<uint16_t> cur(8, 8, stride, false, stride % 2 == 0), ref(8, 8, stride, stride > 20, false);
            cur.fill(c.cur);
            ref.fill(c.ref);
            expectResult(
                [&](int32_t* r) { return qeviSAT8x8D_16u32s_C1R(cur.data(), cur.step(), ref.data(), ref.step(), r); },
                c.expected);
            EXPECT_EQ(model::sat8(cur.block(), ref.block()), c.expected);
        }
}

// Each pointer null in turn: -8 and the result untouched.
TEST(Satd, NullPointers) {
    const uint8_t block8[16 * 16] = {};
    const uint16_t block16[8 * 8] = {};
    for (int which = 0; which < 3; ++which) {
        ResultSlots<int32_t> out(1);
        int32_t* result = which == 2 ? nullptr : out.data();
        for (const Satd8Export& e : kSatd8) {
            SCOPED_TRACE(std::string(e.name) + " pointer " + std::to_string(which));
            EXPECT_EQ(e.fn(which == 0 ? nullptr : block8, 16, which == 1 ? nullptr : block8, 16, result),
                      QEV_ERR_NULL_PTR);
        }
        EXPECT_EQ(qeviSAT8x8D_16u32s_C1R(which == 0 ? nullptr : block16, 16, which == 1 ? nullptr : block16, 16, result),
                  QEV_ERR_NULL_PTR);
        EXPECT_EQ(out[0], 0x5A5A5A5A);
    }
}

}  // namespace
