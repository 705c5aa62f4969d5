// Multi-candidate SAD searches against the scalar model: one table of cases
// over block size, reference misalignment, step (a multiple of 16 or not,
// either sign, unequal source and reference steps), pSAD alignment and
// candidate count, so that both the aligned members and the any-alignment
// kernels run; the entries from N' on stay unchanged. The bytes around every
// row are poisoned for AddressSanitizer, and separately each reference row ends
// at its last needed byte, or starts, at an unreadable page. Then the minimum
// search: ties, large SADs, and positions beyond 65,536.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/me_model.h"
#include "support/random.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QEV_TEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QEV_TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QEV_TEST_POISON(p, n) ((void)(p), (void)(n))
#define QEV_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

using qevtest::Rng;
namespace me = qevtest::me;

using SearchFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t);
using SearchIndexFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t, int32_t*);

struct Search {
    int w;
    SearchFn sads;
    SearchIndexFn withIndex;  // null for 2x2
};
const Search kSearches[] = {
    {2, qeviSAD2x2xN_8u16u_C1R, nullptr},
    {4, qeviSAD4x4xN_8u16u_C1R, qeviSAD4x4xNI_8u16u_C1R},
    {8, qeviSAD8x8xN_8u16u_C1R, qeviSAD8x8xNI_8u16u_C1R},
    {16, qeviSAD16x16xN_8u16u_C1R, qeviSAD16x16xNI_8u16u_C1R},
};

// `rows` rows of `width` bytes, `step` bytes apart (either sign), row 0 at an
// address whose low four bits are `misalignment`. Under AddressSanitizer every
// byte around the rows is poisoned, so a read outside them is reported.
class PoisonedRows {
public:
    PoisonedRows(int width, int rows, int32_t step, int misalignment) : width_(width), rows_(rows), step_(step) {
        const ptrdiff_t span = static_cast<ptrdiff_t>(rows - 1) * std::abs(step) + width;
        storage_.resize(static_cast<size_t>(span) + 96);
        const ptrdiff_t originFromLowest =
            step < 0 ? static_cast<ptrdiff_t>(rows - 1) * -static_cast<ptrdiff_t>(step) : 0;
        uint8_t* base = storage_.data() + 32;
        base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
        const ptrdiff_t shift = ((misalignment - originFromLowest) % 16 + 16) % 16;
        origin_ = base + shift + originFromLowest;
        QEV_TEST_POISON(storage_.data(), storage_.size());
        for (int y = 0; y < rows; ++y) QEV_TEST_UNPOISON(row(y), static_cast<size_t>(width));
    }
    ~PoisonedRows() { QEV_TEST_UNPOISON(storage_.data(), storage_.size()); }
    PoisonedRows(const PoisonedRows&) = delete;
    PoisonedRows& operator=(const PoisonedRows&) = delete;

    uint8_t* row(int y) { return origin_ + static_cast<ptrdiff_t>(y) * step_; }
    const uint8_t* origin() const { return origin_; }
    int32_t step() const { return step_; }
    me::Plane<uint8_t> plane() const { return {origin_, step_}; }
    template <typename Draw>
    void fill(Draw&& draw) {
        for (int y = 0; y < rows_; ++y)
            for (int x = 0; x < width_; ++x) row(y)[x] = static_cast<uint8_t>(draw(y, x));
    }

private:
    std::vector<uint8_t> storage_;
    int width_, rows_;
    int32_t step_;
    uint8_t* origin_;
};

constexpr uint16_t kSentinel = 0xBEEF;

// pSAD with eight sentinel entries after N, 16-byte aligned or one entry off.
struct SadArray {
    SadArray(int32_t count, bool aligned) : storage(static_cast<size_t>(count > 0 ? count : 0) + 32, kSentinel) {
        uint16_t* base = storage.data() + 8;
        base += (8 - (reinterpret_cast<uintptr_t>(base) / 2) % 8) % 8;
        data = base + (aligned ? 0 : 1);
    }
    std::vector<uint16_t> storage;
    uint16_t* data;
};

// One call through the table: the SADs (and the index) equal the model, the
// entries from N' on keep their sentinels, and -6 writes nothing.
void checkSearch(const Search& s, bool withIndex, int32_t srcStep, int32_t refStep, int misalignment, bool alignedSad,
                 int32_t n, uint64_t seed) {
    SCOPED_TRACE("W " + std::to_string(s.w) + (withIndex ? " xNI" : " xN") + " srcStep " + std::to_string(srcStep) +
                 " refStep " + std::to_string(refStep) + " pRef&15 " + std::to_string(misalignment) + " pSAD " +
                 (alignedSad ? "aligned" : "unaligned") + " N " + std::to_string(n) + " " + qevtest::seedTrace(seed));
    Rng rng(seed);
    const int32_t count = n & ~7;
    const int kind = static_cast<int>(seed % 3);
    PoisonedRows src(s.w, s.w, srcStep, static_cast<int>(rng.range(0, 15)));
    PoisonedRows ref(count > 0 ? count + s.w - 1 : s.w, s.w, refStep, misalignment);
    src.fill([&](int y, int x) { return qevtest::mc::drawSample(rng, kind, y * 7 + x); });
    ref.fill([&](int y, int x) { return qevtest::mc::drawSample(rng, kind, y * 5 + x); });
    if (count > 0 && rng.coin()) {
        // The source equal to some candidate: a zero SAD, and ties when the rows repeat.
        const int j = static_cast<int>(rng.range(0, count - 1));
        for (int y = 0; y < s.w; ++y)
            for (int x = 0; x < s.w; ++x) src.row(y)[x] = ref.row(y)[j + x];
    }
    SadArray sad(n, alignedSad);
    int32_t index = -77;
    const StatusCode status = withIndex ? s.withIndex(src.origin(), srcStep, ref.origin(), refStep, sad.data, n, &index)
                                        : s.sads(src.origin(), srcStep, ref.origin(), refStep, sad.data, n);
    if (count < 1) {
        EXPECT_EQ(status, QEV_ERR_SIZE);
        EXPECT_EQ(index, -77);
        for (uint16_t v : sad.storage) ASSERT_EQ(v, kSentinel);
        return;
    }
    ASSERT_EQ(status, QEV_OK);
    const std::vector<int64_t> expect = me::searchSads(src.plane(), ref.plane(), s.w, count);
    for (int32_t j = 0; j < count; ++j) ASSERT_EQ(sad.data[j], expect[static_cast<size_t>(j)]) << "candidate " << j;
    for (int32_t j = count; j < n + 8; ++j) ASSERT_EQ(sad.data[j], kSentinel) << "entry " << j << " written";
    if (withIndex) EXPECT_EQ(index, me::minIndex(expect));
}

// Every size and export, every pRef & 15, both selection conditions (refStep
// a multiple of 16 or not, pSAD aligned or not), steps of either sign and
// unequal, and the counts the edges need.
TEST(SadSearch, MatchesModelForEveryCase) {
    const int32_t kCounts[] = {7, 8, 13, 15, 16, 24, 64, 0, -1, INT_MIN};
    uint64_t seed = 6300;
    for (const Search& s : kSearches)
        for (bool withIndex : {false, true}) {
            if (withIndex && !s.withIndex) continue;
            for (int misalignment = 0; misalignment < 16; ++misalignment)
                for (int32_t refStep : {96, -112, 101, -83})
                    for (bool alignedSad : {true, false})
                        for (int32_t n : kCounts) {
                            const int32_t srcStep = (seed & 1) ? 19 : -40;
                            checkSearch(s, withIndex, srcStep, refStep, misalignment, alignedSad, n, ++seed);
                        }
        }
}

// A long random count on both paths at a few misalignments.
TEST(SadSearch, LongRuns) {
    uint64_t seed = 7100;
    for (const Search& s : kSearches)
        for (int misalignment : {0, 5, 8, 15})
            for (bool alignedSad : {true, false}) {
                Rng rng(++seed);
                const int32_t n = static_cast<int32_t>(rng.range(100, 400));
                checkSearch(s, s.withIndex != nullptr, s.w, 512, misalignment, alignedSad, n, seed);
            }
}

// Reference rows that end at their last needed byte before an unreadable page,
// or start right after one: rows 2 pages apart, the pages between them
// unreadable. Both selection paths (pSAD aligned or not), both step signs.
class PagedRows {
public:
    PagedRows(int width, int rows, bool atEnd, bool upward) : rows_(rows) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = page_ * (2 * static_cast<size_t>(rows) + 1);
        void* m = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        map_ = static_cast<uint8_t*>(m);
        for (int i = 0; i < rows; ++i)
            if (mprotect(map_ + (2 * i + 1) * page_, page_, PROT_READ | PROT_WRITE) != 0) std::abort();
        step_ = static_cast<int32_t>(2 * page_) * (upward ? -1 : 1);
        const int firstSlot = upward ? rows - 1 : 0;
        origin_ = map_ + (2 * firstSlot + 1) * page_ + (atEnd ? page_ - static_cast<size_t>(width) : 0);
    }
    ~PagedRows() { munmap(map_, size_); }
    PagedRows(const PagedRows&) = delete;
    PagedRows& operator=(const PagedRows&) = delete;
    uint8_t* row(int y) { return origin_ + static_cast<ptrdiff_t>(y) * step_; }
    int32_t step() const { return step_; }

private:
    int rows_;
    size_t page_, size_;
    uint8_t* map_;
    int32_t step_;
    uint8_t* origin_;
};

TEST(SadSearch, ReadsOnlyTheNeededBytes) {
    uint64_t seed = 8200;
    for (const Search& s : kSearches)
        for (int32_t n : {8, 13, 16, 24, 40, 64, 200})
            for (bool atEnd : {true, false})
                for (bool upward : {false, true})
                    for (bool alignedSad : {true, false}) {
                        Rng rng(++seed);
                        SCOPED_TRACE("W " + std::to_string(s.w) + " N " + std::to_string(n) +
                                     (atEnd ? " rows end at a page" : " rows start at a page") +
                                     (upward ? " upward" : "") + (alignedSad ? "" : " pSAD unaligned") + " " +
                                     qevtest::seedTrace(seed));
                        const int32_t count = n & ~7;
                        const int width = count + s.w - 1;
                        PagedRows ref(width, s.w, atEnd, upward);
                        std::vector<uint8_t> src(static_cast<size_t>(s.w * s.w));
                        for (auto& b : src) b = static_cast<uint8_t>(rng.range(0, 255));
                        for (int y = 0; y < s.w; ++y)
                            for (int x = 0; x < width; ++x) ref.row(y)[x] = static_cast<uint8_t>(rng.range(0, 255));
                        SadArray sad(n, alignedSad);
                        int32_t index = -1;
                        const StatusCode status =
                            s.withIndex ? s.withIndex(src.data(), s.w, ref.row(0), ref.step(), sad.data, n, &index)
                                        : s.sads(src.data(), s.w, ref.row(0), ref.step(), sad.data, n);
                        ASSERT_EQ(status, QEV_OK);
                        const std::vector<int64_t> expect =
                            me::searchSads(me::Plane<uint8_t>{src.data(), s.w},
                                           me::Plane<uint8_t>{ref.row(0), ref.step()}, s.w, count);
                        for (int32_t j = 0; j < count; ++j) ASSERT_EQ(sad.data[j], expect[static_cast<size_t>(j)]) << j;
                        if (s.withIndex) EXPECT_EQ(index, me::minIndex(expect));
                    }
}

// Extreme blocks: 0 against 255 gives 255 W^2 for every candidate, identical
// blocks 0, on both paths.
TEST(SadSearch, ExtremeBlocks) {
    for (const Search& s : kSearches)
        for (int misalignment : {0, 7}) {
            for (int v : {0, 255}) {
                PoisonedRows src(s.w, s.w, s.w, 0), ref(64 + s.w - 1, s.w, 96, misalignment);
                src.fill([&](int, int) { return v; });
                ref.fill([&](int, int) { return 255 - v; });
                SadArray sad(64, misalignment == 0);
                ASSERT_EQ(s.sads(src.origin(), src.step(), ref.origin(), ref.step(), sad.data, 64), QEV_OK);
                for (int j = 0; j < 64; ++j) ASSERT_EQ(sad.data[j], 255 * s.w * s.w) << "W " << s.w << " j " << j;
                ref.fill([&](int, int) { return v; });
                ASSERT_EQ(s.sads(src.origin(), src.step(), ref.origin(), ref.step(), sad.data, 64), QEV_OK);
                for (int j = 0; j < 64; ++j) ASSERT_EQ(sad.data[j], 0) << "W " << s.w << " j " << j;
            }
        }
}

// Null pointers fail before N is looked at, pMinIndex included; nothing is written.
TEST(SadSearch, RefusesNullPointersBeforeTheCount) {
    uint8_t block[16 * 16 * 4] = {};
    for (const Search& s : kSearches) {
        SadArray sad(16, true);
        for (int32_t n : {16, 0, -1}) {
            EXPECT_EQ(s.sads(nullptr, 16, block, 64, sad.data, n), QEV_ERR_NULL_PTR);
            EXPECT_EQ(s.sads(block, 16, nullptr, 64, sad.data, n), QEV_ERR_NULL_PTR);
            EXPECT_EQ(s.sads(block, 16, block, 64, nullptr, n), QEV_ERR_NULL_PTR);
            if (!s.withIndex) continue;
            int32_t index = -5;
            EXPECT_EQ(s.withIndex(nullptr, 16, block, 64, sad.data, n, &index), QEV_ERR_NULL_PTR);
            EXPECT_EQ(s.withIndex(block, 16, nullptr, 64, sad.data, n, &index), QEV_ERR_NULL_PTR);
            EXPECT_EQ(s.withIndex(block, 16, block, 64, nullptr, n, &index), QEV_ERR_NULL_PTR);
            EXPECT_EQ(s.withIndex(block, 16, block, 64, sad.data, n, nullptr), QEV_ERR_NULL_PTR);
            EXPECT_EQ(index, -5);
        }
        for (uint16_t v : sad.storage) ASSERT_EQ(v, kSentinel) << "W " << s.w;
    }
}

// ---- The index of the minimum ----

// Reference rows all alike against a zero source: candidate j's SAD is four
// times the sum of row bytes j .. j + 3, so the rows set the minimum.
TEST(MinIndex, TiesAllEqualAndLowestPosition) {
    const Search& s4 = kSearches[1];
    struct Case {
        const char* what;
        std::vector<uint8_t> rowValues;  // the bytes of every reference row
        int32_t expect;
    };
    std::vector<uint8_t> flat(64 + 3, 9), twoDips(64 + 3, 200), late(64 + 3, 50);
    for (int x = 10; x < 14; ++x) twoDips[static_cast<size_t>(x)] = 0;
    for (int x = 40; x < 44; ++x) twoDips[static_cast<size_t>(x)] = 0;
    for (int x = 60; x < 64; ++x) late[static_cast<size_t>(x)] = 0;
    const Case cases[] = {
        {"all equal gives 0", flat, 0},
        {"two equal minima give the first", twoDips, 10},
        {"a single minimum in the last group", late, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PoisonedRows src(4, 4, 4, 0), ref(64 + 3, 4, 80, 3);
        src.fill([](int, int) { return 0; });
        ref.fill([&](int, int x) { return c.rowValues[static_cast<size_t>(x)]; });
        SadArray sad(64, false);
        int32_t index = -1;
        ASSERT_EQ(s4.withIndex(src.origin(), 4, ref.origin(), ref.step(), sad.data, 64, &index), QEV_OK);
        EXPECT_EQ(index, c.expect);
    }
}

// 16x16 SADs above 32767: a bright block against a dark reference (65,280
// everywhere) with one candidate at 39,936; an unsigned comparison finds it.
TEST(MinIndex, LargeSadsCompareUnsigned) {
    const Search& s16 = kSearches[3];
    for (int j : {0, 9, 37, 63}) {
        PoisonedRows src(16, 16, 16, 0), ref(64 + 15, 16, 96, 5);
        src.fill([](int, int) { return 255; });
        ref.fill([&](int, int x) { return x >= j && x < j + 16 ? 99 : 0; });
        SadArray sad(64, true);
        int32_t index = -1;
        ASSERT_EQ(s16.withIndex(src.origin(), 16, ref.origin(), ref.step(), sad.data, 64, &index), QEV_OK);
        EXPECT_EQ(sad.data[j], 256 * (255 - 99));
        EXPECT_EQ(index, j);
    }
}

// Positions are counted in 32 bits: about 65,600 candidates with the smallest
// SAD beyond position 65,536, on both paths.
TEST(MinIndex, PositionsBeyond65536) {
    const int32_t n = 65600;
    for (int32_t best : {65540, 65599})
        for (bool alignedSad : {true, false}) {
            PoisonedRows src(4, 4, 4, 0), ref(n + 3, 4, n + 16, 0);
            src.fill([](int, int) { return 0; });
            ref.fill([&](int, int x) { return x >= best && x < best + 4 ? 1 : 3; });
            SadArray sad(n, alignedSad);
            int32_t index = -1;
            ASSERT_EQ(qeviSAD4x4xNI_8u16u_C1R(src.origin(), 4, ref.origin(), ref.step(), sad.data, n, &index), QEV_OK);
            EXPECT_EQ(sad.data[best], 16);
            EXPECT_EQ(index, best);
        }
}

}  // namespace
