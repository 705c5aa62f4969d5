// The MPEG-4 quantization records: sizes and Init.
#include <cstring>

#include "mpeg4/quant_records.h"
#include "qevvc/mpeg4_quant.h"

namespace qev {
namespace {

// Prepares the records that the quantizers read on each call, and reports how many bytes a caller
// must provide for one. Each Init export passes its tag to initForward or initInverse, which finds
// the aligned record in the caller's block and gives fillRecord a lambda that converts one weight
// into its stored form.
StatusCode writeSize(int32_t* pSpecSize, int32_t bytes) {
    if (pSpecSize == nullptr) return QEV_ERR_NULL_PTR;
    *pSpecSize = bytes;
    return QEV_OK;
}

// Kind and bit depth first, then the weights one by one through
// store(k, w), so that a zero weight leaves the entries before it written and
// matrix present as it was.
template <typename Spec, typename Store>
StatusCode fillRecord(const uint8_t* pQuantMatrix, Spec& spec, int32_t bitsPerPixel, const char (&kind)[5],
                      Store store) {
    std::memcpy(spec.kind, kind, 4);
    spec.bitDepth = bitsPerPixel;
    if (pQuantMatrix == nullptr) {
        // The weights keep their old contents here, so readers must test matrixPresent before
        // using them.
        spec.matrixPresent = 0;
        return QEV_OK;
    }
    for (int k = 0; k < 64; ++k) {
        if (pQuantMatrix[k] == 0) return QEV_ERR_QP;
        store(k, uint32_t{pQuantMatrix[k]});
    }
    spec.matrixPresent = 1;
    return QEV_OK;
}

StatusCode initForward(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel, const char (&kind)[5]) {
    if (pSpec == nullptr) return QEV_ERR_NULL_PTR;
    // The record's offset depends on the block's address, so an initialized block must not be
    // moved to an address with a different remainder modulo 16.
    Mpeg4QuantSpec& spec = *ownSpecAt<Mpeg4QuantSpec>(pSpec);
    // The depth selects which union member is written; a reader has to make the same choice from
    // bitDepth.
    if (bitsPerPixel <= 8)
        return fillRecord(pQuantMatrix, spec, bitsPerPixel, kind, [&spec](int k, uint32_t w) {
            // For w = 1 the formula would give 65537, too large for 16 bits; w = 16 gives 4097.
            spec.reciprocals.int16[k] = static_cast<uint16_t>(w == 1 ? 65535u : 65536u / w + 1u);
            spec.weights[k] = static_cast<uint16_t>(w >> 1);
        });
    return fillRecord(pQuantMatrix, spec, bitsPerPixel, kind, [&spec](int k, uint32_t w) {
        // fillRecord rejects a zero weight before calling this, so the division is always defined.
        spec.reciprocals.single[k] = static_cast<float>(1.0 / w);
        spec.weights[k] = static_cast<uint16_t>(w);
    });
}

StatusCode initInverse(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel, const char (&kind)[5]) {
    if (pSpec == nullptr) return QEV_ERR_NULL_PTR;
    // Tested before the record is touched, so a rejected depth leaves the block unchanged.
    if (!ownIsQuantInvBitDepth(bitsPerPixel)) return QEV_ERR_RANGE;
    Mpeg4QuantInvSpec& spec = *ownSpecAt<Mpeg4QuantInvSpec>(pSpec);
    return fillRecord(pQuantMatrix, spec, bitsPerPixel, kind,
                      [&spec](int k, uint32_t w) { spec.weights[k] = static_cast<uint16_t>(w); });
}

}  // namespace

namespace impl {

StatusCode qeviQuantInterGetSize_MPEG4(int32_t* pSpecSize) { return writeSize(pSpecSize, kMpeg4QuantSpecBytes); }

// The record takes 140 bytes and alignment skips at most 15, so 155 are enough.
StatusCode qeviQuantInvInterGetSize_MPEG4(int32_t* pSpecSize) { return writeSize(pSpecSize, kMpeg4QuantInvSpecBytes); }

StatusCode qeviQuantInterInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel) {
    return initForward(pQuantMatrix, pSpec, bitsPerPixel, "UAMC");
}

StatusCode qeviQuantIntraInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel) {
    return initForward(pQuantMatrix, pSpec, bitsPerPixel, "TAMC");
}

StatusCode qeviQuantInvInterInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel) {
    return initInverse(pQuantMatrix, pSpec, bitsPerPixel, "SAMC");
}

// Differs from the inter record only in its tag; the DC scaler is computed from QP at each call.
StatusCode qeviQuantInvIntraInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel) {
    return initInverse(pQuantMatrix, pSpec, bitsPerPixel, "RAMC");
}

}  // namespace impl
}  // namespace qev
