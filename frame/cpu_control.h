// The SSE control and status register of the calling thread.
#pragma once

#include <cstdint>

namespace qev {

uint32_t ownGetMxcsr();
// MXCSR becomes (old & ~mask) | (value & mask), written even when unchanged; returns the old value.
uint32_t ownSetMxcsr(uint32_t value, uint32_t mask);

}  // namespace qev
