/*
 * Turns one-byte and multi-byte charset text into UTF-8 by lookup in compiled-in tables.
 * ByteTableOf and WideTableOf each build their tables at the first call, keep them until the
 * process ends, and find one by its normalised name. A one-byte table is handed out as ready UTF-8
 * entries; a wide table decodes by itself, taking single bytes from its first 256 values and
 * passing lead bytes to Longer. Longer answers 0 for a sequence it cannot read, upon which Decode
 * writes a replacement and moves on by one byte.
 */
#include "archive/read/charset_tables.h"

#include <glib.h>

#include <cctype>
#include <iterator>
#include <memory>
#include <vector>

#include "archive/read/utf8.h"

namespace mailfolio::archive {

namespace {

// The charsets of one byte a character that mail uses, read by a table of
// their own on every system, so that each reads the same everywhere (a
// system's converter may know fewer of them, or let undefined bytes through).
struct TCharsetSource {
    const char* Name;
    // Aliases split by "|", to be spelt as NormalisedCharset leaves them ("KOI8R", not "KOI8-R"),
    // or no lookup matches.
    const char* Names;
    std::uint16_t Low[16];  // pairs of a byte below 128 and its character
    std::uint16_t High[128];
};

constexpr TCharsetSource CharsetSources[] = {
#include "charset_tables.inc"
};

class TByteTables {
  public:
    TByteTables() {
        for (const TCharsetSource& source : CharsetSources) {
            // Held by pointer, so that the addresses kept in Named stay valid while Tables grows.
            auto& table = Tables.emplace_back(std::make_unique<TByteTable>());
            for (int b = 0; b < 256; ++b)
                Put(table->Entries[b],
                    b < 128 ? static_cast<std::uint16_t>(b) : source.High[b - 128]);
            // Runs after the ASCII fill, so a pair overrides it: 0x5C, 0xA5 would make the
            // backslash byte a yen sign and clear KeepsAscii below. A zero character ends the
            // list, or its sixteenth slot does.
            for (std::size_t i = 0; i + 1 < std::size(source.Low) && source.Low[i + 1] != 0; i += 2)
                Put(table->Entries[source.Low[i]], source.Low[i + 1]);
            for (int b = 0; b < 128; ++b)
                table->KeepsAscii = table->KeepsAscii && table->Entries[b].Size == 1 &&
                                    table->Entries[b].Bytes[0] == static_cast<char>(b);
            std::string_view name = source.Name;
            table->Composes = name == "CP1255" || name == "CP1258";
            std::string_view names = source.Names;
            while (!names.empty()) {
                std::size_t bar = names.find('|');
                // emplace keeps the first entry, so an alias listed twice stays with the earlier
                // charset.
                Named.emplace(std::string(names.substr(0, bar)), table.get());
                names = bar == std::string_view::npos ? "" : names.substr(bar + 1);
            }
        }
    }

    // The table of the charset named, or null; "x-mac-cyrillic" is
    // "mac-cyrillic", as mail names it.
    const TByteTable* Find(std::string_view charset) const {
        std::string name = NormalisedCharset(charset);
        auto found = Named.find(name);
        // The hyphen is gone by now: "x-mac-cyrillic" is "XMACCYRILLIC", then "MACCYRILLIC". The
        // whole name goes first, so an alias that itself begins with X is still found.
        if (found == Named.end() && name.starts_with('X')) found = Named.find(name.substr(1));
        return found == Named.end() ? nullptr : found->second;
    }

  private:
    static void Put(TByteTable::TEntry& entry, std::uint16_t point) {
        entry.Size = 0;
        // A surrogate stands for no character: so what a table reads is
        // well-formed UTF-8 by its making.
        if (point == 0xFFFF || (point >= 0xD800 && point <= 0xDFFF)) return;
        // A 16-bit point takes at most three bytes, so it fits Bytes; no terminator is written,
        // and readers must go by Size.
        entry.Size = static_cast<std::uint8_t>(g_unichar_to_utf8(point, entry.Bytes));
    }

    std::vector<std::unique_ptr<TByteTable>> Tables;
    std::unordered_map<std::string, const TByteTable*> Named;
};

}  // namespace

#include "charset_wide_tables.inc"

std::string NormalisedCharset(std::string_view charset) {
    std::string name;
    for (char c : charset) {
        // toupper is undefined for negative values, which a plain char may hold; hence the cast.
        if (c != '-' && c != '_')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

TWideTable::TWideTable(const TWideSource& source) : Source(source) {
    // Values holds 256 single-byte entries, then one row of 207 trail entries for each byte marked
    // Lead, in byte order. The rows carry no label, so the count of Lead marks alone places them.
    // Only pointers are kept: source and its arrays must outlive the table.
    std::size_t at = 256;
    for (unsigned b = 0; b < 256; ++b) {
        if (source.Values[b] != Lead) continue;
        Rows[b] = source.Values + at;
        at += Trails;
    }
    // The three-byte plane, 94 by 94 entries, follows the last row; Plane stays null when the
    // values end too soon for it.
    if (source.Third && at + 94 * 94 <= source.Size) Plane = source.Values + at;
    for (std::size_t i = 0; i + 1 < source.BeyondSize; i += 2)
        Beyond.emplace(source.Beyond[i], source.Beyond[i + 1]);
}

std::string TWideTable::Decode(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned b = at(i);
        std::uint16_t single = Source.Values[b];
        if (single != Lead) {
            if (single == None)
                out += Utf8Replacement;
            else if (single < 0x80)
                out += static_cast<char>(single);
            else
                AppendUtf8(out, single);
            ++i;
            continue;
        }
        std::size_t used = Longer(bytes, i, out);
        if (used == 0) {
            out += Utf8Replacement;
            used = 1;
        }
        i += used;
    }
    return out;
}

// i must lie within bytes; it is not checked here.
std::size_t TWideTable::Append(std::string_view bytes, std::size_t i, std::string& out) const {
    std::uint16_t single = Source.Values[static_cast<unsigned char>(bytes[i])];
    if (single == Lead) return Longer(bytes, i, out);
    if (single == None) return 0;
    AppendUtf8(out, single);
    return 1;
}

std::size_t TWideTable::Longer(std::string_view bytes, std::size_t i, std::string& out) const {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (i + 1 >= bytes.size() || !Rows[at(i)]) return 0;
    unsigned b = at(i), t = at(i + 1);
    // Keeps the index within the row's 207 entries: 0x30 is entry 0 and 0xFE entry 206.
    if (t < FirstTrail || t == 0xFF) return 0;
    std::uint16_t value = Rows[b][t - FirstTrail];
    if (value == None) return 0;
    if (value == Far) {
        // The key is both bytes as one number: 0x81 then 0x40 is 0x8140.
        auto found = Beyond.find(b << 8 | t);
        if (found == Beyond.end()) return 0;
        AppendUtf8(out, found->second);
        return 2;
    }
    if (value != Lead) {
        AppendUtf8(out, value);
        return 2;
    }
    // Lead inside a row means that two bytes do not settle the character: it takes three in
    // EUC-JP's plane, else four in GB18030.
    if (Plane && b == Source.Third) {
        if (i + 2 >= bytes.size()) return 0;
        unsigned third = at(i + 2);
        if (t < 0xA1 || t > 0xFE || third < 0xA1 || third > 0xFE) return 0;
        std::uint16_t point = Plane[(t - 0xA1) * 94 + (third - 0xA1)];
        if (point == None || point == Lead || point == Far) return 0;
        AppendUtf8(out, point);
        return 3;
    }
    // GB18030's four bytes: 0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39.
    if (!Source.Runs || i + 3 >= bytes.size()) return 0;
    unsigned third = at(i + 2), fourth = at(i + 3);
    if (t > 0x39 || third < 0x81 || third > 0xFE || fourth < 0x30 || fourth > 0x39) return 0;
    // Numbers the sequences in counting order, the last byte running fastest: 81 30 81 30 is 0, 81
    // 30 81 39 is 9 and 81 30 82 30 is 10. The check on FirstTrail has already ruled out a second
    // byte below 0x30.
    std::uint32_t linear =
        (((b - 0x81) * 10 + (t - 0x30)) * 126 + (third - 0x81)) * 10 + (fourth - 0x30);
    if (b >= 0x90) {
        // Each first byte spans 10 * 126 * 10 = 12600 numbers, so 90 30 81 30 is 189000 and
        // becomes U+10000 exactly.
        std::uint32_t point = 0x10000 + linear - (0x90 - 0x81) * 12600;
        if (point > 0x10FFFF) return 0;
        AppendUtf8(out, point);
        return 4;
    }
    // The run that holds it: the last that starts at or before it.
    std::size_t low = 0, high = Source.RunsSize / 3;
    // Needs the runs sorted by their first number. low ends as the count of runs starting at or
    // before linear, so 0 means that linear precedes them all.
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        if (Source.Runs[middle * 3] <= linear)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return 0;
    const std::uint32_t* run = Source.Runs + (low - 1) * 3;
    // Runs may leave gaps: one of 100, 0x500, 10 turns 105 into U+0505, but 110 is past its end
    // and no character.
    if (linear >= run[0] + run[2]) return 0;
    AppendUtf8(out, run[1] + (linear - run[0]));
    return 4;
}

const TWideTable* WideTableOf(std::string_view charset) {
    static const auto tables = [] {
        std::vector<std::unique_ptr<TWideTable>> made;
        std::unordered_map<std::string, const TWideTable*> named;
        for (const TWideSource& source : WideSources) {
            made.push_back(std::make_unique<TWideTable>(source));
            std::string_view names = source.Names;
            while (!names.empty()) {
                std::size_t bar = names.find('|');
                named.emplace(std::string(names.substr(0, bar)), made.back().get());
                names = bar == std::string_view::npos ? "" : names.substr(bar + 1);
            }
        }
        // Moving the vector leaves the tables where they are on the heap, so the pointers in named
        // still hold.
        return std::make_pair(std::move(made), std::move(named));
    }();
    std::string name = NormalisedCharset(charset);
    auto found = tables.second.find(name);
    if (found == tables.second.end() && name.starts_with('X'))
        found = tables.second.find(name.substr(1));
    return found == tables.second.end() ? nullptr : found->second;
}

const TByteTable* ByteTableOf(std::string_view charset) {
    static const TByteTables tables;
    return tables.Find(charset);
}

}  // namespace mailfolio::archive
