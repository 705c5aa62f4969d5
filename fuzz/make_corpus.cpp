// Writes the seed corpus of the fuzzing targets: valid blocks and codes made by
// the CAVLC encoders and written by the test bit writer, plus a few damaged
// streams, each in the input layout its target reads; and parameter sets of
// the deinterlacers' blend state.
//   make_corpus DIR   writes DIR/<target>/seed-NNN
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "support/fuzz_api.h"
#include "support/h264_vlc_data.h"
#include "qevvc.h"
#include <iterator>
#include "support/dv_encoder.h"
#include "support/mpeg2_decode_model.h"
#include "support/avs_model.h"
#include "support/avs_writer.h"

namespace h264 = qevtest::h264;
using Bytes = std::vector<uint8_t>;

namespace {

std::filesystem::path gRoot;

void save(const std::string& target, const Bytes& bytes) {
    static std::map<std::string, int> counts;
    const std::filesystem::path dir = gRoot / target;
    std::filesystem::create_directories(dir);
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", counts[target]++);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
}

void appendWords(Bytes& out, const std::vector<uint32_t>& words) {
    const size_t at = out.size();
    out.resize(at + words.size() * 4);
    std::memcpy(out.data() + at, words.data(), words.size() * 4);
}

// A random block of `n` coefficients: mostly zeros and small levels, some large.
template <typename Coef>
std::vector<Coef> randomBlock(std::mt19937& rng, int n, int nonzero, int64_t maxLevel) {
    std::vector<Coef> c(static_cast<size_t>(n), 0);
    for (int k = 0; k < nonzero; ++k) {
        const int at = static_cast<int>(rng() % static_cast<uint32_t>(n));
        const int64_t pick = rng() % 4;
        int64_t level = pick < 2 ? 1 : (pick == 2 ? 1 + static_cast<int64_t>(rng() % 20)
                                                  : 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(maxLevel)));
        if ((rng() & 1) != 0) level = -level;
        c[static_cast<size_t>(at)] = static_cast<Coef>(level);
    }
    return c;
}

constexpr int32_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// cavlc_fuzz: form, flags, nC, maxNumCoeff, startIdx, endIdx, bit offset,
// null mask (2), null argument, scan (2), stream words, stream. A bit offset
// byte from 0xF8 on adds a call with an offset outside 0..31 (the stream is
// read at the byte & 31), a scan from 0xE000 on has entries outside 0..15.
void cavlcSeeds(std::mt19937& rng) {
    auto header = [](int form, int step, int nCByte, int maxByte, int startIdx, int endIdx, int bit,
                     int scanHi = 0) {
        return Bytes{static_cast<uint8_t>(form),    static_cast<uint8_t>(step),   static_cast<uint8_t>(nCByte),
                     static_cast<uint8_t>(maxByte), static_cast<uint8_t>(startIdx), static_cast<uint8_t>(endIdx),
                     static_cast<uint8_t>(bit),     0, 0, 0, static_cast<uint8_t>(scanHi & 0xFF),
                     static_cast<uint8_t>(scanHi >> 8)};
    };
    for (int form = 0; form < 7; ++form) {
        for (int i = 0; i < 6; ++i) {
            const int bit = static_cast<int>(rng() % 32);
            qevtest::BitWriter w(bit);
            const int step = i % 4;
            int nCByte = 0, maxByte = 0, startIdx = 0, endIdx = 15;
            uint8_t t1 = 0, signs = 0, total = 0, zeros = 0, runs[16] = {};
            const bool wide = form == 1 || form == 4 || form == 6;
            if (form <= 2) {
                const int nCs[6] = {0, 1, 2, 3, 5, 9};
                const int nC = nCs[i];
                nCByte = nC;
                int maxNumCoeff = 16;
                if (form == 2) {
                    startIdx = static_cast<int>(rng() % 8);
                    endIdx = startIdx + static_cast<int>(rng() % static_cast<uint32_t>(16 - startIdx));
                    maxNumCoeff = endIdx - startIdx + 1;
                } else if ((i & 1) != 0) {
                    startIdx = 1;
                    maxNumCoeff = 15;
                    maxByte = 1;
                }
                const auto codes = form == 2 ? h264::codesForRange(nC, maxNumCoeff) : h264::codesFor4x4(nC, maxNumCoeff);
                const int nonzero = static_cast<int>(rng() % static_cast<uint32_t>(maxNumCoeff + 1));
                if (wide) {
                    auto block = randomBlock<int32_t>(rng, 16, nonzero, i == 5 ? 1 << 20 : 3000);
                    int32_t levels[16];
                    qev::impl::qeviEncodeCoeffsCAVLC_H264_32s(block.data(), startIdx, kZigzag, endIdx, &t1, &signs, &total,
                                                              &zeros, levels, runs);
                    h264::writeCavlcBlock(w, h264::cavlcSyntaxFrom(t1, signs, total, zeros, levels, runs), codes);
                } else {
                    auto block = randomBlock<int16_t>(rng, 16, nonzero, i == 5 ? 30000 : 3000);
                    int16_t levels[16];
                    qev::impl::qeviEncodeCoeffsCAVLC_H264_16s(block.data(), static_cast<uint8_t>(startIdx), kZigzag,
                                                              static_cast<uint8_t>(endIdx), &t1, &signs, &total, &zeros,
                                                              levels, runs);
                    h264::writeCavlcBlock(w, h264::cavlcSyntaxFrom(t1, signs, total, zeros, levels, runs), codes);
                }
            } else {
                const bool dc420 = form == 3 || form == 4;
                const int n = dc420 ? 4 : 8;
                const auto codes = dc420 ? h264::codesForChromaDc420() : h264::codesForChromaDc422();
                const int nonzero = static_cast<int>(rng() % static_cast<uint32_t>(n + 1));
                if (wide) {
                    auto block = randomBlock<int32_t>(rng, n, nonzero, 2000);
                    int32_t levels[16];
                    (dc420 ? qev::impl::qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s
                           : qev::impl::qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s)(block.data(), &t1, &signs, &total,
                                                                                  &zeros, levels, runs);
                    h264::writeCavlcBlock(w, h264::cavlcSyntaxFrom(t1, signs, total, zeros, levels, runs), codes);
                } else {
                    auto block = randomBlock<int16_t>(rng, n, nonzero, 2000);
                    int16_t levels[16];
                    (dc420 ? qev::impl::qeviEncodeChromaDcCoeffsCAVLC_H264_16s
                           : qev::impl::qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s)(block.data(), &t1, &signs, &total,
                                                                                  &zeros, levels, runs);
                    h264::writeCavlcBlock(w, h264::cavlcSyntaxFrom(t1, signs, total, zeros, levels, runs), codes);
                }
            }
            w.pad(static_cast<uint32_t>(rng() & 1));
            // The last seed of a form also takes a bad bit offset (when the stream
            // starts at bit 24 or above) and a scan with out-of-range entries.
            const bool hostile = i == 5;
            const int bitByte = hostile && bit >= 24 ? 0xE0 | bit : bit;
            Bytes seed = header(form, step, nCByte, maxByte, startIdx, endIdx, bitByte, hostile ? 0xE37A : 0);
            seed.push_back(static_cast<uint8_t>(w.words().size()));
            appendWords(seed, w.words());
            save("cavlc_fuzz", seed);
        }
    }
    // Damaged streams: all zeros, all ones, a long run of zeros in a level.
    for (int form = 0; form < 7; form += 3) {
        Bytes zeros = header(form, 1, 0, 0, 0, 15, 31);
        zeros.push_back(8);
        zeros.resize(zeros.size() + 32, 0x00);
        save("cavlc_fuzz", zeros);
        Bytes ones = header(form, 2, 1, 0, 0, 15, 17);
        ones.push_back(8);
        ones.resize(ones.size() + 32, 0xFF);
        save("cavlc_fuzz", ones);
    }
}

// cavlc_roundtrip_fuzz reads its blocks straight from the bytes: a few
// random inputs of each form do.
void roundtripSeeds(std::mt19937& rng) {
    for (int form = 0; form < 7; ++form)
        for (int i = 0; i < 4; ++i) {
            Bytes seed{static_cast<uint8_t>(form)};
            const size_t length = 16 + rng() % 64;
            for (size_t k = 0; k < length; ++k) seed.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0));
            save("cavlc_roundtrip_fuzz", seed);
        }
}

// expgolomb_fuzz: bit offset, fill, code count - 1, one byte per code
// (bit 0: the 32-bit decoder, bit 1: se(v)), stream.
void expGolombSeeds(std::mt19937& rng) {
    for (int i = 0; i < 24; ++i) {
        const int bit = static_cast<int>(rng() % 32);
        const int count = 1 + static_cast<int>(rng() % 16);
        Bytes seed{static_cast<uint8_t>(bit), static_cast<uint8_t>(i % 3), static_cast<uint8_t>(count - 1)};
        qevtest::BitWriter w(bit);
        for (int k = 0; k < count; ++k) {
            const bool wide = (rng() & 1) != 0;
            const bool isSigned = (rng() & 1) != 0;
            seed.push_back(static_cast<uint8_t>((wide ? 1 : 0) | (isSigned ? 2 : 0)));
            const int bits = static_cast<int>(rng() % (i < 20 ? 17u : 33u));
            const uint64_t v = bits == 0 ? 0 : (uint64_t{1} << (bits - 1)) + rng() % (uint64_t{1} << (bits - 1));
            if (isSigned)
                w.putSe((rng() & 1) != 0 ? static_cast<int64_t>(v / 2) : -static_cast<int64_t>(v / 2));
            else
                w.putUe(std::min<uint64_t>(v, 0xFFFFFFFEull));
        }
        w.pad(0);
        appendWords(seed, w.words());
        save("expgolomb_fuzz", seed);
    }
    save("expgolomb_fuzz", Bytes{5, 0, 3, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // 32+ zeros: -74
}

// vlc_decode_fuzz in fixed-table mode: mode, bit offset, fill, table set,
// table, stream of codes of that table.
void vlcDecodeSeeds(std::mt19937& rng) {
    for (int i = 0; i < 20; ++i) {
        const bool pair = (i & 1) != 0;
        const int set = i % 4;
        const int table = pair ? static_cast<int>(rng() % 5) : static_cast<int>(rng() % 5);  // a coeff_token table
        const int bit = static_cast<int>(rng() % 32);
        Bytes seed{static_cast<uint8_t>(0x10 | (7 << 1) | (pair ? 1 : 0)), static_cast<uint8_t>(bit), 0,
                   static_cast<uint8_t>(set), static_cast<uint8_t>(table)};
        const auto codes = h264::coeffTokenCodes(static_cast<h264::CoeffTokenTable>(table));
        qevtest::BitWriter w(bit);
        for (int k = 0; k < 8; ++k) w.putCode(codes[rng() % codes.size()].bits);
        w.pad(1);
        appendWords(seed, w.words());
        save("vlc_decode_fuzz", seed);
    }
    for (int i = 0; i < 12; ++i) {  // tables from generated lists
        Bytes seed{static_cast<uint8_t>((i & 1) | ((i % 8) << 1))};
        for (int k = 0; k < 96; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        save("vlc_decode_fuzz", seed);
    }
}

void vlcTablesSeeds(std::mt19937& rng) {
    for (int i = 0; i < 30; ++i) {
        Bytes seed{static_cast<uint8_t>(i % 3), static_cast<uint8_t>(i < 15 ? 0 : 128 + (rng() & 0x7F))};
        const size_t length = 32 + rng() % 224;
        for (size_t k = 0; k < length; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        save("vlc_tables_fuzz", seed);
    }
}

// deinterlace_state_fuzz: mode, [width, height], thresholds, weight bits,
// buffer fill, picture seed, noise amplitude, kept field, reference field.
void deinterlaceStateSeeds() {
    struct Seed {
        uint8_t mode;
        int32_t width, height, t0, t1;
        double w0, w1;
        uint8_t amp;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const Seed seeds[] = {
        {0, 0, 0, 10, 50, 0.0, 1.0, 40},       {1, 0, 0, 50, 10, 1.0, 0.0, 40},
        {2, 0, 0, 20, 80, 0.0, 1.0, 90},       {3, 0, 0, 0, 255, 0.0, 1.0, 255},
        {8, 0, 0, 0, 1, 0.0, 1.0, 2},          {9, 0, 0, 10, 10, 0.0, 1.0, 20},
        {10, 0, 0, 0, 0, 0.0, 1.0, 8},         {11, 0, 0, 300, 300, 0.0, 1.0, 8},
        {0, 0, 0, 0, 10, 2.0, 3.0, 30},        {8, 0, 0, 10, 50, 0.0, 0.0, 30},
        {0, 0, 0, 0, 1, -100.0, -99.9, 3},     {8, 0, 0, 1, 2, -200.0, 900.0, 4},
        {0, 0, 0, -10, 0, 0.0, inf, 60},       {8, 0, 0, lo, hi, -inf, inf, 128},
        {1, 0, 0, 0, 1, 40000.0, 1e300, 12},   {2, 0, 0, -3, 5, -1e-300, 5e-324, 200},
        {4, 2, 3, 10, 50, 0.0, 1.0, 0},        {4, 3, 2, 10, 50, 0.0, 1.0, 0},
        {6, lo, 9, 10, 50, nan, 1.0, 0},       {5, 3, 3, 10, 50, 0.0, -nan, 0},
        {12, 3, 3, 7, 7, 0.5, 0.5, 16},        {0, 0, 0, 254, 255, -1.0, 127.0, 255},
    };
    int k = 0;
    for (const Seed& s : seeds) {
        Bytes b{s.mode};
        const auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        const auto putDouble = [&](double v) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            put32(static_cast<uint32_t>(bits));
            put32(static_cast<uint32_t>(bits >> 32));
        };
        if ((s.mode & 4) != 0) {
            put32(static_cast<uint32_t>(s.width));
            put32(static_cast<uint32_t>(s.height));
        }
        put32(static_cast<uint32_t>(s.t0));
        put32(static_cast<uint32_t>(s.t1));
        putDouble(s.w0);
        putDouble(s.w1);
        b.insert(b.end(), {static_cast<uint8_t>(0xA5 ^ k), static_cast<uint8_t>(k), s.amp,
                           static_cast<uint8_t>(k & 1), static_cast<uint8_t>((k >> 1) & 1)});
        save("deinterlace_state_fuzz", b);
        ++k;
    }
}

// cabac_fuzz: flags, bit offset, size (4 bytes), slice QP, cabac_init_idc, header
// bytes, fill byte, then calls (an op byte and its arguments) until the input ends.
void cabacSeeds(std::mt19937& rng) {
    auto u32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (int i = 0; i < 40; ++i) {
        const uint32_t bitOffset = static_cast<uint32_t>(rng() % 48);
        Bytes seed{static_cast<uint8_t>(i == 39 ? 0x41 : 0), static_cast<uint8_t>(bitOffset)};
        u32(seed, i < 10 ? 8 + static_cast<uint32_t>(rng() % 60) : 200 + static_cast<uint32_t>(rng() % 3000));
        seed.push_back(static_cast<uint8_t>(rng() % 66 - 5));
        seed.push_back(static_cast<uint8_t>(1 + i % 4));  // cabac_init_idc -1..2
        for (uint32_t k = 0; k < (bitOffset + 7) / 8; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        seed.push_back(static_cast<uint8_t>(rng()));
        const int calls = 20 + static_cast<int>(rng() % 200);
        for (int c = 0; c < calls; ++c) {
            const uint32_t kind = rng() % 16;
            if (kind < 6) {  // a context bin, moving on when refused
                seed.push_back(static_cast<uint8_t>(8 | (kind & 1)));
                u32(seed, static_cast<uint32_t>(rng() % 460));
                seed.push_back(static_cast<uint8_t>(rng() & 1));
                seed.push_back(static_cast<uint8_t>(rng()));
            } else if (kind < 9) {  // a bypass bin or end_of_slice_flag 0
                seed.push_back(static_cast<uint8_t>(8 | (kind == 8 ? 3 : 2)));
                if (kind != 8) seed.push_back(static_cast<uint8_t>(rng() & 1));
                seed.push_back(static_cast<uint8_t>(rng()));
            } else if (kind < 14) {  // a residual block: form, 64 coefficients, lastIdx
                seed.push_back(static_cast<uint8_t>(8 | (4 + (kind & 1))));
                const uint32_t cat = rng() % 6;
                seed.push_back(static_cast<uint8_t>(cat | (cat == 3 && (rng() & 1) ? 3u << 3 : 0u) | ((rng() & 3) == 0 ? 0x40 : 0)));
                for (int k = 0; k < 64; ++k) {
                    const uint32_t r = rng() % 16;
                    const uint8_t b = static_cast<uint8_t>(r < 8 ? 0 : r < 12 ? 0x60 : r < 14 ? 0x80 : r < 15 ? 0xA0 : 0xC0) |
                                      static_cast<uint8_t>(rng() & 0x1F);
                    seed.push_back(b);
                    if ((b >> 5) == 5) seed.push_back(static_cast<uint8_t>(rng()));
                    if ((b >> 5) == 6) u32(seed, static_cast<uint32_t>(rng()));
                }
                seed.push_back(static_cast<uint8_t>(rng() % 0xF0));
                seed.push_back(static_cast<uint8_t>(rng()));
            } else if (kind == 14) {  // a move to a larger buffer
                seed.push_back(6);
                seed.push_back(static_cast<uint8_t>(16 + rng() % 240));
            } else {  // stream size and contexts
                seed.push_back(7);
                u32(seed, static_cast<uint32_t>(rng() % 462));
                u32(seed, static_cast<uint32_t>(rng() % 462));
            }
        }
        save("cabac_fuzz", seed);
    }
}

// A block of MPEG-4 levels for the seeds: mostly small, thinning out, a few wide.
std::vector<int16_t> mpeg4Levels(std::mt19937& rng, int nonzero) {
    std::vector<int16_t> block(64, 0);
    for (int k = 0; k < nonzero; ++k) {
        const int at = static_cast<int>(rng() % (rng() % 2 == 0 ? 16u : 64u));
        const uint32_t pick = rng() % 16;
        const int32_t level = pick < 10 ? 1 + static_cast<int32_t>(rng() % 3) : pick < 15 ? 1 + static_cast<int32_t>(rng() % 40)
                                                                                           : 1 + static_cast<int32_t>(rng() % 2047);
        block[static_cast<size_t>(at)] = static_cast<int16_t>((rng() & 1) != 0 ? -level : level);
    }
    block[static_cast<size_t>(rng() % 64)] = 1;
    return block;
}

// Levels as the MPEG-4 targets read them: a byte a without its top bit
// stands for int8(a << 1) >> shift, else the two bytes after it hold the level.
void appendLevels(Bytes& seed, const std::vector<int16_t>& block, int shift) {
    const int small = 1 << (7 - shift);
    for (int16_t v : block) {
        if (v >= -small && v < small) {
            seed.push_back(static_cast<uint8_t>(static_cast<uint8_t>(v << shift) >> 1));
        } else {
            seed.push_back(0x80);
            seed.push_back(static_cast<uint8_t>(v & 0xFF));
            seed.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
}

// mpeg4_coeffs_fuzz. Decode mode: mode (even; kind (mode >> 1) % 3), flags,
// selector, bit offset, block type, stream written by the encoders. Round-trip
// mode: mode (odd), flags, selector, count + 1, offset, head, DC (2), block
// type, 64 levels (a byte each, or 0x80 and two bytes).
void mpeg4CoeffsSeeds(std::mt19937& rng) {
    for (int i = 0; i < 36; ++i) {
        const int kind = i % 3;
        const bool reversible = (i / 3) % 2 != 0, dcSeparate = (i / 6) % 2 != 0;
        const uint8_t sel = static_cast<uint8_t>(rng() % 8);
        constexpr int32_t kSelectors[8] = {0, 1, 2, -1, 3, 7, INT32_MIN, INT32_MAX};
        const uint32_t offset = static_cast<uint32_t>(rng() % 8);
        Bytes seed{static_cast<uint8_t>(kind << 1), static_cast<uint8_t>((reversible ? 1 : 0) | (dcSeparate ? 2 : 0)),
                   sel, static_cast<uint8_t>(offset), static_cast<uint8_t>(rng() % 2)};
        uint8_t stream[1024] = {};
        uint8_t* p = stream;
        uint32_t off = offset;
        for (int b = 0; b < 3; ++b) {
            if (kind == 2) {
                qev::impl::qeviEncodeDCIntra_MPEG4_16s1u(static_cast<int16_t>(static_cast<int32_t>(rng() % 8191) - 4095), &p,
                                                         &off, seed[4]);
                continue;
            }
            const std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 12));
            // The encoders' zigzag where the decoders' selector names no scan keeps the seed valid more often than not.
            const int32_t scan = kSelectors[sel];
            if (kind == 1)
                qev::impl::qeviEncodeCoeffsIntra_MPEG4_16s1u(block.data(), &p, &off, 64 - (dcSeparate ? 1 : 0), reversible,
                                                              dcSeparate, scan);
            else
                qev::impl::qeviEncodeCoeffsInter_MPEG4_16s1u(block.data(), &p, &off, 64, reversible, scan);
        }
        const size_t used = static_cast<size_t>(p - stream) + 1;
        seed.insert(seed.end(), stream, stream + used);
        if (i % 9 == 8) seed[5 + rng() % used] ^= static_cast<uint8_t>(1u << (rng() % 8));  // damaged
        save("mpeg4_coeffs_fuzz", seed);
    }
    for (int i = 0; i < 24; ++i) {
        const std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 20));
        const int16_t dc = static_cast<int16_t>(static_cast<int32_t>(rng() % 9000) - 4500);
        Bytes seed{1, static_cast<uint8_t>(i % 8), static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng() % 68),
                   static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(dc & 0xFF),
                   static_cast<uint8_t>(static_cast<uint16_t>(dc) >> 8), static_cast<uint8_t>(rng() % 3)};
        appendLevels(seed, block, 3);
        save("mpeg4_coeffs_fuzz", seed);
    }
}

// mpeg4_rvlc_back_fuzz: flags (bit 0 intra, bit 1 separate DC, bit 2 blocks
// from levels, bits 4-5 flipped bits), calls - 1, then either the levels
// (offset, block count - 1, 64 levels a block) or a stream the reversible
// encoders wrote, ending at its last bit.
void mpeg4RvlcBackSeeds(std::mt19937& rng) {
    for (int i = 0; i < 32; ++i) {
        const bool intra = i % 2 != 0, dcSeparate = intra && (i / 2) % 2 != 0;
        const bool fromLevels = i < 16;
        const int blocks = 1 + static_cast<int>(rng() % 6);
        uint8_t flags = static_cast<uint8_t>((intra ? 1 : 0) | (dcSeparate ? 2 : 0));
        Bytes seed;
        if (fromLevels) {
            flags = static_cast<uint8_t>(flags | 4 | ((i % 4) << 4));
            seed = {flags, static_cast<uint8_t>(blocks + 1), static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(blocks - 1)};
            for (int b = 0; b < blocks; ++b) appendLevels(seed, mpeg4Levels(rng, 1 + static_cast<int>(rng() % 12)), 4);
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 4; ++j) seed.push_back(static_cast<uint8_t>(rng()));
        } else {
            uint8_t stream[2048] = {};
            uint8_t* p = stream;
            uint32_t off = 0;
            const int16_t one[64] = {1};
            qev::impl::qeviEncodeCoeffsInter_MPEG4_16s1u(one, &p, &off, 1, 1, -1);
            for (int b = 0; b < blocks; ++b) {
                const std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 12));
                if (intra)
                    qev::impl::qeviEncodeCoeffsIntra_MPEG4_16s1u(block.data(), &p, &off, 63, 1, dcSeparate, -1);
                else
                    qev::impl::qeviEncodeCoeffsInter_MPEG4_16s1u(block.data(), &p, &off, 64, 1, -1);
            }
            // The stream's last bit is the final sign bit: (flags >> 5) bits before the end.
            const uint32_t spare = off == 0 ? 0 : 8 - off;
            flags = static_cast<uint8_t>(flags | (spare << 5));
            seed = {flags, static_cast<uint8_t>(blocks + 1)};
            seed.insert(seed.end(), stream, p + (off != 0 ? 1 : 0));
        }
        save("mpeg4_rvlc_back_fuzz", seed);
    }
}

// cast_denoise_fuzz: flags, width and height (bytes, or 32-bit with flag 128),
// record (with flag 8), row slack, picture seed, noise, moving share, history fill.
void castDenoiseSeeds(std::mt19937& rng) {
    struct Seed {
        uint8_t flags;
        int32_t width, height;
        bool record;
        uint8_t params[10];
    };
    const Seed seeds[] = {
        {0, 16, 8, false, {}},
        {1, 16, 8, false, {}},
        {2 | 4, 40, 12, false, {}},
        {1 | 2 | 4, 40, 12, false, {}},
        {4, 10, 7, false, {}},
        {1 | 4, 6, 5, false, {}},
        {1 | 2 | 4, 2, 1, false, {}},
        {2, 1, 1, false, {}},
        {2 | 4 | 8, 37, 9, true, {16, 0, 8, 4, 3, 128, 16, 12, 6, 192}},
        {1 | 2 | 4 | 8, 34, 10, true, {16, 2, 8, 3, 4, 128, 16, 12, 6, 192}},
        {2 | 8, 23, 11, true, {20, 0, 8, 4, 4, 128, 16, 12, 6, 0}},
        {1 | 2 | 8, 24, 11, true, {20, 0, 8, 4, 4, 128, 16, 12, 6, 0}},
        {2 | 4 | 8, 80, 24, true, {255, 255, 255, 9, 9, 255, 255, 255, 255, 255}},
        {1 | 2 | 4 | 8, 80, 24, true, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {1 | 2 | 4 | 8, 18, 6, true, {16, 0, 8, 5, 2, 200, 40, 0, 6, 192}},
        {2 | 4 | 8, 20, 6, true, {16, 0, 8, 0, 4, 128, 16, 12, 6, 192}},
        {1 | 2 | 4 | 8, 20, 6, true, {16, 0, 8, 4, 0, 128, 16, 12, 6, 192}},
        {1 | 4, 3, 4, false, {}},
        {0, 0, 4, false, {}},
        {16 | 4, 12, 4, false, {}},
        {1 | 32, 12, 4, false, {}},
        {64 | 2, 12, 4, false, {}},
        {128 | 4, -5, 7, false, {}},
        {128 | 1 | 4, 0x7FFFFFFF, 0x7FFFFFFF, false, {}},
        {128 | 2 | 4, 1000, 3, false, {}},
        {128 | 16 | 32 | 64, -1, -1, false, {}},
    };
    for (const Seed& s : seeds) {
        Bytes b{s.flags};
        if ((s.flags & 128) != 0) {
            for (const int32_t v : {s.width, s.height})
                for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        } else {
            b.push_back(static_cast<uint8_t>(s.width));
            b.push_back(static_cast<uint8_t>(s.height));
        }
        if (s.record) b.insert(b.end(), std::begin(s.params), std::end(s.params));
        b.insert(b.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 40),
                           static_cast<uint8_t>(rng() % 5), static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng())});
        save("cast_denoise_fuzz", b);
    }
}

// Runs a generator on an engine of its own.
void withEngine(void (*generate)(std::mt19937&)) {
    std::mt19937 rng(20261227);
    generate(rng);
}

// dv_segment_fuzz: mode (decoder in bits 0-1, bit 2 block descriptions),
// bound (4 bytes), fill, then a segment the test encoder packed (or random
// bytes), or the block descriptions: per macroblock its byte 3, per block a
// header byte, a DC byte, a count and (run, amplitude) byte pairs.
void dvSegmentSeeds() {
    std::mt19937 rng(20260412);
    auto next = [&rng] { return static_cast<uint32_t>(rng()); };
    const int32_t bounds[] = {64, 0, 1, 33, 200};
    for (int i = 0; i < 30; ++i) {
        const int decoder = i % 3;
        const bool dv100 = decoder == 1;
        const int32_t bound = bounds[i % 5];
        Bytes seed{static_cast<uint8_t>(decoder | (i % 10 == 9 ? 4 : 0) | 16), static_cast<uint8_t>(bound),
                   static_cast<uint8_t>(bound >> 8), static_cast<uint8_t>(bound >> 16),
                   static_cast<uint8_t>(bound >> 24), static_cast<uint8_t>(rng())};
        if ((seed[0] & 4) != 0) {
            for (int m = 0; m < 5; ++m) {
                seed.push_back(static_cast<uint8_t>(rng()));
                for (int k = 0; k < qevtest::dv::blocksPerMacroblock(dv100); ++k) {
                    const int count = static_cast<int>(rng() % 24);
                    seed.insert(seed.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                             static_cast<uint8_t>(count)});
                    for (int c = 0; c < count; ++c)
                        seed.insert(seed.end(), {static_cast<uint8_t>(rng() & 0x83), static_cast<uint8_t>(rng() % 6 + 1)});
                }
            }
        } else if (i % 7 == 6) {
            for (int k = 0; k < 400; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        } else {
            qevtest::dv::MacroblockSpec mbs[5];
            for (qevtest::dv::MacroblockSpec& mb : mbs) {
                mb.head[3] = static_cast<uint8_t>(rng());
                for (int k = 0; k < qevtest::dv::blocksPerMacroblock(dv100); ++k)
                    mb.blocks[k] = qevtest::dv::randomBlock(next, static_cast<int>(rng() % (4 + i)),
                                                            static_cast<int>(rng() & 1));
            }
            const qevtest::dv::Segment seg = qevtest::dv::packSegment(dv100, mbs, rng() & 1);
            seed.insert(seed.end(), seg.bytes.begin(), seg.bytes.end());
        }
        save("dv_segment_fuzz", seed);
    }
}

// dv_table_fuzz: flags, the two widths, then per length a count byte and 12
// bytes per record, for each list.
void dvTableSeeds() {
    std::mt19937 rng(20260413);
    for (int i = 0; i < 20; ++i) {
        Bytes seed{static_cast<uint8_t>(i < 16 ? 0 : 1 | ((i & 3) << 2)), static_cast<uint8_t>(rng() % 15),
                   static_cast<uint8_t>(rng() % 11)};
        for (int k = 0; k < 25; ++k) {
            seed.push_back(static_cast<uint8_t>(rng() % 4));
            for (int b = 0; b < 12; ++b) seed.push_back(static_cast<uint8_t>(rng()));
        }
        save("dv_table_fuzz", seed);
    }
}

// h263_coeffs_fuzz. Decode mode: mode (even; kind (mode >> 1) % 5: inter,
// intra, INTRADC, fused inter, fused intra), flags (bit 0 modified
// quantization and 4 bytes of its value, bit 1 advanced intra, bit 2 coded),
// selector, bit offset, QP byte, stream written by the encoders. Round-trip
// mode: mode (odd), flags (bit 0 intra, bit 1 advanced intra, bit 2 modified
// quantization), selector, count, offset, head, DC (2), 64 levels (a byte
// each, or 0x80 and two bytes).
void h263CoeffsSeeds(std::mt19937& rng) {
    for (int i = 0; i < 40; ++i) {
        const int kind = i % 5;
        const bool modQuant = (i / 5) % 2 != 0, adv = (i / 10) % 2 != 0;
        const bool intraDc = !adv && (kind == 1 || kind == 2 || kind == 4);
        const uint32_t offset = static_cast<uint32_t>(rng() % 8);
        Bytes seed{static_cast<uint8_t>(kind << 1), static_cast<uint8_t>((modQuant ? 1 : 0) | (adv ? 2 : 0) | 4)};
        if (modQuant) seed.insert(seed.end(), {1, 0, 0, 0});
        seed.insert(seed.end(), {static_cast<uint8_t>(rng() % 3), static_cast<uint8_t>(offset), static_cast<uint8_t>(rng() % 31)});
        uint8_t stream[1024] = {};
        uint8_t* p = stream;
        uint32_t off = offset;
        for (int b = 0; b < 3; ++b) {
            if (intraDc) qev::impl::qeviEncodeDCIntra_H263_16s1u(static_cast<int16_t>(1 + rng() % 254), &p, &off);
            if (kind == 2) continue;
            std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 12));
            for (int16_t& v : block) v = static_cast<int16_t>(v % (modQuant ? 1025 : 128));
            block[1] = 1;
            // Zigzag: the order the fused exports read.
            if (kind == 0 || kind == 3)
                qev::impl::qeviEncodeCoeffsInter_H263_16s1u(block.data(), &p, &off, 64, modQuant, 0);
            else
                qev::impl::qeviEncodeCoeffsIntra_H263_16s1u(block.data(), &p, &off, 64, adv, modQuant, 0);
        }
        const size_t used = static_cast<size_t>(p - stream) + 1;
        const size_t head = seed.size();
        seed.insert(seed.end(), stream, stream + used);
        if (i % 8 == 7) seed[head + rng() % used] ^= static_cast<uint8_t>(1u << (rng() % 8));  // damaged
        save("h263_coeffs_fuzz", seed);
    }
    for (int i = 0; i < 24; ++i) {
        const std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 20));
        const int16_t dc = static_cast<int16_t>(static_cast<int32_t>(rng() % 300) - 20);
        Bytes seed{1, static_cast<uint8_t>(i % 8), static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng() % 67),
                   static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(dc & 0xFF),
                   static_cast<uint8_t>(static_cast<uint16_t>(dc) >> 8)};
        appendLevels(seed, block, 3);
        save("h263_coeffs_fuzz", seed);
    }
}

// h261_coeffs_fuzz, with its own random source. Decode mode: mode (even; the
// function (mode >> 1) & 3), flags, selector or QP, bit offset, a stream
// written by the encoders. Round-trip mode: mode (odd), flags, selector,
// count + 1, offset, head, QP, 64 levels (a byte each, or 0x80 and two bytes).
void h261CoeffsSeeds() {
    std::mt19937 rng(20260129);
    for (int i = 0; i < 32; ++i) {
        const int fn = i % 4;
        const bool intra = (fn & 1) != 0;
        const uint32_t offset = static_cast<uint32_t>(rng() % 8);
        const uint8_t sel = static_cast<uint8_t>(fn >= 2 ? rng() % 31 : rng() % 8);
        Bytes seed{static_cast<uint8_t>(fn << 1), static_cast<uint8_t>(rng() % 2), sel, static_cast<uint8_t>(offset)};
        uint8_t stream[1024] = {};
        uint8_t* p = stream;
        uint32_t off = offset;
        for (int b = 0; b < 3; ++b) {
            std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 12));
            if (intra) {
                block[0] = static_cast<int16_t>(1 + rng() % 254);
                qeviEncodeCoeffsIntra_H261_16s1u(block.data(), &p, &off, 64, 0);
            } else {
                qeviEncodeCoeffsInter_H261_16s1u(block.data(), &p, &off, 64, 0);
            }
        }
        const size_t used = static_cast<size_t>(p - stream) + 1;
        seed.insert(seed.end(), stream, stream + used);
        if (i % 8 == 7) seed[4 + rng() % used] ^= static_cast<uint8_t>(1u << (rng() % 8));  // damaged
        save("h261_coeffs_fuzz", seed);
    }
    for (int i = 0; i < 24; ++i) {
        const std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 20));
        Bytes seed{1, static_cast<uint8_t>(i % 2), static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng() % 68),
                   static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 31)};
        appendLevels(seed, block, 3);
        save("h261_coeffs_fuzz", seed);
    }
}

// mpeg4_reconstruct_fuzz: flags (bit 0 reversible, then 4 bytes; bit 1
// matrix; bit 2 ones after the stream; bits 3-5 scan selector; bit 7 null
// pointer probes), bit depth | record misalignment << 4, bit offset (0xF8 and
// up: a bad one), QP byte (bit 7: 4 bytes of QP follow), block misalignment,
// 64 weights with the matrix, then a stream the inter encoder wrote. Its own
// generator keeps the other targets' seeds as they are.
void mpeg4ReconstructSeeds() {
    std::mt19937 rng(20270027);
    auto u32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    constexpr uint32_t kLargeQps[4] = {200, 1u << 20, 0x7FFFFFFFu, 0x80000000u};
    for (int i = 0; i < 40; ++i) {
        const bool reversible = i % 4 == 3, withMatrix = i % 2 != 0;
        const uint8_t sel = static_cast<uint8_t>(rng() % 8);
        const uint8_t flags = static_cast<uint8_t>((reversible ? 1 : 0) | (withMatrix ? 2 : 0) | (i % 5 == 4 ? 4 : 0) |
                                                   (sel << 3) | (i % 10 == 9 ? 0x80 : 0));
        Bytes seed{flags};
        if (reversible) u32(seed, static_cast<uint32_t>(rng()));
        const uint32_t depth = i % 13 == 12 ? (i % 2 != 0 ? 13u : 3u) : 4u + static_cast<uint32_t>(i % 9);
        seed.push_back(static_cast<uint8_t>(depth | ((rng() % 16) << 4)));
        const uint32_t offset = static_cast<uint32_t>(rng() % 8);
        seed.push_back(static_cast<uint8_t>(i % 17 == 16 ? 0xF8 + rng() % 8 : offset));
        if (i % 6 == 5) {
            seed.push_back(0x80);
            u32(seed, kLargeQps[(i / 6) % 4]);
        } else {
            seed.push_back(static_cast<uint8_t>(5 + rng() % 31));  // QP 1..31
        }
        seed.push_back(static_cast<uint8_t>(rng() % 8));
        if (withMatrix)
            for (int k = 0; k < 64; ++k)
                seed.push_back(static_cast<uint8_t>(i % 11 == 10 && k == 40 ? 0 : 1 + rng() % 255));
        uint8_t stream[1024] = {};
        uint8_t* p = stream;
        uint32_t off = offset;
        for (int b = 0; b < 2; ++b) {
            const std::vector<int16_t> block = mpeg4Levels(rng, 1 + static_cast<int>(rng() % 16));
            qev::impl::qeviEncodeCoeffsInter_MPEG4_16s1u(block.data(), &p, &off, 64, reversible ? 1 : 0, sel == 1 ? 1 : 0);
        }
        const size_t start = seed.size();
        seed.insert(seed.end(), stream, p + 1);
        if (i % 8 == 7) seed[start + rng() % (seed.size() - start)] ^= static_cast<uint8_t>(1u << (rng() % 8));  // damaged
        save("mpeg4_reconstruct_fuzz", seed);
    }
}

// mpeg2_blocks_fuzz: mode (bits 0-1 decoder, 2 generated coefficient table,
// 3 generated DC table, 4-5 lookup widths, 6 table one, 7 chrominance DC),
// offset, fill, flags (bits 0-1 quantizer, 2-3 weights, 4-5 scan, 6 nulls, 7
// wide DC shift), quantizer, predictor (2), DC shift, weights, scan, stream.
// Blocks written with the standard tables at the offset, some damaged; a few
// with tables from generated lists over random bytes.
void mpeg2BlocksSeeds(std::mt19937& rng) {
    namespace m = qevtest::mpeg2;
    const auto dcLuma = m::specRecords(m::kDctDcSizeLuminanceSpec, 2), dcChroma = m::specRecords(m::kDctDcSizeChrominanceSpec, 2);
    const auto zero = m::specRecords(m::kDctCoefficientsZeroSpec, 3), one = m::specRecords(m::kDctCoefficientsOneSpec, 3);
    for (int i = 0; i < 48; ++i) {
        const auto kind = static_cast<m::Decoder>(i % 4);
        const bool chroma = (i / 4) % 2 != 0, tableOne = kind == m::Decoder::Mpeg2Intra && (i / 8) % 2 != 0;
        const bool generated = i % 12 == 11;
        const uint8_t mode = static_cast<uint8_t>((i % 4) | (generated ? 0x04 : 0) | ((i / 3) % 4) << 4 |
                                                  (tableOne ? 0x40 : 0) | (chroma ? 0x80 : 0));
        const int bit = static_cast<int>(rng() % 32);
        const uint8_t weightsSel = static_cast<uint8_t>(i % 3), scanSel = static_cast<uint8_t>((i / 2) % 3);
        const uint8_t flags = static_cast<uint8_t>((i % 5 == 4 ? 1 : 0) | weightsSel << 2 | scanSel << 4 | (i % 7 == 6 ? 0x40 : 0));
        Bytes seed{mode, static_cast<uint8_t>(i % 16 == 15 ? 0xF8 + i % 8 : bit), static_cast<uint8_t>(rng() % 8), flags};
        if ((flags & 3) == 0) seed.push_back(static_cast<uint8_t>(rng() % 31));
        else for (int k = 0; k < 4; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        seed.insert(seed.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng() % 4)});
        for (int k = 0; k < 64 && weightsSel != 0; ++k) {
            seed.push_back(static_cast<uint8_t>(1 + rng() % 60));
            if (weightsSel == 2) seed.push_back(0);
        }
        for (int k = 0; k < 63 && scanSel == 2; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        if (generated)
            for (int k = 0; k < 96; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        qevtest::BitWriter w(bit);
        for (int b = 0; b < 2; ++b)
            m::writeBlock(w, kind, chroma ? dcChroma : dcLuma, tableOne ? one : zero,
                          m::randomBlockCode([&] { return static_cast<uint32_t>(rng()); }, kind, static_cast<int>(rng() % 60)));
        w.pad(0, 1, 0);
        std::vector<uint32_t> words = w.words();
        if (i % 6 == 5) words[rng() % words.size()] ^= 1u << (rng() % 32);  // damaged
        appendWords(seed, words);
        save("mpeg2_blocks_fuzz", seed);
    }
}

// avs_coeff_fuzz: decoder choice (bits 0-1 the first group, bits 2-3 the
// block count - 1), bit offset, scan selector, fill, stream length (16 + 4 n
// bytes), the stream, one continue byte per block, then the reconstruction:
// kind, cbp, QP, flags (4), four modes (2 bytes each), chroma mode (4),
// flipped, and the 2 x 25 x 17 plane bytes. Streams are blocks of quantized
// residuals written by the test code writer; some are damaged.
void avsCoeffSeeds(std::mt19937& rng) {
    namespace avs = qevtest::avs;
    for (int i = 0; i < 40; ++i) {
        const uint8_t groupSel = static_cast<uint8_t>(rng());
        const int blocks = 1 + (groupSel >> 2) % 4;
        const int bit = static_cast<int>(rng() % 32);
        const uint8_t scanSel = static_cast<uint8_t>(rng() % 8);  // the target's scan types alternate zigzag and field
        qevtest::BitWriter w(bit);
        for (int b = 0; b < blocks; ++b) {
            int16_t residual[64], levels[64];
            const int amplitude = 1 + static_cast<int>(rng() % 120);
            for (int16_t& r : residual)
                r = static_cast<int16_t>(static_cast<int>(rng() % (2 * amplitude + 1)) - amplitude);
            avs::forwardQuantModel(residual, static_cast<int>(rng() % 64), (rng() & 1) != 0, levels);
            if (i % 8 == 7) levels[rng() % 64] = static_cast<int16_t>(rng());  // a large escape
            avs::writeBlock(w, avs::kGroups[(groupSel + b) % 3], levels, scanSel & 1);
        }
        w.pad(0);
        Bytes stream(w.words().size() * 4);
        std::memcpy(stream.data(), w.words().data(), stream.size());
        if (i % 10 == 9) stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const size_t n = stream.size() <= 16 ? 0 : (stream.size() - 16 + 3) / 4;
        stream.resize(16 + 4 * n, 0);
        Bytes seed{groupSel, static_cast<uint8_t>(bit), scanSel, static_cast<uint8_t>(rng() % 8),
                   static_cast<uint8_t>(n)};
        seed.insert(seed.end(), stream.begin(), stream.end());
        for (int b = 0; b < blocks; ++b) seed.push_back(0);
        seed.push_back(static_cast<uint8_t>(i % 4));
        seed.push_back(static_cast<uint8_t>(rng()));
        seed.push_back(static_cast<uint8_t>(rng() % 52));
        for (int k = 0; k < 4 + 8 + 4 + 1; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        for (int k = 0; k < 2 * 25 * 17; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        save("avs_coeff_fuzz", seed);
    }
    save("avs_coeff_fuzz", Bytes{0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // all zeros: too long, -74
    save("avs_coeff_fuzz", Bytes{1, 0xF9, 0});                                           // bad bit offset
}

// vc1_interp_fuzz: flags (function in bits 0-1, null record / reference /
// destination, raw positions, odd C2 x), mode (field, alternate padding,
// bottom field, top table, bottom table), frame width and height, block size
// code, x and y, dx, dy, rounding, step slack, picture seed.
void vc1InterpSeeds(std::mt19937& rng) {
    // Served size codes per function (4x4, 8x4, 8x8, 16x8, 16x16 are codes 0..4).
    const std::vector<uint8_t> served[3] = {{2, 3, 4}, {0, 1, 2, 4}, {0, 1, 2}};
    for (int i = 0; i < 48; ++i) {
        const int fn = i % 3;
        const std::vector<uint8_t>& sizes = served[fn];
        const uint8_t sizeCode = sizes[rng() % sizes.size()];
        const int frameWidth = 1 + static_cast<int>(rng() % 24), frameHeight = 1 + static_cast<int>(rng() % 40);
        const uint8_t mode = static_cast<uint8_t>((i / 3) % 32);
        int x, y;
        switch (i % 4) {
            case 0: x = frameWidth / 2 - 4, y = frameHeight / 4; break;     // inside, or nearly
            case 1: x = -2, y = static_cast<int>(rng() % 8); break;          // left edge
            case 2: x = frameWidth - 3, y = -5; break;                       // top right corner
            default: x = static_cast<int>(rng() % 60) - 30, y = frameHeight - 2; break;  // bottom
        }
        Bytes seed{static_cast<uint8_t>(fn), mode, static_cast<uint8_t>(frameWidth), static_cast<uint8_t>(frameHeight),
                   sizeCode, static_cast<uint8_t>(static_cast<int8_t>(x)), static_cast<uint8_t>(static_cast<int8_t>(y)),
                   static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng() % 4),
                   static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        save("vc1_interp_fuzz", seed);
    }
    // Refusals, raw sizes and positions at the 32-bit extremes.
    const Bytes extra[] = {
        {4, 0, 16, 16, 2, 0, 0, 1, 1, 0, 0, 1},                // null record
        {8, 0, 16, 16, 2, 0, 0, 1, 1, 0, 0, 1},                // null reference
        {17, 0, 16, 16, 0, 0, 0, 1, 1, 0, 0, 1},               // null destination
        {0, 0, 16, 16, 5, 2, 2, 1, 1, 0, 0, 1},                // 8x16 bicubic
        {1, 0, 16, 16, 3, 2, 2, 1, 1, 0, 0, 1},                // 16x8 bilinear
        {2, 0, 16, 16, 4, 2, 2, 1, 1, 0, 0, 1},                // 16x16 pairs
        {1, 7, 16, 16, 7, 12, 12, 2, 2, 1, 1, 0, 0, 1},        // raw 12x12
        {1, 2, 16, 1, 0, 2, 2, 1, 1, 0, 0, 1},                 // field-wise padding of one row
        {2, 1, 16, 1, 0, 2, 2, 1, 1, 0, 0, 1},                 // a field of one row
        {0, 0, 0, 16, 2, 2, 2, 1, 1, 0, 0, 1},                 // frame width 0
        {32, 24, 8, 8, 2, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 1, 3, 1, 0x35, 9},  // x max, y min
        {33, 25, 8, 8, 4, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 3, 2, 0, 0x12, 4},  // x min, y max
        {66, 3, 9, 9, 0, 3, 2, 1, 2, 1, 0x21, 5},              // odd C2 x
    };
    for (const Bytes& b : extra) save("vc1_interp_fuzz", b);
}

// mpeg4_warp_fuzz: mode (bits 0-2 = 7: untagged record bytes follow; bit 3
// wide rectangles, bit 4 wide trajectories, bits 5-7 allow the null pointers
// of the next byte), nulls, n + 1, sprite type, accuracy + 1, rounding type
// + 1, quarter-sample flag + 1, fcode, the sprite and VOP rectangles (x + 12,
// y + 12, width, height: a byte each), du and dv + 60 in pairs, record
// misalignment; three vector positions (wide flag, x + 40, y + 40); plane
// orientations and three plane seeds; then rectangles (kind: bit 0 chroma,
// bit 3 a macroblock, bits 5-7 the destination gap; x + 30, y + 30, width + 2,
// height + 2).
void mpeg4WarpSeeds(std::mt19937& rng) {
    auto byte = [&rng](uint32_t n) { return static_cast<uint8_t>(rng() % n); };
    for (int i = 0; i < 40; ++i) {
        const int n = i % 5;
        Bytes seed{static_cast<uint8_t>(i % 13 == 12 ? 0x08 : (i % 11 == 10 ? 0xE0 : 0)), byte(8),
                   static_cast<uint8_t>(n + 1), static_cast<uint8_t>(n == 4 || i % 2 != 0 ? 1 : 2),
                   static_cast<uint8_t>(1 + i % 4), static_cast<uint8_t>(byte(2) + 1), static_cast<uint8_t>(byte(2) + 1),
                   static_cast<uint8_t>(1 + i % 7)};
        if (seed[0] == 0x08) {  // wide rectangles: four bytes per value
            for (int v = 0; v < 8; ++v) {
                const uint32_t x = v % 4 < 2 ? static_cast<uint32_t>(rng() % 40) - 20 : 1 + rng() % (v < 4 ? 40 : 70);
                for (int b = 0; b < 4; ++b) seed.push_back(static_cast<uint8_t>(x >> (8 * b)));
            }
        } else {
            for (int r = 0; r < 2; ++r) {
                seed.push_back(byte(25));
                seed.push_back(byte(25));
                seed.push_back(static_cast<uint8_t>(1 + rng() % (r == 0 ? 48 : 80)));
                seed.push_back(static_cast<uint8_t>(1 + rng() % (r == 0 ? 48 : 80)));
            }
        }
        for (int k = 0; k < 8; ++k) seed.push_back(static_cast<uint8_t>(n == 4 ? 50 + rng() % 21 : rng() % 121));
        seed.push_back(byte(16));
        for (int g = 0; g < 3; ++g) {
            seed.push_back(0);
            seed.push_back(byte(121));
            seed.push_back(byte(121));
        }
        seed.push_back(byte(8));
        for (int k = 0; k < 3; ++k) seed.push_back(byte(256));
        for (int r = 0; r < 8; ++r) {
            seed.push_back(static_cast<uint8_t>((r % 2) | (r % 4 < 2 ? 8 : 0) | (byte(8) << 5)));
            seed.push_back(byte(91));
            seed.push_back(byte(91));
            if (r % 4 >= 2) {
                seed.push_back(byte(27));
                seed.push_back(byte(27));
            }
        }
        save("mpeg4_warp_fuzz", seed);
    }
    for (int i = 0; i < 6; ++i) {  // untagged record bytes
        Bytes seed{7};
        for (int b = 0; b < 384 + 8; ++b) seed.push_back(byte(256));
        save("mpeg4_warp_fuzz", seed);
    }
}

// h263_resample_fuzz: sizes (4 bytes, (value - 4) / 2, bit 7 a refused size),
// warp scale, 8 warp values (16-bit), accuracy, rnd, mode, colour (3), flags,
// row slack (2), picture seed. Resizing and warps of every reach in the four
// fill modes, and a few refusals.
void h263ResampleSeeds(std::mt19937& rng) {
    for (int i = 0; i < 40; ++i) {
        auto size = [&] { return static_cast<uint8_t>(rng() % 31); };
        Bytes seed{size(), size(), size(), size()};
        if (i % 4 == 1) seed[2] = seed[0], seed[3] = seed[1];  // equal sizes
        if (i % 10 == 9) seed[static_cast<size_t>(rng() % 4)] = static_cast<uint8_t>(0x80 | rng() % 10);
        seed.push_back(static_cast<uint8_t>(i % 8 == 0 ? 0 : 8 + rng() % 8));  // warp scale
        for (int k = 0; k < 16; ++k) seed.push_back(i % 5 == 0 ? 0 : static_cast<uint8_t>(rng()));
        seed.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0 : 1 + rng() % 100));  // accuracy
        seed.push_back(static_cast<uint8_t>(i % 13 == 12 ? 0xF2 : i % 2));       // rnd
        seed.push_back(static_cast<uint8_t>(i % 4));                              // mode
        for (int k = 0; k < 3; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        seed.push_back(static_cast<uint8_t>(i % 11 == 10 ? 1 + 8 * (1 + rng() % 7) : (i % 7 == 3 ? 2 : (i % 9 == 4 ? 4 : 0))));
        seed.push_back(static_cast<uint8_t>(rng()));
        seed.push_back(static_cast<uint8_t>(rng()));
        seed.push_back(static_cast<uint8_t>(rng()));
        save("h263_resample_fuzz", seed);
    }
}

// mpeg2_put_block_fuzz: mode (bit 0 intra, 1 table one, 2 generated table, 3
// damaged table words or null arguments, 4-5 scan, 6 chrominance DC, 7
// fuzzed DC table), free bits, level kind, count, predictor kind, EOB length
// (and code), DC table, starting word, levels, predictor, scan, list bytes.
// Sparse blocks with the standard tables and counts near their non-zero
// levels; a few with fuzzed DC tables, generated tables or bad arguments.
void mpeg2PutBlockSeeds(std::mt19937& rng) {
    auto u32 = [&](Bytes& b, uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    for (int i = 0; i < 40; ++i) {
        const bool generated = i % 8 == 7, fuzzedDc = i % 10 == 9;
        const uint8_t scanKind = static_cast<uint8_t>((i / 2) % 4);
        const uint8_t mode = static_cast<uint8_t>((i % 2) | ((i / 4) % 2) << 1 | (generated ? 0x04 : 0) |
                                                  (i % 3 == 2 ? 0x08 : 0) | scanKind << 4 | ((i / 3) % 2) << 6 |
                                                  (fuzzedDc ? 0x80 : 0));
        const uint8_t levelKind = static_cast<uint8_t>(i % 4 == 3 ? 1 + 2 * (rng() % 2) : 0);
        const int nonZero = 1 + static_cast<int>(rng() % 16);
        Bytes seed{mode, static_cast<uint8_t>(i % 13 == 12 ? 0xF8 + i % 8 : rng() % 32), levelKind,
                   static_cast<uint8_t>(8 + nonZero + (i % 5 == 4 ? 20 : 0)), static_cast<uint8_t>(rng() % 4),
                   static_cast<uint8_t>(i % 11 == 10 ? 36 : 5)};
        u32(seed, i % 2 != 0 ? 0x2u : 0x6u);  // end-of-block code
        for (int k = 0; k < 12 && fuzzedDc; ++k) {
            u32(seed, static_cast<uint32_t>(rng()));
            seed.push_back(static_cast<uint8_t>(rng()));
            seed.push_back(static_cast<uint8_t>(1 + rng() % 12));
        }
        u32(seed, static_cast<uint32_t>(rng()));
        for (int k = 0; k < 64; ++k) {
            if (levelKind == 0) {
                const bool set = static_cast<int>(rng() % 64) < nonZero;
                seed.push_back(static_cast<uint8_t>(set ? 0 : 1 + rng() % 3));
                if (set) seed.push_back(static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(rng() % 41) - 20)));
            } else {
                seed.push_back(static_cast<uint8_t>(rng()));
                if (levelKind == 1) seed.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0));
            }
        }
        for (int k = 0; k < 4; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        for (int k = 0; k < 62 && scanKind == 2; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        for (int k = 0; k < 64 && scanKind == 3; ++k) u32(seed, static_cast<uint32_t>(rng() % 3 == 0 ? rng() : rng() % 64));
        for (int k = 0; k < 160 && generated; ++k) seed.push_back(static_cast<uint8_t>(rng()));
        save("mpeg2_put_block_fuzz", seed);
    }
}

// avs_interp_fuzz: flags, frame width and height, block height (or raw block
// width and height), block x and y (bytes, or raw), vector x and y (16 bits,
// or raw), row slack, picture seed, fill.
void avsInterpSeeds(std::mt19937& rng) {
    auto le = [](Bytes& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Every position at both widths and all four heights, inside, across and
    // beyond the frame, on frames from 1 x 1 to 48 x 48.
    for (int i = 0; i < 48; ++i) {
        const int wide = i & 1, pos = i % 16, height = 4 * (1 + (i / 2) % 4);
        const int fw = i % 6 == 5 ? 1 + static_cast<int>(rng() % 12) : 24 + static_cast<int>(rng() % 25);
        const int fh = i % 6 == 4 ? 1 + static_cast<int>(rng() % 12) : 24 + static_cast<int>(rng() % 25);
        const int reach = i % 8 == 7 ? 400 : 40;
        const int bx = static_cast<int>(rng() % 40) - 8, by = static_cast<int>(rng() % 40) - 8;
        const int mvx = static_cast<int>(rng() % (2 * reach + 1)) - reach, mvy = static_cast<int>(rng() % (2 * reach + 1)) - reach;
        Bytes b{static_cast<uint8_t>(wide | (i % 5 == 1 ? 4 : 0) | (i % 7 == 2 ? 8 : 0)), static_cast<uint8_t>(fw),
                static_cast<uint8_t>(fh), static_cast<uint8_t>(height), static_cast<uint8_t>(bx),
                static_cast<uint8_t>(by)};
        le(b, static_cast<uint32_t>((mvx & ~3) | (pos & 3)), 2);
        le(b, static_cast<uint32_t>((mvy & ~3) | (pos >> 2)), 2);
        b.insert(b.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(i % 4 == 3 ? 200 : (i % 9 == 8 ? 240 : 0))});
        save("avs_interp_fuzz", b);
    }
    // Raw fields: refused shapes, empty heights, extreme positions and vectors,
    // null pointers and records, frames of side 0 or below.
    struct Raw {
        uint8_t flags, fw, fh;
        int32_t width, height, bx, by, mvx, mvy;
    };
    const Raw raws[] = {
        {2, 32, 32, 16, 16, 0x7FFFFFFF, -2147483647 - 1, 3, -1},
        {2, 32, 32, 8, 8, 4, 4, 0x7FFFFFFF, -2147483647 - 1},
        {2, 20, 20, 4, 8, 0, 0, 1, 1},
        {2, 20, 20, 16, 20, 0, 0, 1, 1},
        {2, 20, 20, 16, 6, 0, 0, 1, 1},
        {2, 20, 20, 16, 0, 0, 0, 1, 1},
        {2, 20, 20, 8, -8, 0, 0, 1, 1},
        {2, 0, 20, 16, 16, 0, 0, 2, 2},
        {2, 252, 255, 8, 4, 0, 0, 2, 2},
        {2 | 16, 20, 20, 16, 16, 0, 0, 2, 2},
        {2 | 32, 20, 20, 7, 16, 0, 0, 2, 2},
        {2 | 64, 20, 20, 16, 16, 0, 0, 2, 2},
    };
    for (const Raw& r : raws) {
        Bytes b{r.flags, r.fw, r.fh};
        for (const int32_t v : {r.width, r.height, r.bx, r.by, r.mvx, r.mvy}) le(b, static_cast<uint32_t>(v), 4);
        b.insert(b.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0});
        save("avs_interp_fuzz", b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    gRoot = argv[1];
    // Every generator draws from its own engine, so adding a target changes no other target's seeds.
    withEngine(cavlcSeeds);
    withEngine(roundtripSeeds);
    withEngine(expGolombSeeds);
    withEngine(vlcDecodeSeeds);
    withEngine(vlcTablesSeeds);
    deinterlaceStateSeeds();
    withEngine(cabacSeeds);
    withEngine(mpeg4CoeffsSeeds);
    withEngine(mpeg4RvlcBackSeeds);
    withEngine(castDenoiseSeeds);
    dvSegmentSeeds();
    dvTableSeeds();
    withEngine(h263CoeffsSeeds);
    h261CoeffsSeeds();
    mpeg4ReconstructSeeds();
    withEngine(mpeg2BlocksSeeds);
    withEngine(avsCoeffSeeds);
    withEngine(vc1InterpSeeds);
    withEngine(mpeg4WarpSeeds);
    withEngine(h263ResampleSeeds);
    withEngine(mpeg2PutBlockSeeds);
    withEngine(avsInterpSeeds);
    return 0;
}
