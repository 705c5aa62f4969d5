// H.263 coefficients and INTRADC through the encoders and back through the
// decoders: every (LAST, RUN, LEVEL) of both tables with the plain and the
// extended escape, and every INTRADC level, at every start offset, with the
// bits checked against the model and the cursor to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "h263_test_util.h"
#include "qevvc.h"

namespace {

using namespace h263test;

// A block holding the level at scan position `run` (no scan), followed for
// LAST 0 by a level 1 that carries LAST 1, through the encoder and the
// decoder at `offset`. Inter blocks read the ordinary table, advanced intra
// blocks the other. Plain levels 1..127 in magnitude go at every offset;
// extended ones (-1024..1023) at one offset each, cycling through 0..7.
TEST(H263RoundTrip, EveryRunAndLevel) {
    GuardedStream stream(std::vector<uint8_t>(16, 0));
    GuardedBlock decoded;
    for (const bool advIntra : {false, true})
        for (const bool modQuant : {false, true}) {
            SCOPED_TRACE(std::string(advIntra ? "advanced intra" : "inter") + (modQuant ? " modquant" : ""));
            const int32_t low = modQuant ? -1024 : -127, high = modQuant ? 1023 : 127;
            for (uint32_t last = 0; last < 2; ++last)
                for (int32_t run = 0; run < (last != 0 ? 64 : 63); ++run)
                    for (int32_t level = low; level <= high; ++level) {
                        if (level == 0) continue;
                        int16_t block[64] = {};
                        block[run] = static_cast<int16_t>(level);
                        if (last == 0) block[run + 1] = 1;
                        const uint32_t firstOffset = modQuant ? static_cast<uint32_t>(level + run + 8 * last) & 7u : 0u;
                        const uint32_t endOffset = modQuant ? firstOffset : 7u;
                        for (uint32_t offset = firstOffset; offset <= endOffset; ++offset) {
                            const uint8_t head = static_cast<uint8_t>(level * 37 + run);
                            h::BitString model(offset, head);
                            h::encodeBlock(model, block, nullptr, 2, advIntra, modQuant, 0);
                            const std::vector<uint8_t> bits = model.bytes();

                            std::fill(stream.data(), stream.data() + 16, uint8_t{0});
                            stream.data()[0] = head;
                            uint8_t* p = stream.data();
                            uint32_t off = offset;
                            const StatusCode enc =
                                advIntra ? qeviEncodeCoeffsIntra_H263_16s1u(block, &p, &off, 2, 1, modQuant, 7)
                                         : qeviEncodeCoeffsInter_H263_16s1u(block, &p, &off, 2, modQuant, 7);
                            const uint64_t written = static_cast<uint64_t>(p - stream.data()) * 8 + off;
                            if (enc != QEV_OK || written != model.bitCount() ||
                                !std::equal(bits.begin(), bits.end(), stream.data()))
                                FAIL() << "encode " << last << "/" << run << "/" << level << " @" << offset;

                            p = stream.data();
                            off = offset;
                            int32_t lastPos = 0;
                            const StatusCode dec =
                                advIntra ? qeviDecodeCoeffsIntra_H263_1u16s(&p, &off, decoded.data(), &lastPos, 1, modQuant, 7)
                                         : qeviDecodeCoeffsInter_H263_1u16s(&p, &off, decoded.data(), &lastPos, modQuant, 7);
                            const uint64_t read = static_cast<uint64_t>(p - stream.data()) * 8 + off;
                            if (dec != QEV_OK || read != written || lastPos != run + (last == 0 ? 1 : 0) ||
                                !std::equal(block, block + 64, decoded.data()))
                                FAIL() << "decode " << last << "/" << run << "/" << level << " @" << offset;
                        }
                    }
        }
}

// Every INTRADC level 1..254 at every offset: the code, the level decoded
// back, the fused intra reconstruction of an uncoded block, and the cursor
// one byte further.
TEST(H263RoundTrip, EveryIntraDc) {
    GuardedStream stream(std::vector<uint8_t>(2, 0));
    for (int32_t level = 1; level <= 254; ++level)
        for (uint32_t offset = 0; offset < 8; ++offset) {
            const uint8_t head = static_cast<uint8_t>(~level);
            h::BitString model(offset, head);
            h::encodeDc(model, level);
            const std::vector<uint8_t> bits = model.bytes();
            stream.data()[0] = head;
            stream.data()[1] = 0x5A;
            uint8_t* p = stream.data();
            uint32_t off = offset;
            ASSERT_EQ(qeviEncodeDCIntra_H263_16s1u(static_cast<int16_t>(level), &p, &off), QEV_OK);
            ASSERT_EQ(p, stream.data() + 1);
            ASSERT_EQ(off, offset);
            ASSERT_TRUE(std::equal(bits.begin(), bits.end(), stream.data())) << level << " @" << offset;
            if (offset == 0) ASSERT_EQ(stream.data()[1], 0x5A) << "a byte after the code was touched";

            p = stream.data();
            off = offset;
            int16_t dc = 0;
            ASSERT_EQ(qeviDecodeDCIntra_H263_1u16s(&p, &off, &dc), QEV_OK);
            ASSERT_EQ(dc, level);
            ASSERT_EQ(p, stream.data() + 1);

            p = stream.data();
            off = offset;
            int16_t block[64];
            std::fill(block, block + 64, int16_t{0x3C3C});
            int32_t lastPos = 0x7777;
            ASSERT_EQ(qeviReconstructCoeffsIntra_H263_1u16s(&p, &off, block, &lastPos, 0, 1 + level % 31, 0, 0, level & 1),
                      QEV_OK);
            ASSERT_EQ(block[0], 8 * level);
            ASSERT_EQ(std::count(block + 1, block + 64, int16_t{0x3C3C}), 63);
            ASSERT_EQ(lastPos, 0);
            ASSERT_EQ(p, stream.data() + 1);
            ASSERT_EQ(off, offset);
        }
}

}  // namespace
