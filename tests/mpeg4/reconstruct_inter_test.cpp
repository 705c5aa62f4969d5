// MPEG-4 inter reconstruction from the bitstream: the worked cases, the
// refusals (checked before the stream is read), the failures, and the export
// against qeviDecodeCoeffsInter_MPEG4_1u16s followed by
// qeviQuantInvInter_MPEG4_16s_C1I and against the bit-by-bit decoding model
// with the scalar inverse quantization model, on streams from the library's
// encoder, intact and damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "coeffs_test_util.h"
#include "quant_test_util.h"
#include "support/random.h"

namespace {

using namespace mpeg4test;
using namespace qevtest::mpeg4quant;
using qevtest::Rng;

// Selector 1 alone picks the vertical scan; -1, 0 and 2 fall through to zigzag. Reconstruction is
// expected to take unknown selectors this way, while the plain decoder gets its selector reduced
// to 0 or 1 before a call.
const uint8_t* reconOrder(int32_t scan) { return scan == 1 ? qev::AlternateVerticalScan8x8 : qev::ZigzagScan8x8; }

// Spells the fixed-length escape as a bit string: 7 prefix bits, the mode 11, last, six bits of
// run, a marker, twelve bits of level and a closing marker, 30 bits in sum. The mask keeps the low
// twelve bits of the two's complement level, so -2047 becomes 0x801. It can code pairs that have
// no shorter code, such as level 0 or a run that leaves the block.
std::string third(uint32_t last, uint32_t run, int32_t level) {
    return "0000011 11 " + bitsOf(last, 1) + " " + bitsOf(run, 6) + " 1 " + bitsOf(static_cast<uint32_t>(level) & 0xFFFu, 12) +
           " 1";
}

// The outcome the models give: decoding bit by bit, then inverse quantization
// of the whole block on success; on a TCOEF failure the levels stored so far
// reconstructed without mismatch control, on a reversible failure the levels.
struct Expected {
    m::DecodeResult decode;
    // In raster order and starting from zeros, so positions the stream does not reach stay zero,
    // apart from a mismatch correction at index 63.
    std::vector<int16_t> block;
};

// Runs the decoding model from bit pos of bytes, then chooses the inverse quantization by the
// outcome. Its three endings leave different contents, so callers compare the block after a
// failure too.
Expected expectedOf(const uint8_t* bytes, int64_t pos, bool reversible, int32_t scan, const uint8_t* matrix,
                    int32_t depth, int32_t qp) {
    Expected e{{}, std::vector<int16_t>(64, 0)};
    e.decode = m::decodeForward(bytes, pos, false, reversible, -1, reconOrder(scan), e.block.data());
    if (e.decode.status == QEV_OK) {
        // The bound 63 covers the whole block instead of stopping at the last coded position,
        // because mismatch control may change coefficient 63 even when the only code sits at 0.
        inverseBlock({matrix, depth, qp, false, false}, e.block.data(), 63);
    } else if (!reversible) {
        // Goes coefficient by coefficient, so no parity sum is formed and index 63 keeps its own
        // value. A reversible failure enters neither branch and keeps the raw levels.
        for (int k = 0; k < 64; ++k)
            e.block[k] = static_cast<int16_t>(matrix != nullptr ? inverseWeighted(e.block[k], matrix[k], qp, depth, false)
                                                                : inversePlain(e.block[k], qp, depth));
    }
    return e;
}

// A weight of 16 cancels the division by 16 and leaves (2*|level|+1)*QP: level 3 at QP 4 gives 7*4
// = 28.
const std::vector<uint8_t> kFlat16(64, 16);

TEST(Mpeg4ReconstructInter, WorkedCases) {
    const uint8_t* flat = kFlat16.data();
    const uint8_t* Z = qev::ZigzagScan8x8;
    const uint8_t* V = qev::AlternateVerticalScan8x8;
    // Without a matrix the value is QP*(2*|level|+1), less 1 for an even QP: 5*3 = 15 and 6*3-1 =
    // 17. The clip widens with the depth: 2047 at 8, 8191 at 10, 32767 at 12. With a matrix an
    // even sum toggles the low bit of coefficient 63: 28 alone is even and sets it to 1, while 9
    // is odd and leaves it at 0.
    const struct {
        const char* name;
        std::string bits;
        const uint8_t* matrix;
        int32_t depth, qp, scan;
        StatusCode status;
        // A scan position, not a raster index. It is 64 in the overrun case: run 62 after position
        // 0 lands on 63, and the code that follows would need position 64.
        int32_t last;
        std::vector<std::pair<int, int>> result;
    } cases[] = {
        {"QP 5", tcoef(false, 1, 0, -1), nullptr, 8, 5, 0, QEV_OK, 0, {{0, -15}}},
        {"QP 6", tcoef(false, 1, 0, -1), nullptr, 8, 6, 0, QEV_OK, 0, {{0, -17}}},
        {"flat matrix", tcoef(false, 1, 0, 3), flat, 8, 4, 0, QEV_OK, 0, {{0, 28}, {63, 1}}},
        {"odd sum", tcoef(false, 1, 0, 1), flat, 8, 3, 0, QEV_OK, 0, {{0, 9}}},
        {"escape clipped", third(1, 0, 2047), nullptr, 8, 31, 0, QEV_OK, 0, {{0, 2047}}},
        {"escape saturated", third(1, 0, 2047), nullptr, 12, 31, 0, QEV_OK, 0, {{0, 32767}}},
        {"escape negative", third(1, 3, -2047), nullptr, 12, 31, 0, QEV_OK, 3, {{Z[3], -32768}}},
        {"escape level 0", tcoef(false, 0, 0, 1) + third(1, 4, 0), nullptr, 8, 2, 0, QEV_OK, 5, {{0, 5}}},
        {"escape level 0, matrix", third(1, 4, 0), flat, 8, 2, 0, QEV_OK, 4, {{63, 1}}},
        {"scan 2 is zigzag", tcoef(false, 1, 2, 1), nullptr, 8, 1, 2, QEV_OK, 2, {{Z[2], 3}}},
        {"scan 1 is vertical", tcoef(false, 1, 2, 1), nullptr, 8, 1, 1, QEV_OK, 2, {{V[2], 3}}},
        {"large QP", tcoef(false, 0, 0, 2) + tcoef(false, 1, 0, -1), nullptr, 10, INT32_MAX, 0, QEV_OK, 1,
         {{Z[0], 8191}, {Z[1], -8192}}},
        {"negative QP", tcoef(false, 1, 0, 1), nullptr, 10, -3, 0, QEV_OK, 0, {{0, -9}}},
        {"illegal code", tcoef(false, 0, 0, 3) + tcoef(false, 0, 1, 1) + "000000000", flat, 8, 4, 0,
         QEV_ERR_ILLEGAL_CODE, 2, {{Z[0], 28}, {Z[2], 12}}},
        {"overrun", tcoef(false, 0, 0, 1) + third(0, 62, 5) + tcoef(false, 1, 0, 1), nullptr, 8, 1, 0,
         QEV_ERR_ILLEGAL_CODE, 64, {{Z[0], 3}, {Z[63], 11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const uint32_t offset : {0u, 5u}) {
            std::vector<uint8_t> bytes = bytesOf(c.bits, offset, 0x5A);
            // Four bytes beyond the codes give the reader room to look ahead.
            bytes.resize(bytes.size() + 4, 0x00);
            GuardedStream stream(bytes);
            InverseRecord spec(c.matrix, c.depth, false, offset);
            CoeffBlock block(offset == 0 ? 0 : 6);
            // The nonzero fill shows that the export clears the block itself: positions without a
            // code must come out as 0, not 0x1111.
            std::vector<int16_t> pattern(64, 0x1111);
            block.set(pattern.data());
            uint8_t* p = stream.data();
            uint32_t off = offset;
            int32_t last = 999;
            ASSERT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, block.data(), &last, 0, c.scan, spec.data(), c.qp),
                      c.status);
            EXPECT_EQ(last, c.last);
            std::vector<int16_t> want(64, 0);
            for (const auto& [k, v] : c.result) want[k] = static_cast<int16_t>(v);
            EXPECT_EQ(block.values(), want);
            EXPECT_TRUE(block.outsideIntact());
            // A failure still writes the block and last, but the cursor must stay at the start of
            // the block.
            if (c.status != QEV_OK) {
                EXPECT_EQ(p, stream.data());
                EXPECT_EQ(off, offset);
            } else {
                // The cursor after the codes: the same as the decoder's.
                uint8_t* q = stream.data();
                uint32_t qo = offset;
                int16_t levels[64];
                int32_t l2;
                // Selector 2 has no scan among the inter decoding codes, so it becomes 0 here, the
                // order reconstruction uses for it.
                ASSERT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&q, &qo, levels, &l2, 0, c.scan == 1 ? 1 : 0), QEV_OK);
                EXPECT_EQ(p, q);
                EXPECT_EQ(off, qo);
            }
        }
    }
}

// Refusals write nothing and read no stream: the byte pointer names memory
// right after an unreadable page, where any read faults.
TEST(Mpeg4ReconstructInter, Refusals) {
    InverseRecord good(kFlat16.data(), 8);
    RecordBlock uninitialised(156, 3);
    RecordBlock forward(412, 0);
    // Properly initialised, but by the forward quantizer: only the kind of record is wrong for
    // reconstruction.
    ASSERT_EQ(qeviQuantInterInit_MPEG4(kFlat16.data(), forward.data(), 8), QEV_OK);
    qevtest::GuardedBytes unreadable(16, true);
    uint8_t* const before = unreadable.data() - 64;
    // Entries with two faults fix the order of the checks: null record before bit offset, bit
    // offset before record contents. Offset 7 is the largest legal one, so the forward record is
    // refused for its contents alone.
    const struct {
        const char* name;
        uint32_t offset;
        void* spec;
        StatusCode status;
    } cases[] = {
        {"null record", 0, nullptr, QEV_ERR_NULL_PTR},         {"null record, bad offset", 8, nullptr, QEV_ERR_NULL_PTR},
        {"offset 8", 8, good.data(), QEV_ERR_BIT_OFFSET},       {"offset -1", 0xFFFFFFFFu, good.data(), QEV_ERR_BIT_OFFSET},
        {"bad offset and record", 9, uninitialised.data(), QEV_ERR_BIT_OFFSET},
        {"uninitialised record", 0, uninitialised.data(), QEV_ERR_CONTEXT},
        {"forward record", 7, forward.data(), QEV_ERR_CONTEXT},
    };
    for (const auto& c : cases) {
        for (const int32_t reversible : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " reversible " << reversible);
            uint8_t* p = before;
            uint32_t off = c.offset;
            int32_t last = 4321;
            CoeffBlock block(8);
            std::vector<int16_t> pattern(64, 0x2222);
            block.set(pattern.data());
            EXPECT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, block.data(), &last, reversible, 0, c.spec, 4),
                      c.status);
            EXPECT_EQ(p, before);
            EXPECT_EQ(off, c.offset);
            EXPECT_EQ(last, 4321);
            EXPECT_EQ(block.values(), pattern);
        }
    }
    uint8_t bytes[8] = {};
    uint8_t* p = bytes;
    uint8_t* nullStream = nullptr;
    uint32_t off = 0;
    int32_t last = 0;
    int16_t coeffs[64];
    // One argument is null at a time. The last call passes a valid address that holds a null
    // stream pointer, which is refused the same way.
    EXPECT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(nullptr, &off, coeffs, &last, 0, 0, good.data(), 4), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, nullptr, coeffs, &last, 0, 0, good.data(), 4), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, nullptr, &last, 0, 0, good.data(), 4), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, coeffs, nullptr, 0, 0, good.data(), 4), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&nullStream, &off, coeffs, &last, 1, 0, good.data(), 4),
              QEV_ERR_NULL_PTR);
    EXPECT_EQ(p, bytes);
}

// A reversible block that fails: the status of the reversible decoder, the
// levels decoded so far left unquantized.
TEST(Mpeg4ReconstructInter, ReversibleFailureKeepsLevels) {
    // Level 2 goes to scan position 0, then run 1 puts -1 at position 2; the twelve zero bits that
    // follow match no reversible code.
    const std::string bits = rvlc(false, 0, 0, 2) + rvlc(false, 0, 1, -1) + "0000 0000 0000";
    std::vector<uint8_t> bytes = bytesOf(bits, 2);
    bytes.resize(bytes.size() + 4, 0);
    GuardedStream stream(bytes);
    InverseRecord spec(kFlat16.data(), 8);
    uint8_t* p = stream.data();
    uint32_t off = 2;
    int32_t last = 0;
    int16_t block[64];
    std::memset(block, 0x33, sizeof block);
    // With this record and QP 4 the levels 2 and -1 would inverse quantize to 20 and -12, so the
    // raw values in want show that the second stage was skipped.
    EXPECT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, block, &last, 1, 0, spec.data(), 4), QEV_ERR_ILLEGAL_CODE);
    std::vector<int16_t> want(64, 0);
    want[qev::ZigzagScan8x8[0]] = 2;
    want[qev::ZigzagScan8x8[2]] = -1;
    EXPECT_EQ(std::vector<int16_t>(block, block + 64), want);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(p, stream.data());
    EXPECT_EQ(off, 2u);
}

// Streams of blocks written by the library's encoder, then decoded block after
// block by the export and by the decoder followed by the inverse quantizer:
// escapes of every mode, odd and even QPs, matrices, every bit depth, both
// scans, the reversible codes.
TEST(Mpeg4ReconstructInter, EqualsDecodeThenInverseQuantization) {
    // Fifteen values, indexed by range(0, 14) below; list and bound must change together. With the
    // level of 2047 planted in the blocks, the last two push QP*(2*2047+1) past the signed 32-bit
    // range.
    const int32_t qps[] = {1, 2, 3, 4, 7, 8, 15, 16, 30, 31, 64, 129, 200, 1 << 20, INT32_MAX};
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(27400 + seed);
        const bool reversible = rng.range(0, 3) == 0;
        const int32_t scan = static_cast<int32_t>(rng.range(0, 2));  // 2: zigzag as well
        const MatrixKind kind = kMatrixKinds[rng.range(0, 4)];
        const std::vector<uint8_t> matrix = makeMatrix(kind, rng);
        // This pointer does not hide the namespace in m::realisticBlock below, because name lookup
        // before :: ignores variables. Null selects the inverse quantization without a matrix.
        const uint8_t* m = kind == MatrixKind::None ? nullptr : matrix.data();
        const int32_t depth = static_cast<int32_t>(rng.range(4, 12));
        const int32_t qp = qps[rng.range(0, 14)];
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        InverseRecord spec(m, depth, rng.coin(), static_cast<uint32_t>(rng.range(0, 15)));

        // Eight blocks from the encoder.
        std::vector<uint8_t> bytes(8 * 260 + 8, 0);
        uint8_t* w = bytes.data();
        uint32_t wo = offset;
        for (int b = 0; b < 8; ++b) {
            int16_t levels[64];
            m::realisticBlock([&rng] { return rng.next(); }, levels, reconOrder(scan),
                              static_cast<uint32_t>(rng.range(1, 100)));
            // One level of full magnitude at a random place keeps the block from being empty and
            // forces an escape.
            levels[rng.range(0, 63)] = static_cast<int16_t>(rng.coin() ? 2047 : -2047);
            ASSERT_EQ(qeviEncodeCoeffsInter_MPEG4_16s1u(levels, &w, &wo, 64, reversible, scan == 1 ? 1 : 0), QEV_OK);
        }
        // Whole bytes written, plus the one the cursor stands in, plus four for look-ahead.
        bytes.resize(static_cast<size_t>(w - bytes.data()) + 1 + 4);
        GuardedStream stream(bytes);
        uint8_t* p = stream.data();
        uint32_t off = offset;
        uint8_t* q = stream.data();
        uint32_t qo = offset;
        for (int b = 0; b < 8; ++b) {
            // The model starts where the export's cursor stands now, so this must come before the
            // call that moves p and off.
            const Expected e = expectedOf(stream.data(), (p - stream.data()) * 8 + off, reversible, scan, m, depth, qp);
            CoeffBlock block(static_cast<uint32_t>(2 * rng.range(0, 7)));
            int32_t last = -7;
            ASSERT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, block.data(), &last, reversible ? 5 : 0, scan,
                                                            spec.data(), qp),
                      QEV_OK);
            int16_t ref[64];
            int32_t refLast = -7;
            // The second cursor, q and qo, walks the same stream on its own. Comparing it after
            // each block catches a drift where it arises instead of as wrong levels one block
            // later.
            ASSERT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&q, &qo, ref, &refLast, reversible, scan == 1 ? 1 : 0), QEV_OK);
            ASSERT_EQ(qeviQuantInvInter_MPEG4_16s_C1I(ref, 63, spec.data(), qp), QEV_OK);
            ASSERT_EQ(block.values(), std::vector<int16_t>(ref, ref + 64)) << "block " << b;
            ASSERT_EQ(block.values(), e.block) << "block " << b;
            ASSERT_EQ(last, refLast);
            ASSERT_EQ(last, e.decode.lastPos);
            ASSERT_EQ(p, q);
            ASSERT_EQ(off, qo);
            ASSERT_EQ((p - stream.data()) * 8 + off, e.decode.end);
            ASSERT_TRUE(block.outsideIntact());
        }
    }
}

// Damaged streams and noise, one block each, cut 4 bytes after the last byte
// the model looked at: status, last position, block and cursor as the models
// say (the cursor unchanged on a failure), and the decoder's levels behind
// them.
TEST(Mpeg4ReconstructInter, DamagedStreamsAgainstTheModels) {
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(27500 + seed);
        const bool reversible = rng.range(0, 3) == 0;
        const int32_t scan = static_cast<int32_t>(rng.range(-1, 2));
        const MatrixKind kind = kMatrixKinds[rng.range(0, 4)];
        const std::vector<uint8_t> matrix = makeMatrix(kind, rng);
        const uint8_t* m = kind == MatrixKind::None ? nullptr : matrix.data();
        const int32_t depth = static_cast<int32_t>(rng.range(4, 12));
        // Half the seeds keep to 1 to 31; the others can reach zero and negative values, which are
        // not refused.
        const int32_t qp = static_cast<int32_t>(rng.coin() ? rng.range(1, 31) : rng.range(-100, 100000));
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));

        std::vector<uint8_t> bytes(600, 0);
        if (rng.range(0, 3) != 0) {
            uint8_t* w = bytes.data();
            uint32_t wo = offset;
            int16_t levels[64];
            m::realisticBlock([&rng] { return rng.next(); }, levels, reconOrder(scan),
                              static_cast<uint32_t>(rng.range(1, 100)));
            levels[63] = 1;
            // The status is left unchecked and the count is random: whatever bits result serve as
            // input, since the expectation comes from the model and not from levels.
            qeviEncodeCoeffsInter_MPEG4_16s1u(levels, &w, &wo, static_cast<int32_t>(rng.range(1, 64)), reversible,
                                              scan == 1 ? 1 : 0);
            for (int i = 0; i < 3; ++i) {
                // The upper bound includes the byte the cursor stands in. Two flips may hit the
                // same bit and cancel, which does not matter because the model reads the bytes
                // after the damage.
                const size_t at = static_cast<size_t>(rng.range(0, w - bytes.data()));
                bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << rng.range(0, 7)));
            }
        } else {
            for (auto& v : bytes) v = rng.coin() ? static_cast<uint8_t>(rng.next()) : 0;
        }
        // The model runs first, on the long buffer, because the highest bit it looks at decides
        // where the guarded copy is cut.
        const Expected e = expectedOf(bytes.data(), offset, reversible, scan, m, depth, qp);
        // If the highest bit is 37, it lies in byte 4, so 5 bytes are needed and 4 more are left
        // for look-ahead: 37/8 + 5 = 9.
        const size_t needed = static_cast<size_t>(e.decode.highest / 8) + 5;
        ASSERT_LE(needed, bytes.size());
        GuardedStream stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(needed)));
        InverseRecord spec(m, depth);
        CoeffBlock block(static_cast<uint32_t>(2 * rng.range(0, 7)));
        uint8_t* p = stream.data();
        uint32_t off = offset;
        int32_t last = -7;
        ASSERT_EQ(qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, block.data(), &last, reversible, scan, spec.data(), qp),
                  e.decode.status);
        ASSERT_EQ(last, e.decode.lastPos);
        ASSERT_EQ(block.values(), e.block);
        ASSERT_EQ((p - stream.data()) * 8 + off, e.decode.end);
        ASSERT_TRUE(block.outsideIntact());
        // The decoder's levels are the ones reconstructed.
        int16_t levels[64];
        uint8_t* q = stream.data();
        uint32_t qo = offset;
        int32_t refLast;
        // Status and last position are compared, so both exports must stop at the same code of a
        // damaged stream.
        ASSERT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&q, &qo, levels, &refLast, reversible, scan == 1 ? 1 : 0),
                  e.decode.status);
        ASSERT_EQ(refLast, last);
    }
}

}  // namespace
