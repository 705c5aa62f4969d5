// Destination positions of the rotating 4:2:2 conversions (internal to
// vpp/deinterlace): rotation 0 none, 1 a quarter turn counter-clockwise, 2 a
// quarter turn clockwise, 3 a half turn.
#pragma once

#include <cstdint>

namespace qev {

struct Place {
    int64_t row, col;
};

// Destination (row, column) of sample (r, c) of a w x h grid.
template <int Rot>
constexpr Place place(int64_t r, int64_t c, int64_t w, int64_t h) {
    static_assert(Rot >= 0 && Rot <= 3);
    if constexpr (Rot == 0) return {r, c};
    else if constexpr (Rot == 1) return {w - 1 - c, r};
    else if constexpr (Rot == 2) return {c, h - 1 - r};
    else return {h - 1 - r, w - 1 - c};
}

}  // namespace qev
