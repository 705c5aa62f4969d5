/*
 * Reports failed invariants, hands out guarded buffers and pads word streams. An arena maps its
 * pages once; each placement then poisons the previous region, ends the new one at the back page
 * and writes a fresh canary before it, which the slack check reads later. Placement state is
 * overwritten, so only the latest placement stays usable.
 */
#include "support/fuzz_support.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qevfuzz {

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\n*** invariant failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

GuardedArena::GuardedArena(size_t capacity) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages because mprotect works on pages: with 4096-byte pages, 5000
    // becomes 8192.
    capacity_ = (capacity + page - 1) / page * page;
    mapSize_ = capacity_ + 2 * page;
    void* m = mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) fail("mmap of a guarded arena", __FILE__, __LINE__);
    map_ = static_cast<uint8_t*>(m);
    begin_ = map_ + page;
    end_ = begin_ + capacity_;
    if (mprotect(begin_, capacity_, PROT_READ | PROT_WRITE) != 0) fail("mprotect of a guarded arena", __FILE__, __LINE__);
    ASAN_POISON_MEMORY_REGION(begin_, capacity_);
    // An empty placement, so the first placeAtEnd has nothing to poison.
    placed_ = front_ = end_;
}

GuardedArena::~GuardedArena() {
    ASAN_UNPOISON_MEMORY_REGION(begin_, capacity_);
    munmap(map_, mapSize_);
}

uint8_t* GuardedArena::placeAtEnd(size_t bytes) {
    if (bytes > capacity_) fail("placement larger than its arena", __FILE__, __LINE__);
    ASAN_POISON_MEMORY_REGION(front_, static_cast<size_t>(end_ - front_));
    placed_ = end_ - bytes;
    // The canary shrinks near the front: 4080 bytes in a 4096-byte arena leave 16, not kSlack.
    front_ = placed_ - begin_ >= static_cast<ptrdiff_t>(kSlack) ? placed_ - kSlack : begin_;
    ASAN_UNPOISON_MEMORY_REGION(front_, static_cast<size_t>(end_ - front_));
    std::memset(front_, kCanary, static_cast<size_t>(placed_ - front_));
    ASAN_POISON_MEMORY_REGION(front_, static_cast<size_t>(placed_ - front_));
    return placed_;
}

bool GuardedArena::slackIntact() {
    const size_t n = static_cast<size_t>(placed_ - front_);
    ASAN_UNPOISON_MEMORY_REGION(front_, n);
    bool intact = true;
    for (size_t i = 0; i < n; ++i) intact &= front_[i] == kCanary;
    ASAN_POISON_MEMORY_REGION(front_, n);
    return intact;
}

std::vector<uint32_t> streamWords(const uint8_t* data, size_t size, size_t minWords, uint32_t fill, bool repeat) {
    std::vector<uint32_t> words((size + 3) / 4, fill);
    if (size != 0) std::memcpy(words.data(), data, size);
    // Taken before the vector grows, so repetition keeps the original period: A B padded to five
    // words gives A B A B A.
    const size_t own = words.size();
    while (words.size() < minWords) words.push_back(repeat && own != 0 ? words[words.size() % own] : fill);
    return words;
}

}  // namespace qevfuzz
