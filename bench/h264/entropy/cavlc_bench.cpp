// CAVLC residual decoding: a long stream of valid 4x4 blocks (encoded with the
// library's syntax-value encoder and the test bit writer) decoded by the export
// and by a straightforward decoder that reads one bit at a time and matches
// codes by length and value.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/bit_writer.h"
#include "support/compare.h"
#include "support/h264_vlc_data.h"
#include "support/random.h"

namespace {

namespace h = qevtest::h264;

// Maps a scan position to a raster index: position 2 is index 4, the first sample of the second
// row. The encoder and both decoders share it, so coefficients return to where they came from.
constexpr int32_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// ------------------------------------------------------------------ bit-by-bit reference

struct RefCode {
    int length;
    uint32_t code;
    int32_t value;
};

// Turns each code's text of '0' and '1' into a number and a length. The length has to be kept:
// "01" and "0001" both have the value 1.
std::vector<RefCode> refCodes(const std::vector<h::VlcCode>& codes) {
    std::vector<RefCode> out;
    for (const auto& c : codes) {
        uint32_t v = 0;
        for (char ch : c.bits) v = (v << 1) | (ch == '1' ? 1u : 0u);
        out.push_back({static_cast<int>(c.bits.size()), v, c.value});
    }
    return out;
}

class RefDecoder {
public:
    // Tables are indexed directly by the number of coefficients or by the zeros left, so entry 0
    // of the last two stays empty; decode skips the lookup in those cases.
    RefDecoder() {
        for (int t = 0; t < 3; ++t) coeffToken_[t] = refCodes(h::coeffTokenCodes(static_cast<h::CoeffTokenTable>(t)));
        for (int i = 1; i <= 15; ++i) totalZeros_[i] = refCodes(h::totalZerosCodes(h::kTotalZeros4x4, i));
        for (int z = 1; z <= 14; ++z) runBefore_[z] = refCodes(h::runBeforeCodes(z));
    }

    // Decodes one 4x4 block (maxNumCoeff 16); false on an invalid code.
    bool decode(const uint32_t*& word, int& bit, int nC, int16_t* block) const {
        int totalCoeff, trailingOnes;
        if (nC >= 8) {
            // From nC 8 on the token is a fixed 6-bit field. The value 3 is set aside for an empty
            // block; 6, for instance, gives (6 >> 2) + 1 = 2 coefficients, both trailing ones.
            const uint32_t v = bits(word, bit, 6);
            totalCoeff = v == 3 ? 0 : static_cast<int>(v >> 2) + 1;
            trailingOnes = v == 3 ? 0 : static_cast<int>(v & 3);
        } else {
            int32_t value;
            if (!match(word, bit, coeffToken_[nC < 2 ? 0 : (nC < 4 ? 1 : 2)], value)) return false;
            // The table value packs the coefficient count above the low 8 bits and the trailing
            // ones in them.
            totalCoeff = value >> 8;
            trailingOnes = value & 0xFF;
        }
        for (int k = 0; k < 16; ++k) block[k] = 0;
        if (totalCoeff == 0) return true;
        int32_t levels[16];
        for (int i = 0; i < trailingOnes; ++i) levels[i] = bits(word, bit, 1) != 0 ? -1 : 1;
        int suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
        for (int i = trailingOnes; i < totalCoeff; ++i) {
            int prefix = 0;
            // The prefix is the number of zero bits before the first 1. The limit ends the loop on
            // a run of zeros that no valid level has.
            while (bits(word, bit, 1) == 0)
                if (++prefix > 35) return false;
            // Suffix size has two exceptions to suffixLength: prefix 14 takes 4 bits while
            // suffixLength is 0, and from prefix 15 on the size is prefix - 3, so 12 bits at 15.
            int size = prefix == 14 && suffixLength == 0 ? 4 : (prefix >= 15 ? prefix - 3 : suffixLength);
            uint32_t suffix = size > 0 ? bits(word, bit, size) : 0;
            int64_t levelCode = (int64_t{prefix < 15 ? prefix : 15} << suffixLength) + suffix;
            // With suffixLength 0, prefix 14 covers level codes 14 to 29, so prefix 15 has to
            // start at 15 + 15 = 30.
            if (prefix >= 15 && suffixLength == 0) levelCode += 15;
            // Each longer prefix continues where the shorter one ended: prefix 16 adds 8192 - 4096
            // = 4096, the span of the 12-bit suffix of prefix 15.
            if (prefix >= 16) levelCode += (int64_t{1} << (prefix - 3)) - 4096;
            // With fewer than three trailing ones, the next level cannot be +-1, or it would have
            // been counted among them. Code 0 therefore means level 2 here.
            if (i == trailingOnes && trailingOnes < 3) levelCode += 2;
            levelCode &= 0xFFFF;
            // Even codes are positive and odd ones negative: 0, 1, 2, 3 give 1, -1, 2, -2.
            const int32_t level = levelCode % 2 == 0 ? static_cast<int32_t>((levelCode + 2) >> 1)
                                                     : static_cast<int32_t>((-levelCode - 1) >> 1);
            levels[i] = level;
            if (suffixLength == 0) suffixLength = 1;
            // Must follow the step from 0 to 1 above, so that a first level of 4 moves
            // suffixLength from 0 to 2 at once.
            if ((level < 0 ? -level : level) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
        }
        int32_t zerosLeft = 0;
        // Sixteen coefficients leave no room for zeros, so the stream has no code for them and
        // zerosLeft stays 0.
        if (totalCoeff < 16 && !match(word, bit, totalZeros_[totalCoeff], zerosLeft)) return false;
        for (int i = 0; i < totalCoeff; ++i) {
            // The last coefficient takes all remaining zeros without a code, which is why the run
            // starts out as zerosLeft.
            int32_t run = zerosLeft;
            if (i < totalCoeff - 1 && zerosLeft > 0 && !match(word, bit, runBefore_[zerosLeft], run)) return false;
            // Levels come highest frequency first. With 3 coefficients, 2 zeros and runs 1 and 0,
            // they land on scan positions 4, 2 and 1.
            block[kZigzag4x4[zerosLeft + totalCoeff - i - 1]] = static_cast<int16_t>(levels[i]);
            zerosLeft -= run;
        }
        return true;
    }

private:
    // Takes bits from the top of each word downwards and moves word and bit on for the caller. It
    // has no end check, so the stream must hold every bit asked for.
    static uint32_t bits(const uint32_t*& word, int& bit, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 1) | ((*word >> bit) & 1u);
            if (--bit < 0) bit = 31, ++word;
        }
        return v;
    }
    // Reads only as many bits as the code has: no code is the start of another, so the first hit
    // is the right one. A failed match has used up 16 bits.
    static bool match(const uint32_t*& word, int& bit, const std::vector<RefCode>& codes, int32_t& value) {
        uint32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            code = (code << 1) | bits(word, bit, 1);
            for (const auto& c : codes)
                if (c.length == length && c.code == code) {
                    value = c.value;
                    return true;
                }
        }
        return false;
    }

    std::vector<RefCode> coeffToken_[3];
    std::vector<RefCode> totalZeros_[16];
    std::vector<RefCode> runBefore_[15];
};

// ------------------------------------------------------------------ the stream

struct BlockStream {
    std::vector<uint32_t> words;
    std::vector<int> nC;
};

// Residual-like blocks: few coefficients, mostly +-1 in the high frequencies,
// larger levels towards DC; `dense` gives high-rate blocks with many
// coefficients and large levels.
BlockStream makeStream(int blocks, bool dense, uint64_t seed) {
    qevtest::Rng rng(seed);
    qevtest::BitWriter w;
    BlockStream s;
    for (int b = 0; b < blocks; ++b) {
        int16_t raster[16] = {};
        const int count = dense ? static_cast<int>(rng.range(8, 16)) : static_cast<int>(rng.range(0, 3) + rng.range(0, 3));
        for (int i = 0; i < count; ++i) {
            // Positions may repeat and overwrite each other, so count is an upper bound on the
            // coefficients.
            const int pos = static_cast<int>(rng.range(0, dense ? 15 : 9));
            const int64_t big = dense ? rng.range(1, 200) : (pos < 3 ? rng.range(1, 12) : 1 + (rng.range(0, 5) == 0));
            raster[kZigzag4x4[pos]] = static_cast<int16_t>(rng.coin() ? big : -big);
        }
        uint8_t t1, signs, tc, tz, runs[16];
        int16_t levels[16];
        qeviEncodeCoeffsCAVLC_H264_16s(raster, 0, kZigzag4x4, 15, &t1, &signs, &tc, &tz, levels, runs);
        const h::CavlcBlockSyntax syntax = h::cavlcSyntaxFrom(t1, signs, tc, tz, levels, runs);
        // nC is drawn at random rather than taken from neighbours, so it has to be stored for the
        // decoders to choose the table the block was written with.
        const int nC = dense ? static_cast<int>(rng.range(4, 16)) : static_cast<int>(rng.range(0, 5));
        s.nC.push_back(nC);
        h::writeCavlcBlock(w, syntax, h::codesFor4x4(nC, 16));
    }
    w.pad(0, 2);
    s.words = w.words();
    return s;
}

void BM_CavlcDecode4x4(benchmark::State& state) {
    const bool dense = state.range(0) != 0;
    const int blocks = 4096;
    const BlockStream stream = makeStream(blocks, dense, 2024);
    // Static, so the tables are built once and stay outside the timed passes.
    static const h::CavlcTableSet tables(8);
    static const RefDecoder reference;
    std::vector<int16_t> out(16 * blocks), refOut(16 * blocks);

    auto decodeAll = [&] {
        uint32_t* p = const_cast<uint32_t*>(stream.words.data());
        int32_t bit = 31;
        int16_t* coef = out.data();
        int16_t num;
        for (int b = 0; b < blocks; ++b) {
            // A fresh pointer for each block, so its place depends only on b and not on what the
            // call leaves in the variable.
            int16_t* block = coef + 16 * b;
            qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &block, stream.nC[static_cast<size_t>(b)], 16,
                                             tables.coeffToken, tables.totalZeros4x4, tables.runBefore, kZigzag4x4);
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto decodeAllRef = [&] {
        const uint32_t* p = stream.words.data();
        int bit = 31;
        for (int b = 0; b < blocks; ++b) reference.decode(p, bit, stream.nC[static_cast<size_t>(b)], refOut.data() + 16 * b);
        benchmark::DoNotOptimize(refOut.data());
    };
    // The export leaves empty blocks unwritten: start from zeros so the results compare.
    std::fill(out.begin(), out.end(), int16_t{0});
    decodeAll();
    decodeAllRef();
    // Both decoders run once before timing, so a mismatch ends in an error instead of figures for
    // unequal work.
    if (out != refOut) {
        state.SkipWithError("the export and the reference decoder disagree");
        return;
    }
    qevbench::compare(state, decodeAll, decodeAllRef, static_cast<int64_t>(stream.words.size() * 4));
    state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsIterationInvariantRate);
    // Reads a counter that has to be set by the compare call above; the test avoids a division by
    // zero. A pass of 4096000 ns gives one million blocks per second.
    state.counters["ref_blocks_per_s"] = state.counters["ref_ns"] > 0 ? blocks * 1e9 / state.counters["ref_ns"] : 0;
    state.counters["bits_per_block"] = static_cast<double>(stream.words.size() * 32) / blocks;
}

BENCHMARK(BM_CavlcDecode4x4)->ArgName("dense")->Arg(0)->Arg(1);

}  // namespace
