// Constant tables of the 8-bit reconstruction kernels, also read by the 8-bit
// deblocking filters.
#pragma once

#include <array>
#include <cstdint>

namespace qev {

namespace detail {
constexpr std::array<uint8_t, 768> makeClip8u() {
    std::array<uint8_t, 768> t{};
    for (int i = 0; i < 768; ++i) {
        int v = i - 256;
        t[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return t;
}
}  // namespace detail

// 768 bytes clamping an index from -256 to 511 into 0..255; Clip8uTable points
// at the entry for index 0, so Clip8uTable[i] is valid for -256 <= i <= 511.
alignas(16) inline constexpr std::array<uint8_t, 768> kClip8uTableStorage = detail::makeClip8u();
inline constexpr const uint8_t* Clip8uTable = kClip8uTableStorage.data() + 256;

}  // namespace qev
