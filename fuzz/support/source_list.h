// Source lists (VlcTableSpec) made from the fuzzer's bytes, and plain models
// of what the table builders must make of them: the status they must give and,
// for a list they accept, every word of the table.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "support/fuzz_support.h"

namespace qevfuzz {

enum class ListKind { kValue, kRunLevel, kEncode };

struct ListRecord {
    uint32_t code;   // as written in the list (bits above the length may be set)
    int64_t length;  // the code length, i.e. the group the record is listed in
    int32_t value;   // kValue
    int32_t run;     // kRunLevel, kEncode
    int32_t level;
};

struct GeneratedList {
    ListKind kind = ListKind::kValue;
    int32_t levels = 1;           // N as written
    std::vector<int32_t> widths;  // the words after N (max(N, 0) of them)
    std::vector<ListRecord> records;  // sorted by length: the list order
    int64_t groups = 0;               // groups written (lengths 1 .. groups), empty ones included
    int32_t terminator = -1;          // the negative count that ends the list

    int32_t recordWords() const { return kind == ListKind::kValue ? 2 : 3; }
    // The list as the caller passes it, word 0 included.
    std::vector<int32_t> words() const;
};

// A list from the fuzzer's bytes. Without faults it is one the builders must
// accept (a prefix code whose lengths fit the levels, runs and levels that fit
// their rows), possibly without any record; with faults it may also break any
// rule. Widths stay small enough for the tables to be built quickly.
GeneratedList generateList(FuzzInput& in, ListKind kind, bool allowFaults);

// The statuses a builder may give for a list: several when the list breaks
// more than one rule. For a list that must build, exactly {0}.
std::set<int32_t> expectedStatuses(const GeneratedList& source);

// The decode table (value or run-level kind) the builder must produce for an
// accepted list, word for word.
std::vector<uint32_t> modelDecodeTable(const GeneratedList& source);

// The encode table for an accepted list, word for word (unset words are 0).
std::vector<int32_t> modelEncodeTable(const GeneratedList& source);

// Highest width among the levels of an accepted list.
int32_t maxWidth(const GeneratedList& source);

}  // namespace qevfuzz
