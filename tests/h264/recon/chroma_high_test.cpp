// Chroma pair reconstruction: the high-bit-depth 4:2:0 forms and the 4:2:2
// forms on 8-bit (16s8u) and 16-bit (32s16u) samples, against a scalar model
// written from the formulas: the chroma prediction of the test model, the 2x2
// and 2x4 DC transforms with their scaling, the 4x4 scaling and inverse
// transform and the sample update, each with the widths of its form (32-bit
// wrapping, or the 16-bit narrowings of the 16s8u form). Random pairs at bit
// depths 8 to 14 with shared and separate cursors, on planes whose neighbours
// that may not be read are unreadable pages, coefficient arrays and level
// scales flush against unreadable pages; cross-checks of the forms with one
// another and with the 8-bit 4:2:0 exports on conforming data; the named edge
// cases and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "h264/recon/neighbour_plane.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_chroma_model.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

using qevtest::BasicNeighbourPlane;
using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace cm = qevtest::chroma;
namespace rm = qevtest::h264model;

// ---------------------------------------------------------------- the forms

enum class Kind { Inter, Intra, Half };

// A form is fully described by its kind and its row count. The kind selects the export and the
// mode rules, while the row count stands for the chroma format wherever the tests branch: 8 rows
// mean four 4x4 blocks per component, 16 rows mean eight.
struct Form {
    const char* name;
    Kind kind;
    int rows;  // 8 for 4:2:0, 16 for 4:2:2
};

// The order Inter, Intra, Half is relied on in both tables. Several tests pick a form by index,
// such as [0] for a run without prediction and [1] for the Intra form, and the cross-checks walk
// the kinds with seed % 3, so a new entry belongs at the end.
constexpr Form kForms420[] = {{"Inter420", Kind::Inter, 8}, {"Intra420", Kind::Intra, 8}, {"Half420", Kind::Half, 8}};
constexpr Form kForms422[] = {
    {"Inter422", Kind::Inter, 16}, {"Intra422", Kind::Intra, 16}, {"Half422", Kind::Half, 16}};

// The sample type alone selects the coefficient width and the record type. The primary template
// has no definition, so a template of the tests used with another sample type does not compile.
template <typename S>
struct Types;
template <>
struct Types<uint8_t> {
    using Coeff = int16_t;
    using Record = HighReconParams16s8u;
};
template <>
struct Types<uint16_t> {
    using Coeff = int32_t;
    using Record = HighReconParams32s16u;
};

// The record type selects this overload or the 16s8u one below, which lets the templated runners
// make one call for both widths. Arguments a form does not take are dropped here: the 4:2:0
// exports get no dcScale, because their DC scale comes from the first entry of the record's level
// scales, and the Inter exports get no mode or availability.
StatusCode callExport(const Form& f, HighReconParams32s16u** r, int32_t mode, uint32_t upper, uint32_t lower,
                      const uint32_t dcScale[2]) {
    if (f.rows == 8) {
        switch (f.kind) {
            case Kind::Inter: return qeviReconstructChromaInter4x4_H264High_32s16u_IP2R(r);
            case Kind::Intra: return qeviReconstructChromaIntra4x4_H264High_32s16u_IP2R(r, mode, upper);
            case Kind::Half: return qeviReconstructChromaIntraHalf4x4_H264High_32s16u_IP2R(r, mode, upper, lower);
        }
    }
    switch (f.kind) {
        case Kind::Inter: return qeviReconstructChroma422Inter4x4_H264High_32s16u_IP2R(r, dcScale[0], dcScale[1]);
        case Kind::Intra:
            return qeviReconstructChroma422Intra4x4_H264High_32s16u_IP2R(r, mode, upper, dcScale[0], dcScale[1]);
        case Kind::Half:
            return qeviReconstructChroma422IntraHalf4x4_H264High_32s16u_IP2R(r, mode, upper, lower, dcScale[0],
                                                                             dcScale[1]);
    }
    return 0;
}

// The row count is not looked at, since the 16s8u records are only used with the 4:2:2 exports.
// Callers must pass a form with 16 rows; a 4:2:0 form would end up in a 4:2:2 export that works on
// twice the rows of its plane.
StatusCode callExport(const Form& f, HighReconParams16s8u** r, int32_t mode, uint32_t upper, uint32_t lower,
                      const uint32_t dcScale[2]) {
    switch (f.kind) {
        case Kind::Inter: return qeviReconstructChroma422Inter4x4_H264High_16s8u_IP2R(r, dcScale[0], dcScale[1]);
        case Kind::Intra:
            return qeviReconstructChroma422Intra4x4_H264High_16s8u_IP2R(r, mode, upper, dcScale[0], dcScale[1]);
        case Kind::Half:
            return qeviReconstructChroma422IntraHalf4x4_H264High_16s8u_IP2R(r, mode, upper, lower, dcScale[0],
                                                                            dcScale[1]);
    }
    return 0;
}

HighReconParams32s16u makeRecord(int32_t** cursor, uint16_t* plane, int32_t step, uint32_t cbp, int qp,
                                 const int16_t* ls, int32_t bypass, int bd) {
    return {cursor, plane, step, cbp, qp, ls, bypass, bd};
}
// The bit depth is accepted and dropped, as this record has no such field. Both overloads thus
// take the same arguments and the templated callers need no branch on the width.
HighReconParams16s8u makeRecord(int16_t** cursor, uint8_t* plane, int32_t step, uint32_t cbp, int qp,
                                const int16_t* ls, int32_t bypass, int) {
    return {cursor, plane, step, cbp, qp, ls, bypass};
}

// ---------------------------------------------------------------- the case

template <typename S>
struct Case {
    using Coeff = typename Types<S>::Coeff;
    int bd = 8;   // the U record's bit depth (8 for the 16s8u forms)
    int bdV = 8;  // the V record's field, which is ignored
    // Bit 0 names the DC block and bit n + 1 the 4x4 block n of the component. The form ignores
    // the bits above its last block, and some cases set them on purpose.
    uint32_t cbp[2] = {0, 0};
    int qp[2] = {0, 0};
    // Any non-zero value, negative ones included, asks for the bypass, but it takes effect only
    // together with qp 0. With another qp the flag has no influence.
    int32_t bypass[2] = {0, 0};
    std::vector<int16_t> ls[2] = {std::vector<int16_t>(16), std::vector<int16_t>(16)};
    // Used by the 4:2:2 forms alone, whose DC block has a scale of its own.
    uint32_t dcScale[2] = {0, 0};
    int32_t mode = 0;
    uint32_t upper = 0, lower = 0;  // availability (upper only, except the Half forms)
    bool shared = false;
    std::vector<Coeff> stream[2];  // exactly the coded units; with a shared cursor all in stream[0]
};

// At bit depth 8 the second formula also gives 39, and at 14 it gives 75. The 16s8u limit does not
// depend on bd, so a test may hand over bit depth 10 for both widths and still get 39 for the
// 16s8u records.
int maxQpOf(bool eightBit, int bd) { return eightBit ? 39 : 6 * bd - 9; }
int blocksOf(const Form& f) { return f.rows / 2; }  // 4x4 blocks per component
// Four blocks give (2 << 4) - 1 = 0x1F and eight give (2 << 8) - 1 = 0x1FF: the DC bit and one bit
// for each block.
uint32_t componentBits(const Form& f) { return (2u << blocksOf(f)) - 1; }

// Units of one component in stream order: its DC block, then its coded blocks.
int unitValues(const Form& f, uint32_t cbp) {
    // The DC block holds one value per 4x4 block, so 4 or 8. For the 4:2:2 pattern 0x103 the sum
    // is 8 for the DC block and 16 each for blocks 0 and 7, that is 40. Bits above the last block
    // are not visited and add nothing.
    int n = (cbp & 1) ? blocksOf(f) : 0;
    for (int k = 0; k < blocksOf(f); ++k) n += (cbp >> (k + 1) & 1) ? 16 : 0;
    return n;
}

// ---------------------------------------------------------------- the model

template <typename S>
S addSample(S s, int64_t r, int bd) {
    // Limiting r to +-256 first does not alter the result, because a step of 256 already carries
    // any 8-bit sample past the end of its range. For example 250 - 300 is limited to 250 - 256 =
    // -6 and gives 0, just as -50 would.
    if constexpr (sizeof(S) == 1)
        return static_cast<S>(std::clamp<int64_t>(s + std::clamp<int64_t>(r, -256, 256), 0, 255));
    else
        return rm::addClip(s, r, bd);
}

// 4:2:0 DC in 32-bit wrapping arithmetic: the 2x2 transform, ((f x L0) << q) >> 5.
void modelDc420(int32_t* c, int32_t ls0, int qp) {
    // The four sums are formed in 64 bits before anything is written back, so the transform can
    // work in place and has no signed overflow. The wrap to 32 bits is then made explicitly in the
    // next statement.
    const int64_t f[4] = {int64_t{c[0]} + c[1] + c[2] + c[3], int64_t{c[0]} - c[1] + c[2] - c[3],
                          int64_t{c[0]} + c[1] - c[2] - c[3], int64_t{c[0]} - c[1] - c[2] + c[3]};
    // The wraps follow the sum, the product and the left shift one by one, and the right shift
    // comes last on the wrapped value. With c = {1, 0, 0, 0}, L0 = 1024 and qp 0 every f is 1, and
    // 1024 >> 5 leaves 32 in all four places.
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<int32_t>(rm::asr(rm::wrap32(rm::shl(rm::wrap32(int64_t{rm::wrap32(f[i])} * ls0), qp / 6)), 5));
}

// 4:2:2 DC: down each column the rows (1 1 1 1), (1 1 -1 -1), (1 -1 -1 1),
// (1 -1 1 -1), then the sum and difference of each row's pair; f narrowed to
// 16 bits in the 16s8u form, then scaled at QPdc = qp + 3 with S (split 6).
template <typename Coeff>
void modelDc422(Coeff* c, uint32_t scale, int qp) {
    static const int A[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    // Each output row needs all eight inputs, so the results are collected here and copied over c
    // only at the end. Writing them straight into c would spoil the input of the following rows.
    Coeff out[8];
    for (int r = 0; r < 4; ++r) {
        // The block is stored as four rows of two values, so c[2 * i + k] runs down column k. g
        // holds one transformed value for each column, and the pair is then combined across the
        // row.
        int64_t g[2] = {0, 0};
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 4; ++i) g[k] += A[r][i] * int64_t{c[2 * i + k]};
        const int64_t f[2] = {g[0] + g[1], g[0] - g[1]};
        for (int k = 0; k < 2; ++k) {
            // This narrowing before the scaling is where the two widths part. A sum of 40000 stays
            // as it is in the 32-bit form but becomes 40000 - 65536 = -25536 in the 16s8u form,
            // which is why the forms are compared with each other on conforming data only.
            const int32_t fn = sizeof(Coeff) == 2 ? rm::low16(f[k]) : rm::wrap32(f[k]);
            // Split 6 means that below QPdc 36 the product is rounded and shifted right, and from
            // 36 on it is shifted left. Scale 3 and f = 1 give (3 + 1) >> 1 = 2 at QPdc 35 and
            // exactly 3 at 36.
            const int32_t d = rm::lib32Scale(fn, static_cast<int32_t>(scale), qp + 3, 6);
            out[2 * r + k] = static_cast<Coeff>(sizeof(Coeff) == 2 ? rm::low16(d) : d);
        }
    }
    std::copy(out, out + 8, c);
}

// The 16s8u inverse transform: the row pass and the column pass's e, f, g, h
// wrap to 16 bits, the final sums with + 32 and >> 6 are 32-bit.
void core16s8u(const int16_t d[16], int16_t r[16]) {
    int16_t t[16];
    std::copy(d, d + 16, t);
    auto efgh = [](int x0, int x1, int x2, int x3, int& e, int& f, int& g, int& h) {
        // Both passes share this butterfly, and its four results are narrowed before they are used
        // again. The halving shifts act on the odd inputs before the subtraction or addition, so
        // their lost low bits are part of the expected result.
        e = rm::low16(x0 + x2), f = rm::low16(x0 - x2), g = rm::low16((x1 >> 1) - x3), h = rm::low16(x1 + (x3 >> 1));
    };
    for (int i = 0; i < 4; ++i) {
        int16_t* x = t + 4 * i;
        int e, f, g, h;
        efgh(x[0], x[1], x[2], x[3], e, f, g, h);
        // The row pass narrows its outputs once more, and the column pass starts from those
        // narrowed values.
        x[0] = rm::low16(e + h), x[1] = rm::low16(f + g), x[2] = rm::low16(f - g), x[3] = rm::low16(e - h);
    }
    for (int j = 0; j < 4; ++j) {
        int e, f, g, h;
        efgh(t[j], t[4 + j], t[8 + j], t[12 + j], e, f, g, h);
        // The sum is not narrowed before the shift. With e = h = 32767 it is 65566, and the shift
        // gives 1024; a wrap to 16 bits first would leave 30 and give 0.
        r[j] = rm::low16((e + h + 32) >> 6), r[4 + j] = rm::low16((f + g + 32) >> 6);
        r[8 + j] = rm::low16((f - g + 32) >> 6), r[12 + j] = rm::low16((e - h + 32) >> 6);
    }
}

// What the block functions need to know about one component. The bypass here is already resolved,
// that is the flag combined with qp 0, and bd is the U record's bit depth for both components,
// since the V record's field has no effect.
struct ComponentModel {
    int qp;
    bool bypass;
    const int16_t* ls;
    int bd;
};

template <typename S, typename Coeff>
void modelCoded(S* b, ptrdiff_t step, Coeff* c, int64_t dc, const ComponentModel& m) {
    // In bypass the levels are the residual themselves, and only place 0 changes, where the value
    // from the DC block goes. Without bypass the residual is written back over the levels. Either
    // way c ends up as the state in which the export must leave the coefficient memory, which
    // runCase compares.
    if (m.bypass) {
        c[0] = static_cast<Coeff>(dc);
    } else if constexpr (sizeof(Coeff) == 2) {
        int16_t d[16];
        // Place 0 is scaled with the others and then overwritten by the DC, so the level the
        // stream carries there has no influence on the result.
        for (int i = 0; i < 16; ++i) d[i] = rm::low16(rm::lib32Scale(c[i], m.ls[i], m.qp, 4));
        d[0] = static_cast<int16_t>(dc);
        core16s8u(d, c);
    } else {
        int32_t d[16];
        for (int i = 0; i < 16; ++i) d[i] = rm::lib32Scale(c[i], m.ls[i], m.qp, 4);
        d[0] = static_cast<int32_t>(dc);
        rm::lib32Core4x4(d, c);
    }
    // From here on c holds the residual in raster order for all three paths above, so a single
    // update loop serves them.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) b[y * step + x] = addSample(b[y * step + x], c[4 * y + x], m.bd);
}

template <typename S>
void modelUncoded(S* b, ptrdiff_t step, int64_t dc, const ComponentModel& m) {
    // The early return matters for samples above the largest value of the bit depth, which
    // fillPlane draws on purpose. Adding a residual of 0 would still clamp such a sample, whereas
    // a block without any residual has to keep it as it is.
    if (dc == 0) return;
    if (m.bypass) {
        b[0] = addSample(b[0], dc, m.bd);
        return;
    }
    // The rounding sum of the 16-bit samples' form wraps at 32 bits, so a DC of INT32_MAX turns
    // into a large negative residual. In the 16s8u form the DC has 16 bits and the sum cannot
    // leave its range.
    const int64_t r = sizeof(S) == 1 ? rm::asr(dc + 32, 6) : rm::asr(rm::wrap32(dc + 32), 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) b[y * step + x] = addSample(b[y * step + x], r, m.bd);
}

// The residual of both components on planes[c] (row step `steps[c]`);
// consumed[s] counts the values taken from stream s.
template <typename S>
void modelResidual(const Form& f, const Case<S>& c, S* planes[2], const ptrdiff_t steps[2],
                   std::vector<typename Case<S>::Coeff>* streams, size_t consumed[2]) {
    using Coeff = typename Case<S>::Coeff;
    if (c.cbp[0] == 0 && c.cbp[1] == 0) return;
    // Hands out the next n values of the component's stream and moves that stream's count. With a
    // shared cursor both components draw from stream 0, so the order of the calls below is itself
    // part of what is modelled.
    auto take = [&](int comp, int n) {
        const int s = c.shared ? 0 : comp;
        Coeff* unit = streams[s].data() + consumed[s];
        consumed[s] += static_cast<size_t>(n);
        return unit;
    };
    const int blocks = blocksOf(f);
    ComponentModel m[2];
    // The zeros stand for components without a DC block. Their coded blocks then get 0 in place 0,
    // whatever the stream holds there, and their uncoded blocks are left alone.
    int64_t dc[2][8] = {};
    // The DC blocks of both components are taken before any 4x4 block. On a shared cursor the
    // order is therefore U DC, V DC, U blocks, V blocks, and merging this loop with the next one
    // would read the wrong values.
    for (int comp = 0; comp < 2; ++comp) {
        m[comp] = {c.qp[comp], c.bypass[comp] != 0 && c.qp[comp] == 0, c.ls[comp].data(), c.bd};
        if (!(c.cbp[comp] & 1)) continue;
        Coeff* unit = take(comp, blocks);
        if (!m[comp].bypass) {
            if constexpr (sizeof(Coeff) == 4) {
                // The 4:2:0 DC uses entry 0 of the level scales at qp, the 4:2:2 DC its separate
                // scale at qp + 3. The unit is transformed in place, so the stream is left holding
                // the scaled values.
                if (f.rows == 8) modelDc420(unit, c.ls[comp][0], c.qp[comp]);
                else modelDc422(unit, c.dcScale[comp], c.qp[comp]);
            } else {
                modelDc422(unit, c.dcScale[comp], c.qp[comp]);
            }
        }
        std::copy(unit, unit + blocks, dc[comp]);
    }
    for (int comp = 0; comp < 2; ++comp)
        for (int n = 0; n < blocks; ++n) {
            // Blocks run left to right in pairs going down. Block 5 lies in the third block row on
            // the right, 8 rows down and 4 samples in. The step is signed, so the same formula
            // also walks upward when it is negative.
            S* b = planes[comp] + 4 * (n >> 1) * steps[comp] + 4 * (n & 1);
            if (c.cbp[comp] >> (n + 1) & 1)
                modelCoded(b, steps[comp], take(comp, 16), dc[comp][n], m[comp]);
            else
                modelUncoded(b, steps[comp], dc[comp][n], m[comp]);
        }
}

// The status of the mode checks, and the neighbours the prediction may use.
StatusCode modeStatus(const Form& f, int32_t mode, uint32_t upper, uint32_t lower, cm::Availability& av) {
    // A set bit means that a neighbour is missing: 4 the row above, 1 the left column, 16 the
    // corner. The other bits of upper have no effect. Only the Half forms look at lower, whose bit
    // 1 covers the left column beside the lower half.
    av.top = !(upper & 4);
    av.leftUpper = !(upper & 1);
    av.leftLower = f.kind == Kind::Half ? !(lower & 1) : av.leftUpper;
    av.topLeft = !(upper & 16);
    if (f.kind == Kind::Half) {
        // A Half form takes mode 0 with any availability and, in 4:2:0 only, mode 2 when the row
        // above exists. Everything else gives -117, including numbers that are no mode at all,
        // such as 4.
        if (mode == 0 || (f.rows == 8 && mode == 2 && av.top)) return 0;
        return -117;
    }
    // Modes with a missing neighbour are sorted out before the range is checked, so the two
    // statuses do not overlap: mode 3 without its corner gives -117, while 4 or -1 matches none of
    // these clauses and reaches the -11 below.
    if ((mode == 2 && !av.top) || (mode == 1 && !av.leftUpper) || (mode == 3 && !(av.top && av.leftUpper && av.topLeft)))
        return -117;
    return mode >= 0 && mode <= 3 ? 0 : -11;
}

template <typename S, int H>
void modelPredictBlock(S* p, ptrdiff_t step, int32_t mode, const cm::Availability& av, int bd) {
    cm::Block<S, H> out{};
    // The neighbours are gathered and the block is built in out before the plane is written.
    // ASSERT_TRUE returns from the function on failure, which needs a void return type, and the
    // extra parentheses keep the commas of the template arguments from splitting the macro's
    // argument.
    ASSERT_TRUE((cm::predictBlock<S, H>(mode, cm::gatherBlock<H>(p, step, 1, 0), av, out, bd)));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 8; ++x) p[y * step + x] = out[8 * y + x];
}

// Prediction (intra forms), then the residual. Returns the status.
template <typename S>
StatusCode model(const Form& f, const Case<S>& c, S* planes[2], const ptrdiff_t steps[2],
                 std::vector<typename Case<S>::Coeff>* streams, size_t consumed[2]) {
    if (f.kind != Kind::Inter) {
        cm::Availability av;
        const StatusCode st = modeStatus(f, c.mode, c.upper, c.lower, av);
        // Leaving here keeps the mirrors, the streams and the counts as they came in, which is
        // exactly what a refused call must look like in the comparison.
        if (st != 0) return st;
        // Both blocks are predicted before any residual is added, and the residual then builds on
        // the predicted samples in place. An Inter form skips this step, so whatever the planes
        // already hold serves as its prediction.
        for (int comp = 0; comp < 2; ++comp) {
            if (f.rows == 8) modelPredictBlock<S, 8>(planes[comp], steps[comp], c.mode, av, c.bd);
            else modelPredictBlock<S, 16>(planes[comp], steps[comp], c.mode, av, c.bd);
        }
    }
    modelResidual(f, c, planes, steps, streams, consumed);
    return 0;
}

// ---------------------------------------------------------------- running a case

// The neighbours an export may read are readable; the others are guarded
// where the page layout allows (the row above is guarded together with the
// unused above-right run).
uint32_t guardFlags(const Form& f, uint32_t upper, uint32_t lower) {
    // An Inter form reads no neighbour, so all of them are guarded: 0x35 is 1 + 4 + 16 + 32, the
    // left column, the row above, the corner and the above-right run.
    if (f.kind == Kind::Inter) return 0x35;
    // The Half forms accept no mode that uses the corner, so it is guarded for them in every case.
    // Their left column can be guarded only if both halves are missing, since one available half
    // must stay readable. Intra forms keep the caller's three bits as they are.
    uint32_t u = f.kind == Kind::Intra ? (upper & 0x15u) : ((upper & 4u) | 16u | (upper & lower & 1u));
    return (u & 4u) ? u | 32u : u;
}

template <typename S>
void fillPlane(BasicNeighbourPlane<S>& plane, Rng& rng, int bd) {
    const int m = (1 << bd) - 1;
    // Three of the ten draws are special: alternating 0 and maximum, a random mix of the two, and
    // the full range of the sample type. The last one puts 16-bit samples above the largest value
    // of the bit depth, which shows whether untouched samples really stay untouched.
    switch (rng.range(0, 9)) {
        case 0: {
            bool odd = false;
            plane.fill([&] { return (odd = !odd) ? m : 0; });
            break;
        }
        case 1: plane.fill([&] { return rng.coin() ? m : 0; }); break;
        case 2: plane.fill([&] { return rng.range(0, sizeof(S) == 1 ? 255 : 65535); }); break;  // beyond M too
        default: plane.fill([&] { return rng.range(0, m); }); break;
    }
}

// Runs the case on the two planes and checks the status, both planes, the
// cursors and the coefficient memory against the model.
template <typename S>
bool runCase(const Form& f, const Case<S>& c, BasicNeighbourPlane<S>& planeU, BasicNeighbourPlane<S>& planeV) {
    using Coeff = typename Case<S>::Coeff;
    // The mirrors and the expected streams are copied before the export runs, so the model and the
    // export start from the same samples and coefficients. The model changes only these copies.
    typename BasicNeighbourPlane<S>::Mirror mirror[2] = {planeU.copy(), planeV.copy()};
    std::vector<Coeff> expected[2] = {c.stream[0], c.stream[1]};
    size_t consumed[2] = {0, 0};
    S* modelPlanes[2] = {mirror[0].mb(), mirror[1].mb()};
    const ptrdiff_t steps[2] = {planeU.step(), planeV.step()};
    const StatusCode want = model(f, c, modelPlanes, steps, expected, consumed);

    // The arrays hold exactly the values the patterns call for. Reading a single value past the
    // last coded unit therefore reaches the unreadable page instead of passing unnoticed.
    GuardedArray<Coeff> arrays[2] = {GuardedArray<Coeff>(c.stream[0].size()), GuardedArray<Coeff>(c.stream[1].size())};
    GuardedArray<int16_t> ls[2] = {GuardedArray<int16_t>(16), GuardedArray<int16_t>(16)};
    Coeff* cursor[2];
    for (int s = 0; s < 2; ++s) {
        std::copy(c.stream[s].begin(), c.stream[s].end(), arrays[s].data());
        std::copy(c.ls[s].begin(), c.ls[s].end(), ls[s].data());
        cursor[s] = arrays[s].data();
    }
    // With a shared cursor both records hold the address of the same pointer, so what U consumes
    // moves V's start as well. The second cursor must then stay at the start of its empty array.
    typename Types<S>::Record rec[2] = {
        makeRecord(&cursor[0], planeU.mb(), planeU.step(), c.cbp[0], c.qp[0], ls[0].data(), c.bypass[0], c.bd),
        makeRecord(c.shared ? &cursor[0] : &cursor[1], planeV.mb(), planeV.step(), c.cbp[1], c.qp[1], ls[1].data(),
                   c.bypass[1], c.bdV)};
    typename Types<S>::Record* records[2] = {&rec[0], &rec[1]};
    const StatusCode st = callExport(f, records, c.mode, c.upper, c.lower, c.dcScale);

    EXPECT_EQ(st, want);
    EXPECT_TRUE(planeU.equals(mirror[0])) << "U";
    EXPECT_TRUE(planeV.equals(mirror[1])) << "V";
    for (int s = 0; s < 2; ++s) {
        // After a refusal the cursors must not have moved. Otherwise each one has to stand behind
        // exactly the values the model took from its stream.
        EXPECT_EQ(static_cast<size_t>(cursor[s] - arrays[s].data()), st < 0 ? 0 : consumed[s]) << "cursor " << s;
        for (size_t i = 0; i < c.stream[s].size(); ++i)
            if (arrays[s][i] != expected[s][i]) {
                ADD_FAILURE() << "stream " << s << " value " << i << " is " << arrays[s][i] << ", expected "
                              << expected[s][i];
                break;
            }
    }
    // HasFailure looks at the whole running test, so the result is false after any earlier failure
    // too. The callers use it to stop at the first failing case, whose trace then names the seed.
    return !::testing::Test::HasFailure();
}

template <typename S>
bool runCase(const Form& f, const Case<S>& c, Rng& rng) {
    // One set of guard flags serves both planes, because the availability arguments apply to U and
    // V alike.
    const uint32_t guard = guardFlags(f, c.upper, c.lower);
    BasicNeighbourPlane<S> planeU(f.rows, guard), planeV(f.rows, guard);
    fillPlane(planeU, rng, c.bd);
    fillPlane(planeV, rng, c.bd);
    return runCase(f, c, planeU, planeV);
}

// ---------------------------------------------------------------- random cases

std::vector<int16_t> randomLevelScale(Rng& rng, int qp) {
    // One draw in eight gives arbitrary 16-bit scales and one in eight only extremes. The
    // remaining six use scales for qp % 6 as the model builds them, half of them with random
    // weights from 1 to 255.
    switch (rng.range(0, 7)) {
        case 0: {
            std::vector<int16_t> ls(16);
            for (int16_t& v : ls) v = static_cast<int16_t>(rng.range(-32768, 32767));
            return ls;
        }
        case 1: {
            const int16_t ext[] = {32767, -32768, 0, 1};
            std::vector<int16_t> ls(16);
            for (int16_t& v : ls) v = ext[rng.range(0, 3)];
            return ls;
        }
        default: {
            uint8_t w[16];
            for (uint8_t& v : w) v = static_cast<uint8_t>(rng.range(1, 255));
            const auto t = rm::levelScale4x4(qp % 6, rng.coin() ? w : nullptr);
            return {t.begin(), t.end()};
        }
    }
}

uint32_t randomDcScale(Rng& rng, int qp) {
    switch (rng.range(0, 5)) {
        case 0: return rng.next();
        case 1: return rng.coin() ? 0xFFFFFFFFu : 0x80000000u;
        // The DC is scaled at qp + 3, so its scale is taken for (qp + 3) % 6 and not for qp % 6.
        // The factor n / 16 with n from 1 to 16 then spreads the values below that scale, rounded
        // down.
        default: return static_cast<uint32_t>(rm::levelScale4x4((qp + 3) % 6)[0] * rng.range(1, 16) / 16);
    }
}

uint32_t randomCbp(Rng& rng, uint32_t bits) {
    switch (rng.range(0, 6)) {
        case 0: return 0;
        case 1: return bits;
        case 2: return rng.next();  // bits the form ignores too
        case 3: return 1u;          // the DC block alone
        default: return static_cast<uint32_t>(rng.next()) & bits;
    }
}

template <typename Coeff>
void randomUnit(Rng& rng, int bd, Coeff* c, int n) {
    // For 32-bit coefficients the limit grows with the bit depth: at 10 it is 2^17 - 1 = 131071.
    // Kind 2 goes beyond it and draws from the whole range of the type.
    const int64_t lim = sizeof(Coeff) == 2 ? 32767 : (int64_t{1} << (7 + bd)) - 1;
    // The kind is drawn once for the whole unit, so a unit is entirely zero, holds a single DC, or
    // is sparse or dense throughout. The default draws leave about two values in three at zero.
    const int kind = static_cast<int>(rng.range(0, 7));
    for (int i = 0; i < n; ++i) {
        int64_t v = 0;
        switch (kind) {
            case 0: v = i == 0 ? rng.range(-lim - 1, lim) : 0; break;  // DC alone
            case 1: v = 0; break;
            case 2: v = rng.range(std::numeric_limits<Coeff>::min(), std::numeric_limits<Coeff>::max()); break;
            case 3: v = rng.range(-lim - 1, lim); break;
            default: v = rng.range(0, 2) == 0 ? rng.range(-40, 40) : 0; break;
        }
        c[i] = static_cast<Coeff>(v);
    }
}

template <typename S>
Case<S> randomCase(Rng& rng, const Form& f, int bd) {
    Case<S> c;
    c.bd = bd;
    // Values such as 0, 7, 15 and 99 would be refused in the U record. In the V record they must
    // make no difference, neither to the status nor to the samples.
    const int bdVs[] = {bd, 0, 7, 8, 10, 14, 15, 99};
    c.bdV = sizeof(S) == 1 ? 8 : bdVs[rng.range(0, 7)];
    const int maxQp = maxQpOf(sizeof(S) == 1, bd);
    for (int comp = 0; comp < 2; ++comp) {
        const int kind = static_cast<int>(rng.range(0, 7));
        // Both ends of the range get a draw of their own. Zero matters most, because the bypass
        // flag has an effect only there and would otherwise rarely be exercised.
        c.qp[comp] = kind == 0 ? 0 : kind == 1 ? maxQp : static_cast<int>(rng.range(0, maxQp));
        // The magnitude starts at 1 and ends at INT32_MAX, so the flag is never zero in this
        // branch and changing the sign cannot overflow.
        c.bypass[comp] = rng.coin() ? static_cast<int32_t>(rng.range(1, INT32_MAX)) * (rng.coin() ? 1 : -1) : 0;
        c.cbp[comp] = randomCbp(rng, componentBits(f));
        c.ls[comp] = randomLevelScale(rng, c.qp[comp]);
        c.dcScale[comp] = randomDcScale(rng, c.qp[comp]);
    }
    c.mode = static_cast<int32_t>(rng.range(0, 3));
    // About one case in twelve gets a number that is no mode. The Intra forms answer it with -11,
    // the Half forms with -117, and the Inter forms do not receive the mode at all.
    if (rng.range(0, 11) == 0) {
        const int32_t bad[] = {4, -1, INT_MIN, INT_MAX};
        c.mode = bad[rng.range(0, 3)];
    }
    // The bits 1, 4 and 16 in every combination, the others random.
    auto availability = [&] {
        // The three bits that count are cleared first and then drawn separately. The corner is
        // missing in only one case of four, so the plane mode, which needs all three neighbours,
        // is accepted more often than with even odds.
        return (static_cast<uint32_t>(rng.next()) & ~0x15u) | (rng.coin() ? 1u : 0) | (rng.coin() ? 4u : 0) |
               (rng.range(0, 3) == 0 ? 16u : 0);
    };
    c.upper = availability();
    c.lower = availability();
    c.shared = rng.coin();
    using Coeff = typename Case<S>::Coeff;
    for (int comp = 0; comp < 2; ++comp) {
        std::vector<Coeff>& s = c.stream[c.shared ? 0 : comp];
        // With a shared cursor the V values are appended behind those of U, so filling has to
        // start at the old end. With separate cursors this position is 0.
        const size_t at = s.size();
        s.resize(at + static_cast<size_t>(unitValues(f, c.cbp[comp])));
        // Unit by unit: a DC block (n values) and 4x4 blocks.
        size_t pos = at;
        if (c.cbp[comp] & 1) {
            randomUnit(rng, bd, s.data() + pos, blocksOf(f));
            pos += static_cast<size_t>(blocksOf(f));
        }
        // What follows the DC block is a multiple of 16 values, so the loop ends exactly at the
        // end of the stream.
        for (; pos < s.size(); pos += 16) randomUnit(rng, bd, s.data() + pos, 16);
    }
    // A shared stream holds the U DC, the V DC, then the blocks: reorder.
    if (c.shared) {
        std::vector<Coeff>& s = c.stream[0];
        const int dcU = (c.cbp[0] & 1) ? blocksOf(f) : 0, dcV = (c.cbp[1] & 1) ? blocksOf(f) : 0;
        const int blocksU = unitValues(f, c.cbp[0]) - dcU;
        // Before the rotation the order is U DC, U blocks, V DC, V blocks. With everything coded
        // in 4:2:0 the range from 4 to 72 is rotated about 68, which moves the four V DC values to
        // places 4 to 7 and the 64 values of the U blocks behind them. If V has no DC block,
        // nothing moves.
        std::rotate(s.begin() + dcU, s.begin() + dcU + blocksU, s.begin() + dcU + blocksU + dcV);
    }
    return c;
}

TEST(ReconstructChromaHigh, RandomPairsMatchModel) {
    // The seed keeps counting through all the loops, so no two cases share one and the trace
    // identifies a failure by itself. The case is drawn before the planes from the same generator;
    // changing the order or number of draws changes what a given seed stands for.
    uint64_t seed = 1;
    for (int bd : {8, 10, 12, 14}) {
        for (const Form& f : kForms420)
            for (int n = 0; n < 80; ++n, ++seed) {
                SCOPED_TRACE(testing::Message() << f.name << " 32s16u bd " << bd << " " << qevtest::seedTrace(seed));
                Rng rng(seed);
                if (!runCase(f, randomCase<uint16_t>(rng, f, bd), rng)) return;
            }
        for (const Form& f : kForms422)
            for (int n = 0; n < 80; ++n, ++seed) {
                SCOPED_TRACE(testing::Message() << f.name << " 32s16u bd " << bd << " " << qevtest::seedTrace(seed));
                Rng rng(seed);
                if (!runCase(f, randomCase<uint16_t>(rng, f, bd), rng)) return;
            }
    }
    for (const Form& f : kForms422)
        for (int n = 0; n < 240; ++n, ++seed) {
            SCOPED_TRACE(testing::Message() << f.name << " 16s8u " << qevtest::seedTrace(seed));
            Rng rng(seed);
            if (!runCase(f, randomCase<uint8_t>(rng, f, 8), rng)) return;
        }
}

// Every coefficient, level scale and DC scale at an extreme, QP' at its largest
// and at the split points: products, shifts and sums wrap as the model says
// (and without signed overflow under UBSan).
TEST(ReconstructChromaHigh, ExtremeValuesWrapAsTheModel) {
    const int64_t patterns[][4] = {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                                   {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
                                   {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
                                   {INT32_MIN, 0, 0, 0},
                                   {1 << 30, -(1 << 30), 32767, -32768}};
    // The first argument is only there for its type, which selects the sample width, because a
    // generic lambda takes no explicit template argument in a plain call. Its value is not used.
    auto run = [&](auto sample, const Form& f, int bd, int qp, int16_t scale, uint32_t dcScale, size_t pat) {
        using S = decltype(sample);
        using Coeff = typename Case<S>::Coeff;
        Case<S> c;
        c.bd = bd;
        c.bdV = bd;
        for (int comp = 0; comp < 2; ++comp) {
            // All bits are set, so every unit of the form is coded and the bits above the last
            // block are present as well.
            c.cbp[comp] = 0xFFFFFFFFu;
            c.qp[comp] = qp;
            // At qp 0 the flag is set for V alone. One call then covers the transform path in U
            // and the bypass path in V; at other values of qp both components are scaled.
            c.bypass[comp] = qp == 0 ? comp : 0;
            c.ls[comp].assign(16, scale);
            c.dcScale[comp] = dcScale;
        }
        c.mode = 3;
        c.shared = pat & 1;
        for (int comp = 0; comp < 2; ++comp) {
            std::vector<Coeff>& s = c.stream[c.shared ? 0 : comp];
            // No reordering is needed for the shared stream here. Each unit's length is a multiple
            // of four and the pattern repeats every four values, so the stream is the same
            // whichever unit comes first.
            for (int i = 0; i < unitValues(f, c.cbp[comp]); ++i)
                s.push_back(static_cast<Coeff>(patterns[pat][i % 4]));
        }
        Rng rng(pat + 31 * static_cast<uint64_t>(qp));
        return runCase(f, c, rng);
    };
    for (size_t pat = 0; pat < std::size(patterns); ++pat)
        for (int16_t scale : {int16_t{32767}, int16_t{-32768}, int16_t{1}})
            for (uint32_t dcScale : {0xFFFFFFFFu, 0x7FFFFFFFu, 1u}) {
                // 75 is the largest qp at bit depth 14. The others lie at the splits: 23 and 24 on
                // either side of the 4x4 scaling's change from right to left shift, and 33 the
                // first at which the 4:2:2 DC, at QPdc 36, needs no right shift.
                for (int qp : {75, 0, 23, 24, 33, 36}) {
                    SCOPED_TRACE(testing::Message() << "32s16u qp " << qp << " scale " << scale << " dc scale "
                                                    << dcScale << " pattern " << pat);
                    for (const Form& f : {kForms420[1], kForms422[1]})
                        if (!run(uint16_t{}, f, 14, qp, scale, dcScale, pat)) return;
                }
                // 39 is the largest qp of the 16s8u forms, and 32 and 33 are QPdc 35 and 36, the
                // two sides of the DC scaling's split.
                for (int qp : {39, 0, 23, 24, 32, 33}) {
                    SCOPED_TRACE(testing::Message() << "16s8u qp " << qp << " scale " << scale << " dc scale "
                                                    << dcScale << " pattern " << pat);
                    if (!run(uint8_t{}, kForms422[1], 8, qp, scale, dcScale, pat)) return;
                }
            }
}

// ---------------------------------------------------------------- cross-checks on conforming data

// The 4:2:2 DC exactly (64 bits): conforming when the levels and every f fit 16 bits.
bool stdChromaDc422(const int64_t c[8], int64_t scale, int qp, int64_t dc[8]) {
    static const int A[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    // Every step here is exact in 64 bits, unlike modelDc422 with its wraps, so the caller can
    // tell whether narrowing would have changed a value.
    const int q = (qp + 3) / 6;
    bool ok = true;
    for (int r = 0; r < 4; ++r) {
        int64_t g[2] = {0, 0};
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 4; ++i) g[k] += A[r][i] * c[2 * i + k];
        const int64_t f[2] = {g[0] + g[1], g[0] - g[1]};
        for (int k = 0; k < 2; ++k) {
            // Over all rounds the index 2 * r + k visits each of the eight levels once, so the
            // inputs are checked along with the sums. dc is filled in even when a value is out of
            // range, and the caller must discard it on a false result.
            ok = ok && rm::fits16(f[k]) && rm::fits16(c[2 * r + k]);
            // Below q = 6 half of the divisor is added before the shift: at q = 5 that is (f x
            // scale + 1) >> 1. From q = 6 on the product is shifted left by q - 6.
            dc[2 * r + k] = q >= 6 ? rm::shl(f[k] * scale, q - 6) : rm::asr(f[k] * scale + (int64_t{1} << (5 - q)), 6 - q);
        }
    }
    return ok;
}

// Coefficients a conforming stream can carry at bit depth 8: DC levels and
// levels of a forward-transformed residual, redrawn until every value the
// standard bounds (levels, transformed and scaled DCs, scaled values and the
// transform's intermediates) stays within 16 bits.
template <typename Coeff>
bool conformingComponent(Rng& rng, const Form& f, int qp, const int16_t* ls, uint32_t dcScale, uint32_t cbp,
                         std::vector<Coeff>& dcUnit, std::vector<Coeff>& blocks) {
    // A false result means that the draw was not conforming and that both output vectors must be
    // thrown away. dcUnit has one value per block even if the pattern names no DC block, so
    // callers look at bit 0 before adding it to the stream.
    const int n = blocksOf(f);
    dcUnit.assign(static_cast<size_t>(n), 0);
    int64_t dc[8] = {};
    if (cbp & 1) {
        const int64_t lim = rng.range(0, 3) == 0 ? 400 : 20;
        for (Coeff& v : dcUnit) v = static_cast<Coeff>(rng.range(-lim, lim));
        int64_t exact[8];
        for (int i = 0; i < n; ++i) exact[i] = dcUnit[i];
        if (n == 4 ? !rm::stdChromaDc(exact, ls[0], qp, dc) : !stdChromaDc422(exact, dcScale, qp, dc)) return false;
        // The scaled DCs are checked on their own as well, since levels and sums within 16 bits
        // can still grow past them through the scale.
        for (int i = 0; i < n; ++i)
            if (!rm::fits16(dc[i])) return false;
    }
    blocks.clear();
    for (int k = 0; k < n; ++k) {
        if (!(cbp >> (k + 1) & 1)) continue;
        int32_t residual[16];
        int16_t levels[16];
        const int amp = static_cast<int>(rng.range(1, 120));
        for (int32_t& v : residual) v = static_cast<int32_t>(rng.range(-amp, amp));
        rm::levelsFromResidual4x4(residual, std::min(qp, 51), levels);
        int64_t d[16];
        // The block is tested as the export will see it, with its levels scaled and the DC from
        // the DC block in place 0. The level drawn for place 0 still goes into the stream, where
        // it only has to be consumed.
        for (int i = 0; i < 16; ++i) d[i] = rm::lib32Scale(levels[i], ls[i], qp, 4);
        d[0] = dc[k];
        if (!rm::stdInverse4x4(d).conforming) return false;
        blocks.insert(blocks.end(), levels, levels + 16);
    }
    return true;
}

template <typename S>
struct Pair {
    GuardedPlane<S> u{8, 16, 1}, v{8, 16, 1};
};

// The 16s8u and 32s16u 4:2:2 forms at bit depth 8 on the same conforming data
// give the same samples, cursors and coefficient memory.
TEST(ReconstructChromaHigh, Forms422AgreeAtBitDepth8) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // The seed also selects the form, so the 300 seeds are shared evenly among the three kinds
        // before any are skipped.
        const Form& f = kForms422[seed % 3];
        int qp[2];
        int32_t bypass[2];
        uint32_t cbp[2], dcScale[2];
        std::vector<int16_t> ls[2];
        std::vector<int16_t> stream;
        bool ok = true;
        for (int comp = 0; comp < 2; ++comp) {
            qp[comp] = rng.range(0, 4) == 0 ? 0 : static_cast<int>(rng.range(0, 39));
            bypass[comp] = rng.range(0, 3) == 0;
            cbp[comp] = randomCbp(rng, 0x1FF);
            const auto t = rm::levelScale4x4(qp[comp] % 6);
            ls[comp].assign(t.begin(), t.end());
            dcScale[comp] = static_cast<uint32_t>(rm::levelScale4x4((qp[comp] + 3) % 6)[0]);
        }
        std::vector<int16_t> dcUnit[2], blocks[2];
        for (int comp = 0; comp < 2 && ok; ++comp)
            ok = conformingComponent(rng, f, qp[comp], ls[comp].data(), dcScale[comp], cbp[comp], dcUnit[comp],
                                     blocks[comp]);
        // Seeds with values beyond 16 bits are skipped, not counted as failures: there the 16s8u
        // form narrows where the other one does not, and the two may rightly differ.
        if (!ok) continue;
        // One stream serves both components, so the DC blocks of U and V go in first and the 4x4
        // blocks follow, U before V.
        for (int comp = 0; comp < 2; ++comp)
            if (cbp[comp] & 1) stream.insert(stream.end(), dcUnit[comp].begin(), dcUnit[comp].end());
        for (int comp = 0; comp < 2; ++comp) stream.insert(stream.end(), blocks[comp].begin(), blocks[comp].end());
        const int32_t mode = static_cast<int32_t>(rng.range(0, 3));
        const uint32_t upper = static_cast<uint32_t>(rng.range(0, 31)), lower = static_cast<uint32_t>(rng.range(0, 1));

        Pair<uint8_t> p8;
        Pair<uint16_t> p16;
        // The storage is filled as a whole, borders included, so that both widths predict from the
        // same neighbours. The comparison at the end covers it all too, and a stray write by only
        // one of the forms would show up.
        for (size_t i = 0; i < p8.u.storageCount(); ++i) {
            p8.u.storage()[i] = static_cast<uint8_t>(rng.range(0, 255));
            p8.v.storage()[i] = static_cast<uint8_t>(rng.range(0, 255));
            p16.u.storage()[i] = p8.u.storage()[i];
            p16.v.storage()[i] = p8.v.storage()[i];
        }
        std::vector<int16_t> c16 = stream;
        std::vector<int32_t> c32(stream.begin(), stream.end());
        int16_t* cur16 = c16.data();
        int32_t* cur32 = c32.data();
        HighReconParams16s8u r8[2] = {{&cur16, p8.u.origin(), p8.u.step(), cbp[0], qp[0], ls[0].data(), bypass[0]},
                                      {&cur16, p8.v.origin(), p8.v.step(), cbp[1], qp[1], ls[1].data(), bypass[1]}};
        HighReconParams32s16u r16[2] = {
            {&cur32, p16.u.origin(), p16.u.step(), cbp[0], qp[0], ls[0].data(), bypass[0], 8},
            {&cur32, p16.v.origin(), p16.v.step(), cbp[1], qp[1], ls[1].data(), bypass[1], 8}};
        HighReconParams16s8u* rec8[2] = {&r8[0], &r8[1]};
        HighReconParams32s16u* rec16[2] = {&r16[0], &r16[1]};
        // The mode and availability are random, so refusals occur as well. The two forms must then
        // return the same status, and the comparisons below still hold because neither has changed
        // anything.
        ASSERT_EQ(callExport(f, rec8, mode, upper, lower, dcScale), callExport(f, rec16, mode, upper, lower, dcScale));
        ASSERT_EQ(cur16 - c16.data(), cur32 - c32.data());
        for (size_t i = 0; i < stream.size(); ++i) ASSERT_EQ(c16[i], c32[i]) << "coefficient " << i;
        for (size_t i = 0; i < p8.u.storageCount(); ++i) {
            ASSERT_EQ(p8.u.storage()[i], p16.u.storage()[i]) << "U sample " << i;
            ASSERT_EQ(p8.v.storage()[i], p16.v.storage()[i]) << "V sample " << i;
        }
    }
}

// The 4:2:0 forms at bit depth 8 give the samples and the cursor of the 8-bit
// level-scaled two-plane exports on the same conforming data (one cursor, one
// bypass flag, one step).
TEST(ReconstructChromaHigh, Forms420AtBitDepth8MatchThe8BitExports) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const Form& f = kForms420[seed % 3];
        // The 8-bit exports take a single flag for both components, so it is drawn once and put
        // into both records. The two qp are still drawn separately, and one component can be in
        // bypass while the other is scaled.
        const uint8_t bypass = rng.range(0, 3) == 0;
        int qp[2];
        uint32_t cbp[2];
        std::vector<int16_t> ls[2];
        std::vector<int16_t> dcUnit[2], blocks[2];
        bool ok = true;
        for (int comp = 0; comp < 2 && ok; ++comp) {
            qp[comp] = rng.range(0, 4) == 0 ? 0 : static_cast<int>(rng.range(0, 39));
            cbp[comp] = randomCbp(rng, 0x1F);
            const auto t = rm::levelScale4x4(qp[comp] % 6);
            ls[comp].assign(t.begin(), t.end());
            // The DC scale is given as 0 because the 4:2:0 path of this function uses ls[0] and
            // does not look at it.
            ok = conformingComponent(rng, f, qp[comp], ls[comp].data(), 0, cbp[comp], dcUnit[comp], blocks[comp]);
        }
        if (!ok) continue;
        std::vector<int16_t> stream;
        for (int comp = 0; comp < 2; ++comp)
            if (cbp[comp] & 1) stream.insert(stream.end(), dcUnit[comp].begin(), dcUnit[comp].end());
        for (int comp = 0; comp < 2; ++comp) stream.insert(stream.end(), blocks[comp].begin(), blocks[comp].end());
        // The 8-bit pattern: DC bits 17 (U) and 18 (V), block n of U bit 19 + n, of V bit 23 + n.
        uint32_t cbp8 = (cbp[0] & 1) << 17 | (cbp[1] & 1) << 18;
        // The two components are packed into one pattern here. Block 0 of U goes from bit 1 to bit
        // 19 and block 3 of V from bit 4 to bit 26. Each bit is masked by itself, so the bits the
        // form ignores cannot reach a neighbouring field.
        for (int n = 0; n < 4; ++n)
            cbp8 |= (cbp[0] >> (n + 1) & 1) << (19 + n) | (cbp[1] >> (n + 1) & 1) << (23 + n);
        cbp[0] &= 0x1F;
        cbp[1] &= 0x1F;
        const int32_t mode = static_cast<int32_t>(rng.range(0, 3));
        const uint8_t upper = static_cast<uint8_t>(rng.range(0, 31)), lower = static_cast<uint8_t>(rng.range(0, 1));

        GuardedPlane<uint8_t> u8(8, 8, 1), v8(8, 8, 1);
        GuardedPlane<uint16_t> u16(8, 8, 1), v16(8, 8, 1);
        for (size_t i = 0; i < u8.storageCount(); ++i) {
            u16.storage()[i] = u8.storage()[i] = static_cast<uint8_t>(rng.range(0, 255));
            v16.storage()[i] = v8.storage()[i] = static_cast<uint8_t>(rng.range(0, 255));
        }
        // Both exports write into their coefficients, so each one gets a copy of its own. Only the
        // samples and the distance the cursors moved are compared afterwards, not what is left in
        // these arrays.
        std::vector<int16_t> c8 = stream;
        std::vector<int32_t> c32(stream.begin(), stream.end());
        int16_t* cur8 = c8.data();
        int32_t* cur32 = c32.data();
        HighReconParams32s16u r16[2] = {{&cur32, u16.origin(), u16.step(), cbp[0], qp[0], ls[0].data(), bypass, 8},
                                        {&cur32, v16.origin(), v16.step(), cbp[1], qp[1], ls[1].data(), bypass, 8}};
        HighReconParams32s16u* rec16[2] = {&r16[0], &r16[1]};
        const uint32_t noScale[2] = {0, 0};
        const StatusCode got = callExport(f, rec16, mode, upper, lower, noScale);
        const uint32_t qpU = static_cast<uint32_t>(qp[0]), qpV = static_cast<uint32_t>(qp[1]);
        StatusCode want = 0;
        switch (f.kind) {
            case Kind::Inter:
                want = qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(&cur8, u8.origin(), v8.origin(), u8.step(), cbp8,
                                                                      qpU, qpV, ls[0].data(), ls[1].data(), bypass);
                break;
            case Kind::Intra:
                want = qeviReconstructChromaIntra4x4MB_H264_16s8u_P2R(&cur8, u8.origin(), v8.origin(), u8.step(), mode,
                                                                      cbp8, qpU, qpV, upper, ls[0].data(),
                                                                      ls[1].data(), bypass);
                break;
            case Kind::Half:
                want = qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(&cur8, u8.origin(), v8.origin(), u8.step(),
                                                                           mode, cbp8, qpU, qpV, upper, lower,
                                                                           ls[0].data(), ls[1].data(), bypass);
                break;
        }
        ASSERT_EQ(got, want);
        ASSERT_EQ(cur8 - c8.data(), cur32 - c32.data());
        for (size_t i = 0; i < u8.storageCount(); ++i) {
            ASSERT_EQ(u8.storage()[i], u16.storage()[i]) << "U sample " << i;
            ASSERT_EQ(v8.storage()[i], v16.storage()[i]) << "V sample " << i;
        }
    }
}

// ---------------------------------------------------------------- named cases

// A call on planes of constant samples (neighbours included) with guard pages
// behind them: what the export did.
template <typename S>
struct Outcome {
    StatusCode status = 0;
    std::vector<S> block[2];             // the 8 x rows block of U and of V
    std::vector<typename Case<S>::Coeff> stream[2];  // the coefficient memory afterwards
    // Counted for each stream's own cursor. With a shared cursor both components move the first
    // one, and the second entry stays 0.
    ptrdiff_t advanced[2] = {0, 0};
    bool untouchedOutside = true;
};

// Runs an export without the model, for tests that state their expected values outright. The
// planes start at one constant, neighbours included, so any sample that differs afterwards was
// changed by the call. Sizing the streams to fit the pattern is up to the caller.
template <typename S>
Outcome<S> runFixed(const Form& f, const Case<S>& c, int pred) {
    using Coeff = typename Case<S>::Coeff;
    GuardedPlane<S> planes[2] = {GuardedPlane<S>(8, f.rows, 1), GuardedPlane<S>(8, f.rows, 1)};
    GuardedArray<Coeff> arrays[2] = {GuardedArray<Coeff>(c.stream[0].size()), GuardedArray<Coeff>(c.stream[1].size())};
    Coeff* cursor[2];
    typename Types<S>::Record rec[2];
    for (int s = 0; s < 2; ++s) {
        planes[s].fill(static_cast<S>(pred));
        std::copy(c.stream[s].begin(), c.stream[s].end(), arrays[s].data());
        cursor[s] = arrays[s].data();
    }
    // Taken after the planes are filled, as the later check of the surroundings compares against
    // these snapshots.
    const std::vector<S> before[2] = {planes[0].snapshot(), planes[1].snapshot()};
    for (int s = 0; s < 2; ++s)
        rec[s] = makeRecord(c.shared ? &cursor[0] : &cursor[s], planes[s].origin(), planes[s].step(), c.cbp[s],
                            c.qp[s], c.ls[s].data(), c.bypass[s], s == 0 ? c.bd : c.bdV);
    typename Types<S>::Record* records[2] = {&rec[0], &rec[1]};
    Outcome<S> out;
    out.status = callExport(f, records, c.mode, c.upper, c.lower, c.dcScale);
    for (int s = 0; s < 2; ++s) {
        for (int y = 0; y < f.rows; ++y)
            for (int x = 0; x < 8; ++x) out.block[s].push_back(planes[s].at(x, y));
        out.stream[s] = arrays[s].snapshot();
        out.advanced[s] = cursor[s] - arrays[s].data();
        // The result covers both planes: once one of them has changed outside its 8 x rows block,
        // the flag stays false.
        out.untouchedOutside = out.untouchedOutside && planes[s].unchangedOutside(before[s], 0, 0, 8, f.rows);
    }
    return out;
}

// A case of one form with both components alike: pattern, qp, flat level
// scales and a DC scale; the streams are filled by the test.
template <typename S>
Case<S> plainCase(uint32_t cbp, int qp, int bd = 10) {
    // The default bit depth of 10 is harmless for the 16s8u forms, whose records do not carry it.
    // Bypass, mode and availability keep their zeros, meaning no bypass, mode 0 and every
    // neighbour available.
    Case<S> c;
    c.bd = c.bdV = bd;
    for (int comp = 0; comp < 2; ++comp) {
        c.cbp[comp] = cbp;
        c.qp[comp] = qp;
        const auto t = rm::levelScale4x4(qp % 6);
        c.ls[comp].assign(t.begin(), t.end());
        c.dcScale[comp] = static_cast<uint32_t>(rm::levelScale4x4((qp + 3) % 6)[0]);
    }
    return c;
}

// Which units a pattern names, and how far each cursor moves.
TEST(ReconstructChromaHigh, PatternsDecideTheUnitsConsumed) {
    struct Row {
        int rows;
        uint32_t cbpU, cbpV;
        bool shared;
        int advancedU, advancedV;  // values
    };
    const Row rows[] = {
        {8, 0x6, 0, false, 32, 0},            // two 4x4 blocks of U and nothing else
        {8, 0x1, 0x1, true, 8, 0},            // two 4:2:0 DC blocks
        {8, 0x1F, 0x1F, false, 68, 68},       // everything, separately
        {8, 0xFFFFFFE0u, 0, false, 0, 0},     // only bits the 4:2:0 form ignores
        {16, 0x103, 0x1, true, 48, 0},        // U DC, blocks 0 and 7, V DC: 8 + 8 + 16 + 16
        {16, 0x1FF, 0x1FF, true, 272, 0},     // everything on one cursor
        {16, 0xFFFFFE00u, 0x2, false, 0, 16}, // U: ignored bits only
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "rows " << r.rows << " cbp " << r.cbpU << "/" << r.cbpV);
        const Form& f = r.rows == 8 ? kForms420[0] : kForms422[0];
        auto check = [&](auto sample) {
            using S = decltype(sample);
            Case<S> c = plainCase<S>(0, 20);
            c.cbp[0] = r.cbpU;
            c.cbp[1] = r.cbpV;
            c.shared = r.shared;
            // The streams are given exactly the expected length, so a form that takes a unit too
            // many reads past the end, and one that takes too few leaves its cursor short. On a
            // shared cursor the whole length belongs to U's entry.
            c.stream[0].assign(static_cast<size_t>(r.advancedU), 1);
            c.stream[1].assign(static_cast<size_t>(r.advancedV), 1);
            const Outcome<S> o = runFixed(f, c, 100);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.advanced[0], r.advancedU);
            EXPECT_EQ(o.advanced[1], r.advancedV);
            EXPECT_TRUE(o.untouchedOutside);
        };
        check(uint16_t{});
        if (r.rows == 16) check(uint8_t{});
    }
}

// A block without coefficients whose DC is 31 keeps its samples; 32 adds 1.
// 4:2:0: dc = ((c0 x L0) << 0) >> 5 with L0 = 32 dc; 4:2:2 at QP 33 (QPdc 36):
// dc = c0 x S. Both components, every block.
TEST(ReconstructChromaHigh, DcOf31And32) {
    for (int32_t dc : {31, 32}) {
        SCOPED_TRACE(dc);
        // Pattern 1 leaves all the 4x4 blocks uncoded, so every sample gets its residual from the
        // DC alone. A single 1 in the first place makes each f equal to 1, and every block
        // therefore has the same DC.
        Case<uint16_t> c420 = plainCase<uint16_t>(1, 0);
        for (int comp = 0; comp < 2; ++comp) {
            // For 31 the scale is 992, and 992 >> 5 gives 31 back. The residual is then (31 + 32)
            // >> 6 = 0, while 32 gives 64 >> 6 = 1.
            c420.ls[comp][0] = static_cast<int16_t>(32 * dc);
            c420.stream[comp] = {1, 0, 0, 0};
        }
        const Outcome<uint16_t> o420 = runFixed(kForms420[0], c420, 100);
        auto c422 = [&](auto sample) {
            using S = decltype(sample);
            Case<S> c = plainCase<S>(1, 33);
            for (int comp = 0; comp < 2; ++comp) {
                c.dcScale[comp] = static_cast<uint32_t>(dc);
                c.stream[comp] = {1, 0, 0, 0, 0, 0, 0, 0};
            }
            return runFixed(kForms422[0], c, 100);
        };
        const Outcome<uint16_t> o16 = c422(uint16_t{});
        const Outcome<uint8_t> o8 = c422(uint8_t{});
        for (int comp = 0; comp < 2; ++comp) {
            EXPECT_EQ(o420.block[comp], std::vector<uint16_t>(64, static_cast<uint16_t>(100 + (dc == 32))));
            EXPECT_EQ(o16.block[comp], std::vector<uint16_t>(128, static_cast<uint16_t>(100 + (dc == 32))));
            EXPECT_EQ(o8.block[comp], std::vector<uint8_t>(128, static_cast<uint8_t>(100 + (dc == 32))));
            // The DC block is left in memory transformed and scaled, so it now holds dc in every
            // place and no longer the 1 and zeros that went in.
            EXPECT_EQ(o420.stream[comp], std::vector<int32_t>(4, dc));
            EXPECT_EQ(o16.stream[comp], std::vector<int32_t>(8, dc));
            EXPECT_EQ(o8.stream[comp], std::vector<int16_t>(8, static_cast<int16_t>(dc)));
        }
    }
}

// The 4:2:2 DC transform and its scaling at the split: the DC blocks are left
// holding the scaled values.
TEST(ReconstructChromaHigh, Dc422TransformAndScaling) {
    struct Row {
        int qp;
        uint32_t scale;
        std::vector<int32_t> c, dc;
    };
    // The last row uses all eight levels. Its columns add up to 16 and 20, so the first pair of
    // sums is 36 and -4. (36 x 60 + 32) >> 6 is 34, and (-240 + 32) >> 6 is -4, because the shift
    // rounds towards minus infinity.
    const Row rows[] = {
        {33, 1, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},            // only c00: every f is 1
        {33, 1, {0, 1, 0, 0, 0, 0, 0, 0}, {1, -1, 1, -1, 1, -1, 1, -1}},        // c01: f[r][0] 1, f[r][1] -1
        {33, 1, {0, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, -1, -1, -1, -1}},        // c10: g = (1, 1, -1, -1)
        {33, 1, {0, 0, 0, 0, 0, 0, 0, 1}, {1, -1, -1, 1, 1, -1, -1, 1}},        // c31: g = (1, -1, 1, -1), diff
        {32, 3, {1, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2}},            // QPdc 35: (3 + 1) >> 1
        {33, 3, {1, 0, 0, 0, 0, 0, 0, 0}, {3, 3, 3, 3, 3, 3, 3, 3}},            // QPdc 36: 3, no rounding
        {39, 5, {1, 0, 0, 0, 0, 0, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10}},    // QPdc 42: << 1
        {0, 5, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},             // QPdc 3: (5 + 32) >> 6
        {2, 60, {1, 2, 3, 4, 5, 6, 7, 8}, {34, -4, -15, 0, 0, 0, -7, 0}},       // QPdc 5: (f x 60 + 32) >> 6
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "qp " << r.qp << " scale " << r.scale << " c " << r.c[0] << r.c[1]);
        auto check = [&](auto sample) {
            using S = decltype(sample);
            using Coeff = typename Case<S>::Coeff;
            Case<S> c = plainCase<S>(1, r.qp);
            for (int comp = 0; comp < 2; ++comp) {
                c.dcScale[comp] = r.scale;
                c.stream[comp].assign(r.c.begin(), r.c.end());
            }
            // The samples are not looked at here. The expected values are read from the
            // coefficient memory, where the call leaves the scaled DC block.
            const Outcome<S> o = runFixed(kForms422[0], c, 100);
            EXPECT_EQ(o.stream[0], std::vector<Coeff>(r.dc.begin(), r.dc.end()));
            EXPECT_EQ(o.stream[1], std::vector<Coeff>(r.dc.begin(), r.dc.end()));
        };
        check(uint16_t{});
        check(uint8_t{});
    }
}

// Transform bypass (flag set, qp 0): the DC block is neither transformed nor
// scaled, an uncoded block takes its DC on the top-left sample alone, a coded
// block is added as it stands with the DC in place 0. With qp 1 the flag has no
// effect.
TEST(ReconstructChromaHigh, BypassAddsTheValuesAsTheyStand) {
    auto check = [](auto sample, const Form& f) {
        using S = decltype(sample);
        using Coeff = typename Case<S>::Coeff;
        const int n = blocksOf(f);
        Case<S> c = plainCase<S>(1u | 2u, 0);  // the DC block and block 0
        for (int comp = 0; comp < 2; ++comp) {
            c.bypass[comp] = 1;
            // The DC values are 5, -4, 7, -6 and so on, different for every block, so a DC that
            // reaches the wrong block shows in the samples.
            for (int i = 0; i < n; ++i) c.stream[comp].push_back(static_cast<Coeff>(i % 2 ? -3 - i : 5 + i));
            for (int i = 0; i < 16; ++i) c.stream[comp].push_back(static_cast<Coeff>(i - 8));
        }
        const Outcome<S> o = runFixed(f, c, 100);
        ASSERT_EQ(o.status, 0);
        for (int comp = 0; comp < 2; ++comp) {
            // The DC block as given; block 0 its coefficients with its DC (5) in place 0.
            std::vector<Coeff> want(c.stream[comp]);
            // Block 0 begins right behind the n values of the DC block. Its own first value, -8,
            // must have been replaced by the DC of block 0.
            want[static_cast<size_t>(n)] = 5;
            EXPECT_EQ(o.stream[comp], want);
            for (int y = 0; y < f.rows; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int k = 2 * (y / 4) + x / 4;
                    int v = 100;
                    // Block 0 takes its DC at the corner and the values -7 to 7 elsewhere. Each
                    // other block changes only in its top-left sample, by the DC with its own
                    // number k, and keeps 100 in the other fifteen.
                    if (k == 0) v += (y % 4 == 0 && x % 4 == 0) ? 5 : 4 * (y % 4) + x % 4 - 8;
                    else if (y % 4 == 0 && x % 4 == 0) v += k % 2 ? -3 - k : 5 + k;
                    EXPECT_EQ(o.block[comp][8 * y + x], v) << "sample " << x << ", " << y;
                }
        }
        // qp 1: the DC block is transformed and scaled, so it changes.
        for (int comp = 0; comp < 2; ++comp) c.qp[comp] = 1;
        const Outcome<S> scaled = runFixed(f, c, 100);
        EXPECT_NE(std::vector<Coeff>(scaled.stream[0].begin(), scaled.stream[0].begin() + n),
                  std::vector<Coeff>(c.stream[0].begin(), c.stream[0].begin() + n));
    };
    check(uint16_t{}, kForms420[0]);
    check(uint16_t{}, kForms422[0]);
    check(uint8_t{}, kForms422[0]);
}

// The sample update, through bypass residuals: 32s16u limits the residual to
// 1 - 2^bd .. M and clamps the sum; 16s8u clamps s + r to 0..255.
TEST(ReconstructChromaHigh, SampleUpdateClamps) {
    struct Row {
        int rows, bd, pred, residual, want;
        bool eightBit;
    };
    // The row with INT32_MIN needs the residual limited before the addition, because 16383 plus
    // the limited value -16383 is 0 without any overflow. The first row ends at the other side:
    // 1000 + 500 = 1500 is clamped to 1023.
    const Row rows[] = {
        {8, 10, 1000, 500, 1023, false}, {8, 10, 5, -500, 0, false},    {16, 10, 100, 2000, 1023, false},
        {16, 14, 16383, INT32_MIN, 0, false}, {16, 8, 10, 300, 255, true}, {16, 8, 250, -300, 0, true},
        {16, 8, 10, -32768, 0, true},       {16, 8, 0, 32767, 255, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "bd " << r.bd << " " << r.pred << " + " << r.residual);
        const Form& f = r.rows == 8 ? kForms420[0] : kForms422[0];
        auto check = [&](auto sample) {
            using S = decltype(sample);
            using Coeff = typename Case<S>::Coeff;
            // With only the DC block coded and bypass on, each 4x4 block receives the raw value on
            // its top-left sample, so the update is tested without a transform in between.
            Case<S> c = plainCase<S>(1u, 0, r.bd);
            for (int comp = 0; comp < 2; ++comp) {
                c.bypass[comp] = 1;
                c.stream[comp].assign(static_cast<size_t>(blocksOf(f)), static_cast<Coeff>(r.residual));
            }
            const Outcome<S> o = runFixed(f, c, r.pred);
            // Three samples are enough: the top-left sample of U's first block, that of V's block
            // 3 at (4, 4), and the sample right of the first one, which gets no residual and must
            // keep its prediction.
            EXPECT_EQ(o.block[0][0], r.want);
            EXPECT_EQ(o.block[1][8 * 4 + 4], r.want);
            EXPECT_EQ(o.block[0][1], r.pred);
        };
        if (r.eightBit) check(uint8_t{});
        else check(uint16_t{});
    }
}

// A block that holds only a large DC (the DC-only residual is formed in
// 32 bits): uncoded with the DC from the DC block, and coded with zero AC
// levels, both give the full transform's (d + 32) >> 6 on every sample, at bit
// depths 9 to 14. 4:2:0: c00 = d with L0 = 32 and QP' 0; 4:2:2: c00 = d with
// S = 1 and QP' 33 (QPdc 36).
TEST(ReconstructChromaHigh, LargeDcOnlyBlocksMatchTheFullTransform) {
    for (const Form& f : {kForms420[0], kForms422[0]})
        for (int bd = 9; bd <= 14; ++bd) {
            const int32_t top = (1 << (bd + 7)) - 1;
            // The values sit on either side of two limits. 32767 and 32768 are the edge of a
            // 16-bit DC. For 2^21 - 33 and 2^21 - 32 the rounded residual is 32767 and 32768, the
            // edge of a 16-bit residual, and -2^21 + 31 gives -32768.
            for (int32_t dc : {32767, 32768, (1 << 21) - 33, (1 << 21) - 32, top, -top - 1, -(1 << 21) + 31}) {
                SCOPED_TRACE(testing::Message() << f.name << " bd " << bd << " dc " << dc);
                const int pred = bd == 14 ? 8000 : 1 << (bd - 1);
                const int m = (1 << bd) - 1;
                // The residual is limited to the sample range before it is added. At bit depth 9 a
                // DC of 32767 gives (32767 + 32) >> 6 = 512, which is limited to 511, and 256 +
                // 511 is then clamped to 511.
                const int want = std::clamp<int>(pred + std::clamp<int>((dc + 32) >> 6, -m, m), 0, m);
                for (bool coded : {false, true}) {
                    const int n = blocksOf(f);
                    Case<uint16_t> c = plainCase<uint16_t>(coded ? componentBits(f) : 1u, f.rows == 8 ? 0 : 33, bd);
                    for (int comp = 0; comp < 2; ++comp) {
                        c.ls[comp].assign(16, 1);
                        // With L0 = 32 the 4:2:0 scaling multiplies by 32 and shifts right by 5,
                        // so the DC comes through unchanged. For 4:2:2 the DC scale of 1 at QPdc
                        // 36 does the same.
                        c.ls[comp][0] = 32;
                        c.dcScale[comp] = 1;
                        c.stream[comp].assign(static_cast<size_t>(n), 0);
                        c.stream[comp][0] = dc;
                        // The added zeros are the n coded 4x4 blocks. Their levels contribute
                        // nothing, but they send each block through the full transform and not
                        // through the DC-only path.
                        if (coded) c.stream[comp].resize(static_cast<size_t>(n + 16 * n), 0);
                    }
                    const Outcome<uint16_t> o = runFixed(f, c, pred);
                    for (int comp = 0; comp < 2; ++comp)
                        EXPECT_EQ(o.block[comp], std::vector<uint16_t>(static_cast<size_t>(8 * f.rows),
                                                                       static_cast<uint16_t>(want)))
                            << (coded ? "coded" : "uncoded");
                }
            }
        }
}

// The 4:2:2 32s16u forms take the step as given: a negative step walks upward
// from pSrcDst, as the model does.
TEST(ReconstructChromaHigh, NegativeStepWalksUpward) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const Form& f = kForms422[seed % 3];
        Case<uint16_t> c = randomCase<uint16_t>(rng, f, 10);
        // Rows 0..15 of the block lie at rows 16 down to 1 of the plane, the row above at row 17.
        GuardedPlane<uint16_t> planes[2] = {GuardedPlane<uint16_t>(8, 18, 1), GuardedPlane<uint16_t>(8, 18, 1)};
        for (GuardedPlane<uint16_t>& p : planes) p.fillRandom(rng, 0, 1023);
        std::vector<uint16_t> mirror[2] = {planes[0].snapshot(), planes[1].snapshot()};
        const int32_t step = -planes[0].step();
        // The storage begins with the border row and each row with a border sample, hence the
        // extra 1 in both places. Starting at plane row 16 leaves room for the 15 rows the block
        // climbs and keeps the row it treats as the one above, row 17, inside the plane.
        const ptrdiff_t origin = (1 + 16) * static_cast<ptrdiff_t>(planes[0].step()) + 1;
        // The model walks the copies with the same negative step, so both sides touch the same
        // storage positions and whole snapshots can be compared.
        uint16_t* modelPlanes[2] = {mirror[0].data() + origin, mirror[1].data() + origin};
        const ptrdiff_t steps[2] = {step, step};
        std::vector<int32_t> expected[2] = {c.stream[0], c.stream[1]};
        size_t consumed[2] = {0, 0};
        const StatusCode want = model(f, c, modelPlanes, steps, expected, consumed);

        // One spare value so that an empty stream has an address too.
        std::vector<int32_t> arrays[2] = {c.stream[0], c.stream[1]};
        // The spare value is added to the expected streams as well, which keeps the vectors equal
        // in length and also shows whether the export wrote just past its units.
        for (int s = 0; s < 2; ++s) arrays[s].push_back(0), expected[s].push_back(0);
        int32_t* cursor[2] = {arrays[0].data(), arrays[1].data()};
        HighReconParams32s16u rec[2];
        for (int s = 0; s < 2; ++s)
            rec[s] = makeRecord(c.shared ? &cursor[0] : &cursor[s], planes[s].storage() + origin, step, c.cbp[s],
                                c.qp[s], c.ls[s].data(), c.bypass[s], s == 0 ? c.bd : c.bdV);
        HighReconParams32s16u* records[2] = {&rec[0], &rec[1]};
        ASSERT_EQ(callExport(f, records, c.mode, c.upper, c.lower, c.dcScale), want);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(planes[s].snapshot(), mirror[s]);
            EXPECT_EQ(arrays[s], expected[s]);
        }
    }
}

// Every refusal returns before anything is read from the coefficients or
// written: the planes, the cursors and the coefficients stay as they were.
TEST(ReconstructChromaHigh, RefusalsTouchNothing) {
    enum class Fault {
        None, NullArray, NullU, NullV, NullCursorU, NullCursorV, NullPlaneU, NullPlaneV, NullCoeffU, NullCoeffV,
        NullScaleU, NullScaleV, StepU0, StepVNegative, BitDepthU, QpUHigh, QpVHigh, QpVNegative,
    };
    struct Row {
        Fault fault;
        int value;       // the bit depth or qp the fault sets
        // One expected status for each group of forms: the 4:2:0 ones, the 16s8u 4:2:2 ones and
        // the 32s16u 4:2:2 ones.
        StatusCode want420, want16s8u, want422High;
    };
    // The groups differ in two places. The 32s16u 4:2:2 forms take a step of 0 or below as given,
    // where the others return -14. The 16s8u records have no bit depth, so those faults leave them
    // unchanged and the call succeeds.
    const Row rows[] = {
        {Fault::NullArray, 0, -8, -8, -8},       {Fault::NullU, 0, -8, -8, -8},
        {Fault::NullV, 0, -8, -8, -8},           {Fault::NullCursorU, 0, -8, -8, -8},
        {Fault::NullCursorV, 0, -8, -8, -8},     {Fault::NullPlaneU, 0, -8, -8, -8},
        {Fault::NullPlaneV, 0, -8, -8, -8},      {Fault::NullCoeffU, 0, -8, -8, -8},
        {Fault::NullCoeffV, 0, -8, -8, -8},      {Fault::NullScaleU, 0, -8, -8, -8},
        {Fault::NullScaleV, 0, -8, -8, -8},      {Fault::StepU0, 0, -14, -14, 0},
        {Fault::StepVNegative, 0, -14, -14, 0},  {Fault::BitDepthU, 7, -11, 0, -11},
        {Fault::BitDepthU, 15, -11, 0, -11},     {Fault::BitDepthU, 0, -11, 0, -11},
        {Fault::QpUHigh, 1, -11, -11, -11},      {Fault::QpVHigh, 1, -11, -11, -11},
        {Fault::QpVNegative, -1, -11, -11, -11}, {Fault::QpUHigh, 0, 0, 0, 0},
    };
    auto run = [](auto sample, const Form& f, const Row& r, StatusCode want) {
        using S = decltype(sample);
        using Coeff = typename Case<S>::Coeff;
        constexpr bool eightBit = sizeof(S) == 1;
        const int bd = 10, maxQp = maxQpOf(eightBit, bd);
        GuardedPlane<S> planes[2] = {GuardedPlane<S>(8, f.rows, 1), GuardedPlane<S>(8, f.rows, 1)};
        // Both patterns zero where a null coefficient pointer is tested: it is refused all the same.
        const bool empty = r.fault == Fault::NullCoeffU || r.fault == Fault::NullCoeffV;
        const uint32_t cbp = empty ? 0 : componentBits(f);
        // Room for the units of both components, although each cursor starts at the front. They
        // are two separate variables, so one can be set to null while the other stays valid.
        std::vector<Coeff> coeffs(static_cast<size_t>(2 * unitValues(f, cbp)), 7);
        std::vector<int16_t> ls(16, 16);
        for (GuardedPlane<S>& p : planes) p.fill(static_cast<S>(100));
        const std::vector<S> before[2] = {planes[0].snapshot(), planes[1].snapshot()};
        const std::vector<Coeff> coeffsBefore = coeffs;
        Coeff* cursor[2] = {coeffs.data(), coeffs.data()};
        Coeff** pp[2] = {&cursor[0], &cursor[1]};
        typename Types<S>::Record rec[2];
        for (int s = 0; s < 2; ++s)
            rec[s] = makeRecord(pp[s], planes[s].origin(), planes[s].step(), cbp, 12, ls.data(), 0, bd);
        typename Types<S>::Record* records[2] = {&rec[0], &rec[1]};
        typename Types<S>::Record** array = records;
        switch (r.fault) {
            case Fault::None: break;
            case Fault::NullArray: array = nullptr; break;
            case Fault::NullU: records[0] = nullptr; break;
            case Fault::NullV: records[1] = nullptr; break;
            case Fault::NullCursorU: rec[0].ppCoeff = nullptr; break;
            case Fault::NullCursorV: rec[1].ppCoeff = nullptr; break;
            case Fault::NullPlaneU: rec[0].pSrcDst = nullptr; break;
            case Fault::NullPlaneV: rec[1].pSrcDst = nullptr; break;
            case Fault::NullCoeffU: cursor[0] = nullptr; break;
            case Fault::NullCoeffV: cursor[1] = nullptr; break;
            // Bypass at qp 0 would not need any level scales, yet a null pointer is still refused.
            // The check does not depend on whether the values would be used.
            case Fault::NullScaleU: rec[0].pLevelScale = nullptr, rec[0].bypass = 1, rec[0].qp = 0; break;
            case Fault::NullScaleV: rec[1].pLevelScale = nullptr; break;
            case Fault::StepU0: rec[0].step = 0; break;
            case Fault::StepVNegative: rec[1].step = -rec[1].step; break;
            case Fault::BitDepthU:
                // The 16s8u record has no bitDepth member, so the assignment has to be left out at
                // compile time; a plain if would not compile for it.
                if constexpr (!eightBit) rec[0].bitDepth = r.value;
                break;
            // For the two high faults the value is added to the largest qp and is not the qp
            // itself. With 1 that makes 40 for the 16s8u forms and 52 at bit depth 10, both
            // refused, while the row with 0 shows that the maximum itself is accepted.
            case Fault::QpUHigh: rec[0].qp = maxQp + r.value; break;
            case Fault::QpVHigh: rec[1].qp = maxQp + r.value; break;
            case Fault::QpVNegative: rec[1].qp = r.value; break;
        }
        const uint32_t dcScale[2] = {16, 16};
        const StatusCode st = callExport(f, array, 0, 0, 0, dcScale);
        EXPECT_EQ(st, want);
        if (want < 0) {
            EXPECT_EQ(planes[0].snapshot(), before[0]);
            EXPECT_EQ(planes[1].snapshot(), before[1]);
            EXPECT_EQ(coeffs, coeffsBefore);
            // A cursor that the fault itself set to null is left out, since it no longer has a
            // starting point to be compared with.
            if (cursor[0]) EXPECT_EQ(cursor[0], coeffs.data());
            if (cursor[1]) EXPECT_EQ(cursor[1], coeffs.data());
        }
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(r.fault) << " value " << r.value);
        for (const Form& f : kForms420) run(uint16_t{}, f, r, r.want420);
        for (const Form& f : kForms422) {
            // A negative step is used as given: give the V plane room above.
            if (r.fault != Fault::StepVNegative) run(uint16_t{}, f, r, r.want422High);
            run(uint8_t{}, f, r, r.want16s8u);
        }
    }
}

// The mode checks of the intra forms: -117 or -11, nothing written, nothing consumed.
TEST(ReconstructChromaHigh, ModeRefusals) {
    struct Row {
        Kind kind;
        int rows;
        int32_t mode;
        uint32_t upper, lower;
        StatusCode want;
    };
    // The accepted rows mark the borders of the checks. In 0xEA none of the bits 1, 4 and 16 is
    // set, so the plane mode goes through. A 4:2:0 Half form takes mode 2 with both left halves
    // missing, since it needs only the row above.
    const Row rows[] = {
        {Kind::Intra, 8, 2, 4, 0, -117},   {Kind::Intra, 8, 1, 1, 0, -117},   {Kind::Intra, 8, 3, 16, 0, -117},
        {Kind::Intra, 8, 3, 1, 0, -117},   {Kind::Intra, 8, 4, 0, 0, -11},    {Kind::Intra, 8, -1, 0x15, 0, -11},
        {Kind::Intra, 8, 0, 0x15, 0, 0},   {Kind::Intra, 8, 3, 0xEA, 0, 0},   {Kind::Half, 8, 1, 0, 0, -117},
        {Kind::Half, 8, 3, 0, 0, -117},    {Kind::Half, 8, 4, 0, 0, -117},    {Kind::Half, 8, 2, 4, 0, -117},
        {Kind::Half, 8, 2, 1, 1, 0},       {Kind::Half, 8, 0, 0x15, 1, 0},    {Kind::Intra, 16, 2, 4, 0, -117},
        {Kind::Intra, 16, 1, 1, 0, -117},  {Kind::Intra, 16, 3, 16, 0, -117}, {Kind::Intra, 16, 4, 0, 0, -11},
        {Kind::Intra, 16, INT_MIN, 0, 0, -11}, {Kind::Half, 16, 2, 0, 0, -117}, {Kind::Half, 16, 1, 0, 0, -117},
        {Kind::Half, 16, 4, 0, 0, -117},   {Kind::Half, 16, 0, 0x15, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "rows " << r.rows << " mode " << r.mode << " upper " << r.upper);
        const Form f{"", r.kind, r.rows};
        auto check = [&](auto sample) {
            using S = decltype(sample);
            Case<S> c = plainCase<S>(componentBits(f), 12);
            c.mode = r.mode;
            c.upper = r.upper;
            c.lower = r.lower;
            // All units are coded but zero, so a refused call has something it could wrongly
            // consume and an accepted one adds no residual.
            for (int comp = 0; comp < 2; ++comp) c.stream[comp].assign(static_cast<size_t>(unitValues(f, c.cbp[comp])), 0);
            const Outcome<S> o = runFixed(f, c, 100);
            EXPECT_EQ(o.status, r.want);
            EXPECT_TRUE(o.untouchedOutside);
            if (r.want < 0) {
                EXPECT_EQ(o.block[0], std::vector<S>(static_cast<size_t>(8 * r.rows), 100));
                EXPECT_EQ(o.advanced[0], 0);
            }
        };
        check(uint16_t{});
        if (r.rows == 16) check(uint8_t{});
    }
}

// The DC prediction's named cases: the fill value with no neighbour, the
// halves of the Half forms, and the plane mode of equal neighbours.
TEST(ReconstructChromaHigh, PredictionCases) {
    struct Row {
        Kind kind;
        int rows;
        int32_t mode;
        uint32_t upper, lower;
        int bd;
    };
    const Row rows[] = {
        {Kind::Intra, 8, 0, 0x15, 0, 10},  {Kind::Intra, 16, 0, 0x15, 0, 10}, {Kind::Intra, 16, 0, 0x15, 0, 8},
        {Kind::Half, 8, 0, 0, 1, 12},      {Kind::Half, 16, 0, 1, 0, 10},     {Kind::Half, 16, 0, 4, 1, 10},
        {Kind::Intra, 16, 3, 0, 0, 10},    {Kind::Intra, 8, 3, 0, 0, 14},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "rows " << r.rows << " mode " << r.mode << " upper " << r.upper);
        const Form f{"", r.kind, r.rows};
        auto check = [&](auto sample, int bd) {
            using S = decltype(sample);
            Case<S> c = plainCase<S>(0, 12, bd);
            c.mode = r.mode;
            c.upper = r.upper;
            c.lower = r.lower;
            // Neighbours: the row above 40, the left column 200 (40 for the plane mode).
            const int top = 40, left = r.mode == 3 ? 40 : 200;
            GuardedPlane<S> planes[2] = {GuardedPlane<S>(8, f.rows, 1), GuardedPlane<S>(8, f.rows, 1)};
            for (GuardedPlane<S>& p : planes) {
                // The 0 marks whatever no neighbour value was written to. The corner belongs to
                // the row above and gets 40, so in the plane mode all neighbours are equal, the
                // slopes vanish and the block is flat.
                p.fill(0);
                for (int x = -1; x < 8; ++x) p.at(x, -1) = static_cast<S>(top);
                for (int y = 0; y < f.rows; ++y) p.at(-1, y) = static_cast<S>(left);
            }
            // The patterns are 0 and nothing is consumed, but a null coefficient pointer is
            // refused even then, so the cursor needs a real address.
            std::vector<typename Case<S>::Coeff> unused(1);
            typename Case<S>::Coeff* cursor = unused.data();
            typename Types<S>::Record rec[2];
            for (int s = 0; s < 2; ++s)
                rec[s] = makeRecord(&cursor, planes[s].origin(), planes[s].step(), 0, 12, c.ls[s].data(), 0, bd);
            typename Types<S>::Record* records[2] = {&rec[0], &rec[1]};
            ASSERT_EQ(callExport(f, records, c.mode, c.upper, c.lower, c.dcScale), 0);
            const int fill = 1 << (bd - 1);
            const bool topOk = !(r.upper & 4);
            for (int s = 0; s < 2; ++s)
                for (int y = 0; y < f.rows; ++y)
                    for (int x = 0; x < 8; ++x) {
                        // In a Half form the rows of the upper half follow the bit in upper and
                        // those of the lower half the bit in lower. With upper = 4 and lower = 1
                        // the upper half is predicted from the left column, 200, and the lower
                        // half has no neighbour left and gets the fill value, 512 at bit depth 10.
                        const bool leftOk = y < f.rows / 2 || r.kind == Kind::Intra ? !(r.upper & 1) : !(r.lower & 1);
                        // True for the top-left block and for all right-hand blocks below the
                        // first block row. With both neighbours present these average to (40 + 200
                        // + 1) / 2 = 120, the other left-hand blocks take 200 from the left
                        // column, and the top-right block takes 40 from the row above.
                        const bool first = (x < 4) == (y < 4);  // the blocks that average both
                        int want;
                        if (r.mode == 3) want = 40;
                        else if (topOk && leftOk) want = first ? (top + left + 1) / 2 : (x < 4 ? left : top);
                        else if (topOk) want = top;
                        else if (leftOk) want = left;
                        else want = fill;
                        // The unary plus promotes the sample to int, so an 8-bit sample is printed
                        // as a number and not as a character when the check fails.
                        ASSERT_EQ(+planes[s].at(x, y), want) << "sample " << x << ", " << y;
                    }
        };
        if (r.bd == 8 && r.rows == 16) check(uint8_t{}, 8);
        else check(uint16_t{}, r.bd);
    }
}

}  // namespace
