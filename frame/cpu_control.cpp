/*
 * Reads and rewrites MXCSR; passing the returned old value back with the same mask undoes a
 * change.
 */
#include "frame/cpu_control.h"

#include <xmmintrin.h>

namespace qev {

uint32_t ownGetMxcsr() { return _mm_getcsr(); }

uint32_t ownSetMxcsr(uint32_t value, uint32_t mask) {
    const uint32_t old = _mm_getcsr();
    _mm_setcsr((old & ~mask) | (value & mask));
    return old;
}

}  // namespace qev
