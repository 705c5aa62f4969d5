#include "support/guarded_rows.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace qevtest {

// Each row owns a slot of one guard page and the pages of its samples; one
// unreadable slot more lies above the first row and below the last.
GuardedRows::GuardedRows(size_t rowBytes, int rows, bool flushFront) : rows_(rows), rowBytes_(rowBytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t dataPages = rowBytes == 0 ? 1 : (rowBytes + page - 1) / page;
    const size_t slot = (dataPages + 1) * page;
    mapSize_ = slot * (static_cast<size_t>(rows) + 2) + page;
    void* m = mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    map_ = static_cast<uint8_t*>(m);
    for (int y = 0; y < rows; ++y) {
        uint8_t* data = map_ + slot * (static_cast<size_t>(y) + 1) + page;
        if (mprotect(data, dataPages * page, PROT_READ | PROT_WRITE) != 0) std::abort();
    }
    step_ = static_cast<ptrdiff_t>(slot);
    first_ = map_ + slot + page + (flushFront ? 0 : dataPages * page - rowBytes);
}

GuardedRows::~GuardedRows() { munmap(map_, mapSize_); }

}  // namespace qevtest
