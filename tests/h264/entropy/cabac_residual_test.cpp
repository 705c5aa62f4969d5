// CABAC residual blocks of context block categories 0 to 5 (4:2:0 and 4:2:2),
// frame and field, 16- and 32-bit coefficients.
//
// The bytes are checked against the standard's residual syntax binarized bin
// by bin and coded by the standard's encoder (support/h264_cabac_model.h), and
// decoded back into the coefficients by the standard's decoder; a block that
// runs out of buffer must leave the record and the bytes before its entry
// write position as they were, so that moving to a larger buffer and coding it
// again gives the stream of one large buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "qevvc.h"
#include "support/h264_cabac_model.h"
#include "support/h264_cabac_stream.h"
#include "support/random.h"

namespace {

using namespace qevtest::cabac;
using qevtest::Rng;

// coef holds the form's full length in scan order, zeros included, and last is the index of the
// final nonzero value. The encoder refuses a last that points at a zero, so the two fields change
// together.
struct Block {
    BlockForm form;
    std::vector<int32_t> coef;
    int last;
};

// Sends the block to the encoder of the chosen width. With wide false the values are narrowed to
// 16 bits without a check, so they must already fit; a larger one would be coded as another number
// while the model still reads b.coef.
StatusCode encode(const Block& b, CabacEncoderState* s, bool wide) {
    const uint32_t cat = static_cast<uint32_t>(b.form.cat), frame = b.form.frame ? 1 : 0;
    if (wide) return qeviCABACEncodeResidualBlock_H264_32s(b.coef.data(), b.last, cat, b.form.dcShift, frame, s);
    std::vector<int16_t> c16(b.coef.begin(), b.coef.end());
    return qeviCABACEncodeResidualBlock_H264_16s(c16.data(), b.last, cat, b.form.dcShift, frame, s);
}

// A coded block: levels thinning out along the scan, mostly small, now and then
// large, and the extremes of the coefficient width.
Block drawBlock(Rng& rng, bool wide) {
    Block b;
    const int cat = static_cast<int>(rng.range(0, 5));
    b.form = BlockForm{cat, cat == 3 ? static_cast<int>(rng.range(0, 1)) : 0, rng.coin()};
    const int n = b.form.maxNumCoeff();
    b.coef.assign(static_cast<size_t>(n), 0);
    const int density = static_cast<int>(rng.range(5, 100));
    for (int i = 0; i < n; ++i) {
        // The chance of a nonzero level is density percent at position 0 and sinks by 64 / n
        // points per position, so short and long blocks thin out alike: 48 points by the end of 4
        // coefficients, 63 over 64. With density 30 and n 16, position 8 compares against 30 - 32
        // = -2 and stays zero.
        if (rng.range(0, 99) >= density - i * (64 / n)) continue;
        const int r = static_cast<int>(rng.range(0, 99));
        // The band 4 to 16 lies around level 15, where the context-coded prefix is full and the
        // Exp-Golomb suffix begins, so both sides of that border are drawn often.
        int64_t a = r < 55 ? 1 : r < 75 ? rng.range(2, 3) : r < 90 ? rng.range(4, 16) : r < 97 ? rng.range(17, 5000)
                                                                                        : rng.range(5001, wide ? INT32_MAX : 32767);
        int64_t v = rng.coin() ? -a : a;
        // The magnitudes above end at 32767 or INT32_MAX, so negating them does not reach the
        // minimum of the type. It is put in separately, for about one nonzero level in 200.
        if (rng.range(0, 199) == 0) v = wide ? INT32_MIN : INT16_MIN;
        b.coef[static_cast<size_t>(i)] = static_cast<int32_t>(v);
    }
    // Thinning leaves the final position mostly empty, so about a tenth of the blocks get it set
    // on purpose. With last equal to n - 1 the syntax sends no flags for that position; the
    // decoder infers the level there.
    if (rng.range(0, 9) == 0) b.coef[static_cast<size_t>(n - 1)] = rng.coin() ? 1 : -2;
    b.last = -1;
    for (int i = 0; i < n; ++i)
        if (b.coef[static_cast<size_t>(i)] != 0) b.last = i;
    if (b.last < 0) {
        b.last = static_cast<int>(rng.range(0, n - 1));
        b.coef[static_cast<size_t>(b.last)] = rng.coin() ? 1 : -1;
    }
    return b;
}

// A slice of blocks, each followed by end_of_slice_flag 0 and now and then by a few
// context bins of other syntax elements.
struct Slice {
    std::vector<Block> blocks;
    std::vector<std::vector<Op>> after;  // bins after each block
};

// The extra bins use ctxIdx 0 to 104, below the residual contexts, which start at 105. They vary
// the range, low and bit position at which the next block begins without disturbing the states
// that block codes with.
Slice drawSlice(Rng& rng, bool wide, int count) {
    Slice s;
    for (int k = 0; k < count; ++k) {
        s.blocks.push_back(drawBlock(rng, wide));
        std::vector<Op> ops;
        for (int64_t j = rng.range(0, 3); j > 0; --j)
            ops.push_back({OpKind::kBin, static_cast<uint16_t>(rng.range(0, 104)), static_cast<uint8_t>(rng.coin())});
        ops.push_back({OpKind::kEndOfSlice0, kEndOfSliceCtx, 0});
        s.after.push_back(ops);
    }
    return s;
}

// Runs the slice through the model encoder with no header bits. initial must be the states the
// tested record had right after Init. The terminating bin is included, so bytes() of the result is
// the complete stream.
ModelEncoder modelSlice(const Slice& slice, const std::vector<uint8_t>& initial) {
    ModelEncoder m(nullptr, 0, initial.data());
    for (size_t k = 0; k < slice.blocks.size(); ++k) {
        const Block& b = slice.blocks[k];
        binarizeResidualBlock(m, b.coef.data(), b.last, b.form);
        for (const Op& op : slice.after[k]) apply(m, op);
    }
    m.terminate(1);
    return m;
}

TEST(CabacResidual, MatchesTheStandardBinarizationAndDecodesBack) {
    for (int trial = 0; trial < 160; ++trial) {
        const uint64_t seed = 300 + trial;
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const bool wide = trial % 2 == 1;
        const Slice slice = drawSlice(rng, wide, static_cast<int>(rng.range(1, 40)));
        // Room for 1280 bytes per block, 20 for each of up to 64 coefficients, so that no call is
        // refused for lack of space. The trial % 4 part puts the end of the buffer at each of the
        // four positions within a word.
        const uint32_t size = 64 + 20 * 64 * static_cast<uint32_t>(slice.blocks.size()) + static_cast<uint32_t>(trial % 4);
        StreamBuffer buf(size);
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, size, static_cast<int32_t>(rng.range(0, 51)),
                                     static_cast<int32_t>(rng.range(-1, 2))),
                  0);
        // Has to be taken after Init and before the first bin, since coding changes the states.
        // The model and the decoder both start from this copy.
        const std::vector<uint8_t> initial = contextsOf(&s);
        for (size_t k = 0; k < slice.blocks.size(); ++k) {
            ASSERT_EQ(encode(slice.blocks[k], &s, wide), 0) << "block " << k;
            for (const Op& op : slice.after[k]) ASSERT_EQ(apply(&s, op), 0);
        }
        ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s), 0);
        uint32_t bytes = 0;
        ASSERT_EQ(qeviCABACTerminateSlice_H264(&bytes, &s), 0);
        const ModelEncoder m = modelSlice(slice, initial);
        ASSERT_EQ(std::vector<uint8_t>(buf.data(), buf.data() + bytes), m.bytes());
        EXPECT_EQ(contextsOf(&s), std::vector<uint8_t>(m.contexts(), m.contexts() + kContexts));
        EXPECT_TRUE(buf.slackIntact());

        ModelDecoder dec(buf.data(), bytes, 0, initial.data());
        for (size_t k = 0; k < slice.blocks.size(); ++k) {
            const Block& b = slice.blocks[k];
            std::vector<int64_t> got(static_cast<size_t>(b.form.maxNumCoeff()));
            EXPECT_EQ(decodeResidualBlock(dec, got.data(), b.form), b.last) << "block " << k;
            EXPECT_EQ(std::vector<int64_t>(b.coef.begin(), b.coef.end()), got) << "block " << k;
            for (const Op& op : slice.after[k]) ASSERT_TRUE(decodesTo(dec, op));
        }
        EXPECT_EQ(dec.terminate(), 1u);
        EXPECT_FALSE(dec.overrun());
    }
}

// Two records that start alike are compared without ending the slice, so bits not yet in a
// finished word are checked through pendingWord. The slice is drawn with wide false because the
// 16-bit form must be able to hold it.
TEST(CabacResidual, SixteenAndThirtyTwoBitFormsAgree) {
    Rng rng(41);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const Slice slice = drawSlice(rng, false, 20);
        StreamBuffer a(40000), b(40000);
        CabacEncoderState sa{}, sb{};
        ASSERT_EQ(qeviCABACInit_H264(&sa, a.data(), 5, 40000, 30, 2), 0);
        ASSERT_EQ(qeviCABACInit_H264(&sb, b.data(), 5, 40000, 30, 2), 0);
        for (const Block& blk : slice.blocks) {
            ASSERT_EQ(encode(blk, &sa, false), 0);
            ASSERT_EQ(encode(blk, &sb, true), 0);
        }
        EXPECT_EQ(0, std::memcmp(sa.contexts, sb.contexts, kContexts));
        EXPECT_EQ(sa.pWrite - sa.pStart, sb.pWrite - sb.pStart);
        EXPECT_EQ(sa.pendingWord, sb.pendingWord);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), static_cast<size_t>(sa.pWrite - sa.pStart)));
    }
}

// The contexts a block changes, and how: each listed context updated by its bins in order.
TEST(CabacResidual, EdgeCasesUseTheirContexts) {
    // One block and the context-coded bins it should produce. Signs and Exp-Golomb suffixes are
    // bypass coded and do not appear. A state depends just on its own context's bins, so the order
    // between the listed contexts does not matter.
    struct Case {
        const char* name;
        BlockForm form;
        std::vector<int32_t> coef;
        int last;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> bins;  // ctxIdx, its bins in order
    };
    // Levels are coded from the last coefficient back to the first, which decides the increments.
    // For {15, 14}, level 14 comes first: 13 ones and a zero, the first bin at increment 1 and the
    // other 13 at increment 5. Now one level above 1 has been coded, so level 15 takes increment 0
    // for its first bin and increment 6 for the remaining 13 ones; a prefix of 14 ones has no
    // closing zero.
    const std::vector<Case> kCases = {
        {"luma 4x4, a single 1 at position 0",
         {2, 0, true},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         {{105 + 29, {1}}, {166 + 29, {1}}, {227 + 20 + 1, {0}}}},
        {"luma 4x4, lastIdx 15: flags of positions 0-14 only, no last flag 1",
         {2, 0, true},
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         15,
         {{134, {0}}, {135, {1}}, {196, {0}}, {136, {0}}, {137, {0}}, {138, {0}}, {139, {0}}, {140, {0}}, {141, {0}},
          {142, {0}}, {143, {0}}, {144, {0}}, {145, {0}}, {146, {0}}, {147, {0}}, {148, {0}}, {227 + 20 + 1, {0}},
          {227 + 20 + 2, {0}}}},
        {"4:2:2 chroma DC: increments 0, 0, 1, 1, 2, 2, 2, 2",
         {3, 1, true},
         {1, 1, 1, 1, 1, 1, 1, 1},
         7,
         {{105 + 44 + 0, {1, 1}},
          {105 + 44 + 1, {1, 1}},
          {105 + 44 + 2, {1, 1, 1}},
          {166 + 44 + 0, {0, 0}},
          {166 + 44 + 1, {0, 0}},
          {166 + 44 + 2, {0, 0, 0}},
          {227 + 30 + 1, {0}},
          {227 + 30 + 2, {0}},
          {227 + 30 + 3, {0}},
          {227 + 30 + 4, {0, 0, 0, 0, 0}}}},
        {"levels 14 and 15: 13 and 14 ones in the prefix, then a zero or the Exp-Golomb code of 0",
         {1, 0, false},
         {15, 14},
         1,
         {{277 + 15 + 0, {1}},
          {338 + 15 + 0, {0}},
          {277 + 15 + 1, {1}},
          {338 + 15 + 1, {1}},
          {227 + 10 + 1, {1}},
          {227 + 10 + 5, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
          {227 + 10 + 0, {1}},
          {227 + 10 + 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}}},
        {"a 2 after a 3 (numGt1 1) takes first-bin increment 0",
         {4, 0, true},
         {2, 3},
         1,
         {{105 + 47 + 0, {1}},
          {166 + 47 + 0, {0}},
          {105 + 47 + 1, {1}},
          {166 + 47 + 1, {1}},
          {227 + 39 + 1, {1}},
          {227 + 39 + 5, {1, 0}},
          {227 + 39 + 0, {1}},
          {227 + 39 + 6, {0}}}},
        {"field 8x8: bases 436, 451 and 426",
         {5, 0, false},
         {0, 0, 3},
         2,
         {{436, {0}}, {437, {0, 1}}, {452, {1}}, {427, {1}}, {431, {1, 0}}}},
        {"frame 8x8: bases 402, 417 and 426",
         {5, 0, true},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
         10,
         {{402, {0}}, {403, {0}}, {404, {0}}, {405, {0, 0, 1}}, {406, {0, 0, 0}}, {407, {0, 0}}, {418, {1}}, {427, {0}}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StreamBuffer buf(1024);
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 1024, 33, 0), 0);
        // Starts from the states Init set and replays the listed bins. The whole array is compared
        // afterwards, so a context the block touched but the case does not list fails too.
        std::vector<uint8_t> expected = contextsOf(&s);
        for (const auto& [ctx, bins] : c.bins)
            for (uint32_t bin : bins) updateContext(expected[ctx], bin);
        std::vector<int32_t> coef = c.coef;
        coef.resize(static_cast<size_t>(c.form.maxNumCoeff()), 0);
        ASSERT_EQ(encode(Block{c.form, coef, c.last}, &s, false), 0);
        EXPECT_EQ(contextsOf(&s), expected);
    }
}

TEST(CabacResidual, ArgumentChecksChangeNothing) {
    StreamBuffer buf(256);
    CabacEncoderState s{};
    ASSERT_EQ(qeviCABACInit_H264(&s, buf.data(), 0, 256, 26, 0), 0);
    const CabacEncoderState before = s;
    const std::vector<uint8_t> bytes = buf.bytes();
    int16_t c16[64] = {};
    int32_t c32[64] = {};
    // A level at position 3 makes lastIdx 3 valid, so rows about other arguments are not refused
    // because of it. Position 2 stays zero for the final row.
    c16[3] = 5;
    c32[3] = 5;
    struct Check {
        const char* name;
        const void* coef;
        int32_t last;
        uint32_t cat;
        int32_t dcShift;
        uint32_t frame;
        CabacEncoderState* state;
        StatusCode expected;
    };
    // Rows with two wrong arguments fix the order of the checks. Category 6 with dcShift 1 gives
    // QEV_ERR_RANGE, so the category comes before dcShift; dcShift 1 with lastIdx -1 gives
    // QEV_ERR_BAD_ARG, so dcShift comes before lastIdx.
    const Check kChecks[] = {
        {"null coefficients", nullptr, 3, 2, 0, 1, &s, QEV_ERR_NULL_PTR},
        {"null record", c16, 3, 2, 0, 1, nullptr, QEV_ERR_NULL_PTR},
        {"category 6", c16, 3, 6, 0, 1, &s, QEV_ERR_RANGE},
        {"frameFlag 2", c16, 3, 2, 0, 2, &s, QEV_ERR_RANGE},
        {"category 6 before dcShift", c16, 3, 6, 1, 1, &s, QEV_ERR_RANGE},
        {"dcShift 1 with category 2", c16, 3, 2, 1, 1, &s, QEV_ERR_BAD_ARG},
        {"dcShift 2 with category 3", c16, 3, 3, 2, 1, &s, QEV_ERR_BAD_ARG},
        {"dcShift -1 with category 3", c16, 3, 3, -1, 1, &s, QEV_ERR_BAD_ARG},
        {"dcShift before lastIdx", c16, -1, 2, 1, 1, &s, QEV_ERR_BAD_ARG},
        {"lastIdx -1", c16, -1, 2, 0, 1, &s, QEV_ERR_RANGE},
        {"lastIdx 15 in category 1", c16, 15, 1, 0, 1, &s, QEV_ERR_RANGE},
        {"lastIdx 4 in 4:2:0 chroma DC", c16, 4, 3, 0, 1, &s, QEV_ERR_RANGE},
        {"lastIdx 64 in category 5", c16, 64, 5, 0, 1, &s, QEV_ERR_RANGE},
        {"lastIdx at a zero coefficient", c16, 2, 2, 0, 1, &s, QEV_ERR_RANGE},
    };
    for (const Check& c : kChecks) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (wide ? " (32s)" : " (16s)"));
            const void* coef = c.coef == c16 && wide ? static_cast<const void*>(c32) : c.coef;
            const StatusCode st =
                wide ? qeviCABACEncodeResidualBlock_H264_32s(static_cast<const int32_t*>(coef), c.last, c.cat, c.dcShift,
                                                             c.frame, c.state)
                     : qeviCABACEncodeResidualBlock_H264_16s(static_cast<const int16_t*>(coef), c.last, c.cat, c.dcShift,
                                                             c.frame, c.state);
            EXPECT_EQ(st, c.expected);
            EXPECT_EQ(0, std::memcmp(&s, &before, sizeof s));
        }
    }
    EXPECT_EQ(buf.bytes(), bytes);
    // 4:2:2 chroma DC takes eight coefficients.
    c16[7] = -1;
    EXPECT_EQ(qeviCABACEncodeResidualBlock_H264_16s(c16, 7, 3, 1, 0, &s), 0);
}

// ------------------------------------------------------------------ full buffers

TEST(CabacResidual, ARefusedBlockIsUndoneAndCodedAgainAfterAMove) {
    int refusals = 0, carriesTakenBack = 0, carriesPastAnEmptyWord = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const uint64_t seed = 9100 + trial;
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const bool wide = trial % 3 == 0;
        const Slice slice = drawSlice(rng, wide, static_cast<int>(rng.range(2, 12)));
        const uint32_t bitOffset = static_cast<uint32_t>(rng.range(0, 24));
        const int32_t qp = static_cast<int32_t>(rng.range(0, 51));

        // One large buffer; also which blocks carried into the bytes before their entry word.
        StreamBuffer large(64 * 1024);
        CabacEncoderState s{};
        ASSERT_EQ(qeviCABACInit_H264(&s, large.data(), bitOffset, 64 * 1024, qp, 1), 0);
        std::vector<bool> carriedBack;
        for (size_t k = 0; k < slice.blocks.size(); ++k) {
            // A carry runs back over bits already written. Comparing the bytes in front of the
            // entry position before and after the call shows whether this block's carry reached
            // that far.
            const size_t entry = static_cast<size_t>(s.pWrite - s.pStart);
            const std::vector<uint8_t> front(large.data(), large.data() + entry);
            ASSERT_EQ(encode(slice.blocks[k], &s, wide), 0);
            carriedBack.push_back(front != std::vector<uint8_t>(large.data(), large.data() + entry));
            for (const Op& op : slice.after[k]) ASSERT_EQ(apply(&s, op), 0);
        }
        ASSERT_EQ(qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s), 0);
        uint32_t wholeSize = 0;
        ASSERT_EQ(qeviCABACTerminateSlice_H264(&wholeSize, &s), 0);
        const std::vector<uint8_t> whole(large.data(), large.data() + wholeSize);

        const uint32_t B = (bitOffset + 7) / 8;
        // Init needs the first code word to start below size - 4 rounded up to a multiple of 4.
        // With size B + 5 that limit is at least B + 1, so the smallest size is accepted for each
        // B. The largest leaves 8 bytes beyond the finished stream.
        for (uint32_t size = B + 5; size <= wholeSize + 8; ++size) {
            SCOPED_TRACE(size);
            std::vector<std::unique_ptr<StreamBuffer>> buffers;
            buffers.push_back(std::make_unique<StreamBuffer>(size));
            std::memcpy(buffers.back()->data(), large.data(), B);
            s = CabacEncoderState{};  // contexts 0-10, which a P slice keeps, as in the first run
            ASSERT_EQ(qeviCABACInit_H264(&s, buffers.back()->data(), bitOffset, size, qp, 1), 0);
            auto move = [&] {
                const StreamBuffer& old = *buffers.back();
                // SetStream refuses a buffer whose word limit is not larger, and 3 more bytes can
                // leave the limit where it was. From size 5 up, size / 3 adds at least one more: 5
                // becomes 9 and the limit goes from 4 to 8.
                const uint32_t bigger = old.size() + 3 + old.size() / 3;
                // old stays valid: push_back may relocate the unique_ptrs, but not the
                // StreamBuffer objects they own.
                buffers.push_back(std::make_unique<StreamBuffer>(bigger));
                std::memcpy(buffers.back()->data(), old.data(), old.size());
                ASSERT_EQ(qeviCABACSetStream_H264(buffers.back()->data(), bigger, &s), 0);
            };
            for (size_t k = 0; k < slice.blocks.size(); ++k) {
                // One step of growth may not be enough, so the block is tried until it fits. The
                // snapshots are taken anew in each pass because move() changes the pointers in the
                // record and the buffer behind them.
                for (;;) {
                    const CabacEncoderState before = s;
                    const std::vector<uint8_t> bytes = buffers.back()->bytes();
                    uint32_t bitsBefore = 0, bitsAfter = 0;
                    ASSERT_EQ(qeviCABACGetStreamSize_H264(&bitsBefore, &s), 0);
                    const StatusCode st = encode(slice.blocks[k], &s, wide);
                    if (st == 0) break;
                    ASSERT_EQ(st, QEV_ERR_CABAC_BUFFER_FULL);
                    ++refusals;
                    // carriedBack was recorded in the large-buffer run, which codes the same
                    // stream, so it tells which blocks carry into bytes in front of their entry
                    // word. freeBits 32 means that the entry word holds no bits yet.
                    carriesTakenBack += carriedBack[k] ? 1 : 0;
                    carriesPastAnEmptyWord += carriedBack[k] && before.freeBits == 32 ? 1 : 0;
                    EXPECT_EQ(0, std::memcmp(&s, &before, sizeof s));
                    ASSERT_EQ(qeviCABACGetStreamSize_H264(&bitsAfter, &s), 0);
                    EXPECT_EQ(bitsAfter, bitsBefore);
                    // Every byte before the entry write position, and the entry word itself.
                    const size_t entry = static_cast<size_t>(before.pWrite - before.pStart) + 4;
                    // Compared only this far: words after the entry word may keep what the refused
                    // block wrote there, and the next attempt writes them again.
                    EXPECT_EQ(0, std::memcmp(bytes.data(), buffers.back()->data(), entry));
                    EXPECT_TRUE(buffers.back()->slackIntact());
                    move();
                }
                for (const Op& op : slice.after[k]) {
                    while (apply(&s, op) == QEV_ERR_CABAC_BUFFER_FULL) move();
                }
            }
            while (qeviCABACEncodeBin_H264(kEndOfSliceCtx, 1, &s) == QEV_ERR_CABAC_BUFFER_FULL) move();
            // Termination reports a full buffer as QEV_ERR_NO_MEMORY, not as
            // QEV_ERR_CABAC_BUFFER_FULL like the bin calls, hence the different loop condition.
            uint32_t n = 0;
            while (qeviCABACTerminateSlice_H264(&n, &s) == QEV_ERR_NO_MEMORY) move();
            ASSERT_EQ(std::vector<uint8_t>(buffers.back()->data(), buffers.back()->data() + n), whole);
            EXPECT_TRUE(buffers.back()->slackIntact());
        }
    }
    EXPECT_GT(refusals, 300);
    // Some refused blocks had carried into the bytes in front of their entry word, also
    // of an entry word that held no bits yet.
    EXPECT_GT(carriesTakenBack, 0);
    EXPECT_GT(carriesPastAnEmptyWord, 0);
}

}  // namespace
