// A plane whose every row touches an unreadable page on one side: a read one
// byte before the first sample of any row (flushFront) or one byte past its
// last sample (otherwise) faults at once, and so does any read of the rows
// above the first and below the last. Rows are step() bytes apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qevtest {

class GuardedRows {
public:
    GuardedRows(size_t rowBytes, int rows, bool flushFront);
    ~GuardedRows();
    GuardedRows(const GuardedRows&) = delete;
    GuardedRows& operator=(const GuardedRows&) = delete;

    uint8_t* row(int y) { return first_ + static_cast<ptrdiff_t>(y) * step_; }
    const uint8_t* row(int y) const { return first_ + static_cast<ptrdiff_t>(y) * step_; }
    template <typename T>
    T* rowAs(int y) {
        return reinterpret_cast<T*>(row(y));
    }
    int32_t step() const { return static_cast<int32_t>(step_); }
    int rows() const { return rows_; }
    size_t rowBytes() const { return rowBytes_; }

private:
    uint8_t* map_ = nullptr;
    size_t mapSize_ = 0;
    uint8_t* first_ = nullptr;
    ptrdiff_t step_ = 0;
    int rows_ = 0;
    size_t rowBytes_ = 0;
};

}  // namespace qevtest
