// One processor-information read (subleaf 0).
#pragma once

#include <cstdint>

namespace qev {

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

CpuidResult ownCpuid(uint32_t leaf);

}  // namespace qev
