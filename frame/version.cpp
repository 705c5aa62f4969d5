// The version query: two constant records that differ only in name, chosen on
// every call by the core library's answer for feature 0x80.
#include <cstddef>

#include "frame/common.h"
#include "qevcore.h"

namespace qev {
namespace {

static_assert(sizeof(LibraryVersion) == 48);
static_assert(offsetof(LibraryVersion, editionCode) == 16);
static_assert(offsetof(LibraryVersion, name) == 24);
static_assert(offsetof(LibraryVersion, versionText) == 32);
static_assert(offsetof(LibraryVersion, buildDate) == 40);

constexpr LibraryVersion kVersionPlus = {1, 0, 0, 1, {'z', '6', 0, 0}, "qevVC SSE4.1/4.2 (z6)+", "1.0.0 (r1)",
                                         "Dec 27 2026"};
constexpr LibraryVersion kVersion = {1, 0, 0, 1, {'z', '6', 0, 0}, "qevVC SSE4.1/4.2 (z6)", "1.0.0 (r1)",
                                     "Dec 27 2026"};

}  // namespace

namespace impl {

const LibraryVersion* qevvcGetLibVersion(void) {
    return ownGetFeature(0x80) != 0 ? &kVersionPlus : &kVersion;
}

}  // namespace impl
}  // namespace qev
