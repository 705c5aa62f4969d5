// Plain models of the MPEG-1/2 encoding functions, written from their
// formulas: the fixed-point 8x8 DCT pair operation by operation, the MPEG-2
// quantizers with the same single-precision steps, and the block code writers
// with a bit-by-bit writer. Plain C++ (no test framework), shared by the
// tests, the benchmarks and the fuzzing targets.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/mpeg2_tables.h"

namespace qevtest::mpeg2 {

// ---------------------------------------------------------------- 8x8 DCT

namespace dct {

constexpr double kPi = 3.14159265358979323846;

inline int16_t sat(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
// Saturating 16-bit sum and difference.
inline int16_t add(int16_t a, int16_t b) { return sat(int64_t{a} + b); }
inline int16_t sub(int16_t a, int16_t b) { return sat(int64_t{a} - b); }
// The upper 16 bits of the 32-bit product, rounded towards minus infinity.
inline int16_t hi(int16_t a, int16_t c) { return static_cast<int16_t>((int32_t{a} * c) >> 16); }
// 16-bit left shift that wraps.
inline int16_t shl(int16_t a, int n) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(a) << n)); }
inline int16_t orOne(int16_t a) { return static_cast<int16_t>(a | 1); }

// The column multipliers from their rules.
inline int16_t t1() {
    static const int16_t v = static_cast<int16_t>(std::lround(65536.0 * std::tan(kPi / 16)));
    return v;
}
inline int16_t t2() {
    static const int16_t v = static_cast<int16_t>(std::lround(65536.0 * std::tan(2 * kPi / 16)));
    return v;
}
inline int16_t t3() {
    static const int16_t v = static_cast<int16_t>(std::lround(65536.0 * std::tan(3 * kPi / 16)) - 65536);
    return v;
}
inline int16_t k4() {
    static const int16_t v = static_cast<int16_t>(std::lround(65536.0 * std::cos(kPi / 4)) - 65536);
    return v;
}
inline int16_t h4() {
    static const int16_t v = static_cast<int16_t>(std::lround(32768.0 * std::cos(kPi / 4)));
    return v;
}

// Row class m by row index, and weight c_k of class m.
inline int rowClass(int row) {
    static constexpr int kClass[8] = {4, 1, 2, 3, 4, 3, 2, 1};
    return kClass[row];
}
inline int32_t weightFromRule(int m, int k) { return std::lround(32768.0 * std::cos(k * kPi / 16) * std::cos(m * kPi / 16)); }
inline int32_t weight(int m, int k) {
    static const std::array<std::array<int32_t, 8>, 5> table = [] {
        std::array<std::array<int32_t, 8>, 5> t{};
        for (int cls = 1; cls <= 4; ++cls)
            for (int j = 1; j < 8; ++j) t[static_cast<size_t>(cls)][static_cast<size_t>(j)] = weightFromRule(cls, j);
        return t;
    }();
    return table[static_cast<size_t>(m)][static_cast<size_t>(k)];
}

inline constexpr int32_t kInverseRowRounding[8] = {65536, 2901, 2260, 1704, 1024, 455, 512, 373};

// 32-bit two's complement sums that wrap.
inline uint32_t wrap(int64_t v) { return static_cast<uint32_t>(v); }
inline int32_t shiftRight(uint32_t v, int n) { return static_cast<int32_t>(v) >> n; }

}  // namespace dct

// Forward transform of 8 rows of 8 samples (row r at src + r x step).
inline std::array<int16_t, 64> modelDctFwd(const uint8_t* src, ptrdiff_t step) {
    using namespace dct;
    const int16_t T1 = t1(), T2 = t2(), T3 = t3(), H4 = h4();
    int16_t z[8][8];  // intermediate row, column
    for (int col = 0; col < 8; ++col) {
        int16_t p[8];
        for (int r = 0; r < 8; ++r) p[r] = src[r * step + col];
        const int16_t s07 = add(p[0], p[7]), s16 = add(p[1], p[6]), s25 = add(p[2], p[5]), s34 = add(p[3], p[4]);
        const int16_t t1v = shl(s16, 3), t2v = shl(s25, 3);
        const int16_t tp12 = add(t1v, t2v), tm12 = sub(t1v, t2v);
        const int16_t tp03 = shl(add(s07, s34), 3), tm03 = shl(sub(s07, s34), 3);
        z[0][col] = add(tp03, tp12);
        z[4][col] = sub(tp03, tp12);
        z[2][col] = orOne(add(hi(tm12, T2), tm03));
        z[6][col] = orOne(sub(hi(tm03, T2), tm12));
        const int16_t d07 = shl(sub(p[0], p[7]), 3), d16 = shl(sub(p[1], p[6]), 4);
        const int16_t d25 = shl(sub(p[2], p[5]), 4), d34 = shl(sub(p[3], p[4]), 3);
        const int16_t e = orOne(hi(add(d16, d25), H4)), f = hi(sub(d16, d25), H4);
        const int16_t g07 = add(d07, e), h07 = sub(d07, e), g34 = add(d34, f), h34 = sub(d34, f);
        z[1][col] = orOne(add(hi(g34, T1), g07));
        z[7][col] = sub(hi(g07, T1), g34);
        z[3][col] = sub(h07, add(h34, hi(h34, T3)));
        z[5][col] = add(add(h07, hi(h07, T3)), h34);
    }
    std::array<int16_t, 64> out{};
    for (int i = 0; i < 8; ++i) {
        const int m = rowClass(i);
        int64_t c[8];
        for (int k = 1; k < 8; ++k) c[k] = weight(m, k);
        int64_t s[4], d[4];
        for (int k = 0; k < 4; ++k) {
            s[k] = add(z[i][k], z[i][7 - k]);
            d[k] = sub(z[i][k], z[i][7 - k]);
        }
        uint32_t F[8];
        F[0] = wrap(c[4] * s[0] + c[4] * s[1] + c[4] * s[2] + c[4] * s[3]);
        F[4] = wrap(c[4] * s[0] - c[4] * s[1] - c[4] * s[2] + c[4] * s[3]);
        F[2] = wrap(c[2] * s[0] + c[6] * s[1] - c[6] * s[2] - c[2] * s[3]);
        F[6] = wrap(c[6] * s[0] - c[2] * s[1] + c[2] * s[2] - c[6] * s[3]);
        F[1] = wrap(c[1] * d[0] + c[3] * d[1] + c[5] * d[2] + c[7] * d[3]);
        F[3] = wrap(c[3] * d[0] - c[7] * d[1] - c[1] * d[2] - c[5] * d[3]);
        F[5] = wrap(c[5] * d[0] - c[1] * d[1] + c[7] * d[2] + c[3] * d[3]);
        F[7] = wrap(c[7] * d[0] - c[5] * d[1] + c[3] * d[2] - c[1] * d[3]);
        for (int k = 0; k < 8; ++k) out[static_cast<size_t>(8 * i + k)] = sat(shiftRight(F[k] + (1u << 19), 20));
    }
    return out;
}

// Inverse transform of 64 coefficients: row r, column n at 8r + n, as y_r >> 6 before any clamp.
inline std::array<int16_t, 64> modelDctInvUnclamped(const int16_t* coef) {
    using namespace dct;
    const int16_t T1 = t1(), T2 = t2(), T3 = t3(), K4 = k4();
    int16_t z[8][8];  // coefficient row, column
    for (int i = 0; i < 8; ++i) {
        const int m = rowClass(i);
        int64_t c[8], x[8];
        for (int k = 1; k < 8; ++k) c[k] = weight(m, k);
        for (int k = 0; k < 8; ++k) x[k] = coef[8 * i + k];
        const int64_t R = kInverseRowRounding[i];
        const uint32_t a[4] = {wrap(c[4] * x[0] + c[4] * x[4] + c[2] * x[2] + c[6] * x[6] + R),
                               wrap(c[4] * x[0] - c[4] * x[4] + c[6] * x[2] - c[2] * x[6] + R),
                               wrap(c[4] * x[0] - c[4] * x[4] - c[6] * x[2] + c[2] * x[6] + R),
                               wrap(c[4] * x[0] + c[4] * x[4] - c[2] * x[2] - c[6] * x[6] + R)};
        const uint32_t b[4] = {wrap(c[1] * x[1] + c[3] * x[3] + c[5] * x[5] + c[7] * x[7]),
                               wrap(c[3] * x[1] - c[7] * x[3] - c[1] * x[5] - c[5] * x[7]),
                               wrap(c[5] * x[1] - c[1] * x[3] + c[7] * x[5] + c[3] * x[7]),
                               wrap(c[7] * x[1] - c[5] * x[3] + c[3] * x[5] - c[1] * x[7])};
        for (int k = 0; k < 4; ++k) {
            z[i][k] = sat(shiftRight(a[k] + b[k], 11));
            z[i][7 - k] = sat(shiftRight(a[k] - b[k], 11));
        }
    }
    std::array<int16_t, 64> out{};
    for (int col = 0; col < 8; ++col) {
        int16_t X[8];
        for (int i = 0; i < 8; ++i) X[i] = z[i][col];
        const int16_t tp17 = add(X[1], hi(X[7], T1)), tm17 = sub(hi(X[1], T1), X[7]);
        const int16_t tp35 = add(add(X[5], hi(X[5], T3)), X[3]), tm35 = sub(X[5], add(X[3], hi(X[3], T3)));
        const int16_t b0 = add(tp17, tp35), b3 = add(tm17, tm35);
        const int16_t w1 = add(sub(tp17, tp35), sub(tm17, tm35)), b1 = add(w1, hi(w1, K4));
        const int16_t w2 = sub(sub(tp17, tp35), sub(tm17, tm35)), b2 = add(w2, hi(w2, K4));
        const int16_t tp26 = add(X[2], hi(X[6], T2)), tm26 = sub(hi(X[2], T2), X[6]);
        const int16_t a0 = add(add(X[0], X[4]), tp26), a3 = sub(add(X[0], X[4]), tp26);
        const int16_t a1 = add(sub(X[0], X[4]), tm26), a2 = sub(sub(X[0], X[4]), tm26);
        const int16_t y[8] = {add(a0, b0), add(a1, b1), add(a2, b2), add(a3, b3),
                              sub(a3, b3), sub(a2, b2), sub(a1, b1), sub(a0, b0)};
        for (int r = 0; r < 8; ++r) out[static_cast<size_t>(8 * r + col)] = static_cast<int16_t>(y[r] >> 6);
    }
    return out;
}

inline std::array<uint8_t, 64> modelDctInv(const int16_t* coef) {
    const std::array<int16_t, 64> v = modelDctInvUnclamped(coef);
    std::array<uint8_t, 64> out{};
    for (size_t i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(v[i] < 0 ? 0 : (v[i] > 255 ? 255 : v[i]));
    return out;
}

// The DC fill byte of the two-channel inverse.
inline uint8_t modelDcFill(int16_t c0) { return static_cast<uint8_t>((c0 >> 3) & 255); }

// ---------------------------------------------------------------- MPEG-2 quantization

// 1/W of the default intra matrix rounded to six decimals, then to float.
inline std::array<float, 64> defaultIntraReciprocals() {
    std::array<float, 64> r{};
    for (size_t k = 0; k < 64; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", 1.0 / kDefaultIntraMatrix[k]);
        r[k] = std::strtof(text, nullptr);
    }
    return r;
}

// x truncated toward zero to 32 bits; out of range and NaN give -2^31.
inline int32_t truncateToInt32(float x) {
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// One level of the single-precision path: (c x f) x r, each product rounded
// to single precision, truncated, saturated to 16 bits, clamped to +-2047.
inline int16_t modelQuantFloatLevel(int16_t c, float f, float r) {
    const float cf = static_cast<float>(c) * f;
    const float x = cf * r;
    const int32_t t = truncateToInt32(x);
    const int32_t s = t < -32768 ? -32768 : (t > 32767 ? 32767 : t);
    return static_cast<int16_t>(s < -2047 ? -2047 : (s > 2047 ? 2047 : s));
}

// One level of the integer path (Q >= 2).
inline int16_t modelQuantFlatLevel(int16_t c, int32_t q) {
    const int64_t r = (q / 2 + int64_t{65536}) / q;
    const int64_t a = c == -32768 ? 32767 : (c < 0 ? -c : c);
    int64_t m = (a * r) >> 16;
    if (m > 2047) m = 2047;
    return static_cast<int16_t>(c < 0 ? -m : m);
}

// Quantizes in place and returns the non-zero count. recip null: the default
// intra reciprocals (intra) or the integer path (non-intra). q must not be 0.
inline int32_t modelQuant(int16_t* block, int32_t q, const float* recip, bool intra) {
    static const std::array<float, 64> defaults = defaultIntraReciprocals();
    if (intra && recip == nullptr) recip = defaults.data();
    const float f = 16.0f / static_cast<float>(q);
    for (int k = intra ? 1 : 0; k < 64; ++k) {
        if (recip != nullptr)
            block[k] = modelQuantFloatLevel(block[k], f, recip[k]);
        else if (q >= 2)
            block[k] = modelQuantFlatLevel(block[k], q);
    }
    int32_t count = 0;
    for (int k = intra ? 1 : 0; k < 64; ++k) count += block[k] != 0;
    return count;
}

// ---------------------------------------------------------------- block code writers

// A bit-by-bit writer at a word position with free bits (32..1). The first
// bits of a code are ORed into the current word; a word that a code enters by
// crossing a boundary is cleared first; a code ending at a word's end leaves
// the next word untouched. `reach` is one past the last word written.
struct ModelSink {
    std::vector<uint32_t>& words;
    size_t word;
    int32_t freeBits;
    size_t reach = 0;

    void put(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) {
            if (freeBits == 32 && i != n - 1) words[word] = 0;
            words[word] |= ((value >> i) & 1u) << (freeBits - 1);
            reach = word + 1 > reach ? word + 1 : reach;
            if (--freeBits == 0) {
                ++word;
                freeBits = 32;
            }
        }
    }
};

struct PutBlockCall {
    bool intra = true;
    const int16_t* block = nullptr;
    const int32_t* scan = nullptr;
    int32_t predictor = 0;              // intra
    const uint32_t* dcTable = nullptr;  // intra: {code, length} by size
    const int32_t* acTable = nullptr;   // a RunLevelEncodeTable
    int32_t eobLength = 0;
    int32_t eobCode = 0;
    int32_t count = 0;
    int32_t freeBits = 32;
};

struct PutBlockOutcome {
    int32_t status = 0;
    size_t word = 0;  // the word pointer after the call, as an index
    int32_t freeBits = 32;
    int32_t predictor = 0;
    size_t reach = 0;  // one past the last word written
};

// (run, level) with the table, or the escape 000001, run, 12-bit level
// saturated to +-2047. The table word at centre + level is code << 16 | length;
// a length of 0 or above 32 is no code.
template <typename Sink>
void modelPutPair(Sink& out, const int32_t* table, int32_t run, int32_t level) {
    const int32_t maxRun = table[0] >> 20;
    if (run <= maxRun) {
        const int32_t centre = table[1 + run] / 4;
        const int32_t magnitude = level < 0 ? -level : level;
        if (magnitude <= table[centre]) {
            const uint32_t entry = static_cast<uint32_t>(table[centre + level]);
            const uint32_t length = entry & 0xFFFFu;
            if (length >= 1 && length <= 32) {
                out.put(entry >> 16, static_cast<int32_t>(length));
                return;
            }
        }
    }
    const int32_t saturated = level < -2047 ? -2047 : (level > 2047 ? 2047 : level);
    out.put(1, 6);
    out.put(static_cast<uint32_t>(run), 6);
    out.put(static_cast<uint32_t>(saturated) & 0xFFFu, 12);
}

// The bits of one block of a call that passes the checks, into any sink with
// put(value, n) (n = 0..32, the low n bits of value).
template <typename Sink>
void modelWriteBlock(const PutBlockCall& c, Sink& out) {
    auto mask = [](int64_t v, int32_t n) { return static_cast<uint32_t>(static_cast<uint64_t>(v) & ((uint64_t{1} << n) - 1)); };
    int32_t run = 0, written = 0;
    if (c.intra) {
        const int64_t diff = int64_t{c.block[0]} - c.predictor;
        int32_t size = 0;
        for (int64_t m = diff < 0 ? -diff : diff; m != 0; m >>= 1) ++size;
        const int32_t length = static_cast<int32_t>(c.dcTable[2 * size + 1]);
        out.put(mask(c.dcTable[2 * size], length), length);
        out.put(mask(diff > 0 ? diff : diff + (int64_t{1} << size) - 1, size), size);
    } else {
        const int32_t first = c.block[0];
        if (first == 0) {
            run = 1;
        } else {
            if (first == 1 || first == -1)
                out.put(first == 1 ? 0b10 : 0b11, 2);
            else
                modelPutPair(out, c.acTable, 0, first);
            written = 1;
        }
    }
    for (int p = 1; p <= 63 && written < c.count; ++p) {
        const int32_t level = c.block[c.scan[p] & 63];
        if (level == 0) {
            ++run;
        } else {
            modelPutPair(out, c.acTable, run, level);
            run = 0;
            ++written;
        }
    }
    out.put(mask(c.eobCode, c.eobLength), c.eobLength);
}

// One block written into `words`, whose element 0 is the starting word: the
// checks in their order, then the bits.
inline PutBlockOutcome modelPutBlock(const PutBlockCall& c, std::vector<uint32_t>& words) {
    PutBlockOutcome o;
    o.predictor = c.predictor;
    o.freeBits = c.freeBits;
    if (c.freeBits < 1 || c.freeBits > 32) {
        o.status = -5;
        return o;
    }
    int32_t size = 0;
    if (c.intra) {
        const int64_t diff = int64_t{c.block[0]} - c.predictor;
        for (int64_t m = diff < 0 ? -diff : diff; m != 0; m >>= 1) ++size;
        if (size > 11) {
            o.status = -11;
            return o;
        }
    }
    if (c.eobLength < 0 || c.eobLength > 32 || (c.intra && c.dcTable[2 * size + 1] > 32)) {
        o.status = -6;
        return o;
    }
    ModelSink out{words, 0, c.freeBits};
    modelWriteBlock(c, out);
    if (c.intra) o.predictor = c.block[0];
    o.word = out.word;
    o.freeBits = out.freeBits;
    o.reach = out.reach;
    return o;
}

// The {code, length} pairs of a DC size list, by size 0..11.
inline std::array<uint32_t, 24> dcSizeCodes(const int32_t* spec) {
    std::array<uint32_t, 24> t{};
    for (const SpecRecord& r : specRecords(spec, 2)) {
        t[static_cast<size_t>(2 * r.first)] = r.code;
        t[static_cast<size_t>(2 * r.first + 1)] = static_cast<uint32_t>(r.length);
    }
    return t;
}

// A RunLevelEncodeTable built through the library from a (code, run, level) list.
class EncodeTable {
public:
    explicit EncodeTable(const int32_t* spec) { ok_ = qeviCreateRLEncodeTable(spec, &table_) == 0; }
    ~EncodeTable() {
        if (table_ != nullptr) qeviHuffmanTableFree_32s(table_);
    }
    EncodeTable(const EncodeTable&) = delete;
    EncodeTable& operator=(const EncodeTable&) = delete;
    bool ok() const { return ok_; }
    const int32_t* get() const { return table_; }

private:
    int32_t* table_ = nullptr;
    bool ok_ = false;
};

// The end-of-block record of a run-level list.
inline SpecRecord endOfBlockOf(const int32_t* spec) { return *findRunLevelRecord(specRecords(spec, 3), 254, 0); }

}  // namespace qevtest::mpeg2
