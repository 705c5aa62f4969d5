// A model of the DV code table builder: the two source lists walked word by
// word and every entry of each part compared with every record, and a
// generator of well-formed source lists. Plain C++ (no test framework), shared
// by the tests and the fuzzing targets.
#pragma once

#include <cstdint>
#include <vector>

namespace qevtest::dv {

// The entry {length, payload, value} as one little-endian 32-bit word.
inline uint32_t tableEntry(uint32_t length, uint32_t payload, uint32_t value) {
    return (length & 255u) | ((payload & 255u) << 8) | (((value * 64u) & 0xFFFFu) << 16);
}
inline constexpr uint32_t kEmptyTableEntry = 255;

// The table the builder makes from two lists of widths up to about 16.
inline std::vector<uint32_t> modelDvTable(const uint32_t* list1, const uint32_t* list2) {
    std::vector<uint32_t> table;
    const uint32_t* lists[2] = {list1, list2};
    for (int part = 0; part < 2; ++part) {
        const uint32_t* l = lists[part];
        const uint32_t b = l[0];
        const size_t first = table.size();
        table.resize(first + (size_t{1} << b), kEmptyTableEntry);
        size_t at = 3;
        for (uint32_t length = 1; length <= b; ++length) {
            const int32_t count = static_cast<int32_t>(l[at++]);
            for (int32_t r = 0; r < count; ++r, at += 3) {
                const uint32_t code = l[at] & ((uint32_t{1} << length) - 1);
                for (uint32_t index = 0; index < (uint32_t{1} << b); ++index)
                    if ((index >> (b - length)) == code)
                        table[first + index] = tableEntry(length + (part == 1 ? 4 : 0), l[at + 1], l[at + 2]);
            }
        }
    }
    return table;
}

// A well-formed source list of width b: for each length a count from
// minCount to maxCount (records only when positive) of random records; next()
// gives random 32-bit values, whose high bits the builder must ignore.
template <typename Next>
std::vector<uint32_t> randomSourceList(Next&& next, uint32_t b, int32_t minCount, int32_t maxCount) {
    std::vector<uint32_t> l = {b, next(), next()};
    for (uint32_t length = 1; length <= b; ++length) {
        const int32_t count =
            minCount + static_cast<int32_t>(next() % static_cast<uint32_t>(maxCount - minCount + 1));
        l.push_back(static_cast<uint32_t>(count));
        for (int32_t r = 0; r < count; ++r) {
            l.push_back(next());
            l.push_back(next());
            l.push_back(next());
        }
    }
    return l;
}

}  // namespace qevtest::dv
