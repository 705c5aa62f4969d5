// Tables shared by the MPEG-4 and H.263 quantizers.
#pragma once

#include <cstdint>

namespace qev {

// Entry QP (1..31) is floor(32768 / QP) + 1; entry 0 is 0 and never read. Its low
// 16 bits times a 16-bit magnitude, upper 16 bits of the product kept, divide the
// magnitude by 2 * QP without a division.
inline constexpr uint32_t HalfQpReciprocalTable[32] = {
    0, 32769, 16385, 10923, 8193, 6554, 5462, 4682, 4097, 3641, 3277, 2979, 2731, 2521, 2341, 2185,
    2049, 1928, 1821, 1725, 1639, 1561, 1490, 1425, 1366, 1311, 1261, 1214, 1171, 1130, 1093, 1058};

static_assert([] {
    for (uint32_t qp = 1; qp < 32; ++qp)
        if (HalfQpReciprocalTable[qp] != 32768 / qp + 1) return false;
    return HalfQpReciprocalTable[0] == 0;
}());

}  // namespace qev
