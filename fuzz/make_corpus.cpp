// Writes the seed corpus of the fuzzing targets: valid blocks and codes made by
// the CAVLC encoders and written by the test bit writer, plus a few damaged
// streams, each in the input layout its target reads.
//   make_corpus DIR   writes DIR/<target>/seed-NNN
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "support/fuzz_api.h"
#include "support/h264_vlc_data.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    gRoot = argv[1];
    std::mt19937 rng(20261227);
    cavlcSeeds(rng);
    roundtripSeeds(rng);
    expGolombSeeds(rng);
    vlcDecodeSeeds(rng);
    vlcTablesSeeds(rng);
    return 0;
}
