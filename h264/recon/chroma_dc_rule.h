// The chroma DC prediction rule of clauses 8.3.4.1 to 8.3.4.3: one value per
// 4x4 block of a component block 8 samples wide and 4 x Rows tall (Rows 2 for
// 4:2:0, 4 for 4:2:2), from the sums of the neighbours that may be used.
#pragma once

#include <cstdint>

namespace qev {

// Which neighbours a chroma DC prediction may use. The left column is judged
// per half of the block (rows 0..3 and 4..7 of 4:2:0, rows 0..7 and 8..15 of
// 4:2:2), so that a macroblock pair whose halves differ in left availability
// is served too.
struct ChromaDcNeighbours {
    bool top;
    bool leftUpper;  // left samples of the upper half
    bool leftLower;  // left samples of the lower half
};

// v[r][c]: the value of the block in block row r, block column c.
template <int32_t Rows>
struct ChromaBlockDc {
    uint32_t v[Rows][2];
};

// top[c]: the sum of the four samples above block column c; left[r]: the sum
// of the four left samples of block row r. The sums of a neighbour that may
// not be used are never looked at. The block at (0, 0) and the right-hand
// blocks below it average both neighbours; the block right of (0, 0) prefers
// the row above, those below (0, 0) the left column; fill stands in for both.
template <int32_t Rows>
constexpr ChromaBlockDc<Rows> ownChromaDcRule(const uint32_t (&top)[2], const uint32_t (&left)[Rows],
                                              ChromaDcNeighbours nb, uint32_t fill) {
    ChromaBlockDc<Rows> dc{};
    for (int32_t r = 0; r < Rows; ++r) {
        const bool useLeft = r < Rows / 2 ? nb.leftUpper : nb.leftLower;
        for (int32_t c = 0; c < 2; ++c) {
            const uint32_t t = (top[c] + 2) >> 2, l = (left[r] + 2) >> 2;
            uint32_t v;
            if ((c == 0) == (r == 0))
                v = nb.top && useLeft ? (top[c] + left[r] + 4) >> 3 : nb.top ? t : useLeft ? l : fill;
            else if (c == 1)
                v = nb.top ? t : useLeft ? l : fill;
            else
                v = useLeft ? l : nb.top ? t : fill;
            dc.v[r][c] = v;
        }
    }
    return dc;
}

static_assert(ownChromaDcRule<2>({4, 8}, {12, 16}, {true, true, true}, 128).v[0][1] == 2);
static_assert(ownChromaDcRule<4>({4, 8}, {12, 16, 20, 24}, {true, false, true}, 128).v[1][0] == 1);

}  // namespace qev
