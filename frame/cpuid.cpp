// Processor-information reads, in an object of their own so that a test can
// link a replacement.
#include "frame/cpuid.h"

#include <cpuid.h>

namespace qev {

CpuidResult ownCpuid(uint32_t leaf) {
    CpuidResult r{};
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

}  // namespace qev
