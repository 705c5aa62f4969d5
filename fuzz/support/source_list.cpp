/*
 * Turns fuzzer bytes into a source list and works out independently what the builders must make of
 * it. generateList grows a prefix code or a shuffled set of encode records, may break some rules,
 * and sorts the result; words() then serialises it, relying on that order. expectedStatuses judges
 * the same structure, and the two table models rebuild its table. The models index rows and widths
 * without checks, so call them only for a list whose expected status is 0.
 */
#include "support/source_list.h"

#include <algorithm>
#include <climits>

namespace qevfuzz {
namespace {

// A single level of width 28 takes 1 + 2^28 words, or 2^30 + 4 bytes, which fits kMaxBytes; width
// 29 would not.
constexpr int32_t kMaxWidth = 28;
constexpr int64_t kMaxBytes = INT32_MAX;
// A link entry keeps a table index above its low 8 bits and modelWalk reads it back with a signed
// shift, so indexes must stay below 2^23 to come out non-negative.
constexpr int64_t kMaxLinkedWords = int64_t{1} << 23;

// The branch for 64 and more avoids a shift by the full width of the type, which is undefined.
uint64_t lowBits(uint64_t v, int64_t n) { return n >= 64 ? v : v & ((uint64_t{1} << n) - 1); }

// The code's L bits as a number (lengths above 32 have leading zeros).
uint64_t codeValue(const ListRecord& r) { return lowBits(r.code, r.length); }

// Its first k bits (k <= length).
uint64_t codePrefix(const ListRecord& r, int64_t k) {
    // For the 5-bit code 10110 and k = 2, drop is 3 and the prefix is 10.
    const int64_t drop = r.length - k;
    return drop >= 64 ? 0 : codeValue(r) >> drop;
}

int32_t valueFrom(FuzzInput& in) {
    switch (in.byte() & 3) {
        case 0: return static_cast<int8_t>(in.byte());
        case 1: return static_cast<int32_t>(in.u32() << 8) >> 8;  // any signed 24-bit value
        case 2: return static_cast<int32_t>(in.u32());
        default: {
            // 0xF0F1 is chosen to collide: with one unused index bit its leaf is 0x00F0F101, the
            // very word modelDecodeTable uses for an empty entry. The others are all ones and the
            // two ends of the signed 24-bit range.
            constexpr int32_t kSpecial[4] = {0xF0F1, -1, 0x7FFFFF, -0x800000};
            return kSpecial[in.below(4)];
        }
    }
}

// A prefix code of codes up to maxLength bits: a binary tree grown by
// splitting leaves the input picks, some leaves then left out.
std::vector<ListRecord> prefixCode(FuzzInput& in, int64_t maxLength) {
    // The root is a code of length 0; with no bits available it cannot be split and the list stays
    // empty.
    std::vector<ListRecord> leaves{{0, 0, 0, 0, 0}};
    if (maxLength < 1) return {};
    const uint32_t splits = 1 + in.below(48);
    for (uint32_t k = 0; k < splits; ++k) {
        const size_t i = in.below(static_cast<uint32_t>(leaves.size()));
        // A list holds 32 bits of each code: longer codes begin with zeros.
        if (leaves[i].length >= maxLength || (leaves[i].length >= 32 && (leaves[i].code >> 31) != 0)) continue;
        // A split replaces the leaf by its two children, so no code ever begins another: 1 becomes
        // 10 in place and 11 at the end.
        ListRecord one = leaves[i];
        leaves[i].code <<= 1;
        leaves[i].length += 1;
        one.code = (one.code << 1) | 1u;
        one.length += 1;
        leaves.push_back(one);
    }
    // The threshold is 0 to 63 and each leaf needs a byte at least that high. Exhausted input
    // reads as zero, so any threshold above 0 then drops all remaining leaves.
    const uint8_t dropBelow = in.byte() / 4;
    std::vector<ListRecord> codes;
    for (const ListRecord& leaf : leaves)
        if (leaf.length >= 1 && in.byte() >= dropBelow) codes.push_back(leaf);
    return codes;
}

void sortByLength(std::vector<ListRecord>& records) {
    // Stability keeps records of equal length in their generated order, which decides their order
    // in the list and so where the model appends subtables.
    std::stable_sort(records.begin(), records.end(),
                     [](const ListRecord& a, const ListRecord& b) { return a.length < b.length; });
}

// Ordinary encode records: for some runs, the levels +-1 .. +-m in the
// order the input gives; then the escape and end-of-block records.
std::vector<ListRecord> encodeRecords(FuzzInput& in) {
    std::vector<ListRecord> records;
    const uint32_t runs = in.below(65);
    for (uint32_t r = 0; r < runs; ++r) {
        // With m = 0 the run gets no records, which leaves gaps between the used runs. Otherwise
        // it gets 2 * m records with top level m, just what the row check in expectedStatuses
        // demands.
        const uint32_t m = in.below(4);
        for (uint32_t l = 1; l <= m; ++l)
            for (int sign = -1; sign <= 1; sign += 2)
                records.push_back({0, 0, 0, static_cast<int32_t>(r), sign * static_cast<int32_t>(l)});
    }
    if (in.flag()) records.push_back({0, 0, 0, 255, 0});
    if (in.flag()) records.push_back({0, 0, 0, 254, 0});
    // A Fisher-Yates shuffle driven by the input, so levels of one run do not arrive in order.
    for (size_t i = records.size(); i > 1; --i) std::swap(records[i - 1], records[in.below(static_cast<uint32_t>(i))]);
    for (ListRecord& r : records) {
        r.length = 1 + in.below(16);
        const uint32_t low = in.byte();
        const uint32_t high = in.byte();
        r.code = static_cast<uint32_t>(lowBits(low | (high << 8), r.length));
    }
    return records;
}

void injectFault(FuzzInput& in, GeneratedList& s, uint32_t fault) {
    const bool encode = s.kind == ListKind::kEncode;
    auto pick = [&]() -> ListRecord* {
        return s.records.empty() ? nullptr : &s.records[in.below(static_cast<uint32_t>(s.records.size()))];
    };
    switch (fault) {
        case 0: {  // N below 1
            constexpr int32_t kBad[4] = {0, -1, INT32_MIN, -7};
            s.levels = kBad[in.below(4)];
            // widths must hold max(N, 0) words, so a non-positive N leaves none.
            s.widths.clear();
            break;
        }
        case 1: {  // a width no table can have
            constexpr int32_t kBad[7] = {-1, 29, 31, 32, 64, INT32_MAX, INT32_MIN};
            if (!s.widths.empty()) s.widths[in.below(static_cast<uint32_t>(s.widths.size()))] = kBad[in.below(7)];
            break;
        }
        case 2:  // the same code twice
            if (ListRecord* r = pick()) s.records.push_back(*r);
            break;
        case 3:  // a code that begins another
            if (ListRecord* r = pick(); r != nullptr && r->length >= 2) {
                ListRecord p = *r;
                // Removes 1 to length - 1 bits, so the new code keeps at least one: a 5-bit code
                // gives a prefix of 1 to 4 bits.
                p.length -= 1 + in.below(static_cast<uint32_t>(r->length - 1));
                p.code = static_cast<uint32_t>(codePrefix(*r, p.length));
                s.records.push_back(p);
            }
            break;
        case 4: {  // a code longer than all levels together
            int64_t total = 0;
            for (int32_t w : s.widths) total += w;
            // An earlier fault may have put an extreme width in the list; the sum is then no use
            // as a length, and 1 to 40 is taken instead.
            const int64_t length = total >= 0 && total <= 44 ? total + 1 + in.below(4) : 1 + in.below(40);
            ListRecord r{in.u32(), length, valueFrom(in), in.byte(), 1};
            s.records.push_back(r);
            break;
        }
        case 5:
            if (ListRecord* r = pick()) {
                if (encode) {  // a run with no row
                    constexpr int32_t kBad[5] = {-1, 64, 253, 256, INT32_MIN};
                    r->run = kBad[in.below(5)];
                } else {  // bits above the code's length, which the builders ignore
                    // The shift is split because shifting 32 bits by 32 is undefined; at length 32
                    // or more, 31 plus 1 leaves nothing to set.
                    r->code |= in.u32() << std::min<int64_t>(r->length, 31) << (r->length >= 32 ? 1 : 0);
                }
            }
            break;
        case 6:
            if (ListRecord* r = pick()) {
                if (encode) {  // a level outside its row, or 0
                    // The list may still be acceptable: level 1 doubled to 2 in a row that reaches
                    // 3 changes neither the record count nor the top level.
                    if (r->run != 254 && r->run != 255) r->level = in.flag() ? 0 : r->level * (2 + in.below(3));
                } else {
                    r->value = valueFrom(in);
                    r->run = static_cast<int32_t>(in.u32());
                    r->level = static_cast<int32_t>(in.u32());
                }
            }
            break;
        default:  // empty groups after the last code, and another terminator
            s.groups += 1 + in.below(6);
            s.terminator = in.flag() ? INT32_MIN : -1 - static_cast<int32_t>(in.byte());
            break;
    }
}

}  // namespace

std::vector<int32_t> GeneratedList::words() const {
    std::vector<int32_t> w{0, levels};
    w.insert(w.end(), widths.begin(), widths.end());
    size_t next = 0;
    for (int64_t length = 1; length <= groups; ++length) {
        // An index, not a pointer, since the pushes below may move the storage. One value record
        // with code 1, length 2 and value 7 under a single level of width 2 gives 0, 1, 2, 0, 1,
        // 1, 7, -1: the empty length-1 group still writes its zero count.
        const size_t countAt = w.size();
        w.push_back(0);
        for (; next < records.size() && records[next].length == length; ++next) {
            const ListRecord& r = records[next];
            w.push_back(static_cast<int32_t>(r.code));
            if (kind == ListKind::kValue) {
                w.push_back(r.value);
            } else {
                w.push_back(r.run);
                w.push_back(r.level);
            }
            ++w[countAt];
        }
    }
    w.push_back(terminator);
    return w;
}

GeneratedList generateList(FuzzInput& in, ListKind kind, bool allowFaults) {
    GeneratedList s;
    s.kind = kind;
    // Values from 128 up inject: bits 0-2 choose the first fault, bit 3 asks for a second and bits
    // 4-6 choose it. For example, 0x9B applies case 3, then case 1.
    const uint8_t faults = allowFaults ? in.byte() : 0;
    s.levels = static_cast<int32_t>(1 + in.below(4));
    // Small widths keep every build fast; a single level may be up to 16 wide,
    // and four levels may take codes beyond 32 bits.
    const uint32_t widthLimit = s.levels == 1 ? (in.flag() ? 17 : 11) : (s.levels == 2 ? 11 : (s.levels == 3 ? 9 : 11));
    int64_t totalBits = 0;
    for (int32_t j = 0; j < s.levels; ++j) {
        s.widths.push_back(static_cast<int32_t>(in.below(widthLimit)));
        totalBits += s.widths.back();
    }
    if (kind == ListKind::kEncode) {
        s.records = encodeRecords(in);
    } else {
        s.records = prefixCode(in, std::min<int64_t>(totalBits, 40));
        for (ListRecord& r : s.records) {
            if (kind == ListKind::kValue) {
                r.value = valueFrom(in);
            } else {
                r.run = (in.byte() & 7) == 0 ? static_cast<int32_t>(in.u32()) : in.byte();
                if ((in.byte() & 7) == 0) {
                    r.level = static_cast<int32_t>(in.u32());
                } else {
                    const uint32_t low = in.byte();
                    const uint32_t high = in.byte();
                    r.level = static_cast<int16_t>(low | (high << 8));
                }
            }
        }
    }
    if (faults >= 128) {
        injectFault(in, s, faults & 7);
        if ((faults & 8) != 0) injectFault(in, s, (faults >> 4) & 7);
    }
    // Must follow the faults, which append records at the end whatever their length.
    sortByLength(s.records);
    // The maximum keeps a larger group count set by a fault: 5 groups with a longest code of 3 end
    // in two empty ones.
    for (const ListRecord& r : s.records) s.groups = std::max(s.groups, r.length);
    return s;
}

std::set<int32_t> expectedStatuses(const GeneratedList& s) {
    // Without levels there are no widths to judge the records by, so this status stands alone.
    if (s.levels < 1) return {-6};
    std::set<int32_t> faults;
    if (s.kind == ListKind::kEncode) {
        int64_t count[64] = {}, maxLevel[64] = {};
        for (const ListRecord& r : s.records) {
            if (r.run == 254 || r.run == 255) continue;
            if (r.run < 0 || r.run > 63 || r.level == 0) {
                faults.insert(-5);
                continue;
            }
            ++count[r.run];
            // Widened before negation, because INT32_MIN has no positive 32-bit counterpart.
            maxLevel[r.run] = std::max<int64_t>(maxLevel[r.run], r.level < 0 ? -int64_t{r.level} : r.level);
        }
        // A row needs two records per level up to its highest: four records allow level 2, three
        // allow only level 1.
        for (int r = 0; r < 64; ++r)
            if (maxLevel[r] > count[r] / 2) faults.insert(-5);
        return faults.empty() ? std::set<int32_t>{0} : faults;
    }
    bool widthsOk = true;
    int64_t totalBits = 0;
    for (int32_t w : s.widths) {
        if (w < 0 || w > kMaxWidth) widthsOk = false;
        totalBits += w;
    }
    if (!widthsOk) faults.insert(-6);
    if (s.records.empty()) return faults.empty() ? std::set<int32_t>{-9} : faults;
    bool tooLong = false;
    for (const ListRecord& r : s.records) tooLong |= r.length > totalBits;
    // With a width out of range the sum says nothing about code lengths, so only the width status
    // is expected from it.
    if (widthsOk && tooLong) faults.insert(-5);
    // Each code is compared with every other of equal or greater length, so duplicates are caught
    // too: 01 matches the first two bits of 0110 and also a second 01.
    for (size_t i = 0; i < s.records.size(); ++i)
        for (size_t j = 0; j < s.records.size(); ++j) {
            const ListRecord &a = s.records[i], &b = s.records[j];
            if (i != j && a.length <= b.length && codePrefix(b, a.length) == codeValue(a)) faults.insert(-5);
        }
    if (!faults.empty()) return faults;
    // Size: the first level, and one subtable per distinct prefix that a longer code continues.
    int64_t words = 1 + (int64_t{1} << s.widths[0]);
    int64_t cum = 0;
    bool linked = false;
    // Widths 2 and 1 with codes 00, 010 and 011 start at 5 words; both longer codes share the
    // prefix 01, so one subtable of 3 words makes 8.
    for (size_t j = 0; j + 1 < s.widths.size(); ++j) {
        cum += s.widths[j];
        std::set<uint64_t> prefixes;
        for (const ListRecord& r : s.records)
            if (r.length > cum) prefixes.insert(codePrefix(r, cum));
        words += static_cast<int64_t>(prefixes.size()) * (1 + (int64_t{1} << s.widths[j + 1]));
        linked |= !prefixes.empty();
    }
    if (words * 4 > kMaxBytes || (linked && words > kMaxLinkedWords)) return {-6};
    return {0};
}

std::vector<uint32_t> modelDecodeTable(const GeneratedList& s) {
    constexpr uint32_t kEmpty = 0x00F0F101u;
    // Bit 7 is clear in the empty word, so a walk that reaches it stops there.
    std::vector<uint32_t> t(1 + (size_t{1} << s.widths[0]), kEmpty);
    t[0] = static_cast<uint32_t>(s.widths[0]);
    for (const ListRecord& r : s.records) {
        size_t head = 0;
        int64_t cum = 0;
        for (size_t j = 0;; ++j) {
            const int32_t w = s.widths[j];
            if (cum + w < r.length) {
                const size_t index = static_cast<size_t>(lowBits(codePrefix(r, cum + w), w));
                // In an accepted list this slot is empty or already a link, never a leaf, because
                // no code begins another. The first longer code creates the subtable; later ones
                // with the same prefix follow it.
                if ((t[head + 1 + index] & 0x80u) == 0) {
                    const size_t next = t.size();
                    t[head + 1 + index] = static_cast<uint32_t>(next << 8) | 0x80u;
                    t.resize(next + 1 + (size_t{1} << s.widths[j + 1]), kEmpty);
                    t[next] = static_cast<uint32_t>(s.widths[j + 1]);
                }
                head = t[head + 1 + index] >> 8;
                cum += w;
                continue;
            }
            // Index bits beyond the end of the code. Code 0 of length 1 in a level of width 2 has
            // skip 1 and fills both entries 00 and 01; the leaf stores skip in its low bits.
            const uint32_t skip = static_cast<uint32_t>(cum + w - r.length);
            const size_t first = head + 1 + (static_cast<size_t>(lowBits(codeValue(r), r.length - cum)) << skip);
            const uint32_t leaf = s.kind == ListKind::kValue
                                      ? (static_cast<uint32_t>(r.value) << 8) | skip
                                      : (static_cast<uint32_t>(r.level) << 16) |
                                            ((static_cast<uint32_t>(r.run) & 0xFFu) << 8) | skip;
            for (size_t k = 0; k < (size_t{1} << skip); ++k) t[first + k] = leaf;
            break;
        }
    }
    return t;
}

std::vector<int32_t> modelEncodeTable(const GeneratedList& s) {
    int64_t count[64] = {}, maxLevel[64] = {};
    int32_t maxRun = 0;
    uint32_t escape = 0, endOfBlock = 0;
    for (const ListRecord& r : s.records) {
        const uint32_t field = (r.code << 4) | static_cast<uint32_t>(r.length);
        if (r.run == 255) {
            escape |= field;
        } else if (r.run == 254) {
            endOfBlock |= field;
        } else {
            ++count[r.run];
            maxLevel[r.run] = std::max<int64_t>(maxLevel[r.run], r.level < 0 ? -int64_t{r.level} : r.level);
            maxRun = std::max(maxRun, r.run);
        }
    }
    // One header word, maxRun + 1 row offsets and as many row centres make 2 * maxRun + 3; the
    // records add one word each.
    std::vector<int32_t> t(s.records.size() + 2 * static_cast<size_t>(maxRun) + 3, 0);
    t[0] = static_cast<int32_t>((escape & 0x3FFu) | ((endOfBlock & 0x3FFu) << 10) | (static_cast<uint32_t>(maxRun) << 20));
    int64_t centre[64] = {};
    for (int32_t r = 0; r <= maxRun; ++r) {
        // Rows follow the offsets back to back. With maxRun 1 and counts 4 and 2, row 0 spans
        // words 3 to 7 around centre 5, and row 1 words 8 to 10 around centre 9. The offsets are
        // in bytes, hence the factor 4.
        centre[r] = r == 0 ? maxRun + 2 + count[0] / 2 : centre[r - 1] + count[r - 1] / 2 + count[r] / 2 + 1;
        t[1 + r] = static_cast<int32_t>(centre[r] * 4);
        t[centre[r]] = count[r] == 0 ? -1 : static_cast<int32_t>(maxLevel[r]);
    }
    // The signed level selects the word on either side of the centre, so level 0 would overwrite
    // the top level stored there. If two records share a run and level, the later one wins.
    for (const ListRecord& r : s.records)
        if (r.run != 254 && r.run != 255)
            t[centre[r.run] + r.level] = static_cast<int32_t>((r.code << 16) | static_cast<uint32_t>(r.length));
    return t;
}

int32_t maxWidth(const GeneratedList& s) {
    int32_t m = 0;
    for (int32_t w : s.widths) m = std::max(m, w);
    return m;
}

}  // namespace qevfuzz
