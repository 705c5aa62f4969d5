// Forward DC transforms and quantization: the 2x2 and 2x4 chroma forms and the
// luma forms, 16-bit and 32-bit, and the older 8-bit pair with their level
// limit, against scalar models of each form's widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "h264/entropy/guarded_block.h"
#include "h264/entropy/refusals.h"
#include "qevvc.h"
#include "support/h264_transform_model.h"
#include "support/random.h"

namespace {

using namespace qevtest::h264;
using qevtest::GuardedBlock;
using qevtest::Placement;
using qevtest::placementFor;
using qevtest::Rng;

using Values = std::vector<int64_t>;

// ---- Models ----

enum class Shape { C2x2, C2x4, Luma };
// Also the exact length of the Values passed through the models: 4 for C2x2, 8 for C2x4, 16 for
// Luma.
constexpr int countOf(Shape s) { return s == Shape::C2x2 ? 4 : (s == Shape::C2x4 ? 8 : 16); }

// The exact transform of a DC array (the luma one before its >> 1).
Values exactTransform(Shape shape, const Values& c) {
    // The input and result stay 64-bit here, so nothing is narrowed yet; modelTransform applies
    // each form's width afterwards and can be compared with forms of either element size.
    if (shape == Shape::C2x2) {
        const auto f = hadamard2x2({c[0], c[1], c[2], c[3]});
        return Values(f.begin(), f.end());
    }
    if (shape == Shape::C2x4) {
        // The fixed array has room for exactly countOf(shape) values, so c must not be longer than
        // that; a shorter c would leave zeros at the end.
        std::array<int64_t, 8> a{};
        std::copy(c.begin(), c.end(), a.begin());
        const auto f = hadamard2x4(a);
        return Values(f.begin(), f.end());
    }
    // The result is returned unhalved because the forms disagree on whether the >> 1 comes before
    // or after narrowing, and modelTransform has to pick the order.
    std::array<int64_t, 16> a{};
    std::copy(c.begin(), c.end(), a.begin());
    const auto f = hadamard4x4(a);
    return Values(f.begin(), f.end());
}

// How a result that does not fit is stored. Wrapping keeps the low bits, so 40000 becomes -25536
// in 16 bits, while saturation clamps it to 32767. A form may use one rule for its transform and
// another for its levels.
enum class Width { Wrap16, Sat16, Wrap32 };
// Wrap32 is the fallthrough case, so a new Width value needs its own branch or it is treated as a
// 32-bit wrap.
int64_t narrow(Width w, int64_t v) { return w == Width::Wrap16 ? wrap16(v) : (w == Width::Sat16 ? sat16(v) : wrap32(v)); }

// The transformed values as each form forms them: 16-bit forms narrow the exact
// result (the luma one after its >> 1); 32-bit forms wrap, the luma one before its >> 1.
Values modelTransform(Shape shape, Width w, const Values& c) {
    Values t = exactTransform(shape, c);
    for (auto& v : t) {
        // The order matters only for luma. An exact sum of 65280 halves to 32640 and fits 16 bits,
        // but saturating it first would give 32767 >> 1 = 16383. In the 32-bit form an exact sum
        // of 2^31 wraps to -2^31 and then halves to -2^30, where halving first would give +2^30.
        if (shape != Shape::Luma) v = narrow(w, v);
        else v = w == Width::Wrap32 ? (wrap32(v) >> 1) : narrow(w, v >> 1);
    }
    return t;
}

// What one call should leave behind: the levels that replace pSrcDst, the signed count of nonzero
// levels, the last position, and whether the level limit refuses the block. When refused is set
// the other members are not meant for comparison, since the call then leaves those outputs alone.
struct DcExpected {
    Values level;
    int32_t num, last;
    bool refused;
};

// Levels sign(t) * ((|t| * M + R) >> shift), narrowed; count negated by the
// level at 0 (or by t[0] for the newer luma forms); the last position of luma arrays.
DcExpected modelQuant(Shape shape, const Values& t, int qp, bool intra, const uint16_t* scale, Width levelWidth,
                      bool negateByT, const int16_t* rank, bool limit) {
    // The 2x4 form quantizes with QP + 3, and the offset feeds both the shift and the multiplier
    // row. QP 0 gives shift 16 with row 3; QP 3 reaches 6, so it gives shift 17 with row 0.
    const int qpq = shape == Shape::C2x4 ? qp + 3 : qp;
    const int q6 = qpq / 6;
    const bool luma = shape == Shape::Luma;
    // Caller factors carry four fewer fractional bits than the default table, hence 12 instead of
    // 16. Each step of 6 in QP adds one bit: default factors at QP 51 give 16 + 8 = 24.
    const int shift = scale != nullptr ? 12 + q6 : 16 + q6;
    // Every DC position shares the factor at entry 0, from the caller's array or from the default
    // row.
    const int64_t m = scale != nullptr ? scale[0] : kQuant4x4[qpq % 6][0];
    // With caller factors the newer luma forms round by 682 << (q6 + 1), which is 1364 at QP 0,
    // where quantRound gives chroma 1365. Merging the two would move the threshold by one, which a
    // pinned case checks. Luma otherwise uses the intra offset whatever the intra argument says.
    const int64_t r = (scale != nullptr && luma && negateByT) ? int64_t{682} << (q6 + 1) : quantRound(shift, luma || intra);
    DcExpected e{Values(t.size()), 0, 0, false};
    // Ranks may be negative in the random test, so the running maximum must start below any
    // int16_t rather than at 0 or -1.
    int32_t last = INT32_MIN;
    for (size_t k = 0; k < t.size(); ++k) {
        e.level[k] = narrow(levelWidth, deadZone(t[k], m, r, shift));
        // The test is on the narrowed level: a wide result of 65536 wraps to 0 in a Wrap16 form,
        // and is then neither counted nor considered for the last position.
        if (e.level[k] == 0) continue;
        ++e.num;
        // The last position is the largest rank among nonzero levels, not the largest array index,
        // so the rank array alone decides the scan order.
        if (rank != nullptr) last = std::max<int32_t>(last, rank[k]);
        // The limit is inclusive on both sides: 2063 and -2063 pass, 2064 refuses. The loop
        // carries on after a refusal, which is harmless because the caller then ignores the levels
        // and count.
        if (limit && (e.level[k] > 2063 || e.level[k] < -2063)) e.refused = true;
    }
    // A block without nonzero levels reports 0, the same value as a block whose only level has
    // rank 0; the count tells the two apart.
    e.last = e.num > 0 && rank != nullptr ? last : 0;
    // The two sign rules differ when t[0] is nonzero but its level is 0. With t[0] = 1 and one
    // other nonzero level, the newer luma forms report -1 and the rest report 1. If no level is
    // nonzero the count is 0, and negating it shows nothing.
    if (negateByT ? t[0] != 0 : e.level[0] != 0) e.num = -e.num;
    return e;
}

// ---- The forms, driven alike ----

// One form: its shape, widths and a call with the arguments every form has.
struct Form {
    // Used in traces and failure messages to tell which form failed.
    const char* name;
    Shape shape;
    // Selects the element type behind both void pointers, int32_t when set and int16_t otherwise.
    // It must match the casts inside call, because Array picks its storage by it.
    bool is32;
    // Kept apart because the newer 16-bit luma form saturates its transform but wraps its levels.
    Width transformWidth, levelWidth;
    // The highest QP the form accepts, inclusive; the refusal table checks for QEV_ERR_RANGE at
    // one above it for nearly every form.
    int maxQp;
    // Also switches the model to the 8-bit view of the outputs, turns caller factors off, and
    // makes even the luma count follow the level's sign rule.
    bool older;  // 8-bit outputs and the level limit
    // pSrcDst, pTBlock, QP, intra, transform flag, scale, ranks; writes count and last.
    std::function<StatusCode(void*, void*, int, int, int, const uint16_t*, const int16_t*, int32_t&, int32_t&)> call;
};

// Wraps each library call in one common signature so that a single loop can drive them all.
// Arguments a form lacks are dropped by its adapter, and chroma adapters never touch last. The
// position in this list feeds the random seed in FormsMatchTheirModels, so add new forms at the
// end to keep the existing sequences.
std::vector<Form> forms() {
    // The widening keeps the sign, so a negated count such as -3 arrives as -3 and not 253.
    auto num8 = [](int8_t v) { return static_cast<int32_t>(v); };
    return {
        {"chroma 16s older", Shape::C2x2, false, Width::Wrap16, Width::Sat16, 39, true,
         [=](void* s, void* t, int qp, int intra, int tf, const uint16_t*, const int16_t*, int32_t& num, int32_t&) {
             // The local byte is copied out only on QEV_OK, so a refused call leaves the caller's
             // sentinel in num. That the library itself leaves the byte alone is checked in the
             // pinned cases with n8 = 55.
             int8_t n = 99;
             // Both flags are narrowed to a byte here. The value -3 that the random test passes as
             // a transform flag becomes 253, which is still nonzero and so still asks for the
             // transform.
             const StatusCode st = qeviTransformQuantChromaDC_H264_16s_C1I(static_cast<int16_t*>(s), static_cast<int16_t*>(t), qp,
                                                                           &n, static_cast<uint8_t>(intra), static_cast<uint8_t>(tf));
             if (st == QEV_OK) num = num8(n);
             return st;
         }},
        {"luma 16s older", Shape::Luma, false, Width::Sat16, Width::Sat16, 51, true,
         [=](void* s, void* t, int qp, int, int tf, const uint16_t*, const int16_t* rank, int32_t& num, int32_t& last) {
             int8_t n = 99;
             uint8_t l = 99;
             // There is no intra parameter in this call, so the adapter ignores the one it is
             // given; the model matches by using the intra offset for luma throughout.
             const StatusCode st = qeviTransformQuantLumaDC_H264_16s_C1I(static_cast<int16_t*>(s), static_cast<int16_t*>(t), qp, &n,
                                                                         static_cast<uint8_t>(tf), rank, &l);
             // Count and last position are published together and only on success, so the caller's
             // -777 survives a refusal in both.
             if (st == QEV_OK) {
                 num = num8(n);
                 last = l;
             }
             return st;
         }},
        {"chroma 2x2 16s", Shape::C2x2, false, Width::Sat16, Width::Sat16, 39, false,
         [](void* s, void* t, int qp, int intra, int tf, const uint16_t* sc, const int16_t*, int32_t& num, int32_t&) {
             // The newer forms take the caller's num directly, without a local copy in between, so
             // anything the library writes there is visible to the test.
             return qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(static_cast<int16_t*>(s), static_cast<int16_t*>(t), qp, &num, intra, tf, sc);
         }},
        {"chroma 2x2 32s", Shape::C2x2, true, Width::Wrap32, Width::Wrap32, 75, false,
         [](void* s, void* t, int qp, int intra, int tf, const uint16_t* sc, const int16_t*, int32_t& num, int32_t&) {
             return qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(static_cast<int32_t*>(s), static_cast<int32_t*>(t), qp, &num, intra, tf, sc);
         }},
        {"chroma 2x4 16s", Shape::C2x4, false, Width::Sat16, Width::Sat16, 39, false,
         [](void* s, void* t, int qp, int intra, int tf, const uint16_t* sc, const int16_t*, int32_t& num, int32_t&) {
             return qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(static_cast<int16_t*>(s), static_cast<int16_t*>(t), qp, &num, intra, tf, sc);
         }},
        {"chroma 2x4 32s", Shape::C2x4, true, Width::Wrap32, Width::Wrap32, 75, false,
         [](void* s, void* t, int qp, int intra, int tf, const uint16_t* sc, const int16_t*, int32_t& num, int32_t&) {
             return qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(static_cast<int32_t*>(s), static_cast<int32_t*>(t), qp, &num, intra, tf, sc);
         }},
        {"luma 16s", Shape::Luma, false, Width::Sat16, Width::Wrap16, 51, false,
         [](void* s, void* t, int qp, int, int tf, const uint16_t* sc, const int16_t* rank, int32_t& num, int32_t& last) {
             // This is the one form whose levels wrap to 16 bits. With t = 32640, factor 65535 and
             // QP 0 the wide level is 522232, which is stored as -2056; a saturating model would
             // expect 32767.
             return qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(static_cast<int16_t*>(s), static_cast<int16_t*>(t), qp, &num, tf, rank, &last, sc);
         }},
        {"luma 32s", Shape::Luma, true, Width::Wrap32, Width::Wrap32, 87, false,
         [](void* s, void* t, int qp, int, int tf, const uint16_t* sc, const int16_t* rank, int32_t& num, int32_t& last) {
             return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(static_cast<int32_t*>(s), static_cast<int32_t*>(t), qp, &num, tf, rank, &last, sc);
         }},
    };
}

// A guarded array of a form's element type, read and written as 64-bit values.
class Array {
public:
    // Both blocks are always constructed, but the one for the other element type gets a count of
    // 0. This avoids a template, so a form's width can be chosen at run time.
    Array(bool is32, int count, Placement where) : is32_(is32), b16_(is32 ? 0 : count, where), b32_(is32 ? count : 0, where) {}
    void* data() { return is32_ ? static_cast<void*>(b32_.data()) : static_cast<void*>(b16_.data()); }
    int64_t get(size_t i) { return is32_ ? b32_[i] : b16_[i]; }
    // The values must already fit the element type, which dcValues ensures by clamping for 16-bit
    // forms; otherwise later comparisons with the 64-bit input would not hold.
    void set(const Values& v) {
        if (is32_) b32_.fill(v);
        else b16_.fill(v);
    }
    // Widens every element to 64 bits, so outputs of either width compare directly with the
    // model's Values.
    Values values() {
        Values v(is32_ ? b32_.size() : b16_.size());
        for (size_t i = 0; i < v.size(); ++i) v[i] = get(i);
        return v;
    }
    ::testing::AssertionResult slackIntact() const { return is32_ ? b32_.slackIntact() : b16_.slackIntact(); }

private:
    bool is32_;
    GuardedBlock<int16_t> b16_;
    GuardedBlock<int32_t> b32_;
};

// DC values: those of 8-bit or 14-bit video (16 x the sample range at most), the extremes of the width,
// or values of at most 2047 in magnitude (the luma transform's 16-bit lanes), sometimes with one just beyond.
Values dcValues(Rng& rng, int count, bool is32) {
    Values v(static_cast<size_t>(count));
    // One kind is drawn for the whole array, so a block is small, large, extreme or near the 2047
    // edge throughout instead of a mixture of these.
    const int kind = static_cast<int>(rng.range(0, 3));
    // Gives 4080 or 262128, and is used only by kinds 0 and 1.
    const int64_t amp = kind == 0 ? 16 * 255 : 16 * 16383;
    for (auto& x : v) {
        if (kind < 2) x = rng.range(-amp, amp);
        else if (kind == 3) x = rng.range(0, 7) == 0 ? (rng.coin() ? 2047 : -2047) : rng.range(-2047, 2047);
        else if (is32) x = rng.coin() ? (rng.coin() ? INT32_MIN : INT32_MAX) : static_cast<int32_t>(rng.next());
        else x = rng.coin() ? (rng.coin() ? -32768 : 32767) : rng.range(-32768, 32767);
        // For 16-bit forms the 14-bit amplitude far exceeds the element range, so most values of
        // kind 1 end up at -32768 or 32767 and push the transform into saturation.
        if (!is32) x = sat16(x);
    }
    // Done after the loop so that exactly one lane, at a random place, is just past the edge while
    // the others stay within 2047. Code that picks a narrow path from the whole block must notice
    // a single outlier.
    if (kind == 3 && rng.coin()) v[static_cast<size_t>(rng.range(0, count - 1))] = rng.coin() ? 2048 : -2048;
    return v;
}

// ---- Argument checks ----

TEST(FwdQuantDc, RefusesBadArgumentsAndWritesNothing) {
    // The arrays hold 16 elements, the luma size, so the same ones serve every form; the smaller
    // chroma forms use just the start of them.
    int16_t s16[16], t16[16], rank[16] = {};
    int32_t s32[16], t32[16], num = 7, last = 7;
    int8_t num8 = 7;
    uint8_t last8 = 7;
    // Every buffer and output starts at 7, so the check at the end of the table can spot a write
    // by any refused call.
    for (int i = 0; i < 16; ++i) s16[i] = t16[i] = 7, s32[i] = t32[i] = 7;
    // Several null-source rows also pass QP 99 and still expect QEV_ERR_NULL_PTR, which fixes the
    // order of the checks: pointers before the QP range. The QP rows pass valid pointers, so only
    // the range can be at fault there.
    qevtest::expectRefusals({
        {"older chroma src", [&] { return qeviTransformQuantChromaDC_H264_16s_C1I(nullptr, t16, 99, &num8, 1, 1); }, QEV_ERR_NULL_PTR},
        {"older chroma tblock", [&] { return qeviTransformQuantChromaDC_H264_16s_C1I(s16, nullptr, 0, &num8, 1, 1); }, QEV_ERR_NULL_PTR},
        {"older chroma num", [&] { return qeviTransformQuantChromaDC_H264_16s_C1I(s16, t16, 0, nullptr, 1, 1); }, QEV_ERR_NULL_PTR},
        {"older chroma QP 40", [&] { return qeviTransformQuantChromaDC_H264_16s_C1I(s16, t16, 40, &num8, 1, 1); }, QEV_ERR_RANGE},
        {"older chroma QP -1", [&] { return qeviTransformQuantChromaDC_H264_16s_C1I(s16, t16, -1, &num8, 1, 1); }, QEV_ERR_RANGE},
        {"older luma src", [&] { return qeviTransformQuantLumaDC_H264_16s_C1I(nullptr, t16, 99, &num8, 1, rank, &last8); }, QEV_ERR_NULL_PTR},
        {"older luma tblock", [&] { return qeviTransformQuantLumaDC_H264_16s_C1I(s16, nullptr, 0, &num8, 1, rank, &last8); }, QEV_ERR_NULL_PTR},
        {"older luma num", [&] { return qeviTransformQuantLumaDC_H264_16s_C1I(s16, t16, 0, nullptr, 1, rank, &last8); }, QEV_ERR_NULL_PTR},
        {"older luma rank", [&] { return qeviTransformQuantLumaDC_H264_16s_C1I(s16, t16, 0, &num8, 1, nullptr, &last8); }, QEV_ERR_NULL_PTR},
        {"older luma last", [&] { return qeviTransformQuantLumaDC_H264_16s_C1I(s16, t16, 0, &num8, 1, rank, nullptr); }, QEV_ERR_NULL_PTR},
        {"older luma QP 52", [&] { return qeviTransformQuantLumaDC_H264_16s_C1I(s16, t16, 52, &num8, 1, rank, &last8); }, QEV_ERR_RANGE},
        {"2x2 16s src", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(nullptr, t16, 99, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 16s tblock", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(s16, nullptr, 0, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 16s num", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(s16, t16, 0, nullptr, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 16s QP 40", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(s16, t16, 40, &num, 1, 1, nullptr); }, QEV_ERR_RANGE},
        {"2x2 32s src", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(nullptr, t32, 0, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 32s tblock", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(s32, nullptr, 0, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 32s num", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(s32, t32, 0, nullptr, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 32s QP 76", [&] { return qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(s32, t32, 76, &num, 1, 1, nullptr); }, QEV_ERR_RANGE},
        {"2x4 16s src", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(nullptr, t16, 0, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 16s tblock", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(s16, nullptr, 0, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 16s num", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(s16, t16, 0, nullptr, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 16s QP 40", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(s16, t16, 40, &num, 1, 1, nullptr); }, QEV_ERR_RANGE},
        {"2x4 32s src", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(nullptr, t32, 0, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 32s tblock", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(s32, nullptr, 0, &num, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 32s num", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(s32, t32, 0, nullptr, 1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 32s QP -1", [&] { return qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(s32, t32, -1, &num, 1, 1, nullptr); }, QEV_ERR_RANGE},
        {"luma 16s src", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(nullptr, t16, 0, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 16s tblock", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(s16, nullptr, 0, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 16s num", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(s16, t16, 0, nullptr, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 16s rank", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(s16, t16, 0, &num, 1, nullptr, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 16s last", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(s16, t16, 0, &num, 1, rank, nullptr, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 16s QP 52", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(s16, t16, 52, &num, 1, rank, &last, nullptr); }, QEV_ERR_RANGE},
        {"luma 32s src", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(nullptr, t32, 0, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 32s tblock", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(s32, nullptr, 0, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 32s num", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(s32, t32, 0, nullptr, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 32s rank", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(s32, t32, 0, &num, 1, nullptr, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 32s last", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(s32, t32, 0, &num, 1, rank, nullptr, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 32s QP 88", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(s32, t32, 88, &num, 1, rank, &last, nullptr); }, QEV_ERR_RANGE},
        {"luma 32s QP min", [&] { return qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(s32, t32, INT32_MIN, &num, 1, rank, &last, nullptr); }, QEV_ERR_RANGE},
    }, [&] {
        // All 16 elements are compared even for chroma calls, so a stray write beyond their 4 or 8
        // values is caught as well.
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(s16[i], 7);
            ASSERT_EQ(t16[i], 7);
            ASSERT_EQ(s32[i], 7);
            ASSERT_EQ(t32[i], 7);
        }
        ASSERT_EQ(num, 7);
        ASSERT_EQ(last, 7);
        ASSERT_EQ(num8, 7);
        ASSERT_EQ(last8, 7);
    });
    // The top of each range is taken.
    for (const Form& f : forms()) EXPECT_EQ(f.call(s32, t32, f.maxQp, 0, 1, nullptr, rank, num, last), QEV_OK) << f.name;
}

// ---- Pinned cases ----

TEST(FwdQuantDc, PinnedCases) {
    std::array<int16_t, 16> rank{};
    // Inverts the zigzag table: the table maps scan index to array position, while the calls want
    // the scan index of each position.
    for (int k = 0; k < 16; ++k) rank[kZigzag4x4[k]] = static_cast<int16_t>(k);
    // Sixteen DCs of 4080 at QP 51: t[0] = (16 * 4080 * 16) >> 1 ... = 32640, level (32640 * 9362 + 5592405) >> 24 = 18.
    for (const bool older : {false, true}) {
        // Equal inputs put the whole transform into position 0, so one level is nonzero and the
        // count is 1, negated to -1 because that level is at 0.
        std::array<int16_t, 16> dc{}, t{};
        dc.fill(4080);
        int32_t num = 0, last = 0;
        if (older) {
            int8_t n8 = 0;
            // Starts at 9 so that the expected last position of 0 shows that the call wrote it.
            uint8_t l8 = 9;
            ASSERT_EQ(qeviTransformQuantLumaDC_H264_16s_C1I(dc.data(), t.data(), 51, &n8, 1, rank.data(), &l8), QEV_OK);
            num = n8;
            last = l8;
        } else {
            ASSERT_EQ(qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(dc.data(), t.data(), 51, &num, 1, rank.data(), &last, nullptr), QEV_OK);
        }
        EXPECT_EQ(t[0], 32640);
        EXPECT_EQ(dc[0], 18);
        for (int p = 1; p < 16; ++p) EXPECT_EQ(dc[p], 0);
        EXPECT_EQ(num, -1);
        EXPECT_EQ(last, 0);
    }

    // Transform flag clear: pSrcDst is not read (any values give the same levels) and pTBlock stays.
    for (const int16_t garbage : {int16_t{0}, int16_t{-32768}, int16_t{1234}}) {
        std::array<int16_t, 16> dc{}, t{};
        dc.fill(garbage);
        // Only position 3 is nonzero. With t[0] = 0 the count must stay positive, and the last
        // position must come from rank[3], not from the index 3.
        for (int p = 0; p < 16; ++p) t[p] = static_cast<int16_t>(p == 3 ? 20000 : 0);
        const auto before = t;
        int32_t num = 0, last = 0;
        ASSERT_EQ(qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(dc.data(), t.data(), 0, &num, 0, rank.data(), &last, nullptr), QEV_OK);
        EXPECT_EQ(t, before);
        // Works out to 4000, beyond the older forms' limit of 2063; the newer form accepts it.
        EXPECT_EQ(dc[3], (20000 * 13107 + 21845) >> 16);
        EXPECT_EQ(num, 1);
        EXPECT_EQ(last, rank[3]);
    }

    // A transformed DC that quantizes to 0: the chroma count stays positive, the newer luma one is negated.
    {
        // The value 1 gives (13107 + 21845) >> 16 = 0, while 9000 gives 1800, so exactly one level
        // is nonzero and it is not at position 0.
        std::array<int16_t, 4> c{}, t{1, 0, 0, 9000};
        int32_t num = 0;
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(c.data(), t.data(), 0, &num, 1, 0, nullptr), QEV_OK);
        EXPECT_EQ(c[0], 0);
        EXPECT_EQ(num, 1);
        std::array<int16_t, 16> l{}, lt{};
        // The same two values as in the chroma case, so only the sign rule differs: here t[0] = 1
        // negates the count although l[0] is 0.
        lt[0] = 1;
        lt[15] = 9000;
        int32_t last = 0;
        ASSERT_EQ(qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(l.data(), lt.data(), 0, &num, 0, rank.data(), &last, nullptr), QEV_OK);
        EXPECT_EQ(l[0], 0);
        EXPECT_EQ(num, -1);
        EXPECT_EQ(last, 15);
    }

    // The 2x4 forms at QP 0 take m = 3 and shift 16: with 9362 the first t of level 1 is 5
    // ((5 * 9362 + 21845) >> 16); with 13107 (m = 0) it would be 4.
    for (const auto [tv, expected] : {std::pair{4, 0}, std::pair{5, 1}}) {
        std::array<int16_t, 8> c{}, t{};
        // The transform flag is 0 in both calls below, so this value reaches the quantizer
        // unchanged and the rounding threshold is tested alone.
        t[0] = static_cast<int16_t>(tv);
        int32_t num = 0;
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(c.data(), t.data(), 0, &num, 1, 0, nullptr), QEV_OK);
        EXPECT_EQ(c[0], expected) << "t " << tv;
        std::array<int32_t, 8> c32{}, t32{};
        t32[0] = tv;
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(c32.data(), t32.data(), 0, &num, 1, 0, nullptr), QEV_OK);
        EXPECT_EQ(c32[0], expected) << "t " << tv;
    }

    // Intra offsets at QP 0 with a caller factor of 1: chroma 1365 (shift 12), newer luma 1364; t + R reaches 4096.
    const uint16_t one[16] = {1};
    // With shift 12 a level of 1 needs a sum of 4096. Chroma: 2730 + 1365 = 4095 gives 0 and 2731
    // gives 1. Luma: 2731 + 1364 = 4095 still gives 0 and 2732 gives 1. The middle value is the
    // one that tells the two offsets apart.
    for (const auto [tv, chroma, luma] : {std::tuple{2730, 0, 0}, std::tuple{2731, 1, 0}, std::tuple{2732, 1, 1}}) {
        std::array<int16_t, 4> c{}, t{};
        t[0] = static_cast<int16_t>(tv);
        int32_t num = 0, last = 0;
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(c.data(), t.data(), 0, &num, 1, 0, one), QEV_OK);
        EXPECT_EQ(c[0], chroma) << "t " << tv;
        std::array<int16_t, 16> l{}, lt{};
        lt[0] = static_cast<int16_t>(tv);
        ASSERT_EQ(qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(l.data(), lt.data(), 0, &num, 0, rank.data(), &last, one), QEV_OK);
        EXPECT_EQ(l[0], luma) << "t " << tv;
    }
    // Defaults: 21845 (shift 16): 13107 * t + 21845 reaches 65536 at t = 4 (intra) and 5 (inter, 10922).
    for (const auto [intra, first] : {std::pair{1, 4}, std::pair{0, 5}}) {
        // Checks both sides of the threshold. Intra: 3 gives 61166, below 65536, and 4 gives
        // 74273. Inter: 4 gives 63350 and 5 gives 76457.
        for (const int tv : {first - 1, first}) {
            std::array<int16_t, 4> c{}, t{};
            t[0] = static_cast<int16_t>(tv);
            int32_t num = 0;
            ASSERT_EQ(qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(c.data(), t.data(), 0, &num, intra, 0, nullptr), QEV_OK);
            EXPECT_EQ(c[0], tv == first ? 1 : 0) << "intra " << intra << " t " << tv;
        }
    }

    // The older chroma form: a level above 2063 refuses the block with pSrcDst and the count unwritten,
    // pTBlock already holding the transform; an intra byte of 2 is intra.
    {
        std::array<int16_t, 4> c{3000, 3000, 3000, 3000}, t{};
        int8_t n8 = 55;
        ASSERT_EQ(qeviTransformQuantChromaDC_H264_16s_C1I(c.data(), t.data(), 0, &n8, 1, 1), QEV_ERR_LEVEL);  // 12000 -> 2400
        // The refusal is decided after the transform has been stored but before any level is, so
        // the source must be whole while pTBlock already holds 12000.
        EXPECT_EQ(c, (std::array<int16_t, 4>{3000, 3000, 3000, 3000}));
        EXPECT_EQ(t, (std::array<int16_t, 4>{12000, 0, 0, 0}));
        EXPECT_EQ(n8, 55);
        // Both transforms start with 4, the one small value where intra and inter rounding give
        // different levels, so equal results for flags 2 and 1 show that both count as intra.
        std::array<int16_t, 4> a{}, b{}, ta{4}, tb{4};
        ASSERT_EQ(qeviTransformQuantChromaDC_H264_16s_C1I(a.data(), ta.data(), 0, &n8, 2, 0), QEV_OK);
        ASSERT_EQ(qeviTransformQuantChromaDC_H264_16s_C1I(b.data(), tb.data(), 0, &n8, 1, 0), QEV_OK);
        EXPECT_EQ(a[0], 1);  // (4 * 13107 + 21845) >> 16 = 1; inter would give 0
        EXPECT_EQ(a, b);
        EXPECT_EQ(n8, -1);
    }
}

// ---- Every form against its model ----

TEST(FwdQuantDc, FormsMatchTheirModels) {
    const auto all = forms();
    for (size_t fi = 0; fi < all.size(); ++fi) {
        const Form& f = all[fi];
        // Each form has its own seed, printed in the trace, so a failure can be replayed and one
        // form's draws do not shift another's.
        const uint64_t seed = 0x41110 + fi;
        Rng rng(seed);
        const int n = countOf(f.shape);
        for (int qp = 0; qp <= f.maxQp; ++qp) {
            for (int iter = 0; iter < 20; ++iter) {
                SCOPED_TRACE(testing::Message() << f.name << " seed " << seed << " QP " << qp << " iteration " << iter);
                // Consecutive placement numbers are used so that the two arrays of one call need
                // not sit alike, and each array's placement changes between iterations.
                const Placement where = placementFor(static_cast<uint64_t>(iter)), other = placementFor(static_cast<uint64_t>(iter) + 1);
                // Cycles through 0, 1 and 2; the 2 checks that any nonzero value means intra, as
                // the model assumes with intra != 0.
                const int intra = iter % 3 == 0 ? 0 : (iter % 3 == 1 ? 1 : 2);
                // Every fourth iteration quantizes the given pTBlock directly. The cycle of 4
                // against the intra cycle of 3 brings every pairing within 12 iterations.
                const bool doTransform = iter % 4 != 3;
                // Scale: null, a generated multiplier row, or any 16-bit value.
                std::array<uint16_t, 16> scale{};
                // The older calls have no scale parameter, so they must stay at kind 0 or the
                // model would use a factor the library never sees.
                const int scaleKind = f.older ? 0 : static_cast<int>(rng.range(0, 2));
                if (scaleKind == 1) {
                    uint8_t list[16];
                    for (auto& w : list) w = static_cast<uint8_t>(rng.range(1, 255));
                    int16_t inv[16];
                    // The row index follows the same QP + 3 rule for 2x4 as modelQuant, so the
                    // generated factor belongs to the QP being tested.
                    ASSERT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(list, inv, scale.data(), (f.shape == Shape::C2x4 ? qp + 3 : qp) % 6), QEV_OK);
                } else if (scaleKind == 2) {
                    // The range includes 0, where every level becomes 0 and both the count and the
                    // last position must be 0.
                    scale[0] = static_cast<uint16_t>(rng.range(0, 65535));
                }
                GuardedBlock<uint16_t> scaleBuf(1, other);  // only entry 0 is read
                scaleBuf[0] = scale[0];
                const uint16_t* scaleArg = scaleKind == 0 ? nullptr : scaleBuf.data();

                std::array<int16_t, 16> rank{};
                // Half the ranks are ordinary scan positions and half are any 16-bit value, so
                // duplicates, negatives and ranks wider than the older form's byte output all
                // occur.
                for (auto& r : rank) r = static_cast<int16_t>(rng.coin() ? rng.range(0, 15) : rng.range(-32768, 32767));
                GuardedBlock<int16_t> rankBuf(16, where);
                rankBuf.fill(rank);

                const Values c = dcValues(rng, n, f.is32);
                // Random content in pTBlock has two uses: with the flag clear it is the real
                // input, and with the flag set it must be completely replaced by the transform of
                // c.
                const Values tIn = dcValues(rng, n, f.is32);
                Array src(f.is32, n, where), tb(f.is32, n, other);
                src.set(c);
                tb.set(tIn);
                const Values t = doTransform ? modelTransform(f.shape, f.transformWidth, c) : tIn;
                // Only the newer luma forms take the count's sign from t[0], and only the older
                // pair has the level limit.
                const DcExpected e = modelQuant(f.shape, t, qp, intra != 0, scaleArg, f.levelWidth,
                                                f.shape == Shape::Luma && !f.older, rank.data(), f.older);
                int32_t num = -777, last = -777;
                const StatusCode st = f.call(src.data(), tb.data(), qp, intra, doTransform ? (iter % 2 == 0 ? 1 : -3) : 0,
                                             scaleArg, rankBuf.data(), num, last);
                // The surroundings of both arrays are checked before the status, so refused calls
                // are covered too.
                ASSERT_TRUE(src.slackIntact());
                ASSERT_TRUE(tb.slackIntact());
                // Compared before the refusal branch because pTBlock holds the transform even when
                // the levels are refused.
                ASSERT_EQ(tb.values(), t) << "transformed values";
                if (e.refused) {
                    ASSERT_EQ(st, QEV_ERR_LEVEL);
                    ASSERT_EQ(src.values(), c);
                    ASSERT_EQ(num, -777);
                    ASSERT_EQ(last, -777);
                    continue;
                }
                ASSERT_EQ(st, QEV_OK);
                ASSERT_EQ(src.values(), e.level) << "levels";
                ASSERT_EQ(num, f.older ? static_cast<int8_t>(e.num) : e.num);
                // Only the low 7 bits of the older form's last position are compared: a rank of
                // 200 is expected as 72, and -1 as 127. Chroma forms have no last position, so
                // theirs is skipped.
                if (f.shape == Shape::Luma) ASSERT_EQ(last, f.older ? (e.last & 0x7F) : e.last);
            }
        }
    }
}

// Where nothing saturates the 16-bit and 32-bit forms agree, and the 16-bit luma
// forms give the levels of their stored transform when called again on it.
TEST(FwdQuantDc, WidthsAgreeInRange) {
    Rng rng(0x41120);
    for (int iter = 0; iter < 2000; ++iter) {
        SCOPED_TRACE(testing::Message() << "seed " << 0x41120 << " iteration " << iter);
        // Stops at 39, the lowest limit among the forms called here, so one QP is valid for chroma
        // and luma alike.
        const int qp = static_cast<int>(rng.range(0, 39));
        const int intra = static_cast<int>(rng.range(0, 1));
        std::array<int16_t, 16> rank{};
        for (int k = 0; k < 16; ++k) rank[kZigzag4x4[k]] = static_cast<int16_t>(k);
        // DCs of 8-bit video: every transform fits 16 bits.
        std::array<int16_t, 16> c16{}, t16{};
        std::array<int32_t, 16> c32{}, t32{};
        // Both arrays get the same draw. At 4080 the largest results are 4 * 4080 = 16320 for 2x2,
        // 8 * 4080 = 32640 for 2x4 and (16 * 4080) >> 1 = 32640 for luma, so 16-bit saturation
        // never comes into play.
        for (int k = 0; k < 16; ++k) c32[k] = c16[k] = static_cast<int16_t>(rng.range(-4080, 4080));
        int32_t n16 = 0, n32 = 0, l16 = 0, l32 = 0;
        // Compares only the first count entries, since the smaller forms leave the rest of the
        // arrays as they were. The last positions stay 0 on both sides until the luma calls write
        // them.
        auto same = [&](int count) {
            for (int k = 0; k < count; ++k) {
                ASSERT_EQ(c16[k], c32[k]) << k;
                ASSERT_EQ(t16[k], t32[k]) << k;
            }
            ASSERT_EQ(n16, n32);
            ASSERT_EQ(l16, l32);
        };
        // Needed between forms because each call overwrites its source with levels; without fresh
        // values the next form would be fed those small numbers. The transform arrays need no
        // reset, as the set flag has them rewritten.
        auto reset = [&] {
            for (int k = 0; k < 16; ++k) c32[k] = c16[k] = static_cast<int16_t>(rng.range(-4080, 4080));
        };
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(c16.data(), t16.data(), qp, &n16, intra, 1, nullptr), QEV_OK);
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(c32.data(), t32.data(), qp, &n32, intra, 1, nullptr), QEV_OK);
        same(4);
        reset();
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(c16.data(), t16.data(), qp, &n16, intra, 1, nullptr), QEV_OK);
        ASSERT_EQ(qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(c32.data(), t32.data(), qp, &n32, intra, 1, nullptr), QEV_OK);
        same(8);
        reset();
        ASSERT_EQ(qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(c16.data(), t16.data(), qp, &n16, 1, rank.data(), &l16, nullptr), QEV_OK);
        ASSERT_EQ(qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(c32.data(), t32.data(), qp, &n32, 1, rank.data(), &l32, nullptr), QEV_OK);
        same(16);
        // Quantizing the stored transform again gives the same levels.
        std::array<int16_t, 16> again{}, tAgain = t16;
        int32_t nAgain = 0, lAgain = 0;
        // The source starts as zeros and the flag is 0, so matching levels can only come from the
        // stored transform. The count's sign repeats as well, since it depends on the same t[0].
        ASSERT_EQ(qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(again.data(), tAgain.data(), qp, &nAgain, 0, rank.data(), &lAgain, nullptr), QEV_OK);
        ASSERT_EQ(again, c16);
        ASSERT_EQ(nAgain, n16);
        ASSERT_EQ(lAgain, l16);
    }
}

}  // namespace
