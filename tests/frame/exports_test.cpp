// The export mechanism: the list is ordered, every listed name resolves in the
// shared library as a one-jump thunk, shared pairs reach one implementation, and
// nothing else is exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qevcore.h"
#include "qevvc.h"

namespace {

// Both fields hold macro arguments turned into text. Equal strings mean the export has its own
// implementation; otherwise impl names the other export whose implementation it shares.
struct ExportEntry {
    const char* name;
    const char* impl;
};

// The include file is expanded as the initialiser of the list, so the entries keep the order in
// which that file lists them, which the ordering test relies on.
const std::vector<ExportEntry>& exportList() {
    static const std::vector<ExportEntry> list = {
#define QEV_EXPORT(name, impl) {#name, #impl},
#include "export_names.inc"
#undef QEV_EXPORT
    };
    return list;
}

// The implementation a thunk jumps to: each thunk is "jmp *slot(%rip)" (FF 25 disp32).
const void* thunkTarget(const void* thunk) {
    const auto* code = static_cast<const uint8_t*>(thunk);
    // Returning null for other opcode bytes lets the caller report a thunk of the wrong shape
    // instead of following a meaningless displacement.
    if (code[0] != 0xFF || code[1] != 0x25) return nullptr;
    int32_t disp;
    // The displacement starts two bytes into the instruction and may be unaligned, so it is copied
    // out rather than read through a cast pointer.
    std::memcpy(&disp, code + 2, 4);
    // The displacement counts from the end of the six-byte instruction. A thunk at 0x1000 with
    // displacement 0x2FFA uses the slot at 0x1000 + 6 + 0x2FFA = 0x4000.
    const void* const* slot = reinterpret_cast<const void* const*>(code + 6 + disp);
    return *slot;
}

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOLOAD gives a handle only if the library is already in the process; otherwise the
        // next line loads it. Either way a reference is taken, which TearDown gives back.
        handle_ = dlopen(QEVVC_LIB_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle_ == nullptr) handle_ = dlopen(QEVVC_LIB_PATH, RTLD_NOW);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when the handle is still null.
        if (handle_ != nullptr) dlclose(handle_);
    }
    void* handle_ = nullptr;
};

TEST_F(Exports, ListIsInAscendingByteOrder) {
    const auto& list = exportList();
    ASSERT_FALSE(list.empty());
    // The comparison is strict, so a name listed twice fails as well as one out of order.
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(std::strcmp(list[i - 1].name, list[i].name), 0) << list[i - 1].name << " before " << list[i].name;
    EXPECT_STREQ(list.back().name, "qevvcGetLibVersion");
}

TEST_F(Exports, EveryNameIsAThunkToItsImplementation) {
    // The first pass fills this map completely, because an entry may share the implementation of a
    // name that comes later in the list.
    std::map<std::string, const void*> implOf;
    for (const auto& e : exportList()) {
        void* sym = dlsym(handle_, e.name);
        ASSERT_NE(sym, nullptr) << e.name;
        const void* target = thunkTarget(sym);
        ASSERT_NE(target, nullptr) << e.name << " is not a single indirect jump";
        EXPECT_NE(target, sym) << e.name;
        implOf[e.name] = target;
    }
    // Shared pairs reach one implementation; every other name its own.
    std::map<const void*, std::string> owner;
    for (const auto& e : exportList()) {
        const void* target = implOf[e.name];
        if (std::strcmp(e.name, e.impl) != 0) {
            // If impl is not itself a listed name, the lookup inserts null, which cannot equal the
            // target checked above, so the entry fails.
            EXPECT_EQ(target, implOf[e.impl]) << e.name << " and " << e.impl;
            continue;
        }
        // emplace keeps the entry already there, so on a clash it->second is the name that claimed
        // the target first.
        auto [it, fresh] = owner.emplace(target, e.name);
        EXPECT_TRUE(fresh) << e.name << " shares an implementation with " << it->second;
    }
}

TEST_F(Exports, NothingUnlistedIsExported) {
    std::set<std::string> listed;
    for (const auto& e : exportList()) listed.insert(e.name);
    std::string cmd = std::string("nm -D --defined-only ") + QEVVC_LIB_PATH;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    std::set<std::string> exported;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char addr[64], type[8], name[400];
        // The field widths leave room for the terminating zero of each buffer. Lines without an
        // address, a type and a name are skipped.
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) != 3) continue;
        std::string n = name;
        // nm may append a symbol version after an @; the list holds bare names, so the suffix is
        // cut off.
        if (auto at = n.find('@'); at != std::string::npos) n.resize(at);
        exported.insert(n);
    }
    ASSERT_EQ(pclose(p), 0);
    for (const auto& n : exported) EXPECT_TRUE(listed.count(n)) << n << " is exported but not listed";
    for (const auto& n : listed) EXPECT_TRUE(exported.count(n)) << n << " is listed but not exported";
}

// Loading the library runs nothing of ours: no dynamic initialiser in any object
// (sanitizer builds add their own module constructors, numbered 00099).
TEST_F(Exports, LoadingRunsNoInitialiserOfOurs) {
    // This reads the full symbol table rather than the dynamic one, since initialiser functions
    // are local symbols that -D would not show.
    std::string cmd = std::string("nm ") + QEVVC_LIB_PATH;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        // The prefix is 15 characters long, so at + 15 below points to the text that follows it.
        const char* at = std::strstr(line, "_GLOBAL__sub_I_");
        if (at != nullptr && std::strncmp(at + 15, "00099", 5) != 0) ADD_FAILURE() << "static initialiser: " << line;
    }
    ASSERT_EQ(pclose(p), 0);
}

TEST(Version, RecordIsConstantAndFollowsTheFeature) {
    const LibraryVersion* v = qevvcGetLibVersion();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->major, 1);
    EXPECT_EQ(v->minor, 0);
    EXPECT_EQ(v->update, 0);
    EXPECT_EQ(v->build, 1);
    // The code contains zero bytes, so all four bytes are compared rather than a string that would
    // end at the first zero.
    EXPECT_EQ(std::memcmp(v->editionCode, "z6\0\0", 4), 0);
    EXPECT_STREQ(v->versionText, "1.0.0 (r1)");
    EXPECT_STREQ(v->buildDate, "Dec 27 2026");
    EXPECT_STREQ(v->name, ownGetFeature(0x80) ? "qevVC SSE4.1/4.2 (z6)+" : "qevVC SSE4.1/4.2 (z6)");
    EXPECT_EQ(qevvcGetLibVersion(), v);
}

}  // namespace
