// Internal conventions shared by every family.
//
// Each exported name qeviFoo is a thunk generated from frame/exports.list; its
// implementation is qev::impl::qeviFoo, with exactly the signature that the
// public header declares. Implementations call one another as qev::impl::...,
// never through the exported name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qevvc.h"

// A function that starts a 64-byte code line: a short hot path then touches as
// few instruction-cache lines as its length allows, whatever the code around it.
#define QEV_LINE_ALIGNED [[gnu::aligned(64)]]

// Straight-line strength reduction off for one function: GCC would otherwise
// derive each row's address from the one before, a chain of dependent adds
// ahead of the loads, where base-plus-scaled-step forms need none. Clang
// ignores the attribute.
#if defined(__clang__)
#define QEV_NO_SLSR
#else
#define QEV_NO_SLSR [[gnu::optimize("no-tree-slsr")]]
#endif

namespace qev {

// Row r of a plane with a signed step (bytes or samples, as the caller counts them).
template <typename T>
inline T* rowAt(T* base, int32_t step, int64_t r) {
    return base + static_cast<ptrdiff_t>(step) * r;
}

// Byte-stepped row addressing for element types wider than a byte.
template <typename T>
inline T* byteRowAt(T* base, int32_t stepBytes, int64_t r) {
    using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<ptrdiff_t>(stepBytes) * r);
}

template <typename T>
constexpr T clampTo(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

constexpr uint8_t clipU8(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

constexpr int16_t sat16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

}  // namespace qev
