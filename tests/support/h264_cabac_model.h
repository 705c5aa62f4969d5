// A plain model of H.264 CABAC, bit by bit as the standard describes it: the
// encoder of clause 9.3.4 (PutBit with outstanding bits and the first-bit rule,
// RenormE, EncodeBypass, EncodeTerminate and EncodeFlush), the decoder of
// clause 9.3.3.2 (initialized by 9.3.1.2), and the residual block syntax of
// clause 7.3.5.3.3 with its binarization and ctxIdxInc rules (9.3.2.3,
// 9.3.3.1.3). Contexts are bytes as the library holds them: pStateIdx in bits
// 0-5, valMPS in bit 6. Plain C++ (no test framework), so the benchmarks and
// the fuzzing targets use it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qevtest::cabac {

constexpr int kContexts = 460;
constexpr uint32_t kEndOfSliceCtx = 276;

// Table 9-44: rangeTabLPS[pStateIdx][qCodIRangeIdx].
inline constexpr uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// Table 9-45.
inline constexpr uint8_t kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                             13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                             24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                             33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
inline uint8_t transIdxMps(uint8_t p) { return p < 62 ? static_cast<uint8_t>(p + 1) : p; }

// Updates a context byte for a bin coded with it (clause 9.3.3.2.1.1).
inline void updateContext(uint8_t& ctx, uint32_t bin) {
    uint8_t p = ctx & 63, mps = (ctx >> 6) & 1;
    if (bin == mps) {
        p = transIdxMps(p);
    } else {
        if (p == 0) mps = static_cast<uint8_t>(1 - mps);
        p = kTransIdxLps[p];
    }
    ctx = static_cast<uint8_t>(p | (mps << 6));
}

// A growing bit string, first bit most significant in each byte.
class BitString {
public:
    void put(uint32_t bit) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80u >> (count_ % 8));
        ++count_;
    }
    uint64_t count() const { return count_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t count_ = 0;
};

// Clause 9.3.4: the slice header's first bitOffset bits are copied from header,
// cabac_alignment_one_bit ones complete the byte, then the arithmetic code.
class ModelEncoder {
public:
    ModelEncoder(const uint8_t* header, uint32_t bitOffset, const uint8_t* contexts) {
        for (uint32_t i = 0; i < bitOffset; ++i) out_.put((header[i / 8] >> (7 - i % 8)) & 1u);
        while (out_.count() % 8 != 0) out_.put(1);
        std::memcpy(ctx_, contexts, kContexts);
    }

    void decision(uint32_t ctxIdx, uint32_t bin) {
        uint8_t& c = ctx_[ctxIdx];
        const uint32_t p = c & 63, mps = (c >> 6) & 1;
        const uint32_t rLps = kRangeTabLps[p][(range_ >> 6) & 3];
        range_ -= rLps;
        if (bin != mps) {
            low_ += range_;
            range_ = rLps;
        }
        updateContext(c, bin);
        renorm();
    }

    void bypass(uint32_t bin) {
        low_ <<= 1;
        if (bin) low_ += range_;
        if (low_ >= 1024) {
            putBit(1);
            low_ -= 1024;
        } else if (low_ < 512) {
            putBit(0);
        } else {
            low_ -= 512;
            ++outstanding_;
        }
    }

    // end_of_slice_flag; a 1 ends the slice (EncodeFlush, whose last bit is the stop bit).
    void terminate(uint32_t bin) {
        range_ -= 2;
        if (bin) {
            low_ += range_;
            range_ = 2;
            renorm();
            putBit((low_ >> 9) & 1);
            out_.put((low_ >> 8) & 1);
            out_.put(1);
        } else {
            renorm();
        }
    }

    // Bits decided so far, outstanding ones included (the header and alignment bits too);
    // while the first bit is still outstanding, it is the one that will be dropped.
    uint64_t bitCount() const { return out_.count() + outstanding_ - (firstBit_ && outstanding_ > 0 ? 1 : 0); }
    uint32_t low() const { return low_; }
    uint32_t range() const { return range_; }
    uint64_t outstanding() const { return outstanding_; }
    // The stream after terminate(1): whole bytes, zero after the stop bit.
    const std::vector<uint8_t>& bytes() const { return out_.bytes(); }
    const uint8_t* contexts() const { return ctx_; }

private:
    void renorm() {
        while (range_ < 256) {
            if (low_ < 256) {
                putBit(0);
            } else if (low_ >= 512) {
                low_ -= 512;
                putBit(1);
            } else {
                low_ -= 256;
                ++outstanding_;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }
    void putBit(uint32_t b) {
        if (firstBit_)
            firstBit_ = false;
        else
            out_.put(b);
        for (; outstanding_ > 0; --outstanding_) out_.put(1 - b);
    }

    BitString out_;
    uint32_t low_ = 0, range_ = 510;
    uint64_t outstanding_ = 0;
    bool firstBit_ = true;
    uint8_t ctx_[kContexts];
};

// Clause 9.3.3.2 over size bytes, the code starting at byte start. Reads past the
// end give 0 bits and set overrun().
class ModelDecoder {
public:
    ModelDecoder(const uint8_t* data, size_t size, size_t start, const uint8_t* contexts)
        : data_(data), size_(size), pos_(8 * static_cast<uint64_t>(start)) {
        std::memcpy(ctx_, contexts, kContexts);
        for (int i = 0; i < 9; ++i) offset_ = (offset_ << 1) | readBit();
    }

    uint32_t decision(uint32_t ctxIdx) {
        uint8_t& c = ctx_[ctxIdx];
        const uint32_t p = c & 63, mps = (c >> 6) & 1;
        const uint32_t rLps = kRangeTabLps[p][(range_ >> 6) & 3];
        range_ -= rLps;
        uint32_t bin = mps;
        if (offset_ >= range_) {
            bin = 1 - mps;
            offset_ -= range_;
            range_ = rLps;
        }
        updateContext(c, bin);
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = (offset_ << 1) | readBit();
        }
        return bin;
    }

    uint32_t bypass() {
        offset_ = (offset_ << 1) | readBit();
        if (offset_ >= range_) {
            offset_ -= range_;
            return 1;
        }
        return 0;
    }

    // After a 1 the last bit read is the stop bit.
    uint32_t terminate() {
        range_ -= 2;
        if (offset_ >= range_) return 1;
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = (offset_ << 1) | readBit();
        }
        return 0;
    }

    uint64_t bitPosition() const { return pos_; }
    bool overrun() const { return overrun_; }
    const uint8_t* contexts() const { return ctx_; }

private:
    uint32_t readBit() {
        if (pos_ >= 8 * static_cast<uint64_t>(size_)) {
            overrun_ = true;
            ++pos_;
            return 0;
        }
        const uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return b;
    }

    const uint8_t* data_;
    size_t size_;
    uint64_t pos_;
    bool overrun_ = false;
    uint32_t range_ = 510, offset_ = 0;
    uint8_t ctx_[kContexts];
};

// ------------------------------------------------------------------ residual blocks

// Table 9-43: ctxIdxInc of significant_coeff_flag (frame, field) and
// last_significant_coeff_flag of ctxBlockCat 5, by levelListIdx 0..62.
inline constexpr uint8_t kSig8x8Frame[63] = {0,  1,  2,  3,  4,  5,  5,  4,  4,  3,  3,  4,  4,  4,  5,  5,
                                             4,  4,  4,  4,  3,  3,  6,  7,  7,  7,  8,  9,  10, 9,  8,  7,
                                             7,  6,  11, 12, 13, 11, 6,  7,  8,  9,  14, 10, 9,  8,  6,  11,
                                             12, 13, 11, 6,  9,  14, 10, 9,  11, 12, 13, 11, 14, 10, 12};
inline constexpr uint8_t kSig8x8Field[63] = {0,  1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,
                                             6,  9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11,
                                             9,  9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  13, 13, 9,
                                             9,  10, 10, 8,  13, 13, 9,  9,  10, 10, 14, 14, 14, 14, 14};
inline constexpr uint8_t kLast8x8[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                         2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
                                         4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

// One residual block form: ctxBlockCat 0..5, dcShift 1 for 4:2:2 chroma DC.
struct BlockForm {
    int cat;
    int dcShift;
    bool frame;

    int maxNumCoeff() const {
        static constexpr int kMax[6] = {16, 15, 16, 4, 15, 64};
        return cat == 3 ? 4 << dcShift : kMax[cat];
    }
    // ctxIdx of significant_coeff_flag (last = false) or last_significant_coeff_flag at levelListIdx i.
    uint32_t mapCtx(bool last, int i) const {
        static constexpr int kCatOffset[5] = {0, 15, 29, 44, 47};
        if (cat == 5) {
            const int offset = last ? (frame ? 417 : 451) : (frame ? 402 : 436);
            return static_cast<uint32_t>(offset + (last ? kLast8x8[i] : (frame ? kSig8x8Frame[i] : kSig8x8Field[i])));
        }
        const int offset = last ? (frame ? 166 : 338) : (frame ? 105 : 277);
        const int numC8x8 = 1 << dcShift;  // 4 / (SubWidthC * SubHeightC)
        const int inc = cat == 3 ? std::min(i / numC8x8, 2) : i;
        return static_cast<uint32_t>(offset + kCatOffset[cat] + inc);
    }
    // ctxIdx of bin binIdx of coeff_abs_level_minus1.
    uint32_t levelCtx(int binIdx, int numEq1, int numGt1) const {
        static constexpr int kCatOffset[5] = {0, 10, 20, 30, 39};
        const int offset = cat == 5 ? 426 : 227 + kCatOffset[cat];
        const int inc = binIdx == 0 ? (numGt1 != 0 ? 0 : std::min(4, 1 + numEq1))
                                    : 5 + std::min(4 - (cat == 3 ? 1 : 0), numGt1);
        return static_cast<uint32_t>(offset + inc);
    }
};

// The bins of one block (coefficients in scanning order, coef[lastIdx] the last
// nonzero one) through sink.decision(ctxIdx, bin) and sink.bypass(bin).
template <typename Sink, typename Coef>
void binarizeResidualBlock(Sink& sink, const Coef* coef, int lastIdx, const BlockForm& form) {
    const int n = form.maxNumCoeff();
    for (int i = 0; i < n - 1; ++i) {
        const uint32_t sig = coef[i] != 0;
        sink.decision(form.mapCtx(false, i), sig);
        if (sig) {
            sink.decision(form.mapCtx(true, i), i == lastIdx);
            if (i == lastIdx) break;
        }
    }
    int numEq1 = 0, numGt1 = 0;
    for (int i = lastIdx; i >= 0; --i) {
        if (coef[i] == 0) continue;
        const int64_t value = coef[i];
        const uint64_t absMinus1 = static_cast<uint64_t>(value < 0 ? -value : value) - 1;
        // UEG0 with uCoff 14: truncated unary prefix, then the 0th-order Exp-Golomb suffix.
        const uint64_t prefix = std::min<uint64_t>(absMinus1, 14);
        for (uint64_t b = 0; b < prefix; ++b) sink.decision(form.levelCtx(static_cast<int>(b), numEq1, numGt1), 1);
        if (prefix < 14) sink.decision(form.levelCtx(static_cast<int>(prefix), numEq1, numGt1), 0);
        if (absMinus1 >= 14) {
            uint64_t suf = absMinus1 - 14;
            int k = 0;
            while (suf >= (uint64_t{1} << k)) {
                sink.bypass(1);
                suf -= uint64_t{1} << k;
                ++k;
            }
            sink.bypass(0);
            while (k--) sink.bypass(static_cast<uint32_t>((suf >> k) & 1));
        }
        sink.bypass(value < 0 ? 1 : 0);
        if (absMinus1 == 0)
            ++numEq1;
        else
            ++numGt1;
    }
}

// Parses one block back (coef receives maxNumCoeff values); returns lastIdx.
template <typename Coef>
int decodeResidualBlock(ModelDecoder& d, Coef* coef, const BlockForm& form) {
    const int n = form.maxNumCoeff();
    std::vector<bool> sig(static_cast<size_t>(n), false);
    int last = n - 1;
    for (int i = 0; i < n - 1; ++i) {
        sig[static_cast<size_t>(i)] = d.decision(form.mapCtx(false, i)) != 0;
        if (sig[static_cast<size_t>(i)] && d.decision(form.mapCtx(true, i))) {
            last = i;
            break;
        }
    }
    sig[static_cast<size_t>(last)] = true;
    int numEq1 = 0, numGt1 = 0;
    for (int i = 0; i < n; ++i) coef[i] = 0;
    for (int i = last; i >= 0; --i) {
        if (!sig[static_cast<size_t>(i)]) continue;
        uint64_t absMinus1 = 0;
        while (absMinus1 < 14 && d.decision(form.levelCtx(static_cast<int>(absMinus1), numEq1, numGt1))) ++absMinus1;
        if (absMinus1 == 14) {
            int k = 0;
            while (k < 40 && d.bypass()) absMinus1 += uint64_t{1} << k++;
            while (k--) absMinus1 += static_cast<uint64_t>(d.bypass()) << k;
        }
        const int64_t magnitude = static_cast<int64_t>(absMinus1) + 1;
        coef[i] = static_cast<Coef>(d.bypass() ? -magnitude : magnitude);
        if (absMinus1 == 0)
            ++numEq1;
        else
            ++numGt1;
    }
    return last;
}

}  // namespace qevtest::cabac
