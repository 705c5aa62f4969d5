// The H.263 reference picture resampling on fuzzed sizes (4..64, and refused
// ones), warping parameters, accuracy, rounding, fill mode and colour, null
// pointers and row steps. The status must be the first failing check of the
// documented order (-8 for a null plane or warp, then for a null colour in
// mode 0; -6 for a size below 4, odd or above 65536; -5 for rnd outside 0..1,
// then for a mode-0 colour outside 0..255 with Y not negative); a refused
// call writes nothing, an accepted one equals the 64-bit model of
// support/h263_resample_model.h in all three planes. Every plane ends flush
// against an unreadable page with poisoned canaries in front, and the
// destinations' row slack must keep its bytes.
//
// Input: four size bytes (bit 7 picks a refused size), a warp scale, eight
// 16-bit warp values, accuracy, rnd, mode, three colour bytes, flags (bit 0
// null colour, bit 1 negative Y, bit 2 colour out of range, bits 3-5 a null
// pointer 1..7), row slack (2 bytes), picture seed.
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "qevvc.h"
#include "support/fuzz_support.h"
#include "support/h263_resample_model.h"

namespace qev::impl {
decltype(::qeviResample_H263_8u_P3R) qeviResample_H263_8u_P3R;
}  // namespace qev::impl

using namespace qevfuzz;
namespace m = qevtest::h263rs;

namespace {

constexpr int kMax = 64;
constexpr size_t kPlaneBytes = (kMax + 3) * kMax;

int32_t sizeFrom(uint8_t b) {
    if ((b & 0x80) != 0) {
        const int32_t refused[] = {0, 2, 3, 5, 63, 65538, -4, 7, INT32_MIN, 65537};
        return refused[(b & 0x7F) % 10];
    }
    return 4 + 2 * (b % 31);
}

bool validSize(int32_t v) { return v >= 4 && v <= 65536 && (v & 1) == 0; }

// Bytes of a plane of rows x rowBytes, step apart (at least 1).
size_t planeBytes(int64_t rowBytes, int64_t rows, int64_t step) {
    return rows <= 0 || rowBytes <= 0 ? 1 : static_cast<size_t>(step * (rows - 1) + rowBytes);
}

struct Arenas {
    GuardedArena src[3] = {GuardedArena{kPlaneBytes}, GuardedArena{kPlaneBytes}, GuardedArena{kPlaneBytes}};
    GuardedArena dst[3] = {GuardedArena{kPlaneBytes}, GuardedArena{kPlaneBytes}, GuardedArena{kPlaneBytes}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int32_t w = sizeFrom(in.byte()), h = sizeFrom(in.byte()), wd = sizeFrom(in.byte()), hd = sizeFrom(in.byte());
    const int scale = in.byte() % 16;
    int16_t warp[8];
    for (int16_t& v : warp) {
        const int32_t raw = static_cast<int16_t>(in.byte() | (in.byte() << 8));
        v = static_cast<int16_t>(raw >> scale);
    }
    const int32_t accuracy = static_cast<int8_t>(in.byte());
    const uint8_t rndByte = in.byte();
    const int32_t rnd = rndByte < 0xF0 ? rndByte & 1 : static_cast<int8_t>(rndByte);
    const int32_t modes[] = {0, 1, 2, 3, -1, 77, INT32_MIN, 4};
    const int32_t mode = modes[in.byte() % 8];
    int32_t colour[3] = {in.byte(), in.byte(), in.byte()};
    const uint8_t flags = in.byte();
    if ((flags & 2) != 0) colour[0] = -1 - colour[0];
    if ((flags & 4) != 0) colour[colour[2] % 3] += (colour[0] & 1) != 0 ? 256 : -256;
    const bool nullColour = (flags & 1) != 0;
    const int nullIndex = (flags >> 3) & 7;  // 1..7: planes and warp
    const uint16_t slack = static_cast<uint16_t>(in.byte() | (in.byte() << 8));
    std::mt19937 rng(in.byte());

    const bool sizesValid = validSize(w) && validSize(h) && validSize(wd) && validSize(hd);
    // Planes for sizes the arenas hold; a refused size gets one byte.
    const bool fits = sizesValid && w <= kMax && h <= kMax && wd <= kMax && hd <= kMax;
    static Arenas arenas;
    const uint8_t* src[3];
    uint8_t* dst[3];
    int32_t srcStep[3], dstStep[3];
    int pw[3], ph[3], dw[3], dh[3];
    std::vector<uint8_t> before[3];
    size_t dstBytes[3];
    for (int c = 0; c < 3; ++c) {
        const int div = c == 0 ? 1 : 2;
        pw[c] = fits ? w / div : 0;
        ph[c] = fits ? h / div : 0;
        dw[c] = fits ? wd / div : 0;
        dh[c] = fits ? hd / div : 0;
        srcStep[c] = pw[c] + ((slack >> (2 * c)) & 3);
        dstStep[c] = dw[c] + ((slack >> (2 * c + 6)) & 3);
        const size_t srcBytes = planeBytes(pw[c], ph[c], srcStep[c]);
        uint8_t* s = arenas.src[c].placeAtEnd(srcBytes);
        for (size_t i = 0; i < srcBytes; ++i) s[i] = static_cast<uint8_t>(rng());
        src[c] = s;
        dstBytes[c] = planeBytes(dw[c], dh[c], dstStep[c]);
        dst[c] = arenas.dst[c].placeAtEnd(dstBytes[c]);
        for (size_t i = 0; i < dstBytes[c]; ++i) dst[c][i] = static_cast<uint8_t>(rng());
        before[c].assign(dst[c], dst[c] + dstBytes[c]);
    }

    StatusCode want = QEV_OK;
    if (nullIndex != 0 || (mode == 0 && nullColour)) want = QEV_ERR_NULL_PTR;
    else if (!sizesValid) want = QEV_ERR_SIZE;
    else if (rnd != 0 && rnd != 1) want = QEV_ERR_BAD_ARG;
    else if (mode == 0 && colour[0] >= 0)
        for (const int32_t v : colour)
            if (v < 0 || v > 255) want = QEV_ERR_BAD_ARG;
    // Sizes the arenas cannot hold are only run when the call must refuse them.
    if (want == QEV_OK && !fits) return 0;

    const uint8_t* sp[3] = {src[0], src[1], src[2]};
    uint8_t* dp[3] = {dst[0], dst[1], dst[2]};
    const int16_t* wp = warp;
    if (nullIndex >= 1 && nullIndex <= 3) sp[nullIndex - 1] = nullptr;
    if (nullIndex >= 4 && nullIndex <= 6) dp[nullIndex - 4] = nullptr;
    if (nullIndex == 7) wp = nullptr;
    const StatusCode status = qev::impl::qeviResample_H263_8u_P3R(
        sp[0], srcStep[0], RoiSize{w, h}, sp[1], srcStep[1], sp[2], srcStep[2], dp[0], dstStep[0], RoiSize{wd, hd}, dp[1],
        dstStep[1], dp[2], dstStep[2], wp, accuracy, rnd, mode, nullColour ? nullptr : colour);
    for (int c = 0; c < 3; ++c) QEV_FUZZ_CHECK(arenas.dst[c].slackIntact());
    QEV_FUZZ_CHECK(status == want);
    if (status != QEV_OK) {
        for (int c = 0; c < 3; ++c) QEV_FUZZ_CHECK(std::memcmp(dst[c], before[c].data(), dstBytes[c]) == 0);
        return 0;
    }

    int32_t fill[3];
    m::fillValues(mode, colour, fill);
    std::vector<uint8_t> expected[3];
    m::ResamplePlane planes[3];
    for (int c = 0; c < 3; ++c) {
        expected[c].assign(static_cast<size_t>(dw[c]) * dh[c], 0);
        planes[c] = {src[c], srcStep[c], pw[c], ph[c], expected[c].data(), dw[c], fill[c]};
    }
    m::resample(planes, wd, hd, warp, accuracy, rnd);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < dh[c]; ++y) {
            const uint8_t* row = dst[c] + static_cast<ptrdiff_t>(y) * dstStep[c];
            QEV_FUZZ_CHECK(std::memcmp(row, expected[c].data() + static_cast<size_t>(y) * dw[c], static_cast<size_t>(dw[c])) == 0);
            if (y + 1 < dh[c])  // the row slack
                QEV_FUZZ_CHECK(std::memcmp(row + dw[c], before[c].data() + static_cast<size_t>(y) * dstStep[c] + dw[c],
                                           static_cast<size_t>(dstStep[c] - dw[c])) == 0);
        }
    return 0;
}
