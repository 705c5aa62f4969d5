// The DV decoding chain end to end: segments written by the test encoder
// (tests/support/dv_encoder.h), decoded and inverse-quantized by the exports,
// turned into samples by the 2-4-8 inverse DCTs (full and reduced; an 8x8
// model IDCT for the 8x8-mode blocks) and written into packed 4:2:2 pictures
// by the conversions; against the same chain built from the models: the
// bit-by-bit segment decoder, the quantization formula, the transform models
// and the placement models. Pictures sit between unreadable pages, with gaps
// between rows that must stay untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/dv_convert_model.h"
#include "support/dv_encoder.h"
#include "support/dv_segment_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

namespace dv = qevtest::dv;
namespace model = qevtest::dvconv;
using model::Layout;
using qevtest::Rng;

// ---------------------------------------------------------------- the caller's own steps

// Inverse-quantization tables as a caller might derive them from a block's
// information word: the DC back to its 9-bit value, AC amplitudes times 1, 2
// or 4 by class and position (coefficients stay within +-2047).
std::vector<int16_t> dvTable(uint32_t info) {
    std::vector<int16_t> t(64);
    const int cls = static_cast<int>((info >> 4) & 3u);
    for (int k = 0; k < 64; ++k) t[static_cast<size_t>(k)] = static_cast<int16_t>(k == 0 ? 128 : 256 << ((cls + k / 16) % 3));
    return t;
}
std::vector<int16_t> dv100Weights() {
    std::vector<int16_t> w(64);
    for (int k = 0; k < 64; ++k) w[static_cast<size_t>(k)] = static_cast<int16_t>(32 + k / 2);
    return w;
}
int32_t dv100Scale(uint32_t info) { return 1 + static_cast<int32_t>((info >> 16) & 1u); }

// An orthonormal 8x8 inverse DCT in double precision, rounded, for the blocks
// coded in 8x8 mode (the same on both sides of the comparison).
void idct8x8(int16_t* b) {
    double out[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u)
                    s += model::lambda(u) * model::lambda(v) * b[8 * v + u] * std::cos((2 * x + 1) * u * model::kPi / 16) *
                         std::cos((2 * y + 1) * v * model::kPi / 16);
            out[8 * y + x] = s / 4;
        }
    for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(model::sat16(std::lround(out[i])));
}
// Its reduced form: the mean of each 2x2 group into the first 16 samples.
void idct8x8Reduced(int16_t* b) {
    idct8x8(b);
    int16_t r[16];
    for (int i = 0; i < 4; ++i)
        for (int m = 0; m < 4; ++m)
            r[4 * i + m] = static_cast<int16_t>((b[16 * i + 2 * m] + b[16 * i + 2 * m + 1] + b[16 * i + 8 + 2 * m] +
                                                 b[16 * i + 8 + 2 * m + 1]) >> 2);
    std::memcpy(b, r, sizeof r);
}

bool is248(uint32_t info, bool dv100) { return !dv100 && (info & 0x40u) != 0; }

// ---------------------------------------------------------------- the two chains

struct Decoded {
    std::vector<int16_t> blocks;
    std::vector<uint32_t> info;
};

// Segment to sample blocks through the exports.
Decoded exportChain(const uint8_t* seg, bool dv100, bool reduced) {
    const int nb = dv::blocksPerSegment(dv100);
    Decoded d{std::vector<int16_t>(static_cast<size_t>(64 * nb), 0), std::vector<uint32_t>(static_cast<size_t>(nb))};
    const StatusCode st = dv100 ? qeviHuffmanDecodeSegment_DV100_8u16s(seg, nullptr, nullptr, d.blocks.data(), d.info.data())
                                : qeviHuffmanDecodeSegment_DV_8u16s(seg, nullptr, nullptr, d.blocks.data(), d.info.data());
    EXPECT_EQ(st, QEV_OK);
    const std::vector<int16_t> weights = dv100Weights();
    for (int i = 0; i < nb; ++i) {
        int16_t* b = d.blocks.data() + 64 * i;
        const uint32_t info = d.info[static_cast<size_t>(i)];
        if (dv100) EXPECT_EQ(qeviQuantWeightBlockInv_DV100_16s_C1I(b, weights.data(), dv100Scale(info)), QEV_OK);
        else EXPECT_EQ(qeviQuantInv_DV_16s_C1I(b, dvTable(info).data()), QEV_OK);
        if (is248(info, dv100)) {
            EXPECT_EQ(reduced ? qeviDCT8x4x2To4x4Inv_DV_16s_C1I(b) : qeviDCT2x4x8Inv_16s_C1I(b), QEV_OK);
        } else if (reduced) {
            idct8x8Reduced(b);
        } else {
            idct8x8(b);
        }
    }
    return d;
}

// The same through the models.
Decoded modelChain(const uint8_t* seg, bool dv100, bool reduced) {
    const int nb = dv::blocksPerSegment(dv100);
    Decoded d{std::vector<int16_t>(static_cast<size_t>(64 * nb), 0), std::vector<uint32_t>(static_cast<size_t>(nb))};
    dv::decodeSegment(seg, dv100, false, 64, d.blocks.data(), d.info.data());
    const std::vector<int16_t> weights = dv100Weights();
    for (int i = 0; i < nb; ++i) {
        int16_t* b = d.blocks.data() + 64 * i;
        const uint32_t info = d.info[static_cast<size_t>(i)];
        if (dv100) {
            const int64_t s = model::w16(dv100Scale(info));
            const int16_t dc = static_cast<int16_t>(b[0] >> 5);
            for (int k = 0; k < 64; ++k)
                b[k] = static_cast<int16_t>(model::sat16((model::w16((b[k] >> 6) * s) * weights[static_cast<size_t>(k)]) >> 5));
            b[0] = dc;
        } else {
            const std::vector<int16_t> t = dvTable(info);
            for (int k = 0; k < 64; ++k)
                b[k] = static_cast<int16_t>(model::w16(((int64_t{b[k]} * t[static_cast<size_t>(k)]) >> 16) * 4));
        }
        if (is248(info, dv100)) {
            if (reduced) model::dct248ReducedInverse(b);
            else model::dct248Inverse(b);
        } else if (reduced) {
            idct8x8Reduced(b);
        } else {
            idct8x8(b);
        }
    }
    return d;
}

// A random segment whose blocks all fit, 8x8 and 2-4-8 blocks mixed (DV).
std::vector<uint8_t> randomSegment(Rng& rng, bool dv100) {
    for (;;) {
        dv::MacroblockSpec mbs[dv::kMacroblocks];
        for (dv::MacroblockSpec& mb : mbs) {
            mb.head[3] = static_cast<uint8_t>(rng.next());
            for (int k = 0; k < dv::blocksPerMacroblock(dv100); ++k)
                mb.blocks[k] = dv::randomBlock([&rng] { return rng.next(); }, static_cast<int>(rng.range(0, 18)),
                                               dv100 ? 0 : static_cast<int>(rng.range(0, 1)));
        }
        const dv::Segment seg = dv::packSegment(dv100, mbs, static_cast<uint32_t>(rng.next()));
        if (seg.complete) return std::vector<uint8_t>(seg.bytes.begin(), seg.bytes.end());
    }
}

// ---------------------------------------------------------------- pictures

// Five macroblocks (or ten DV100 halves) side by side, rows step bytes apart
// with a gap after each row, flush against an unreadable page.
struct SegmentPicture {
    int units, rows, unitBytes;
    int32_t step;
    qevtest::GuardedBytes bytes;
    SegmentPicture(int u, int r, int b) : units(u), rows(r), unitBytes(b), step(u * b + 5), bytes(size_t(r) * size_t(step)) {
        std::memset(bytes.data(), 0xC3, bytes.size());
    }
    uint8_t* unit(int u) { return bytes.data() + u * unitBytes; }
    std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()); }
    // What the picture holds when unit u is p and the gaps kept their fill.
    static std::vector<uint8_t> expected(int units, const std::vector<model::Picture>& pics) {
        const model::Picture& p0 = pics[0];
        const int32_t step = units * p0.rowBytes + 5;
        std::vector<uint8_t> out(size_t(p0.rows) * size_t(step), 0xC3);
        for (int u = 0; u < units; ++u)
            for (int y = 0; y < p0.rows; ++y)
                std::memcpy(out.data() + size_t(y) * size_t(step) + size_t(u * p0.rowBytes), pics[size_t(u)].row(y),
                            size_t(p0.rowBytes));
        return out;
    }
};

using FiveFn = StatusCode (*)(const int16_t* const*, uint8_t* const*, int32_t);

struct ChainCase {
    const char* name;
    bool dv100, reduced;
    Layout layout;
    FiveFn five;  // null for DV100
};
const ChainCase kCases[] = {
    {"4:1:1", false, false, Layout::Mb411, qeviYCrCb411ToYCbCr422_5MBDV_16s8u_P3C2R},
    {"4:2:0", false, false, Layout::Mb420, qeviYCrCb420ToYCbCr422_5MBDV_16s8u_P3C2R},
    {"4:1:1 reduced", false, true, Layout::Mb411, qeviYCrCb411ToYCbCr422_16x4x5MB_DV_16s8u_P3C2R},
    {"4:2:0 reduced", false, true, Layout::Mb420, qeviYCrCb420ToYCbCr422_8x8x5MB_DV_16s8u_P3C2R},
    {"DV100", true, false, Layout::Dv100First, nullptr},
};

TEST(DvConvertChain, SegmentsToPicturesEqualTheModelChain) {
    for (const ChainCase& c : kCases) {
        SCOPED_TRACE(c.name);
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed * 313 + (c.dv100 ? 1 : 0));
            const std::vector<uint8_t> seg = randomSegment(rng, c.dv100);
            const Decoded got = exportChain(seg.data(), c.dv100, c.reduced);
            const Decoded want = modelChain(seg.data(), c.dv100, c.reduced);
            ASSERT_EQ(got.info, want.info);
            ASSERT_EQ(got.blocks, want.blocks);

            const int units = c.dv100 ? 10 : 5;
            std::vector<model::Picture> pics;
            for (int u = 0; u < units; ++u) {
                if (c.dv100)
                    pics.push_back(model::fullSize(u % 2 ? Layout::Dv100Second : Layout::Dv100First,
                                                   want.blocks.data() + 8 * 64 * (u / 2)));
                else if (c.reduced) pics.push_back(model::reduced(c.layout, want.blocks.data() + 6 * 64 * u));
                else pics.push_back(model::fullSize(c.layout, want.blocks.data() + 6 * 64 * u));
            }
            SegmentPicture pic(units, pics[0].rows, pics[0].rowBytes);
            uint8_t* dst[10];
            for (int u = 0; u < units; ++u) dst[u] = pic.unit(u);
            if (c.dv100) {
                ASSERT_EQ(qeviYCrCb422ToYCbCr422_10HalvesMB16x8_DV100_16s8u_P3C2R(got.blocks.data(), dst, pic.step), QEV_OK);
            } else {
                const int16_t* src[5];
                for (int m = 0; m < 5; ++m) src[m] = got.blocks.data() + 6 * 64 * m;
                ASSERT_EQ(c.five(src, dst, pic.step), QEV_OK);
            }
            ASSERT_EQ(pic.snapshot(), SegmentPicture::expected(units, pics));
        }
    }
}

}  // namespace
