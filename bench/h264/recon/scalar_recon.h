// Plain scalar loops of the H.264 reconstruction formulas that the
// benchmarks of this folder time the exports against: the inverse transforms
// of clauses 8.5.12.2 and 8.5.13.2 and the Intra_16x16 prediction of clause
// 8.3.3, for 8-bit and 16-bit samples. They are plain C++ that the compiler
// optimises as it would a caller's own loop (vectorising where it can); they
// are kept out of line so that each call is timed as a call.
#pragma once

#include <cstddef>
#include <cstdint>

#define QEV_SCALAR_REF __attribute__((noinline))

namespace qevbench::recon {

// Clause 8.5.12.2 on d (raster order): rows, then columns; out(i, j, r) takes
// the residual r = (h + 32) >> 6 of row i, column j once column j is done.
template <class Out>
QEV_SCALAR_REF void inverse4x4(int32_t* d, Out&& out) {
    for (int i = 0; i < 4; ++i) {
        int32_t* x = d + 4 * i;
        const int e0 = x[0] + x[2], e1 = x[0] - x[2], e2 = (x[1] >> 1) - x[3], e3 = x[1] + (x[3] >> 1);
        x[0] = e0 + e3, x[1] = e1 + e2, x[2] = e1 - e2, x[3] = e0 - e3;
    }
    for (int j = 0; j < 4; ++j) {
        const int g0 = d[j] + d[8 + j], g1 = d[j] - d[8 + j];
        const int g2 = (d[4 + j] >> 1) - d[12 + j], g3 = d[4 + j] + (d[12 + j] >> 1);
        const int h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
        for (int i = 0; i < 4; ++i) out(i, j, (h[i] + 32) >> 6);
    }
}

// One 1-D pass of clause 8.5.13.2 over 8 values at stride st.
QEV_SCALAR_REF inline void pass8(int32_t* v, int st) {
    const int d0 = v[0], d1 = v[st], d2 = v[2 * st], d3 = v[3 * st], d4 = v[4 * st], d5 = v[5 * st],
              d6 = v[6 * st], d7 = v[7 * st];
    const int a0 = d0 + d4, a4 = d0 - d4, a2 = (d2 >> 1) - d6, a6 = d2 + (d6 >> 1);
    const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const int a1 = d5 - d3 - d7 - (d7 >> 1), a3 = d1 + d7 - d3 - (d3 >> 1);
    const int a5 = d7 - d1 + d5 + (d5 >> 1), a7 = d5 + d3 + d1 + (d1 >> 1);
    const int b1 = a1 + (a7 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5, b7 = a7 - (a1 >> 2);
    v[0] = b0 + b7, v[st] = b2 + b5, v[2 * st] = b4 + b3, v[3 * st] = b6 + b1;
    v[4 * st] = b6 - b1, v[5 * st] = b4 - b3, v[6 * st] = b2 - b5, v[7 * st] = b0 - b7;
}

// The plane parameters of clause 8.3.3.4 from the row above, the left column and the corner.
template <typename S>
inline void planeParams(const S* top, const S* left, int corner, int& a, int& b, int& c) {
    int h = 8 * (top[15] - corner), v = 8 * (left[15] - corner);
    for (int i = 0; i < 7; ++i) {
        h += (i + 1) * (top[8 + i] - top[6 - i]);
        v += (i + 1) * (left[8 + i] - left[6 - i]);
    }
    a = 16 * (left[15] + top[15]);
    b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
}

// Clause 8.3.3 with every neighbour present; plane clamps to 0..maxSample.
template <typename S>
QEV_SCALAR_REF void predict16x16(S* p, ptrdiff_t s, int mode, int maxSample) {
    // The neighbours are copied first, so that the loops write rows that
    // provably overlap nothing they read.
    S top[16], left[16];
    for (int i = 0; i < 16; ++i) top[i] = p[-s + i], left[i] = p[i * s - 1];
    const int corner = p[-s - 1];
    switch (mode) {
        case 0:
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) p[y * s + x] = top[x];
            break;
        case 1:
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) p[y * s + x] = left[y];
            break;
        case 2: {
            int sum = 0;
            for (int i = 0; i < 16; ++i) sum += top[i] + left[i];
            const S dc = static_cast<S>((sum + 16) >> 5);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) p[y * s + x] = dc;
            break;
        }
        default: {
            int a, b, c;
            planeParams(top, left, corner, a, b, c);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int t = (a + b * (x - 7) + c * (y - 7) + 16) >> 5;
                    p[y * s + x] = static_cast<S>(t < 0 ? 0 : (t > maxSample ? maxSample : t));
                }
            break;
        }
    }
}

}  // namespace qevbench::recon
