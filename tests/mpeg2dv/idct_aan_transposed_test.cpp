// Inverse DCT of transposed blocks: the four exports against the integer model
// on random blocks (the 32-bit wrap included), every count path, odd and
// overlapping row steps and unaligned destinations; the worked values; and the
// refusals. Each source ends at an unreadable page right after the last value
// its path may read (none at all for a negative count of a 16-bit form), and
// the destination is compared byte for byte with a guarded snapshot.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg2_decode_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedBytes;
using qevtest::Rng;
using qevtest::mpeg2::modelIdct;

struct Form {
    const char* name;
    bool wide;  // 16-bit samples
    bool two;   // two planes interleaved
    int rowBytes() const { return 8 * (wide ? 2 : 1) * (two ? 2 : 1); }
};
constexpr Form kForms[4] = {{"16s8u_C1R", false, false}, {"16s8u_P2C2R", false, true},
                            {"16s_C1R", true, false},    {"16s_P2C2R", true, true}};

StatusCode callForm(const Form& f, const int16_t* u, const int16_t* v, uint8_t* dst, int32_t step, int32_t countU,
                    int32_t countV) {
    auto* wideDst = reinterpret_cast<int16_t*>(dst);
    if (f.wide)
        return f.two ? qeviDCT8x8Inv_AANTransposed_16s_P2C2R(u, v, wideDst, step, countU, countV)
                     : qeviDCT8x8Inv_AANTransposed_16s_C1R(u, wideDst, step, countU);
    return f.two ? qeviDCT8x8Inv_AANTransposed_16s8u_P2C2R(u, v, dst, step, countU, countV)
                 : qeviDCT8x8Inv_AANTransposed_16s8u_C1R(u, dst, step, countU);
}

// A source block holding only the values its path may read, flush against an
// unreadable page: 64 for the full transform, the 28 up to the end of the 4x4
// quarter for the reduced one, the DC for the fill, none for the zero fill.
class SourceBlock {
public:
    SourceBlock(const int16_t* values, int32_t count, bool wide)
        : n_(count >= 10 ? 64 : (count >= 1 ? 28 : (wide && count < 0 ? 0 : 1))), mem_(n_ == 0 ? 1 : n_) {
        std::memcpy(mem_.data(), values, sizeof(int16_t) * n_);
    }
    const int16_t* data() { return n_ == 0 ? mem_.data() + 1 : mem_.data(); }

private:
    size_t n_;
    GuardedArray<int16_t> mem_;
};

// The destination: 8 rows `step` bytes apart at byte `offset` of a buffer whose
// last written byte is followed by an unreadable page, with 32 bytes in front.
struct Destination {
    Destination(int32_t step, int rowBytes, size_t offset)
        : step(step), rowBytes(rowBytes),
          span(static_cast<size_t>(7 * step + rowBytes)),
          mem(32 + offset + span) {
        for (size_t i = 0; i < mem.size(); ++i) mem.data()[i] = static_cast<uint8_t>(0xA0 + i * 7);
        before.assign(mem.data(), mem.data() + mem.size());
        origin = mem.data() + 32 + offset;
    }
    // The snapshot with the rows of `samples` (row r, sample n at 8r + n, per
    // plane) written in row order.
    std::vector<uint8_t> expected(const std::array<int32_t, 64>& u, const std::array<int32_t, 64>* v, bool wide) const {
        std::vector<uint8_t> image = before;
        uint8_t* base = image.data() + (origin - mem.data());
        for (int r = 0; r < 8; ++r) {
            uint8_t* row = base + static_cast<ptrdiff_t>(step) * r;
            for (int n = 0; n < 8; ++n) {
                const int planes = v != nullptr ? 2 : 1;
                for (int p = 0; p < planes; ++p) {
                    const int32_t s = (p == 0 ? u : *v)[static_cast<size_t>(8 * r + n)];
                    const int at = n * planes + p;
                    if (wide) {
                        const uint16_t le = static_cast<uint16_t>(s);
                        row[2 * at] = static_cast<uint8_t>(le & 0xFF);
                        row[2 * at + 1] = static_cast<uint8_t>(le >> 8);
                    } else {
                        row[at] = static_cast<uint8_t>(s);
                    }
                }
            }
        }
        return image;
    }
    std::vector<uint8_t> now() const { return std::vector<uint8_t>(mem.data(), mem.data() + mem.size()); }

    int32_t step;
    int rowBytes;
    size_t span;
    GuardedBytes mem;
    std::vector<uint8_t> before;
    uint8_t* origin;
};

// Runs one call and compares the destination with the model.
void expectModel(const Form& f, const int16_t* u, const int16_t* v, int32_t countU, int32_t countV, int32_t step,
                 size_t offset) {
    SourceBlock su(u, countU, f.wide), sv(v, countV, f.wide);
    Destination d(step, f.rowBytes(), offset);
    ASSERT_EQ(callForm(f, su.data(), sv.data(), d.origin, step, countU, countV), 0);
    const auto mu = modelIdct(u, countU, f.wide), mv = modelIdct(v, countV, f.wide);
    ASSERT_EQ(d.now(), d.expected(mu, f.two ? &mv : nullptr, f.wide));
}

// A random block: smooth decaying coefficients, full-range noise, or large
// values of one sign (whose sums wrap); outside the quarter anything.
void randomBlock(Rng& rng, int16_t* s) {
    const int64_t kind = rng.range(0, 3);
    for (int i = 0; i < 64; ++i) {
        const int u = i >> 3, v = i & 7;
        if (kind == 0) {
            const int64_t m = 1 + 1024 / (1 + u + v);
            s[i] = rng.range(0, 99) < 30 + 8 * (u + v) ? 0 : static_cast<int16_t>(rng.range(-m, m));
        } else if (kind == 1) {
            s[i] = static_cast<int16_t>(rng.range(INT16_MIN, INT16_MAX));
        } else if (kind == 2) {
            s[i] = static_cast<int16_t>(rng.range(1174, INT16_MAX));
        } else {
            s[i] = static_cast<int16_t>(rng.range(-2048, 2047));
        }
    }
}

int32_t randomCount(Rng& rng) {
    const int64_t pick = rng.range(0, 9);
    if (pick < 4) return static_cast<int32_t>(rng.range(10, 64));
    if (pick < 7) return static_cast<int32_t>(rng.range(1, 9));
    if (pick == 7) return 0;
    return rng.coin() ? static_cast<int32_t>(rng.range(-64, -1)) : (rng.coin() ? INT32_MIN : INT32_MAX);
}

TEST(IdctAanTransposed, RandomAgainstModel) {
    for (const Form& f : kForms) {
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            SCOPED_TRACE(::testing::Message() << f.name << ", " << qevtest::seedTrace(seed));
            Rng rng(seed * 131 + (f.wide ? 1 : 0) + (f.two ? 2 : 0));
            int16_t u[64], v[64];
            randomBlock(rng, u);
            randomBlock(rng, v);
            const int64_t stepPick = rng.range(0, 3);
            const int32_t step = stepPick == 0 ? f.rowBytes()
                                 : stepPick == 1 ? static_cast<int32_t>(rng.range(f.rowBytes(), f.rowBytes() + 40))
                                 : stepPick == 2 ? static_cast<int32_t>(rng.range(f.rowBytes(), 200) | 1)
                                                 : static_cast<int32_t>(rng.range(1, f.rowBytes()));
            expectModel(f, u, v, randomCount(rng), randomCount(rng), step, static_cast<size_t>(rng.range(0, 15)));
        }
    }
}

// Every sample of the 16-bit one-plane transform of a block holding one value.
std::array<int32_t, 64> single(int index, int16_t value, int32_t count, bool wide) {
    int16_t s[64] = {};
    s[index] = value;
    Destination d(wide ? 16 : 8, wide ? 16 : 8, 0);
    SourceBlock src(s, count, wide);
    EXPECT_EQ(callForm(kForms[wide ? 2 : 0], src.data(), nullptr, d.origin, d.step, count, 0), 0);
    std::array<int32_t, 64> out{};
    for (int i = 0; i < 64; ++i) {
        if (wide) {
            int16_t x;
            std::memcpy(&x, d.origin + 2 * i, 2);
            out[static_cast<size_t>(i)] = x;
        } else {
            out[static_cast<size_t>(i)] = d.origin[i];
        }
    }
    return out;
}

TEST(IdctAanTransposed, WorkedValues) {
    // 200 at horizontal frequency 1: every row the same; at vertical frequency 1
    // every column, the last value differing by the rounding of the passes.
    const int32_t rowProfile[8] = {35, 29, 20, 7, -7, -19, -29, -35};
    const int32_t columnProfile[8] = {35, 29, 20, 7, -7, -19, -29, -34};
    const auto horizontal = single(8, 200, 64, true), vertical = single(1, 200, 64, true);
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(horizontal[static_cast<size_t>(8 * r + n)], rowProfile[n]) << r << "," << n;
            EXPECT_EQ(vertical[static_cast<size_t>(8 * r + n)], columnProfile[r]) << r << "," << n;
        }
    // A DC of 8 gives 1 on all three paths; 100 and 1020 tell the fill from the transform.
    struct DcCase {
        int16_t dc;
        int32_t count;
        int32_t narrow, wide;
    };
    const DcCase dcCases[] = {{8, 0, 1, 1},        {8, 5, 1, 1},        {8, 20, 1, 1},       {100, 0, 12, 12},
                              {100, 20, 13, 13},   {1020, 0, 127, 127}, {1020, 3, 128, 128}, {-7, 0, 0, 0},
                              {-9, 0, 0, -1},      {2047, 0, 255, 255}, {-2048, 0, 0, -256}, {-2048, -1, 0, 0},
                              {100, -1, 12, 0}};
    for (const DcCase& c : dcCases) {
        SCOPED_TRACE(::testing::Message() << "DC " << c.dc << ", count " << c.count);
        const auto narrow = single(0, c.dc, c.count, false), wide = single(0, c.dc, c.count, true);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(narrow[static_cast<size_t>(i)], c.narrow);
            EXPECT_EQ(wide[static_cast<size_t>(i)], c.wide);
        }
    }
    // Counts 9, 0 and -1 ignore a coefficient at index 4 (v = 4) or 32 (u = 4); count 10 does not.
    for (int index : {4, 32}) {
        for (int32_t count : {9, 0, -1})
            for (bool wide : {false, true}) EXPECT_EQ(single(index, 500, count, wide), single(0, 0, count, wide));
        const auto nine = single(index, 500, 9, true), ten = single(index, 500, 10, true);
        EXPECT_NE(ten, nine);
        EXPECT_EQ(ten, [&] {
            int16_t s[64] = {};
            s[index] = 500;
            return modelIdct(s, 10, true);
        }());
    }
}

TEST(IdctAanTransposed, TwoPlanesWriteTheirOwnSamples) {
    Rng rng(9);
    int16_t u[64], v[64];
    randomBlock(rng, u);
    randomBlock(rng, v);
    for (const Form& f : {kForms[1], kForms[3]}) {
        SCOPED_TRACE(f.name);
        // U through the full transform, V by its DC; bytes past the row's 16 or
        // 32 are the destination's own (checked in expectModel) for any step.
        expectModel(f, u, v, 20, 0, f.rowBytes() + 3, 1);
        // The same as two one-plane transforms, each taking every other sample.
        for (int32_t countU : {-1, 0, 4, 10}) {
            for (int32_t countV : {-3, 0, 9, 63}) {
                Destination both(f.rowBytes(), f.rowBytes(), 0);
                ASSERT_EQ(callForm(f, u, v, both.origin, both.step, countU, countV), 0);
                const Form one = f.wide ? kForms[2] : kForms[0];
                const int sample = f.wide ? 2 : 1;
                for (int plane = 0; plane < 2; ++plane) {
                    Destination alone(8 * sample, 8 * sample, 0);
                    ASSERT_EQ(callForm(one, plane == 0 ? u : v, nullptr, alone.origin, alone.step,
                                       plane == 0 ? countU : countV, 0),
                              0);
                    for (int r = 0; r < 8; ++r)
                        for (int n = 0; n < 8; ++n)
                            EXPECT_EQ(0, std::memcmp(both.origin + r * both.step + (2 * n + plane) * sample,
                                                     alone.origin + r * alone.step + n * sample, static_cast<size_t>(sample)));
                }
            }
        }
    }
}

TEST(IdctAanTransposed, Refusals) {
    int16_t block[64] = {64};
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        Destination d(f.rowBytes(), f.rowBytes(), 0);
        EXPECT_EQ(callForm(f, nullptr, block, d.origin, d.step, 10, 10), -8);
        EXPECT_EQ(callForm(f, block, block, nullptr, d.step, 10, 10), -8);
        if (f.two) EXPECT_EQ(callForm(f, block, nullptr, d.origin, d.step, 10, 10), -8);
        EXPECT_EQ(callForm(f, block, block, d.origin, 0, 10, 10), -14);
        EXPECT_EQ(callForm(f, block, block, d.origin, -16, 10, 10), -14);
        EXPECT_EQ(callForm(f, nullptr, block, d.origin, 0, 10, 10), -8);
        EXPECT_EQ(d.now(), d.before);
    }
}

}  // namespace
