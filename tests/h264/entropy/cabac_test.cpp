// CABAC encoder record and bin coding: initialization, context and bypass bins,
// termination, stream size, context export and moves to a larger buffer.
//
// The bytes are checked against the standard's encoder (clause 9.3.4, written
// bit by bit in support/h264_cabac_model.h) on random slices after random
// slice-header bits, and decoded back by the standard's decoder. Every stream
// buffer starts at a multiple of 4 and ends at an unreadable page (at most 3
// canary bytes in between), so a write outside the caller's size fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/h264_cabac_model.h"
#include "support/h264_cabac_stream.h"
#include "support/random.h"

namespace {

using namespace qevtest::cabac;
using qevtest::Rng;

// First byte of the code after the header bits, the header being filled up to a whole byte: 13
// bits give 20 / 8 = 2, 16 bits also give 2.
uint32_t codeStart(uint32_t bitOffset) { return (bitOffset + 7) / 8; }

// A record with one value in each byte. A field that a call left alone can then be told from one
// that it cleared or set.
CabacEncoderState filledRecord(uint8_t v) {
    CabacEncoderState s{};
    std::memset(&s, v, sizeof s);
    return s;
}

// Compares the raw bytes, so pointers, coder state and contexts are covered at once. It suits a
// record and its earlier copy; two records on different buffers differ in their pointers.
bool sameRecord(const CabacEncoderState& a, const CabacEncoderState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The context byte the standard's initialization gives for (m, n) at a slice QP (clause 9.3.1.1).
uint8_t initialContext(int m, int n, int sliceQP) {
    // QPs outside 0 to 51 are clipped first, so 60 gives the states of 51 and -5 those of 0.
    const int qp = std::min(std::max(sliceQP, 0), 51);
    // The shift rounds towards minus infinity, which matters for negative m. With m -28, n 127 and
    // QP 26 the product is -728, the shift gives -46 and pre is 81; division would give -45 and
    // 82.
    const int pre = std::min(std::max(((m * qp) >> 4) + n, 1), 126);
    // Bits 0 to 5 hold pStateIdx and bit 6 holds valMPS. A pre of 17 becomes state 46 with valMPS
    // 0; a pre of 81 becomes state 17 with valMPS 1, which is the byte 81 again.
    return static_cast<uint8_t>(pre <= 63 ? 63 - pre : (pre - 64) | 64);
}

TEST(CabacRecord, SizeAndLayout) {
    uint32_t size = 0;
    EXPECT_EQ(qeviCABACGetSize_H264(&size), 0);
    EXPECT_EQ(size, 504u);
    EXPECT_EQ(qeviCABACGetSize_H264(nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(sizeof(CabacEncoderState), 504u);
    EXPECT_EQ(offsetof(CabacEncoderState, low), 24u);
    // The 460 context bytes follow at offset 44 and end the record: 44 + 460 = 504.
    EXPECT_EQ(offsetof(CabacEncoderState, contexts), 44u);
}

// ------------------------------------------------------------------ initialization

struct InitCase {
    const char* name;
    bool nullStream;
    int32_t idc;
    uint32_t size;
    uint32_t bitOffset;
    // Moves the stream pointer one byte past the start of the buffer, which itself begins at a
    // multiple of 4.
    bool misaligned;
    // The same status is expected from Init and from InitAlloc, which the test calls with the same
    // arguments.
    StatusCode expected;
};

// The first word of the code must begin below the limit (size - 4 rounded up to a
// multiple of 4): the word holding byte B = bitOffset / 8 rounded up, or the word
// before it when B is a positive multiple of 4.
const InitCase kInitCases[] = {
    {"null stream", true, 0, 64, 0, false, QEV_ERR_NULL_PTR},
    {"idc 3 before size 0", false, 3, 0, 0, false, QEV_ERR_RANGE},
    {"idc -2", false, -2, 64, 0, false, QEV_ERR_RANGE},
    {"size 0", false, 0, 0, 0, false, QEV_ERR_SIZE},
    {"size 0 before alignment", false, 0, 0, 0, true, QEV_ERR_SIZE},
    {"size 1", false, -1, 1, 0, false, QEV_ERR_SIZE},
    {"size 4", false, 2, 4, 0, false, QEV_ERR_SIZE},
    {"size 5, code at byte 0", false, 0, 5, 0, false, QEV_OK},
    {"size 5, code at byte 4 (word 0 holds the first bit)", false, 0, 5, 32, false, QEV_OK},
    {"size 5, code at byte 5", false, 0, 5, 33, false, QEV_ERR_SIZE},
    {"size 8, code at byte 5", false, 1, 8, 40, false, QEV_ERR_SIZE},
    {"size 9, code at byte 5", false, 1, 9, 40, false, QEV_OK},
    {"size 12, code at byte 8", false, 1, 12, 64, false, QEV_OK},
    {"size 12, code at byte 9", false, 1, 12, 65, false, QEV_ERR_SIZE},
    {"largest bit offset", false, 0, 64, 0xFFFFFFFFu, false, QEV_ERR_SIZE},
    {"misaligned", false, 0, 64, 13, true, QEV_WRN_CABAC_MISALIGNED},
    {"misaligned, tiny buffer", false, 0, 3, 0, true, QEV_ERR_SIZE},
};

// Rows with two faults pin the order of the checks: idc, then size, then alignment. For the limit,
// size 8 with the code at byte 5 gives limit 4, and the word holding byte 5 starts at 4, so it is
// refused; size 9 gives limit 8 and passes. Size 12 also has limit 8: byte 8 is a multiple of 4
// and uses the word at 4, while byte 9 needs the word at 8 and is refused.
TEST(CabacInit, ChecksInOrderAndNothingChangesOnRefusal) {
    for (const InitCase& c : kInitCases) {
        SCOPED_TRACE(c.name);
        // The 4 extra bytes keep the declared size inside the buffer when the pointer is moved by
        // one, and leave a buffer to point at when the size is 0.
        StreamBuffer buf(c.size + 4);
        uint8_t* stream = c.nullStream ? nullptr : buf.data() + (c.misaligned ? 1 : 0);
        const std::vector<uint8_t> before = buf.bytes();
        CabacEncoderState s = filledRecord(0xEE);
        const CabacEncoderState untouched = s;
        EXPECT_EQ(qeviCABACInit_H264(&s, stream, c.bitOffset, c.size, 26, c.idc), c.expected);
        if (c.expected != QEV_OK) {
            EXPECT_TRUE(sameRecord(s, untouched));
            EXPECT_EQ(buf.bytes(), before);
        }

        // A made-up pointer that is never followed. A refused InitAlloc has to leave it in place;
        // an accepted one replaces it with a record that the test must free.
        CabacEncoderState* allocated = reinterpret_cast<CabacEncoderState*>(uintptr_t{0x1234});
        EXPECT_EQ(qeviCABACInitAlloc_H264(&allocated, stream, c.bitOffset, c.size, 26, c.idc), c.expected);
        if (c.expected == QEV_OK) {
            ASSERT_NE(allocated, nullptr);
            EXPECT_EQ(qeviCABACFree_H264(allocated), 0);
        } else {
            EXPECT_EQ(allocated, reinterpret_cast<CabacEncoderState*>(uintptr_t{0x1234}));
        }
        EXPECT_TRUE(buf.slackIntact());
    }
    StreamBuffer buf(64);
    EXPECT_EQ(qeviCABACInit_H264(nullptr, buf.data(), 0, 64, 26, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACInitAlloc_H264(nullptr, buf.data(), 0, 64, 26, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACFree_H264(nullptr), QEV_ERR_NULL_PTR);
}

TEST(CabacInit, AlignmentBitsAndStreamSizeAfterTheHeader) {
    Rng rng(5);
    for (uint32_t bitOffset = 0; bitOffset <= 40; ++bitOffset) {
        SCOPED_TRACE(bitOffset);
        StreamBuffer buf(32);
        buf.fill(rng);
        const std::vector<uint8_t> before = buf.bytes();
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), bitOffset, 32, 26, 0), 0);
        const uint32_t B = codeStart(bitOffset);
        // Stops before byte B - 1, which may receive alignment bits and is looked at separately
        // below.
        for (uint32_t i = 0; i + 1 < B; ++i) EXPECT_EQ(buf.data()[i], before[i]) << "header byte " << i;
        if (bitOffset % 8 != 0) {
            // The unused low bits of the last header byte become ones. For bitOffset 13 five bits
            // are taken and the mask is 0xFF >> 5 = 0x07.
            const uint8_t ones = static_cast<uint8_t>(0xFFu >> (bitOffset % 8));
            EXPECT_EQ(buf.data()[B - 1], before[B - 1] | ones);
        }
        uint32_t bits = 1;
        EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
        // Right after Init the size is the header with its alignment bits and nothing else, also
        // for bitOffset 0, where it is 0.
        EXPECT_EQ(bits, 8 * B);
        EXPECT_EQ(s.bitOffset, bitOffset);
        EXPECT_EQ(s.range, 510u);
        EXPECT_EQ(s.low, 0u);
        // The first code bit is dropped: a bin whose only output is that bit adds nothing.
        ASSERT_EQ(qeviCABACEncodeBinBypass_H264(0, &s), 0);
        EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
        EXPECT_EQ(bits, 8 * B);
        for (uint32_t i = 0; i + 1 < B; ++i) EXPECT_EQ(buf.data()[i], before[i]) << "header byte " << i;
    }
}

TEST(CabacInit, BitOffset13KeepsTheHeaderAndStartsAtByte2) {
    StreamBuffer buf(16);
    buf.data()[0] = 0x5A;
    buf.data()[1] = 0xA0;
    CabacEncoderState s{};
    ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 13, 16, 30, 1), 0);
    EXPECT_EQ(buf.data()[0], 0x5A);
    EXPECT_EQ(buf.data()[1], 0xA7);
    uint32_t bits = 0;
    EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
    EXPECT_EQ(bits, 16u);
    // An MPS coded first, at range 510, leaves at least 510 - 240 = 270, even in state 0. That is
    // not below 256, so no renormalization takes place and the size stays at 16 bits.
    ASSERT_EQ(qeviCABACEncodeBin_H264(60, 0, &s), 0);
    EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
    EXPECT_EQ(bits, 16u);
}

TEST(CabacInit, ContextsFromTheStandardsInitializationValues) {
    // (cabac_init_idc, ctxIdx, m, n): entries of every block of the standard's tables.
    struct Spot {
        int idc, ctx, m, n;
    };
    const Spot kSpots[] = {
        {-1, 0, 20, -15}, {-1, 6, -28, 127}, {-1, 10, 7, 51}, {-1, 60, 0, 41}, {-1, 64, -9, 83},
        {-1, 69, 3, 62}, {-1, 70, 0, 11}, {-1, 104, -22, 125}, {-1, 105, -7, 93}, {-1, 135, -15, 100},
        {-1, 165, 12, 72}, {-1, 166, 24, 0}, {-1, 196, 22, -17}, {-1, 226, 2, 97}, {-1, 227, -3, 71},
        {-1, 251, -4, 65}, {-1, 275, -14, 97}, {-1, 277, -6, 93}, {-1, 307, -11, 97}, {-1, 337, 12, 70},
        {-1, 338, 15, 6}, {-1, 368, 36, -34}, {-1, 398, 19, 66}, {-1, 399, 31, 21}, {-1, 401, 25, 50},
        {-1, 402, -17, 120}, {-1, 417, 23, -13}, {-1, 426, -3, 75}, {-1, 436, -14, 106}, {-1, 451, 21, -10},
        {-1, 459, 14, 67}, {0, 11, 23, 33}, {0, 23, 17, 50}, {0, 24, 18, 64}, {0, 39, 9, 45},
        {0, 40, -3, 69}, {0, 53, 0, 88}, {0, 54, -7, 67}, {0, 59, 1, 58}, {0, 70, 0, 45},
        {0, 104, -8, 88}, {0, 105, -2, 85}, {0, 165, 9, 69}, {0, 166, 11, 28}, {0, 226, -9, 108},
        {0, 227, -6, 76}, {0, 275, -8, 85}, {0, 277, -13, 106}, {0, 337, 26, 43}, {0, 338, 14, 11},
        {0, 398, 11, 86}, {0, 399, 12, 40}, {0, 402, -4, 79}, {0, 436, -5, 85}, {0, 459, 42, 62},
        {1, 11, 22, 25}, {1, 23, 10, 54}, {1, 24, 26, 34}, {1, 40, -2, 69}, {1, 53, -5, 95},
        {1, 54, -1, 66}, {1, 59, 0, 61}, {1, 70, 13, 15}, {1, 104, -9, 88}, {1, 116, -78, 127},
        {1, 117, -70, 127}, {1, 165, 0, 89}, {1, 178, 102, -94}, {1, 179, 0, 0}, {1, 226, -10, 116},
        {1, 227, -23, 112}, {1, 275, -4, 78}, {1, 277, -21, 126}, {1, 337, 18, 50}, {1, 338, 19, -6},
        {1, 398, 11, 83}, {1, 399, 25, 32}, {1, 401, 21, 54}, {1, 402, -5, 85}, {1, 436, -3, 81},
        {1, 459, 47, 57}, {2, 11, 29, 16}, {2, 23, 14, 57}, {2, 24, 20, 40}, {2, 53, -1, 101},
        {2, 54, 3, 55}, {2, 59, 1, 60}, {2, 70, 7, 34}, {2, 104, -13, 98}, {2, 105, -4, 86},
        {2, 165, -22, 127}, {2, 166, 4, 39}, {2, 226, -24, 127}, {2, 227, -24, 115}, {2, 275, -10, 87},
        {2, 277, -22, 127}, {2, 337, 25, 42}, {2, 338, 17, -13}, {2, 398, 25, 61}, {2, 399, 21, 33},
        {2, 402, -3, 78}, {2, 436, -3, 78}, {2, 459, 20, 64},
    };
    StreamBuffer buf(64);
    for (const Spot& sp : kSpots) {
        // -5 and 60 lie outside the QP range and check the clipping; the others spread over it,
        // since one QP alone would not tell a wrong m from a wrong n.
        for (int qp : {-5, 0, 7, 26, 38, 51, 60}) {
            SCOPED_TRACE(testing::Message() << "idc " << sp.idc << " ctx " << sp.ctx << " qp " << qp);
            CabacEncoderState s = filledRecord(0);
            ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, qp, sp.idc), 0);
            EXPECT_EQ(s.contexts[sp.ctx], initialContext(sp.m, sp.n, qp));
        }
    }
}

TEST(CabacInit, SliceTypeSetsItsContextsOnlyAndQpIsClipped) {
    StreamBuffer buf(64);
    for (int idc = -1; idc <= 2; ++idc) {
        SCOPED_TRACE(idc);
        // 0x99 has bit 7 set, which no context byte made of a 6-bit state and one valMPS bit can
        // have. A value below 128 therefore proves that Init wrote the context, and 0x99 that it
        // left it alone: 11 to 59 for idc -1, 0 to 10 for the others.
        CabacEncoderState s = filledRecord(0x99);
        ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, 20, idc), 0);
        const int firstKept = idc < 0 ? 11 : 0, lastKept = idc < 0 ? 59 : 10;
        for (int c = 0; c < kContexts; ++c) {
            if (c >= firstKept && c <= lastKept)
                EXPECT_EQ(s.contexts[c], 0x99) << "ctx " << c;
            else
                EXPECT_LT(s.contexts[c], 128) << "ctx " << c;
        }
        // State 63 with valMPS 0. This state maps to itself for both bin values, so the context of
        // end_of_slice_flag does not adapt.
        EXPECT_EQ(s.contexts[kEndOfSliceCtx], 63);

        CabacEncoderState hi = filledRecord(0), lo = filledRecord(0), at51 = filledRecord(0), at0 = filledRecord(0);
        ASSERT_EQ(qeviCABACInit_H264(&hi, buf.data(), 0, 64, 60, idc), 0);
        ASSERT_EQ(qeviCABACInit_H264(&at51, buf.data(), 0, 64, 51, idc), 0);
        ASSERT_EQ(qeviCABACInit_H264(&lo, buf.data(), 0, 64, -5, idc), 0);
        ASSERT_EQ(qeviCABACInit_H264(&at0, buf.data(), 0, 64, 0, idc), 0);
        EXPECT_EQ(0, std::memcmp(hi.contexts, at51.contexts, kContexts));
        EXPECT_EQ(0, std::memcmp(lo.contexts, at0.contexts, kContexts));
    }
}

TEST(CabacBins, RangeTableAndStateTransitionSpotValues) {
    // rangeTabLPS entries (pStateIdx, qCodIRangeIdx, rLPS) and transitions (pStateIdx,
    // valMPS, bin, new pStateIdx, new valMPS), as the standard's tables give them.
    struct Range {
        int p, q, rLps;
    };
    const Range kRanges[] = {{0, 0, 128},  {0, 3, 240},  {10, 1, 104}, {20, 2, 73}, {30, 3, 50},  {40, 0, 18},
                             {45, 2, 20},  {50, 1, 13},  {57, 3, 12},  {62, 0, 6},  {62, 3, 9},   {63, 1, 2}};
    struct Transition {
        int p, mps, bin, nextP, nextMps;
    };
    const Transition kTransitions[] = {{0, 0, 1, 0, 1},   {0, 1, 0, 0, 0},   {1, 0, 1, 0, 0},   {5, 1, 0, 4, 1},
                                       {13, 0, 1, 11, 0}, {30, 1, 0, 23, 1}, {45, 0, 1, 32, 0}, {62, 1, 0, 38, 1},
                                       {0, 0, 0, 1, 0},   {61, 1, 1, 62, 1}, {62, 0, 0, 62, 0}, {63, 0, 0, 63, 0},
                                       {63, 0, 1, 63, 0}};
    StreamBuffer buf(64);
    for (const Range& r : kRanges) {
        SCOPED_TRACE(testing::Message() << "state " << r.p << " column " << r.q);
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, 26, 0), 0);
        // Writes range directly to select a column of the table. The column is bits 6 and 7 of
        // range: q 2 gives 384, and (384 >> 6) & 3 is 2 again.
        s.range = static_cast<uint32_t>(256 + 64 * r.q);
        // The byte holds just the state, so valMPS is 0 and bin 1 is the LPS.
        s.contexts[100] = static_cast<uint8_t>(r.p);
        ASSERT_EQ(qeviCABACEncodeBin_H264(100, 1, &s), 0);  // an LPS: range becomes rLPS, renormalized
        // Renormalization doubles range until it is at least 256. An rLPS of 13 ends at 416 after
        // five doublings; the 2 of state 63 ends at 256 after seven.
        uint32_t expected = static_cast<uint32_t>(r.rLps);
        while (expected < 256) expected <<= 1;
        EXPECT_EQ(s.range, expected);
    }
    for (const Transition& t : kTransitions) {
        SCOPED_TRACE(testing::Message() << "state " << t.p << " valMPS " << t.mps << " bin " << t.bin);
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, 26, 0), 0);
        // Packs state and valMPS as Init does. The row {0, 0, 1, 0, 1} turns byte 0 into 64: an
        // LPS in state 0 keeps the state and flips valMPS.
        s.contexts[200] = static_cast<uint8_t>(t.p | (t.mps << 6));
        ASSERT_EQ(qeviCABACEncodeBin_H264(200, static_cast<uint32_t>(t.bin), &s), 0);
        EXPECT_EQ(s.contexts[200], t.nextP | (t.nextMps << 6));
    }
}

// ------------------------------------------------------------------ slices against the standard

TEST(CabacSlice, MatchesTheStandardEncoderAndDecodesBack) {
    uint64_t longestOutstanding = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const uint64_t seed = 1000 + trial;
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int32_t idc = trial % 4 - 1;
        // 7 and 66 have no common factor, so the first 66 trials go through each QP from -5 to 60
        // once, including those that Init has to clip.
        const int32_t qp = -5 + (trial * 7) % 66;
        const uint32_t bitOffset = static_cast<uint32_t>(trial % 41);
        // The first eight trials code 0 to 7 ops, so an empty slice and streams shorter than a
        // word are covered too.
        const int count = trial < 8 ? trial : static_cast<int>(rng.range(1, 3000));
        const uint32_t B = codeStart(bitOffset);
        // One bin shifts out at most 7 bits, so 2 bytes per op leave ample room and no call may
        // report a full buffer. The random 0 to 3 varies where the end falls within a word.
        const uint32_t size = B + 2 * static_cast<uint32_t>(count) + 1024 + static_cast<uint32_t>(rng.range(0, 3));

        StreamBuffer buf(size, trial % 5 == 0 && size % 4 == 0);
        buf.fill(rng);
        // Copied before Init, which sets the alignment bits in the buffer. The model gets the raw
        // header and has to add those bits itself, so they are compared as well.
        std::vector<uint8_t> header(buf.data(), buf.data() + B);
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), bitOffset, size, qp, idc), 0);
        const std::vector<uint8_t> initial = contextsOf(&s);

        // drawSlice works on a model encoder of its own. The one that is compared starts fresh
        // from the same header and contexts and is fed the finished list of ops.
        ModelEncoder steer(header.data(), bitOffset, initial.data());
        const std::vector<Op> ops = drawSlice(steer, count, rng);
        ModelEncoder model(header.data(), bitOffset, initial.data());
        for (size_t i = 0; i < ops.size(); ++i) {
            ASSERT_EQ(apply(&s, ops[i]), 0) << "op " << i;
            apply(model, ops[i]);
            longestOutstanding = std::max(longestOutstanding, model.outstanding());
            // Checks the size while bits are still pending in the coder, not just at the end of
            // the slice.
            if (i % 61 == 0) {
                uint32_t bits = 0;
                ASSERT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
                ASSERT_EQ(bits, model.bitCount()) << "op " << i;
            }
        }
        ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s), 0);
        model.terminate(1);
        uint32_t bytes = 0;
        ASSERT_EQ(qeviCABACTerminateSlice_H264(&bytes, &s), 0);
        ASSERT_EQ(bytes, model.bytes().size());
        ASSERT_LE(bytes, size);
        EXPECT_EQ(std::vector<uint8_t>(buf.data(), buf.data() + bytes), model.bytes());
        EXPECT_EQ(contextsOf(&s), std::vector<uint8_t>(model.contexts(), model.contexts() + kContexts));
        EXPECT_TRUE(buf.slackIntact());

        ModelDecoder dec(buf.data(), bytes, B, initial.data());
        for (size_t i = 0; i < ops.size(); ++i) ASSERT_TRUE(decodesTo(dec, ops[i])) << "op " << i;
        ASSERT_EQ(dec.terminate(), 1u);
        EXPECT_FALSE(dec.overrun());
        EXPECT_GT(dec.bitPosition(), 8 * uint64_t{bytes - 1});  // the stop bit is in the last byte
        EXPECT_EQ(contextsOf(&s), std::vector<uint8_t>(dec.contexts(), dec.contexts() + kContexts));
    }
    // Carries ran back through more than a whole word of 1 bits.
    EXPECT_GE(longestOutstanding, 48u);
}

// ------------------------------------------------------------------ argument checks and termination

TEST(CabacBins, ArgumentChecksChangeNothing) {
    StreamBuffer buf(64);
    CabacEncoderState s{};
    ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 3, 64, 26, 0), 0);
    ASSERT_EQ(qeviCABACEncodeBin_H264(70, 1, &s), 0);
    const CabacEncoderState before = s;
    const std::vector<uint8_t> bytes = buf.bytes();
    uint32_t v = 7;
    uint8_t dst[2] = {0xEE, 0xEE};
    struct Check {
        const char* name;
        // Result of a call that was made while the array was being filled. The calls run in row
        // order before the loop begins, so the record the loop compares is the one after the last
        // of them, and a row whose call changes the record would make the check fail for each row.
        StatusCode status;
        StatusCode expected;
    };
    // Some rows sit right at a border. First context 460 with count 0 is an empty range and
    // accepted, 461 is not. 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and must still be refused. A
    // stream of 61 bytes has the limit 57 rounded up to 60, the same as 64 bytes, so it counts as
    // no larger.
    const Check kChecks[] = {
        {"bin: null record", qeviCABACEncodeBin_H264(0, 0, nullptr), QEV_ERR_NULL_PTR},
        {"bin: bin 2", qeviCABACEncodeBin_H264(0, 2, &s), QEV_ERR_RANGE},
        {"bin: ctxIdx 460", qeviCABACEncodeBin_H264(460, 0, &s), QEV_ERR_RANGE},
        {"bin: ctxIdx 2^32-1", qeviCABACEncodeBin_H264(0xFFFFFFFFu, 1, &s), QEV_ERR_RANGE},
        {"bypass: null record", qeviCABACEncodeBinBypass_H264(0, nullptr), QEV_ERR_NULL_PTR},
        {"bypass: bin 2", qeviCABACEncodeBinBypass_H264(2, &s), QEV_ERR_RANGE},
        {"terminate: null size", qeviCABACTerminateSlice_H264(nullptr, &s), QEV_ERR_NULL_PTR},
        {"terminate: null record", qeviCABACTerminateSlice_H264(&v, nullptr), QEV_ERR_NULL_PTR},
        {"stream size: null size", qeviCABACGetStreamSize_H264(nullptr, &s), QEV_ERR_NULL_PTR},
        {"stream size: null record", qeviCABACGetStreamSize_H264(&v, nullptr), QEV_ERR_NULL_PTR},
        {"contexts: null record", qeviCABACGetContexts_H264(nullptr, 0, dst, 1), QEV_ERR_NULL_PTR},
        {"contexts: null destination", qeviCABACGetContexts_H264(&s, 0, nullptr, 1), QEV_ERR_NULL_PTR},
        {"contexts: 459 + 2", qeviCABACGetContexts_H264(&s, 459, dst, 2), QEV_ERR_RANGE},
        {"contexts: no wrap-around", qeviCABACGetContexts_H264(&s, 0xFFFFFFFFu, dst, 2), QEV_ERR_RANGE},
        {"contexts: 461 + 0", qeviCABACGetContexts_H264(&s, 461, dst, 0), QEV_ERR_RANGE},
        {"contexts: 460 + 0", qeviCABACGetContexts_H264(&s, 460, dst, 0), QEV_OK},
        {"set stream: null stream", qeviCABACSetStream_H264(nullptr, 128, &s), QEV_ERR_NULL_PTR},
        {"set stream: null record", qeviCABACSetStream_H264(buf.data(), 128, nullptr), QEV_ERR_NULL_PTR},
        {"set stream: size 0", qeviCABACSetStream_H264(buf.data(), 0, &s), QEV_ERR_SIZE},
        {"set stream: misaligned", qeviCABACSetStream_H264(buf.data() + 2, 128, &s), QEV_WRN_CABAC_MISALIGNED},
        {"set stream: same size", qeviCABACSetStream_H264(buf.data(), 64, &s), QEV_ERR_SIZE},
        {"set stream: same limit", qeviCABACSetStream_H264(buf.data(), 61, &s), QEV_ERR_SIZE},
        {"set stream: smaller", qeviCABACSetStream_H264(buf.data(), 40, &s), QEV_ERR_SIZE},
    };
    for (const Check& c : kChecks) {
        EXPECT_EQ(c.status, c.expected) << c.name;
        EXPECT_TRUE(sameRecord(s, before)) << c.name;
    }
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(buf.bytes(), bytes);
    EXPECT_EQ(qeviCABACGetContexts_H264(&s, 459, dst, 1), 0);
    EXPECT_EQ(dst[0], s.contexts[459]);
    EXPECT_EQ(dst[1], 0xEE);
}

TEST(CabacTerminate, ClearsTheCoderAndRefusesTheRecordAfterwards) {
    StreamBuffer buf(64);
    CabacEncoderState s{};
    ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, 26, -1), 0);
    // No code bit at all before the end of the slice: the first (dropped) bit, then
    // bit 8 of low and the stop bit.
    ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s), 0);
    uint32_t bytes = 0;
    ASSERT_EQ(qeviCABACTerminateSlice_H264(&bytes, &s), 0);
    // The contexts can be taken from the record after termination, because end_of_slice_flag is
    // the one bin coded and its state does not move.
    ModelEncoder model(nullptr, 0, s.contexts);
    model.terminate(1);
    EXPECT_EQ(bytes, model.bytes().size());
    EXPECT_EQ(std::vector<uint8_t>(buf.data(), buf.data() + bytes), model.bytes());

    // Termination clears the pointers and the coder state but keeps the contexts. Coding, size and
    // SetStream calls on the record are then refused as for a null pointer, while GetContexts
    // still works and Init makes the record usable again.
    EXPECT_EQ(s.pWrite, nullptr);
    EXPECT_EQ(s.pStart, nullptr);
    EXPECT_EQ(s.pLimit, nullptr);
    EXPECT_EQ(s.low | s.range | s.freeBits | s.pendingWord, 0u);
    EXPECT_EQ(s.bitOffset, 0u);
    EXPECT_EQ(s.contexts[kEndOfSliceCtx], 63);
    const CabacEncoderState done = s;
    uint32_t v = 9;
    // A valid block with lastIdx 0, so the cleared record is the one reason for the refusal.
    const int16_t coef16[16] = {1};
    const int32_t coef32[16] = {1};
    EXPECT_EQ(qeviCABACEncodeBin_H264(0, 0, &s), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACEncodeBinBypass_H264(0, &s), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACTerminateSlice_H264(&v, &s), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACGetStreamSize_H264(&v, &s), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACSetStream_H264(buf.data(), 64, &s), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACEncodeResidualBlock_H264_16s(coef16, 0, 2, 0, 1, &s), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCABACEncodeResidualBlock_H264_32s(coef32, 0, 2, 0, 1, &s), QEV_ERR_NULL_PTR);
    EXPECT_EQ(v, 9u);
    EXPECT_TRUE(sameRecord(s, done));
    uint8_t ctx = 0;
    EXPECT_EQ(qeviCABACGetContexts_H264(&s, kEndOfSliceCtx, &ctx, 1), 0);
    EXPECT_EQ(ctx, 63);
    EXPECT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, 26, 0), 0);
}

TEST(CabacStreamSize, ZeroBeforeTheFirstBitAtByte0) {
    StreamBuffer buf(64, true);
    CabacEncoderState s{};
    ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, 26, 0), 0);
    uint32_t bits = 99;
    EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
    EXPECT_EQ(bits, 0u);
    // MPS bins that need no renormalization output nothing.
    ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 0, &s), 0);
    EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
    EXPECT_EQ(bits, 0u);
    ASSERT_EQ(qeviCABACEncodeBinBypass_H264(1, &s), 0);
    EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
    EXPECT_EQ(bits, 0u);  // the dropped first bit
    // With range 508 after the flag, the first bypass 1 made low 508, below 512, so its bit was a
    // 0 and was dropped. This one makes low 2 * 508 + 508 = 1524, at least 1024, which gives a 1,
    // the first bit that counts.
    ASSERT_EQ(qeviCABACEncodeBinBypass_H264(1, &s), 0);
    EXPECT_EQ(qeviCABACGetStreamSize_H264(&bits, &s), 0);
    EXPECT_EQ(bits, 1u);
}

// ------------------------------------------------------------------ full buffers and moves

// Codes ops on a buffer of `size` bytes, moving to a larger one on every refusal,
// and checks that a refused call changed nothing. Returns the final stream.
std::vector<uint8_t> codeWithMoves(const std::vector<Op>& ops, uint32_t bitOffset, const std::vector<uint8_t>& header,
                                   uint32_t size, int32_t qp, int32_t idc, int& refusals) {
    // Old buffers are kept until the function returns. move() reads the previous one while adding
    // the next, and growth of the vector relocates the pointers, not the buffers.
    std::vector<std::unique_ptr<StreamBuffer>> buffers;
    buffers.push_back(std::make_unique<StreamBuffer>(size));
    std::memcpy(buffers.back()->data(), header.data(), header.size());
    CabacEncoderState s{};
    // EXPECT and not ASSERT, since a function that returns a value cannot use the ASSERT macros.
    EXPECT_EQ(qeviCABACInit_H264(&s, buffers.back()->data(), bitOffset, size, qp, idc), 0);
    auto move = [&] {
        const StreamBuffer& old = *buffers.back();
        // At least 4 bytes more, so the limit rises by at least one word and SetStream accepts the
        // buffer. The steps stay small so that one stream meets many refusals: 9 bytes become 9 +
        // 4 + 2 = 15.
        const uint32_t bigger = old.size() + 4 + static_cast<uint32_t>(old.size() % 7);
        buffers.push_back(std::make_unique<StreamBuffer>(bigger));
        std::memcpy(buffers.back()->data(), old.data(), old.size());
        EXPECT_EQ(qeviCABACSetStream_H264(buffers.back()->data(), bigger, &s), 0);
        ++refusals;
    };
    auto refusedCleanly = [&](const CabacEncoderState& before, const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(sameRecord(s, before));
        EXPECT_EQ(buffers.back()->bytes(), bytes);
        EXPECT_TRUE(buffers.back()->slackIntact());
        // Nothing to take back out: the buffer's word at the write position is the pending word.
        const uint8_t* w = s.pWrite;
        // The stream is stored most significant byte first, so the word is put together by bytes
        // and does not depend on the byte order of the machine.
        EXPECT_EQ((uint32_t{w[0]} << 24) | (uint32_t{w[1]} << 16) | (uint32_t{w[2]} << 8) | w[3], s.pendingWord);
    };
    // Each call again after a move, until it is taken: the ops, end_of_slice_flag 1, the termination.
    auto code = [&](auto call, StatusCode full) {
        // Only the expected full status leads to a move and another try. With a different error
        // the result is false and codeWithMoves returns an empty stream, which then fails the
        // caller's comparison.
        for (;;) {
            const CabacEncoderState before = s;
            const std::vector<uint8_t> bytes = buffers.back()->bytes();
            const StatusCode st = call();
            if (st == 0) return true;
            EXPECT_EQ(st, full);
            if (st != full) return false;
            refusedCleanly(before, bytes);
            move();
        }
    };
    for (size_t i = 0; i < ops.size(); ++i)
        if (!code([&] { return apply(&s, ops[i]); }, QEV_ERR_CABAC_BUFFER_FULL)) return {};
    if (!code([&] { return qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s); }, QEV_ERR_CABAC_BUFFER_FULL)) return {};
    uint32_t n = 0;
    if (!code([&] { return qeviCABACTerminateSlice_H264(&n, &s); }, QEV_ERR_NO_MEMORY)) return {};
    EXPECT_TRUE(buffers.back()->slackIntact());
    return std::vector<uint8_t>(buffers.back()->data(), buffers.back()->data() + n);
}

TEST(CabacStream, RefusedBinsChangeNothingAndMovesGiveTheBytesOfOneLargeBuffer) {
    int refusals = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const uint64_t seed = 7000 + trial;
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const uint32_t bitOffset = static_cast<uint32_t>(rng.range(0, 40));
        const int32_t qp = static_cast<int32_t>(rng.range(0, 51)), idc = static_cast<int32_t>(rng.range(-1, 2));
        const uint32_t B = codeStart(bitOffset);
        std::vector<uint8_t> header(B);
        for (auto& h : header) h = static_cast<uint8_t>(rng.next());

        // Used only to obtain the contexts Init sets for this QP and idc, from which the ops are
        // drawn.
        StreamBuffer probe(64);
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, probe.data(), bitOffset, 64, qp, idc), 0);
        const std::vector<uint8_t> initial = contextsOf(&s);
        ModelEncoder steer(header.data(), bitOffset, initial.data());
        const std::vector<Op> ops = drawSlice(steer, static_cast<int>(rng.range(50, 300)), rng);

        int ignored = 0;
        // The reference stream. Its count of refusals must stay 0, otherwise it would itself be
        // the product of moves.
        const std::vector<uint8_t> whole = codeWithMoves(ops, bitOffset, header, B + 4 * 1024, qp, idc, ignored);
        ASSERT_EQ(ignored, 0);
        // Every size from the smallest Init accepts up to one that needs no move.
        const uint32_t smallest = (B == 0 ? 0 : (B % 4 == 0 ? B - 4 : B - B % 4)) + 5;
        // The first code word starts at w: 0 for B 0, B - 4 for another multiple of 4, else B
        // rounded down to one. size - 4 rounded up to a multiple of 4 must exceed w, so w + 5 is
        // the least size: B 4 gives 5 and B 5 gives 9.
        for (uint32_t size = smallest; size <= whole.size() + 8; ++size) {
            SCOPED_TRACE(size);
            ASSERT_EQ(codeWithMoves(ops, bitOffset, header, size, qp, idc, refusals), whole);
        }
    }
    EXPECT_GT(refusals, 1000);
}

TEST(CabacStream, EdgeCases) {
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers; each builds its
        // own buffers and record.
        void (*run)();
    };
    const Case kCases[] = {
        {"16-byte buffer, bitOffset 8: bytes up to offset 11, then -223",
         [] {
             StreamBuffer buf(16);
             std::memset(buf.data(), 0x3C, 16);
             CabacEncoderState s{};
             ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 8, 16, 26, 0), 0);
             EXPECT_EQ(s.pLimit, buf.data() + 12);
             StatusCode st = 0;
             int bins = 0;
             while ((st = qeviCABACEncodeBinBypass_H264(1, &s)) == 0) ++bins;
             EXPECT_EQ(st, QEV_ERR_CABAC_BUFFER_FULL);
             // Byte 0 is the header, 1..11 the code: 88 bits, the first dropped.
             EXPECT_EQ(bins, 88);
             // Word 0 has 25 free bits after the 7 bits it keeps, so 25 + 32 bins fill the words
             // at 0 and 4 and 31 more leave one free bit in the word at 8. The bin that would fill
             // it is refused, as the next word would start at the limit.
             EXPECT_EQ(s.pWrite, buf.data() + 8);
             EXPECT_EQ(s.freeBits, 1u);
             // The word at the limit lies inside the caller's 16 bytes and still must not be
             // written.
             for (int i = 12; i < 16; ++i) EXPECT_EQ(buf.data()[i], 0x3C) << i;
             EXPECT_TRUE(buf.slackIntact());
         }},
        {"TerminateSlice that needs the word at the limit: -9; one that does not: 0",
         [] {
             // Termination puts out three more bits after the flag, the last being the stop bit.
             // With 3 bits free they end exactly at the end of byte 11 and the stream is 12 bytes;
             // with 2 free the last one would need the word at offset 12, the limit, and the call
             // is refused.
             for (uint32_t freeAfterFlag : {2u, 3u}) {
                 StreamBuffer buf(16);
                 CabacEncoderState s{};
                 ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 8, 16, 26, 0), 0);
                 // Bypass bins output one bit each, end_of_slice_flag 1 seven.
                 while (!(s.pWrite == buf.data() + 8 && s.freeBits == freeAfterFlag + 7))
                     ASSERT_EQ(qeviCABACEncodeBinBypass_H264(0, &s), 0);
                 ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s), 0);
                 const CabacEncoderState before = s;
                 const std::vector<uint8_t> bytes = buf.bytes();
                 uint32_t n = 0;
                 if (freeAfterFlag == 2) {
                     EXPECT_EQ(qeviCABACTerminateSlice_H264(&n, &s), QEV_ERR_NO_MEMORY);
                     EXPECT_TRUE(sameRecord(s, before));
                     EXPECT_EQ(buf.bytes(), bytes);
                 } else {
                     EXPECT_EQ(qeviCABACTerminateSlice_H264(&n, &s), 0);
                     EXPECT_EQ(n, 12u);
                 }
             }
         }},
        {"64-byte buffer copied into a 512-byte one gives the bytes of a 512-byte buffer",
         [] {
             Rng rng(77);
             StreamBuffer small(64), large(512), whole(512);
             CabacEncoderState a{}, b{};
             ASSERT_EQ(qeviCABACInit_H264(&a, small.data(), 0, 64, 26, 0), 0);
             ASSERT_EQ(qeviCABACInit_H264(&b, whole.data(), 0, 512, 26, 0), 0);
             ModelEncoder steer(nullptr, 0, a.contexts);
             const std::vector<Op> ops = drawSlice(steer, 1500, rng);
             size_t i = 0;
             // Stops in the middle of the slice with the write position at 40, well below the
             // small buffer's limit of 60, so the move happens without a refusal before it.
             for (; a.pWrite - a.pStart < 40; ++i) ASSERT_EQ(apply(&a, ops[i]), 0);
             // The caller copies the bytes and SetStream then redirects the record. The write
             // offset is kept, so the copy has to start at the beginning of the new buffer.
             std::memcpy(large.data(), small.data(), 64);
             ASSERT_EQ(qeviCABACSetStream_H264(large.data(), 512, &a), 0);
             EXPECT_EQ(a.pWrite - a.pStart, 40);
             for (; i < ops.size(); ++i) ASSERT_EQ(apply(&a, ops[i]), 0);
             for (const Op& op : ops) ASSERT_EQ(apply(&b, op), 0);
             uint32_t na = 0, nb = 0;
             ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &a), 0);
             ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &b), 0);
             ASSERT_EQ(qeviCABACTerminateSlice_H264(&na, &a), 0);
             ASSERT_EQ(qeviCABACTerminateSlice_H264(&nb, &b), 0);
             ASSERT_EQ(na, nb);
             EXPECT_EQ(0, std::memcmp(large.data(), whole.data(), na));
         }},
        {"SetStream stores the pending word in the new buffer",
         [] {
             StreamBuffer a(64), b(128);
             std::memset(b.data(), 0xFF, 128);
             CabacEncoderState s{};
             ASSERT_EQ(qeviCABACInit_H264(&s, a.data(), 20, 64, 26, 0), 0);
             for (int i = 0; i < 9; ++i) ASSERT_EQ(qeviCABACEncodeBinBypass_H264(static_cast<uint32_t>(i & 1), &s), 0);
             std::memcpy(b.data(), a.data(), 64);
             // Spoils the copied word at the write position, so the comparison can only succeed if
             // SetStream puts the pending word there itself. The 20 header bits and 9 bins lie
             // within the 8 bytes compared.
             std::memset(b.data() + (s.pWrite - s.pStart), 0xFF, 4);
             ASSERT_EQ(qeviCABACSetStream_H264(b.data(), 128, &s), 0);
             EXPECT_EQ(0, std::memcmp(b.data(), a.data(), 8));
         }},
        {"Init with bitOffset 0 writes nothing in front of the buffer",
         [] {
             StreamBuffer buf(64, true);  // an unreadable page right in front
             CabacEncoderState s{};
             ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 64, 26, 0), 0);
             // 200 bins make about 25 bytes, so several words are finished and written. With
             // bitOffset 0 the dropped first bit has no header byte to fall into, and a store for
             // it in front of the buffer would hit the unreadable page.
             for (int i = 0; i < 200; ++i) ASSERT_EQ(qeviCABACEncodeBinBypass_H264(1, &s), 0);
             ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s), 0);
             uint32_t n = 0;
             ASSERT_EQ(qeviCABACTerminateSlice_H264(&n, &s), 0);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // An ASSERT that fails inside run() leaves only that case; the loop goes on with the next
        // one.
        c.run();
    }
}

}  // namespace
