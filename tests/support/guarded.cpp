/*
 * Maps the body between two guard pages, aborts if mapping or protecting fails, and unmaps
 * everything on destruction.
 */
#include "support/guarded.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace qevtest {

GuardedBytes::GuardedBytes(size_t size, bool flushFront) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, size 5000 gives 8192; size 0 gives 0, so the guards touch.
    const size_t body = (size + page - 1) / page * page;
    mapSize_ = body + 2 * page;
    void* m = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    map_ = static_cast<uint8_t*>(m);
    if (mprotect(map_, page, PROT_NONE) != 0 || mprotect(map_ + page + body, page, PROT_NONE) != 0) std::abort();
    // Back-flush data loses page alignment: 5000 bytes start 3192 into an 8192-byte body.
    data_ = flushFront ? map_ + page : map_ + page + body - size;
}

GuardedBytes::~GuardedBytes() { munmap(map_, mapSize_); }

}  // namespace qevtest
