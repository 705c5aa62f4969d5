// Copy, fill and zero helpers and their kernels: results at every length class
// and alignment, argument checks in order, the direction rules, and MXCSR helpers.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "frame/copy_kernels.h"
#include "frame/cpu_control.h"
#include "frame/memory.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedBytes;
using qevtest::Rng;

constexpr uint8_t kCanary = 0xA5;

// Lengths that reach every branch: the piece rule, alignment prologue, 64-byte
// blocks, tails of each size, the fill threshold and beyond.
std::vector<int32_t> lengths() {
    std::vector<int32_t> v;
    for (int32_t n = 1; n <= 200; ++n) v.push_back(n);
    // These values sit on and beside the switches at 256, 4096 and 524,288, and the odd additions
    // leave tails after the large blocks.
    for (int32_t n : {255, 256, 257, 1023, 4095, 4096, 4097, 65536 + 7, 262144, 524288, 524289, (1 << 20) + 13})
        v.push_back(n);
    return v;
}

// A destination run at a chosen offset from a 16-byte boundary, ending flush
// against an unreadable page, with canary bytes in front that must survive.
struct DstRun {
    // The 80 spare bytes exceed what placement uses: the start is moved back by 16 and by up to 15
    // more for rounding, so at least 49 canary bytes remain in front of the run.
    DstRun(int32_t len, int offset) : mem(static_cast<size_t>(len) + 64 + 16), len(len) {
        std::memset(mem.data(), kCanary, mem.size());
        uint8_t* end = mem.data() + mem.size();
        // The run ends 0..15 bytes before the page so that its start has the wanted alignment.
        uintptr_t start = reinterpret_cast<uintptr_t>(end - len - 16);
        // Rounding down and then adding the offset fixes the alignment exactly. With the buffer
        // end at 0x2000, length 20 and offset 3, 0x1FDC becomes 0x1FD0 and the run starts at
        // 0x1FD3.
        start = (start & ~uintptr_t{15}) + static_cast<uintptr_t>(offset);
        p = reinterpret_cast<uint8_t*>(start);
    }
    // The unreadable page catches only accesses beyond the buffer, so stray writes inside it, on
    // either side of the run, are found by comparing bytes.
    bool canariesIntact() const {
        for (const uint8_t* q = mem.data(); q < p; ++q)
            if (*q != kCanary) return false;
        for (const uint8_t* q = p + len; q < mem.data() + mem.size(); ++q)
            if (*q != kCanary) return false;
        return true;
    }
    GuardedBytes mem;
    int32_t len;
    // Points into mem, so it is valid only as long as this object lives.
    uint8_t* p;
};

TEST(CopyKernel, CopiesEveryLengthAndAlignmentWithinTheRuns) {
    Rng rng(11);
    for (int32_t len : lengths()) {
        const bool big = len > 4096;
        // Short lengths try all 16 source offsets against 6 destination offsets. Above 4096 bytes
        // the steps widen to 4 by 3 offsets, which limits the running time while still mixing
        // aligned and misaligned starts.
        for (int srcOff = 0; srcOff < 16; srcOff += big ? 5 : 1) {
            for (int dstOff = 0; dstOff < 16; dstOff += big ? 7 : 3) {
                // Source flush against the guard page, so a read past its end faults.
                GuardedBytes src(static_cast<size_t>(len) + static_cast<size_t>(srcOff));
                uint8_t* s = src.data() + srcOff;
                for (int32_t i = 0; i < len; ++i) s[i] = static_cast<uint8_t>(rng.next());
                DstRun dst(len, dstOff);
                // The copy goes through the checked helper, so the status is tested along with the
                // bytes.
                ASSERT_EQ(qev::ownCopy_8u(s, dst.p, len), QEV_OK);
                ASSERT_EQ(std::memcmp(dst.p, s, static_cast<size_t>(len)), 0) << "len " << len;
                ASSERT_TRUE(dst.canariesIntact()) << "len " << len << " offsets " << srcOff << "/" << dstOff;
            }
        }
    }
}

TEST(CopyKernel, SourceFlushAtBothEndsIsNotOverread) {
    for (int32_t len : {1, 15, 16, 63, 64, 65, 100, 4096, 4100}) {
        // The other copy test puts the end of the source against the unreadable page; this one
        // puts its start there, which exposes a kernel that loads from before the first byte.
        GuardedBytes src(static_cast<size_t>(len), /*flushFront=*/true);  // a read before the run faults
        for (int32_t i = 0; i < len; ++i) src.data()[i] = static_cast<uint8_t>(i * 7);
        DstRun dst(len, 4);
        // The kernel is called directly, without the argument checks of ownCopy_8u.
        qev::ownCopyKernel_8u(src.data(), dst.p, len);
        EXPECT_EQ(std::memcmp(dst.p, src.data(), static_cast<size_t>(len)), 0);
        EXPECT_TRUE(dst.canariesIntact());
    }
}

TEST(CopyKernel, DirectionRules) {
    struct Case {
        int32_t d;
        bool forward1D, forward2D;
    };
    // The values sit on both sides of each switch. From 160 to 161 only the 1D answer turns false,
    // and from 3935 to 3936 the 2D answer does too. Going down, -161 turns the 2D answer true
    // again and -3937 the 1D answer.
    const Case cases[] = {{64, true, true},      {0, false, true},     {-64, false, false}, {160, true, true},
                          {161, false, true},    {3935, false, true},  {3936, false, false}, {-160, false, false},
                          {-161, false, true},   {-3936, false, true}, {-3937, true, true},  {-1, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(qev::ownCopyForward1D(c.d), c.forward1D) << c.d;
        EXPECT_EQ(qev::ownCopyForward2D(c.d), c.forward2D) << c.d;
    }
    // Both directions copy the same bytes: page offsets 64 apart either way, and equal.
    alignas(4096) static uint8_t src[3 * 4096];
    // Page alignment of both buffers makes the offsets added below the exact offsets within a
    // page.
    alignas(4096) static uint8_t dst[3 * 4096];
    for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<uint8_t>(i * 13 + 1);
    for (int d : {64, 0, -64}) {
        std::memset(dst, 0, sizeof dst);
        // For d = 64 the source starts 64 bytes into its page and the destination at the start of
        // its own; for -64 the roles are swapped, and for 0 both start on a page boundary.
        const uint8_t* s = src + 4096 + (d > 0 ? d : 0);
        uint8_t* t = dst + 4096 + (d < 0 ? -d : 0);
        qev::ownCopyKernel_8u(s, t, 4096);
        EXPECT_EQ(std::memcmp(t, s, 4096), 0) << d;
        // This is the byte just before the destination, and the next check is the byte just after
        // it. Both must still be zero whichever direction the copy ran.
        EXPECT_EQ(dst[4095 + (d < 0 ? -d : 0)], 0);
        EXPECT_EQ(t[4096], 0);
    }
}

TEST(FillKernel, FillsAndZeroesEveryLengthAndAlignment) {
    for (int32_t len : lengths()) {
        for (int off = 0; off < 16; off += len > 4096 ? 5 : 1) {
            DstRun dst(len, off);
            ASSERT_EQ(qev::ownSet_8u(0x3C, dst.p, len), QEV_OK);
            for (int32_t i = 0; i < len; ++i) ASSERT_EQ(dst.p[i], 0x3C) << "len " << len << " at " << i;
            ASSERT_TRUE(dst.canariesIntact()) << "set len " << len << " offset " << off;
            // The run still holds 0x3C from the fill, so a byte that the zeroing misses cannot
            // pass as zero.
            ASSERT_EQ(qev::ownZero_8u(dst.p, len), QEV_OK);
            for (int32_t i = 0; i < len; ++i) ASSERT_EQ(dst.p[i], 0) << "len " << len << " at " << i;
            ASSERT_TRUE(dst.canariesIntact()) << "zero len " << len << " offset " << off;
        }
    }
}

TEST(RowFillKernel, FillsRunsOfEveryLengthIncludingZero) {
    // The kernel takes a block of 16 equal bytes instead of a single value; the block is aligned
    // to 16 here.
    alignas(16) uint8_t pattern[16];
    std::memset(pattern, 0x77, 16);
    // Unlike ownSet_8u, which rejects length 0, the row kernel accepts it and must then leave all
    // canaries alone.
    for (uint32_t len = 0; len <= 300; ++len) {
        for (int off = 0; off < 16; off += 3) {
            // The flag may change how the bytes are stored but not which bytes result, so both
            // settings face the same checks.
            for (uint32_t streaming : {0u, 1u}) {
                DstRun dst(static_cast<int32_t>(len), off);
                qev::ownSetRowKernel_8u(pattern, dst.p, len, streaming);
                for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(dst.p[i], 0x77);
                ASSERT_TRUE(dst.canariesIntact()) << len;
            }
        }
    }
}

TEST(MemoryHelpers, ArgumentChecksComeInOrderAndWriteNothing) {
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8] = {};
    uint16_t s16[4] = {1, 2, 3, 4}, d16[4] = {};
    const RoiSize ok{4, 2}, noWidth{0, 2}, noHeight{4, 0};
    // Both arguments are wrong here, so the null status shows which check comes first. The null
    // pointer with length -1 further down does the same for the fill.
    EXPECT_EQ(qev::ownCopy_8u(nullptr, dst, 0), QEV_ERR_NULL_PTR);  // pointer before length
    EXPECT_EQ(qev::ownCopy_8u(src, nullptr, 4), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qev::ownCopy_8u(src, dst, 0), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownCopy_8u(src, dst, -3), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownCopy_16u(nullptr, d16, 1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qev::ownCopy_16u(s16, d16, 0), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownCopy_8u_C1R(src, 4, nullptr, 4, ok), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qev::ownCopy_8u_C1R(src, 4, dst, 4, noWidth), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownCopy_8u_C1R(src, 4, dst, 4, noHeight), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownSet_8u(9, nullptr, -1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qev::ownSet_8u(9, dst, 0), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownSet_8u_C1R(9, nullptr, 4, ok), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qev::ownSet_8u_C1R(9, dst, 4, noHeight), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownZero_8u(nullptr, 4), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qev::ownZero_8u(dst, 0), QEV_ERR_SIZE);
    // The source bytes and the fill value 9 are nonzero, so a rejected copy or fill that still
    // wrote something would show here.
    for (uint8_t b : dst) EXPECT_EQ(b, 0);
    for (uint16_t v : d16) EXPECT_EQ(v, 0);
    // The length counts elements, not bytes: three values arrive and the fourth stays 0 although
    // the source has a 4 there.
    EXPECT_EQ(qev::ownCopy_16u(s16, d16, 3), QEV_OK);
    EXPECT_EQ(d16[2], 3);
    EXPECT_EQ(d16[3], 0);
}

// Two-dimensional copy and fill: touching rows, gaps that must stay untouched,
// negative steps, short and long rows.
TEST(MemoryHelpers, RegionsCopyAndFillOnlyTheirRows) {
    struct Case {
        int32_t width, height, srcStep, dstStep;
    };
    // The cases combine rows that touch in both buffers, in only one or in neither. Steps of -17
    // and 17 reverse the row order, and width 1 and width 4096 cover the extremes of row length.
    const Case cases[] = {{64, 2, 64, 64},   {64, 2, 64, 80},   {63, 40, 70, 63},   {1, 5, 1, 3},
                          {100, 7, 128, 112}, {200, 3, 200, 200}, {64, 4, -80, -96}, {17, 9, -17, 17},
                          {4096, 3, 4096, 4160}};
    Rng rng(5);
    for (const Case& c : cases) {
        // Buffer sizes need the magnitude of the step, since a negative step only changes the
        // direction in which rows are visited.
        const int32_t absSrc = c.srcStep < 0 ? -c.srcStep : c.srcStep;
        const int32_t absDst = c.dstStep < 0 ? -c.dstStep : c.dstStep;
        std::vector<uint8_t> src(static_cast<size_t>(absSrc) * c.height + 64);
        std::vector<uint8_t> dst(static_cast<size_t>(absDst) * c.height + 64, kCanary);
        for (auto& b : src) b = static_cast<uint8_t>(rng.next());
        // With a negative step the first row is the last one in memory.
        const uint8_t* s0 = src.data() + (c.srcStep < 0 ? static_cast<size_t>(absSrc) * (c.height - 1) : 0);
        // With height 4 and step -96 the first row starts at 96 x 3 = 288 and the next ones at
        // 192, 96 and 0, so the whole region stays inside the buffer.
        uint8_t* d0 = dst.data() + (c.dstStep < 0 ? static_cast<size_t>(absDst) * (c.height - 1) : 0);
        ASSERT_EQ(qev::ownCopy_8u_C1R(s0, c.srcStep, d0, c.dstStep, RoiSize{c.width, c.height}), QEV_OK);
        // The expected buffer starts as canaries and receives only the rows, so comparing whole
        // buffers also checks the gaps and the spare bytes at the end.
        std::vector<uint8_t> expect(dst.size(), kCanary);
        for (int32_t y = 0; y < c.height; ++y)
            std::memcpy(expect.data() + (d0 - dst.data()) + static_cast<ptrdiff_t>(c.dstStep) * y,
                        s0 + static_cast<ptrdiff_t>(c.srcStep) * y, static_cast<size_t>(c.width));
        EXPECT_EQ(dst, expect) << "copy " << c.width << "x" << c.height << " steps " << c.srcStep << "/" << c.dstStep;

        // Both buffers go back to canaries, or the bytes left by the copy would mix with the
        // result of the fill.
        std::fill(dst.begin(), dst.end(), kCanary);
        std::fill(expect.begin(), expect.end(), kCanary);
        ASSERT_EQ(qev::ownSet_8u_C1R(0x42, d0, c.dstStep, RoiSize{c.width, c.height}), QEV_OK);
        for (int32_t y = 0; y < c.height; ++y)
            std::memset(expect.data() + (d0 - dst.data()) + static_cast<ptrdiff_t>(c.dstStep) * y, 0x42,
                        static_cast<size_t>(c.width));
        EXPECT_EQ(dst, expect) << "fill " << c.width << "x" << c.height << " step " << c.dstStep;
    }
}

TEST(MemoryHelpers, AllocationsAreAlignedAndEmptyRequestsGiveNull) {
    EXPECT_EQ(qev::ownMalloc_8u(0), nullptr);
    EXPECT_EQ(qev::ownMalloc_8u(-5), nullptr);
    EXPECT_EQ(qev::ownMalloc_16s(0), nullptr);
    for (int32_t n : {1, 3, 16, 17, 1000}) {
        void* p = qev::ownMalloc_8u(n);
        int16_t* q = qev::ownMalloc_16s(n);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
        std::memset(p, 1, static_cast<size_t>(n));
        // The request was for n elements of two bytes, so twice n bytes must be writable.
        std::memset(q, 1, static_cast<size_t>(n) * 2);
        qev::ownFree(p);
        qev::ownFree(q);
    }
}

TEST(ProcessorControl, MaskedWriteOfMxcsr) {
    // MXCSR belongs to the thread and would affect later floating-point code. The checks below are
    // EXPECT rather than ASSERT, so a failure does not skip the restore at the end.
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(0x7F80);
    EXPECT_EQ(qev::ownGetMxcsr(), 0x7F80u);
    // The call returns the old value and replaces only the bits in the mask: 0x7F80 with the
    // 0x6000 bits cleared leaves 0x1F80.
    EXPECT_EQ(qev::ownSetMxcsr(0, 0x6000), 0x7F80u);
    EXPECT_EQ(qev::ownGetMxcsr(), 0x1F80u);
    // Only 0x2000 of the two masked bits is set in the value, so 0x1F80 becomes 0x3F80.
    EXPECT_EQ(qev::ownSetMxcsr(0x2000, 0x6000), 0x1F80u);
    EXPECT_EQ(qev::ownGetMxcsr(), 0x3F80u);
    EXPECT_EQ(qev::ownSetMxcsr(0xFFFF, 0), 0x3F80u);  // empty mask changes nothing
    EXPECT_EQ(qev::ownGetMxcsr(), 0x3F80u);
    _mm_setcsr(saved);
}

}  // namespace
