// The fused H.263 decoding and inverse quantization against the two steps
// it fuses (the decoders, then the inverse quantizers with last index 63) on
// random streams, intact and damaged, and on every kind of fault; the fixed
// cases of the fused exports; and their refusals. Streams are read from
// guarded memory cut 4 bytes after the last byte the model looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "h263_test_util.h"
#include "qevvc.h"

namespace {

using namespace h263test;
using qevtest::Rng;

// One fused call: the kind of block and its arguments.
struct Call {
    Kind kind;
    bool coded;  // normal intra
    // The kCalls entries leave this at 0, which the exports refuse, so a test copies an entry and
    // sets a QP before it runs the call.
    int32_t qp;
    // Any nonzero value switches modified quantization on. The table passes -5, 1 and 7 so that an
    // export that compares with 1 or looks at the sign would show up.
    int32_t modQuant;
    int32_t scan;  // advanced intra
};

// The inter export takes neither the coded flag nor a scan selector, so those two fields have no
// effect there. For intra blocks the kind becomes the flag that separates advanced from normal
// intra.
StatusCode fused(const Call& c, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last) {
    if (c.kind == Kind::Inter) return qeviReconstructCoeffsInter_H263_1u16s(pp, off, block, last, c.qp, c.modQuant);
    return qeviReconstructCoeffsIntra_H263_1u16s(pp, off, block, last, c.coded, c.qp, c.kind == Kind::AdvIntra, c.scan,
                                                 c.modQuant);
}

// The same block through the decoders and the inverse quantizers.
StatusCode twoSteps(const Call& c, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last) {
    // The decoder's status is kept and returned only after the inverse quantizer has run, because
    // a failing block must still show the reconstructed values of the levels decoded before the
    // fault.
    if (c.kind == Kind::Inter) {
        const StatusCode s = qeviDecodeCoeffsInter_H263_1u16s(pp, off, block, last, c.modQuant, 0);
        // Index 63 makes the quantizer cover the whole block whatever last index the decoder
        // reported. The check is an EXPECT because ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(qeviQuantInvInter_H263_16s_C1I(block, 63, c.qp, c.modQuant), QEV_OK);
        return s;
    }
    if (c.kind == Kind::AdvIntra) {
        // Selectors other than 1 and 2 fall back to 0 here, while fused() hands the raw selector
        // to the export. The table entries with 3 and -1 therefore test that the export makes the
        // same choice.
        const int32_t scan = c.scan == 1 || c.scan == 2 ? c.scan : 0;
        const StatusCode s = qeviDecodeCoeffsIntra_H263_1u16s(pp, off, block, last, 1, c.modQuant, scan);
        EXPECT_EQ(qeviQuantInvIntra_H263_16s_C1I(block, 63, c.qp, 1, c.modQuant), QEV_OK);
        return s;
    }
    int16_t dc;
    // An illegal DC code ends the block before anything is stored: the block keeps its fill, the
    // last index becomes -1 and no AC code is looked at.
    if (qeviDecodeDCIntra_H263_1u16s(pp, off, &dc) != QEV_OK) {
        *last = -1;
        return QEV_ERR_ILLEGAL_CODE;
    }
    // The DC is stored before the AC codes are decoded and is scaled by the quantizer call below
    // together with them, so it gets reconstructed even if the AC codes fail.
    block[0] = dc;
    StatusCode s = QEV_OK;
    if (c.coded)
        s = qeviDecodeCoeffsIntra_H263_1u16s(pp, off, block, last, 0, c.modQuant, 0);
    else
        *last = 0;
    // An uncoded block stops at index 0. With 63 the quantizer would also scale indices 1 to 63,
    // which still hold the caller's fill and must come back unchanged.
    EXPECT_EQ(qeviQuantInvIntra_H263_16s_C1I(block, c.coded ? 63 : 0, c.qp, 0, c.modQuant), QEV_OK);
    return s;
}

// Runs both on a guarded copy of bytes[from, from + size); the results must agree.
void expectSame(const Call& c, const std::vector<uint8_t>& bytes, size_t from, size_t size, uint32_t offset,
                const std::string& what) {
    SCOPED_TRACE(what);
    // Copying just this range puts the guard directly behind its last byte, so a read past the
    // allowed slack faults instead of hitting later bytes of the test stream.
    const std::vector<uint8_t> slice(bytes.begin() + static_cast<ptrdiff_t>(from),
                                    bytes.begin() + static_cast<ptrdiff_t>(from + size));
    // Both sides start from equal streams and equally filled blocks. A coefficient that neither
    // side writes then compares equal, and one that only a single side writes differs unless it
    // happens to equal the fill.
    GuardedStream s1(slice), s2(slice);
    GuardedBlock b1(0x3C3C), b2(0x3C3C);
    uint8_t* p1 = s1.data();
    uint8_t* p2 = s2.data();
    uint32_t o1 = offset, o2 = offset;
    // This start value lies outside the possible results -1 to 63, so a side that forgets to store
    // the last index is noticed.
    int32_t l1 = 0x7777, l2 = 0x7777;
    const StatusCode st1 = fused(c, &p1, &o1, b1.data(), &l1);
    const StatusCode st2 = twoSteps(c, &p2, &o2, b2.data(), &l2);
    // A failing ASSERT leaves only this function. Callers that loop over blocks have to test
    // HasFatalFailure() themselves to stop.
    ASSERT_EQ(st1, st2);
    ASSERT_EQ(l1, l2);
    ASSERT_EQ(b1.values(), b2.values());
    ASSERT_EQ(p1 - s1.data(), p2 - s2.data());
    ASSERT_EQ(o1, o2);
    ASSERT_TRUE(b1.frontIntact());
}

// The advanced intra entries set the coded flag both ways although twoSteps() ignores it for that
// kind, which checks that the fused export ignores it too.
const Call kCalls[] = {
    {Kind::Inter, false, 0, 0, 0}, {Kind::Inter, false, 0, 1, 0},      {Kind::Intra, true, 0, 0, 0},
    {Kind::Intra, true, 0, -5, 0}, {Kind::Intra, false, 0, 0, 0},      {Kind::AdvIntra, false, 0, 0, 0},
    {Kind::AdvIntra, true, 0, 1, 1}, {Kind::AdvIntra, false, 0, 0, 2}, {Kind::AdvIntra, true, 0, 7, 3},
    {Kind::AdvIntra, false, 0, 0, -1},
};

std::string nameOf(const Call& c) {
    return std::string(h263test::nameOf(c.kind)) + (c.coded ? " coded" : "") + (c.modQuant != 0 ? " modquant" : "") +
           " scan " + std::to_string(c.scan);
}

// This must follow the selector rule of twoSteps(). With another order the generated blocks and
// the model's reading would no longer match what the exports decode.
const uint8_t* fusedOrder(const Call& c) {
    if (c.kind == Kind::AdvIntra && (c.scan == 1 || c.scan == 2)) return codingOrder(c.scan);
    return qev::ZigzagScan8x8;
}

TEST(H263ReconstructCoeffs, EqualsDecodeThenInverseQuantization) {
    for (const Call& base : kCalls) {
        // The seed is 3100 plus the entry's index in kCalls, so the third entry uses 3102.
        // Inserting an entry in the middle changes the streams of those after it.
        const uint64_t seed = 3100 + static_cast<uint64_t>(&base - kCalls);
        SCOPED_TRACE(qevtest::seedTrace(seed) + " " + nameOf(base));
        Rng rng(seed);
        const bool modQuant = base.modQuant != 0;
        const bool adv = base.kind == Kind::AdvIntra, normalIntra = base.kind == Kind::Intra;
        const uint8_t* order = fusedOrder(base);
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        h::BitString s(offset, static_cast<uint8_t>(rng.next()));
        for (int b = 0; b < 80; ++b) {
            int16_t levels[64];
            realisticLevels(rng, levels, order, static_cast<uint32_t>(rng.range(5, 90)), modQuant);
            if (normalIntra) h::encodeDc(s, static_cast<int32_t>(rng.range(1, 254)));
            // An uncoded normal intra block consists of its DC code alone, so the next DC code
            // follows directly.
            if (normalIntra && !base.coded) continue;
            // If encodeBlock turns the levels down, a block made from ones is written in their
            // place and the stream goes on without a gap.
            if (!h::encodeBlock(s, levels, order, 64, adv, modQuant, startOf(base.kind)))
                h::encodeBlock(s, std::vector<int16_t>(64, 1).data(), order, 1, adv, modQuant, startOf(base.kind));
        }
        std::vector<uint8_t> bytes = s.bytes();
        // Up to twelve single bits are flipped, so most of the stream stays readable while some
        // blocks meet illegal codes or runs that lead past the block.
        for (int i = 0; i < 12; ++i)
            bytes[static_cast<size_t>(rng.range(0, static_cast<int64_t>(bytes.size()) - 1))] ^=
                static_cast<uint8_t>(1u << rng.range(0, 7));
        bytes.resize(bytes.size() + 300, rng.coin() ? 0x00 : 0xFF);

        int64_t pos = offset;
        // The limit is above the 80 blocks written because a failed block moves the position by a
        // single bit and so uses up extra rounds. The byte condition keeps the start well before
        // the end of the padding.
        for (int b = 0; b < 100 && pos / 8 + 8 < static_cast<int64_t>(bytes.size()); ++b) {
            Call c = base;
            c.qp = static_cast<int32_t>(rng.range(1, 31));
            // What the model reads: the INTRADC code, then the AC codes.
            int64_t highest = pos + 15, next = pos + 1;
            int64_t start = pos;
            bool decodeAc = !normalIntra || base.coded;
            if (normalIntra) {
                // The model decides whether AC codes follow. After an illegal DC code the walk
                // still skips its 8 bits, unlike after failing AC codes.
                const h::DcResult dc = h::decodeDc(bytes.data(), pos);
                start = pos + 8;
                next = start;
                decodeAc = decodeAc && dc.status == QEV_OK;
            }
            if (decodeAc) {
                std::vector<int16_t> scratch(64, 0);
                const qevtest::mpeg4::DecodeResult r =
                    h::decode(bytes.data(), start, adv, modQuant, startOf(base.kind), order, scratch.data());
                highest = std::max(highest, r.highest);
                // After a failure the walk restarts one bit further on, so the damaged area is
                // tried at many alignments until a block decodes again.
                next = r.status == QEV_OK ? r.end : pos + 1;
            }
            // Example: with pos 10 and highest 40 the slice starts at byte 1 and has 5 + 5 - 1 = 9
            // bytes. It ends with byte 9, four bytes behind byte 5, which holds bit 40.
            const size_t from = static_cast<size_t>(pos / 8);
            expectSame(c, bytes, from, static_cast<size_t>(highest / 8) + 5 - from, static_cast<uint32_t>(pos % 8),
                       "block " + std::to_string(b) + " QP " + std::to_string(c.qp));
            if (HasFatalFailure()) return;
            pos = next;
        }
    }
}

// Every kind of fault, in each kind of block.
TEST(H263ReconstructCoeffs, EqualsDecodeThenInverseQuantizationOnFaults) {
    const std::string one = tcoef(false, 0, 0, 1);
    // Only agreement is asserted, not a particular error, since one string can mean different
    // things per kind. For runs 10, 40 and 11, an inter block reaches indices 10, 51 and 63, while
    // a normal intra block starts at index 1 and reaches 11, 52 and 64.
    const std::string faults[] = {
        "000000000 11111111",                                   // no codeword
        escape(1, 0, 0),                                        // escape LEVEL 0
        escape(1, 3, 0x80) + " 00000 100000",                   // LEVEL -128 (legal only with modQuant)
        escape(0, 0, 0x80) + " 00000 000000 " + escape(1, 1, 4),  // extended level 0
        one + escape(0, 62, 3) + one,                           // a run past position 63
        one + one + "0000000001",                               // no codeword after two levels
        escape(1, 63, 1),                                       // a first run past 63 (intra)
        escape(0, 10, 255) + escape(0, 40, 2) + escape(1, 11, 1),  // ending on 63 (inter), past it (intra)
        escape(0, 10, 255) + escape(0, 40, 2) + escape(1, 10, 1),  // ending on 62 or 63
    };
    for (const Call& base : kCalls)
        for (const std::string& f : faults)
            for (const uint32_t dcCode : {0u, 128u, 255u, 17u}) {
                // The other kinds have no DC code, so they run once per fault instead of repeating
                // the same bits four times.
                if (base.kind != Kind::Intra && dcCode != 0) continue;
                for (uint32_t offset = 0; offset < 8; offset += 3) {
                    Call c = base;
                    c.qp = 17;
                    const std::string bits = (base.kind == Kind::Intra ? bitsOf(dcCode, 8) : std::string()) + f;
                    std::vector<uint8_t> bytes = bytesOf(bits, offset, 0x96, 1);
                    bytes.resize(bytes.size() + 4, 0x00);
                    expectSame(c, bytes, 0, bytes.size(), offset, nameOf(c) + " " + bits);
                    if (HasFatalFailure()) return;
                }
            }
}

TEST(H263ReconstructCoeffs, Cases) {
    struct Case {
        const char* what;
        Call call;
        std::string bits;
        StatusCode status;
        int32_t last;
        std::vector<std::pair<int, int16_t>> values;  // (index, value)
        // Counted in bits from the starting offset. It is 0 when the DC code is refused and 8 when
        // only the AC codes fail.
        int64_t consumed;
        // It is 0 where the call clears the block before it stores coefficients, and the fill
        // 0x3C3C where the remaining indices must stay untouched.
        int16_t others = 0;  // every other index
    };
    const std::string stop = tcoef(false, 1, 0, 1);
    // Outside advanced intra the magnitude is 2 x QP x level + QP, less 1 for an even QP: 62 + 31
    // = 93 at QP 31, 8 + 4 - 1 = 11 at QP 4. Level 127 at QP 31 gives 7905, which is cut to 2047
    // unless modified quantization is on. Advanced intra coefficients are 2 x QP x level, so 1023
    // at QP 2 gives 4092.
    const Case cases[] = {
        {"QP 31 inter", {Kind::Inter, false, 31, 0, 0}, "100 01110", QEV_OK, 1, {{0, 93}, {1, 93}}, 8},
        {"escape 127 at QP 31, clamped", {Kind::Inter, false, 31, 0, 0}, escape(1, 0, 127), QEV_OK, 0, {{0, 2047}}, 22},
        {"escape 127 at QP 31, modified quantization", {Kind::Inter, false, 31, 1, 0}, escape(1, 0, 127), QEV_OK, 0,
         {{0, 7905}}, 22},
        {"extended level 0 stays 0", {Kind::Inter, false, 4, 1, 0}, escape(0, 0, 0x80) + "00000 000000" + stop, QEV_OK, 1,
         {{1, 11}}, 38},
        {"extended level -1024 at QP 31 saturates", {Kind::Inter, false, 31, 1, 0}, escape(1, 0, 0x80) + "00000 100000",
         QEV_OK, 0, {{0, -32768}}, 33},
        {"advanced intra extended level 1023 at QP 2", {Kind::AdvIntra, false, 2, 1, 0},
         escape(1, 0, 0x80) + "11111 011111", QEV_OK, 0, {{0, 4092}}, 33},
        {"advanced intra selector 0, zigzag", {Kind::AdvIntra, false, 3, 0, 0}, tcoef(true, 1, 2, -1), QEV_OK, 2,
         {{qev::ZigzagScan8x8[2], -6}}, 7},
        {"advanced intra selector 3, zigzag", {Kind::AdvIntra, false, 3, 0, 3}, tcoef(true, 1, 2, -1), QEV_OK, 2,
         {{qev::ZigzagScan8x8[2], -6}}, 7},
        {"advanced intra selector 1, vertical", {Kind::AdvIntra, false, 3, 0, 1}, tcoef(true, 1, 2, -1), QEV_OK, 2,
         {{qev::AlternateVerticalScan8x8[2], -6}}, 7},
        {"advanced intra selector 2, horizontal", {Kind::AdvIntra, false, 3, 0, 2}, tcoef(true, 1, 5, 1), QEV_OK, 5,
         {{qev::AlternateHorizontalScan8x8[5], 6}}, 8},
        {"normal intra, coded, QP 2", {Kind::Intra, true, 2, 0, 0}, "11111111 " + stop, QEV_OK, 1, {{0, 1024}, {1, 5}}, 13},
        // The INTRADC code: illegal codes refuse the block, an uncoded block
        // gets only its DC, and failing AC codes leave the cursor behind the
        // DC code, whose reconstruction is still written.
        {"INTRADC 0", {Kind::Intra, true, 9, 0, 0}, "00000000 " + stop, QEV_ERR_ILLEGAL_CODE, -1, {}, 0, 0x3C3C},
        {"INTRADC 128", {Kind::Intra, false, 9, 0, 0}, "10000000 " + stop, QEV_ERR_ILLEGAL_CODE, -1, {}, 0, 0x3C3C},
        {"INTRADC 255, not coded", {Kind::Intra, false, 9, 1, 0}, "11111111 " + stop, QEV_OK, 0, {{0, 1024}}, 8, 0x3C3C},
        {"failing AC codes", {Kind::Intra, true, 9, 0, 0}, "00000111 " + tcoef(false, 0, 0, 2) + "000000000",
         QEV_ERR_ILLEGAL_CODE, 1, {{0, 56}, {1, 2 * 18 + 9}}, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (uint32_t offset = 0; offset < 8; ++offset) {
            std::vector<uint8_t> bytes = bytesOf(k.bits, offset, 0x69, 1);
            bytes.resize(bytes.size() + 4, 0xFF);
            GuardedStream stream(bytes);
            GuardedBlock block(0x3C3C);
            uint8_t* p = stream.data();
            uint32_t off = offset;
            int32_t last = 0x7777;
            ASSERT_EQ(fused(k.call, &p, &off, block.data(), &last), k.status);
            EXPECT_EQ(last, k.last);
            std::vector<int16_t> want(64, k.others);
            for (const auto& [i, v] : k.values) want[static_cast<size_t>(i)] = v;
            EXPECT_EQ(block.values(), want);
            // The sum runs from left to right in the signed pointer difference. For 13 bits from
            // offset 5 the cursor is at byte 2, bit 2: 16 + 2 - 5 = 13. Taking off - offset first
            // would wrap, as both are unsigned.
            EXPECT_EQ((p - stream.data()) * 8 + off - offset, k.consumed);
        }
    }
}

// The INTRADC code of a normal intra block: illegal codes refuse the block,
// an uncoded block gets only its DC, and failing AC codes leave the cursor
// behind the DC code, whose reconstruction is still written.
// -8 for each null pointer, then -193 for the offset (before the QP is looked
// at), then -192; nothing written.
TEST(H263ReconstructCoeffs, Refusals) {
    GuardedStream stream(std::vector<uint8_t>(8, 0x55));
    for (Call c : kCalls) {
        SCOPED_TRACE(nameOf(c));
        // A legal QP keeps the null checks and the offset checks free of a second reason to
        // refuse, except where one is added on purpose.
        c.qp = 5;
        GuardedBlock block(0x3C3C);
        uint8_t* p = stream.data();
        // The address of this variable is valid but the stream pointer in it is null, a separate
        // case from passing no address at all.
        uint8_t* nullStream = nullptr;
        uint32_t off = 4;
        int32_t last = 0x7777;
        EXPECT_EQ(fused(c, nullptr, &off, block.data(), &last), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fused(c, &p, nullptr, block.data(), &last), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fused(c, &nullStream, &off, block.data(), &last), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fused(c, &p, &off, nullptr, &last), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fused(c, &p, &off, block.data(), nullptr), QEV_ERR_NULL_PTR);
        for (const uint32_t bad : {8u, 0xFFFFFFFFu}) {
            uint32_t o = bad;
            Call q = c;
            // The QP is made illegal as well, so getting the offset error shows which check comes
            // first.
            q.qp = 0;
            EXPECT_EQ(fused(q, &p, &o, block.data(), &last), QEV_ERR_BIT_OFFSET);
            EXPECT_EQ(o, bad);
        }
        for (const int32_t qp : {0, 32, -7}) {
            Call q = c;
            q.qp = qp;
            EXPECT_EQ(fused(q, &p, &off, block.data(), &last), QEV_ERR_QP);
        }
        // The calls above share these variables, so one look at the end catches a write by any of
        // them.
        EXPECT_EQ(p, stream.data());
        EXPECT_EQ(off, 4u);
        EXPECT_EQ(last, 0x7777);
        EXPECT_EQ(block.values(), std::vector<int16_t>(64, 0x3C3C));
    }
}

}  // namespace
