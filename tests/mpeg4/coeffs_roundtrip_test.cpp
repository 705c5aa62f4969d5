// MPEG-4 coefficients and intra DC through the encoders and back through the
// decoders: every (last, run, level) of every code kind, every DC, and long
// streams of blocks read forwards and, for reversible codes, backwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "coeffs_test_util.h"
#include "support/random.h"

namespace {

using namespace mpeg4test;
using qevtest::Rng;

// Every (last, run, level) with |level| 1 to 2047, in the table codes and
// every escape mode: a block holding the level at scan position `run` (no
// scan), followed for last 0 by a level 1 that carries last 1. Each goes
// through the encoder and the decoder at one of the offsets 0 to 7; the block,
// the last position, the bits (against the model) and the cursor must agree.
TEST(Mpeg4RoundTrip, EveryRunAndLevel) {
    GuardedStream stream(std::vector<uint8_t>(16, 0));
    GuardedBlock decoded;
    for (const bool intra : {false, true})
        for (const bool reversible : {false, true}) {
            SCOPED_TRACE(std::string(intra ? "intra" : "inter") + (reversible ? " reversible" : ""));
            for (uint32_t last = 0; last < 2; ++last)
                for (int32_t run = 0; run < (last != 0 ? 64 : 63); ++run)
                    for (int32_t level = -2047; level <= 2047; ++level) {
                        if (level == 0) continue;
                        int16_t block[64] = {};
                        block[run] = static_cast<int16_t>(level);
                        if (last == 0) block[run + 1] = 1;
                        const uint32_t offset = static_cast<uint32_t>(level + run) & 7u;
                        const uint8_t head = static_cast<uint8_t>(level);
                        m::BitString model(offset, head);
                        m::encodeBlock(model, block, nullptr, 2, intra, reversible, 0);
                        const std::vector<uint8_t> bits = model.bytes();

                        std::fill(stream.data(), stream.data() + 16, uint8_t{0});
                        stream.data()[0] = head;
                        uint8_t* p = stream.data();
                        uint32_t off = offset;
                        const StatusCode enc = intra ? qeviEncodeCoeffsIntra_MPEG4_16s1u(block, &p, &off, 2, reversible, 0, -1)
                                                     : qeviEncodeCoeffsInter_MPEG4_16s1u(block, &p, &off, 2, reversible, -1);
                        const uint64_t written = static_cast<uint64_t>(p - stream.data()) * 8 + off;
                        if (enc != QEV_OK || written != model.bitCount() ||
                            !std::equal(bits.begin(), bits.end(), stream.data()))
                            FAIL() << "encode " << last << "/" << run << "/" << level;

                        p = stream.data();
                        off = offset;
                        int32_t lastPos = 0;
                        const StatusCode dec =
                            callForward(ForwardCall{intra, reversible, false, 7}, &p, &off, decoded.data(), &lastPos);
                        const uint64_t read = static_cast<uint64_t>(p - stream.data()) * 8 + off;
                        if (dec != QEV_OK || read != written || lastPos != run + (last == 0 ? 1 : 0) ||
                            !std::equal(block, block + 64, decoded.data()))
                            FAIL() << "decode " << last << "/" << run << "/" << level;
                    }
        }
}

TEST(Mpeg4RoundTrip, EveryDc) {
    GuardedStream stream(std::vector<uint8_t>(8, 0));
    for (const int32_t blockType : {0, 1})
        for (int32_t dc = -4095; dc <= 4095; ++dc) {
            const uint32_t offset = static_cast<uint32_t>(dc) & 7u;
            m::BitString model(offset, 0x96);
            m::encodeDc(model, dc, blockType == 1);
            const std::vector<uint8_t> bits = model.bytes();
            std::fill(stream.data(), stream.data() + 8, uint8_t{0x96});
            uint8_t* p = stream.data();
            uint32_t off = offset;
            ASSERT_EQ(qeviEncodeDCIntra_MPEG4_16s1u(static_cast<int16_t>(dc), &p, &off, blockType), QEV_OK) << dc;
            const uint64_t written = static_cast<uint64_t>(p - stream.data()) * 8 + off;
            ASSERT_EQ(written, model.bitCount()) << dc;
            ASSERT_TRUE(std::equal(bits.begin(), bits.end(), stream.data())) << dc;
            p = stream.data();
            off = offset;
            int16_t back = 0x3C3C;
            ASSERT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, &back, blockType), QEV_OK) << dc;
            ASSERT_EQ(back, dc);
            ASSERT_EQ(static_cast<uint64_t>(p - stream.data()) * 8 + off, written) << dc;
        }
}

// Block type 2: the encoder writes luminance codes and the decoder reads
// chrominance ones, so the DC does not come back.
TEST(Mpeg4RoundTrip, DcBlockTypeTwoDiffersBetweenEncoderAndDecoder) {
    uint8_t bytes[8] = {};
    uint8_t* p = bytes;
    uint32_t off = 0;
    ASSERT_EQ(qeviEncodeDCIntra_MPEG4_16s1u(1, &p, &off, 2), QEV_OK);  // luminance: 11 1
    EXPECT_EQ(bytes[0], 0xE0);
    p = bytes;
    off = 0;
    int16_t dc = 5;
    ASSERT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, &dc, 2), QEV_OK);  // chrominance: 11 is size 0
    EXPECT_EQ(dc, 0);
    EXPECT_EQ(off, 2u);
}

// Long streams of realistic blocks of one kind written back to back by the
// encoders, then read forwards; reversible streams are then read backwards
// from their last bit, block by block, with the same results.
TEST(Mpeg4RoundTrip, StreamsOfBlocks) {
    constexpr int kBlocks = 200;
    const int32_t scans[] = {0, 1, 2, -1};
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const bool intra = (seed & 1) != 0, reversible = (seed & 2) != 0, dcSeparate = intra && (seed & 4) != 0;
        const int32_t scan = scans[(seed >> 3) % 4];
        const int32_t start = dcSeparate ? 1 : 0;
        const uint8_t* order = encodeOrder(intra, scan);
        std::vector<std::vector<int16_t>> blocks;
        std::vector<uint8_t> buffer(kBlocks * 250 + 64, 0);
        uint8_t* p = buffer.data() + 32;
        uint32_t off = static_cast<uint32_t>(seed % 8);
        // Backward reading needs a final code before the first block.
        if (reversible) ASSERT_EQ(qeviEncodeCoeffsInter_MPEG4_16s1u(std::vector<int16_t>(64, 1).data(), &p, &off, 1, 1, -1), QEV_OK);
        const uint8_t* blocksStart = p;
        const uint32_t blocksOffset = off;
        std::vector<int64_t> ends;  // the bit after each block
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<int16_t> block(64);
            m::realisticBlock([&rng] { return rng.next(); }, block.data(), order, static_cast<uint32_t>(rng.range(5, 100)));
            if (m::countNonzero(block.data(), order, start) == 0) block[order != nullptr ? order[63] : 63] = -1;
            const int32_t n = m::countNonzero(block.data(), order, start);
            const StatusCode s = intra ? qeviEncodeCoeffsIntra_MPEG4_16s1u(block.data(), &p, &off, n, reversible, dcSeparate, scan)
                                       : qeviEncodeCoeffsInter_MPEG4_16s1u(block.data(), &p, &off, n, reversible, scan);
            ASSERT_EQ(s, QEV_OK);
            // What a decoder gives back: levels beyond the code range come back clamped.
            for (int16_t& v : block) v = static_cast<int16_t>(std::clamp<int32_t>(v, -2047, 2047));
            if (dcSeparate) block[0] = static_cast<int16_t>(b);
            blocks.push_back(block);
            ends.push_back((p - buffer.data()) * 8 + off);
        }

        // Forwards, with the decoder's selector of the encoder's order.
        const int32_t decodeScan = order == qev::ZigzagScan8x8 ? 0 : order == qev::AlternateVerticalScan8x8 ? 1
                                 : order == qev::AlternateHorizontalScan8x8 ? 2 : 7;
        uint8_t* q = const_cast<uint8_t*>(blocksStart);
        uint32_t qoff = blocksOffset;
        std::vector<int32_t> lastPositions;
        for (int b = 0; b < kBlocks; ++b) {
            GuardedBlock decoded;
            decoded[0] = static_cast<int16_t>(b);
            int32_t last = 0;
            ASSERT_EQ(callForward(ForwardCall{intra, reversible, dcSeparate, decodeScan}, &q, &qoff, decoded.data(), &last),
                      QEV_OK)
                << b;
            ASSERT_EQ(decoded.values(), blocks[static_cast<size_t>(b)]) << b;
            ASSERT_EQ((q - buffer.data()) * 8 + qoff, ends[static_cast<size_t>(b)]) << b;
            lastPositions.push_back(last);
        }
        if (!reversible) continue;

        // Backwards from the last bit of the stream, block by block.
        int64_t cursor = ends.back() - 1;
        q = buffer.data() + cursor / 8;
        qoff = static_cast<uint32_t>(cursor % 8);
        for (int b = kBlocks - 1; b >= 0; --b) {
            GuardedBlock decoded;
            decoded[0] = static_cast<int16_t>(b);
            int32_t last = 0;
            const StatusCode s = intra ? qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&q, &qoff, decoded.data(), &last, dcSeparate)
                                       : qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&q, &qoff, decoded.data(), &last);
            ASSERT_EQ(s, QEV_OK) << b;
            ASSERT_EQ(last, lastPositions[static_cast<size_t>(b)]) << b;
            // The backward decoders give scan order.
            std::vector<int16_t> raster(64, 0);
            for (int i = 0; i < 64; ++i) raster[order != nullptr ? order[i] : i] = decoded[i];
            ASSERT_EQ(raster, blocks[static_cast<size_t>(b)]) << b;
            const int64_t before = b > 0 ? ends[static_cast<size_t>(b) - 1] : (blocksStart - buffer.data()) * 8 + blocksOffset;
            ASSERT_EQ((q - buffer.data()) * 8 + qoff, before - 1) << b;
        }
    }
}

}  // namespace
