#include "archive/read/charset.h"

#include <glib.h>
#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archive/read/owned.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mailfolio::archive {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr const char* Fallback = "WINDOWS-1252";

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// What each byte of a charset of one byte a character stands for, in UTF-8
// (Size 0: no character of the charset).
struct TByteTable {
    struct TEntry {
        char Bytes[4];
        std::uint8_t Size;
    };
    TEntry Entries[256];
    // Its text comes in marks of their own after the letters (windows-1255
    // and windows-1258), composed afterwards.
    bool Composes = false;
    // Every byte below 128 is the ASCII character.
    bool KeepsAscii = true;
};

std::string Normalised(std::string_view charset);

// The charsets of one byte a character that mail uses, read by a table of
// their own on every system, so that each reads the same everywhere (a
// system's converter may know fewer of them, or let undefined bytes through).
struct TCharsetSource {
    const char* Name;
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
            auto& table = Tables.emplace_back(std::make_unique<TByteTable>());
            for (int b = 0; b < 256; ++b)
                Put(table->Entries[b],
                    b < 128 ? static_cast<std::uint16_t>(b) : source.High[b - 128]);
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
                Named.emplace(std::string(names.substr(0, bar)), table.get());
                names = bar == std::string_view::npos ? "" : names.substr(bar + 1);
            }
        }
    }

    // The table of the charset named, or null; "x-mac-cyrillic" is
    // "mac-cyrillic", as mail names it.
    const TByteTable* Find(std::string_view charset) const {
        std::string name = Normalised(charset);
        auto found = Named.find(name);
        if (found == Named.end() && name.starts_with('X')) found = Named.find(name.substr(1));
        return found == Named.end() ? nullptr : found->second;
    }

  private:
    static void Put(TByteTable::TEntry& entry, std::uint16_t point) {
        entry.Size = 0;
        // A surrogate stands for no character: so what a table reads is
        // well-formed UTF-8 by its making.
        if (point == 0xFFFF || (point >= 0xD800 && point <= 0xDFFF)) return;
        entry.Size = static_cast<std::uint8_t>(g_unichar_to_utf8(point, entry.Bytes));
    }

    std::vector<std::unique_ptr<TByteTable>> Tables;
    std::unordered_map<std::string, const TByteTable*> Named;
};

void AppendPoint(std::string& out, gunichar point) {
    char bytes[6];
    out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(point, bytes)));
}

// UTF-7 (RFC 2152) as UTF-8, the same on every system: "+" shifts into
// base64 of UTF-16, which any other character ends ("-" is then dropped), and
// "+-" is "+". An 8-bit byte, a lone surrogate or a shift that ends within a
// code unit is a replacement character.
std::string Utf7ToUtf8(std::string_view bytes) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i++];
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += Replacement;
            continue;
        }
        if (c != '+') {
            out += c;
            continue;
        }
        if (i < bytes.size() && bytes[i] == '-') {
            out += '+';
            ++i;
            continue;
        }
        std::uint32_t bits = 0;
        int count = 0;
        gunichar high = 0;  // a high surrogate waiting for its low one
        while (i < bytes.size() && sextet(bytes[i]) >= 0) {
            bits = (bits << 6) | static_cast<std::uint32_t>(sextet(bytes[i++]));
            count += 6;
            if (count < 16) continue;
            count -= 16;
            auto unit = static_cast<gunichar>((bits >> count) & 0xFFFF);
            bits &= (1u << count) - 1;
            if (high) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    AppendPoint(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                    high = 0;
                    continue;
                }
                out += Replacement;
                high = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF)
                high = unit;
            else if (unit >= 0xDC00 && unit <= 0xDFFF)
                out += Replacement;
            else
                AppendPoint(out, unit);
        }
        // What is left must be fewer than six bits, all of them zero.
        if (high || count >= 6 || bits != 0) out += Replacement;
        if (i < bytes.size() && bytes[i] == '-') ++i;
    }
    return out;
}

// The Chinese, Japanese and Korean charsets of one or two bytes a character
// (EUC-JP's third plane and GB18030's four bytes too), read by tables that
// the build makes from the C library's converters, so that every system
// reads them alike, undefined sequences included: each is a replacement for
// its first byte, and reading goes on at the next, as with the converter.
struct TWideSource {
    const char* Name;
    const char* Names;
    unsigned Third;  // the lead byte of EUC-JP's three-byte plane; 0: none
    const std::uint16_t* Values;
    std::size_t Size;
    const std::uint32_t* Runs;  // GB18030's four-byte runs: linear number, character, length
    std::size_t RunsSize;
    const std::uint32_t* Beyond;  // two-byte sequences beyond the plane: sequence, character
    std::size_t BeyondSize;
};

#include "charset_wide_tables.inc"

class TWideTable {
  public:
    static constexpr std::uint16_t Lead = 0xFFFE, None = 0xFFFF, Far = 0xFFFC;
    static constexpr unsigned FirstTrail = 0x30, Trails = 0xFF - 0x30;

    explicit TWideTable(const TWideSource& source) : Source(source) {
        std::size_t at = 256;
        for (unsigned b = 0; b < 256; ++b) {
            if (source.Values[b] != Lead) continue;
            Rows[b] = source.Values + at;
            at += Trails;
        }
        if (source.Third && at + 94 * 94 <= source.Size) Plane = source.Values + at;
        for (std::size_t i = 0; i + 1 < source.BeyondSize; i += 2)
            Beyond.emplace(source.Beyond[i], source.Beyond[i + 1]);
    }

    std::string Decode(std::string_view bytes) const {
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 2);
        auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        std::size_t i = 0;
        while (i < bytes.size()) {
            unsigned b = at(i);
            std::uint16_t single = Source.Values[b];
            if (single != Lead) {
                if (single == None)
                    out += Replacement;
                else if (single < 0x80)
                    out += static_cast<char>(single);
                else
                    AppendPoint(out, single);
                ++i;
                continue;
            }
            std::size_t used = Longer(bytes, i, out);
            if (used == 0) {
                out += Replacement;
                used = 1;
            }
            i += used;
        }
        return out;
    }

  private:
    // The character that the lead byte at i begins, appended: its bytes, or 0
    // when it is none.
    std::size_t Longer(std::string_view bytes, std::size_t i, std::string& out) const {
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        if (i + 1 >= bytes.size() || !Rows[at(i)]) return 0;
        unsigned b = at(i), t = at(i + 1);
        if (t < FirstTrail || t == 0xFF) return 0;
        std::uint16_t value = Rows[b][t - FirstTrail];
        if (value == None) return 0;
        if (value == Far) {
            auto found = Beyond.find(b << 8 | t);
            if (found == Beyond.end()) return 0;
            AppendPoint(out, found->second);
            return 2;
        }
        if (value != Lead) {
            AppendPoint(out, value);
            return 2;
        }
        if (Plane && b == Source.Third) {
            if (i + 2 >= bytes.size()) return 0;
            unsigned third = at(i + 2);
            if (t < 0xA1 || t > 0xFE || third < 0xA1 || third > 0xFE) return 0;
            std::uint16_t point = Plane[(t - 0xA1) * 94 + (third - 0xA1)];
            if (point == None || point == Lead || point == Far) return 0;
            AppendPoint(out, point);
            return 3;
        }
        // GB18030's four bytes: 0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39.
        if (!Source.Runs || i + 3 >= bytes.size()) return 0;
        unsigned third = at(i + 2), fourth = at(i + 3);
        if (t > 0x39 || third < 0x81 || third > 0xFE || fourth < 0x30 || fourth > 0x39) return 0;
        std::uint32_t linear =
            (((b - 0x81) * 10 + (t - 0x30)) * 126 + (third - 0x81)) * 10 + (fourth - 0x30);
        if (b >= 0x90) {
            std::uint32_t point = 0x10000 + linear - (0x90 - 0x81) * 12600;
            if (point > 0x10FFFF) return 0;
            AppendPoint(out, point);
            return 4;
        }
        // The run that holds it: the last that starts at or before it.
        std::size_t low = 0, high = Source.RunsSize / 3;
        while (low < high) {
            std::size_t middle = (low + high) / 2;
            if (Source.Runs[middle * 3] <= linear)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == 0) return 0;
        const std::uint32_t* run = Source.Runs + (low - 1) * 3;
        if (linear >= run[0] + run[2]) return 0;
        AppendPoint(out, run[1] + (linear - run[0]));
        return 4;
    }

    const TWideSource& Source;
    std::array<const std::uint16_t*, 256> Rows{};
    const std::uint16_t* Plane = nullptr;
    std::unordered_map<std::uint32_t, std::uint32_t> Beyond;
};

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
        return std::make_pair(std::move(made), std::move(named));
    }();
    std::string name = Normalised(charset);
    auto found = tables.second.find(name);
    if (found == tables.second.end() && name.starts_with('X'))
        found = tables.second.find(name.substr(1));
    return found == tables.second.end() ? nullptr : found->second;
}

const TByteTable* ByteTableOf(std::string_view charset) {
    static const TByteTables tables;
    return tables.Find(charset);
}

// The converters from each charset to UTF-8 that this thread opened, kept
// open for its life: the C library loads a charset's module when the first
// converter of it opens and unloads it when the last one closes, which on
// small messages was a third of a run. At most a few dozen
// are kept, so that mail naming ever new charsets costs no more than an open
// each.
class TConverterCache {
  public:
    struct TKept {
        iconv_t Cd = NoConverter;
    };

    ~TConverterCache() {
        for (auto& [name, kept] : Open)
            if (kept.Cd != NoConverter) iconv_close(kept.Cd);
    }

    // The converter from charset, in its initial state, or null when the
    // cache is full (the caller then opens its own).
    const TKept* Take(const std::string& charset) {
        auto found = Open.find(charset);
        if (found != Open.end()) {
            if (found->second.Cd != NoConverter)
                iconv(found->second.Cd, nullptr, nullptr, nullptr, nullptr);
            return &found->second;
        }
        if (Open.size() >= MaxKept) return nullptr;
        TKept kept;
        kept.Cd = iconv_open("UTF-8", charset.c_str());
        return &Open.emplace(charset, std::move(kept)).first->second;
    }

  private:
    static constexpr std::size_t MaxKept = 32;
    std::unordered_map<std::string, TKept> Open;
};

// Each thread's own, made when first asked for and let go by
// ReleaseThreadCaches: a pointer, for MinGW frees a thread's storage before it
// runs the destructors of the objects kept in it.
thread_local TConverterCache* ThreadConverters = nullptr;

TConverterCache& Converters() {
    if (!ThreadConverters) ThreadConverters = new TConverterCache;
    return *ThreadConverters;
}

class TConverter {
  public:
    // unit: the bytes of one code unit of the charset, skipped as one when
    // they are invalid, so that the text after them keeps its alignment.
    explicit TConverter(const std::string& from, std::size_t unit = 1) : Unit(unit) {
        // The project's own readings first; the system's converter for the rest.
        if ((Table = ByteTableOf(from)) || (Wide = WideTableOf(from))) return;
        if ((Utf7 = Normalised(from) == "UTF7")) return;
        Open(from);
    }
    ~TConverter() {
        if (Cd != NoConverter && Owned) iconv_close(Cd);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    bool Valid() const { return Table || Wide || Utf7 || Cd != NoConverter; }
    // Whether what Convert gives is well-formed UTF-8 however the bytes were.
    bool WellFormed() const { return Table != nullptr; }

    void Open(const std::string& from) {
        if (const TConverterCache::TKept* kept = Converters().Take(from)) {
            Cd = kept->Cd;
            Owned = false;
        } else {
            Cd = iconv_open("UTF-8", from.c_str());
            Owned = true;
        }
    }

    std::string Convert(std::string_view bytes) {
        if (Utf7) return Utf7ToUtf8(bytes);
        if (Wide) return Wide->Decode(bytes);
        std::string out;
        if (Table) {
            // Byte by byte from the table, each invalid one a replacement;
            // its size counted first, and room for a whole entry's copy at
            // the end.
            // ASCII, where a charset keeps it, eight bytes at a time.
            const bool ascii = Table->KeepsAscii;
            auto plain = [&](std::size_t i) {
                std::uint64_t eight;
                std::memcpy(&eight, bytes.data() + i, 8);
                return ascii && (eight & 0x8080808080808080ull) == 0;
            };
            // Eight bytes that are not all ASCII are taken one by one, all
            // eight, before the next eight are looked at.
            const std::size_t whole = bytes.size() / 8 * 8;
            auto sizeOf = [&](std::size_t i) -> std::size_t {
                std::uint8_t n = Table->Entries[static_cast<unsigned char>(bytes[i])].Size;
                return n != 0 ? n : Replacement.size();
            };
            std::size_t size = 0;
            for (std::size_t i = 0; i < whole; i += 8) {
                if (plain(i)) {
                    size += 8;
                    continue;
                }
                for (std::size_t k = i; k < i + 8; ++k) size += sizeOf(k);
            }
            for (std::size_t i = whole; i < bytes.size(); ++i) size += sizeOf(i);
            out.resize(size + 8);
            char* to = out.data();
            auto put = [&](std::size_t i) {
                const TByteTable::TEntry& entry =
                    Table->Entries[static_cast<unsigned char>(bytes[i])];
                if (entry.Size == 0) {
                    std::memcpy(to, Replacement.data(), Replacement.size());
                    to += Replacement.size();
                    return;
                }
                std::memcpy(to, entry.Bytes, 4);
                to += entry.Size;
            };
            for (std::size_t i = 0; i < whole; i += 8) {
                if (plain(i)) {
                    std::memcpy(to, bytes.data() + i, 8);
                    to += 8;
                    continue;
                }
                for (std::size_t k = i; k < i + 8; ++k) put(k);
            }
            for (std::size_t i = whole; i < bytes.size(); ++i) put(i);
            out.resize(size);
            if (Table->Composes && !IsAscii(out) && out.find('\0') == std::string::npos) {
                TOwned<gchar, g_free> composed(
                    g_utf8_normalize(out.data(), static_cast<gssize>(out.size()), G_NORMALIZE_NFC));
                if (composed) out = composed.get();
            }
            return out;
        }
        out.reserve(bytes.size() + bytes.size() / 2);
        char* in = const_cast<char*>(bytes.data());
        std::size_t left = bytes.size();
        char buffer[4096];
        while (left > 0) {
            char* to = buffer;
            std::size_t room = sizeof buffer;
            std::size_t done = iconv(Cd, &in, &left, &to, &room);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (done != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // An invalid or cut-off sequence: one replacement for its first unit.
            out += Replacement;
            std::size_t skip = std::min(Unit, left);
            in += skip;
            left -= skip;
            iconv(Cd, nullptr, nullptr, nullptr, nullptr);
        }
        char* to = buffer;
        std::size_t room = sizeof buffer;
        iconv(Cd, nullptr, nullptr, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        return out;
    }

  private:
    iconv_t Cd = NoConverter;
    const TByteTable* Table = nullptr;
    const TWideTable* Wide = nullptr;
    bool Utf7 = false;
    bool Owned = false;
    std::size_t Unit;
};

// Charsets in which the bytes below 128 are ASCII: plain ASCII text needs no
// conversion in them.
bool ExtendsAscii(std::string_view charset) {
    std::string name;
    for (char c : charset) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string_view prefix : {"UTF-8", "UTF8", "US-ASCII", "ASCII", "ISO-8859-", "ISO8859-",
                                    "WINDOWS-", "CP125", "KOI8-", "LATIN"}) {
        if (name.starts_with(prefix)) return true;
    }
    return name.empty();
}

// A charset's name in capitals without "-" and "_": "utf-8", "UTF8" and
// "utf_8" are one.
std::string Normalised(std::string_view charset) {
    std::string name;
    for (char c : charset) {
        if (c != '-' && c != '_')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// The sequence that begins with the non-ASCII byte at the start of bytes: how
// many of its bytes are a well-formed start (at least the first, even when it
// is no start at all), and whether they make a whole character. The second
// byte's range depends on the first, as Unicode's table of well-formed UTF-8
// gives it.
struct TSequence {
    std::size_t Bytes;
    bool Whole;
};

TSequence SequenceStart(std::string_view bytes) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char first = at(0);
    std::size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    if (length == 0) return {1, false};
    unsigned char low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
    unsigned char high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
    std::size_t k = 1;
    if (bytes.size() > 1 && at(1) >= low && at(1) <= high) {
        k = 2;
        while (k < length && k < bytes.size() && (at(k) & 0xC0) == 0x80) ++k;
    }
    return {k, k == length};
}

// The length of the well-formed character at the start of bytes; 0 when
// there is none.
std::size_t SequenceAt(std::string_view bytes) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) return 1;
    TSequence sequence = SequenceStart(bytes);
    return sequence.Whole ? sequence.Bytes : 0;
}

// How many bytes from the start of bytes are well-formed UTF-8.
std::size_t ValidPrefix(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they are ASCII and two-byte
        // characters (Cyrillic, Greek, accented Latin), whole within the
        // block: each lead byte (C2 to DF) then just before each
        // continuation byte (80 to BF), and no other byte beyond ASCII.
        if (i + 16 <= size) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
            if (high == 0) {
                i += 16;
                continue;
            }
            // As signed bytes: continuations are -128 to -65, leads -62 to -33.
            auto lead = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(-63)),
                                                _mm_cmplt_epi8(block, _mm_set1_epi8(-32)))));
            auto follow =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(-64))));
            // A lead byte last takes the block's next byte as its own.
            if ((lead | follow) == high && follow == ((lead << 1) & 0xFFFF)) {
                if (!(lead & 0x8000)) {
                    i += 16;
                    continue;
                }
                if (i + 16 < size && (data[i + 16] & 0xC0) == 0x80) {
                    i += 17;
                    continue;
                }
            }
            // Else byte by byte from the first byte beyond ASCII.
            i += static_cast<std::size_t>(std::countr_zero(high));
        }
#endif
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        // Two-byte characters (Cyrillic, Greek, accented Latin) in line.
        if (data[i] >= 0xC2 && data[i] <= 0xDF && i + 1 < size && (data[i + 1] & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        std::size_t length = SequenceAt(bytes.substr(i));
        if (length == 0) break;
        i += length;
    }
    return i;
}

// The bytes that one replacement stands for at the start of an invalid
// sequence: the longest start of a well-formed sequence, else one byte.
std::size_t InvalidRun(std::string_view bytes) { return SequenceStart(bytes).Bytes; }

// How much text read in a charset looks like a person's writing: letters in
// words of one script score, symbols stuck to letters and replacement
// characters cost, and so do Latin words made mostly of accented letters,
// which is what text of another script looks like when misread as Latin.
int Plausibility(const std::string& text) {
    int score = 0;
    const char* at = text.c_str();
    const char* end = at + text.size();
    // The word under way: its letters outside ASCII, inside it, its scripts.
    int wide = 0, narrow = 0;
    GUnicodeScript script = G_UNICODE_SCRIPT_COMMON;
    bool mixed = false;
    bool afterLetter = false;
    bool pendingSymbol = false;  // a non-ASCII symbol right before this point
    auto endWord = [&] {
        if (mixed) score -= 5;
        if (script == G_UNICODE_SCRIPT_LATIN && wide > 0)
            score += wide > narrow && wide + narrow > 2 ? -2 : wide;
        else if (script != G_UNICODE_SCRIPT_COMMON && wide > 0)
            score += wide;
        wide = narrow = 0;
        script = G_UNICODE_SCRIPT_COMMON;
        mixed = false;
    };
    while (at < end) {
        gunichar c = g_utf8_get_char(at);
        int bytes = static_cast<int>(g_utf8_next_char(at) - at);
        at = g_utf8_next_char(at);
        if (c == 0xFFFD) {
            score -= 5;
            endWord();
            afterLetter = pendingSymbol = false;
            continue;
        }
        if (g_unichar_isalpha(c)) {
            GUnicodeScript own = g_unichar_get_script(c);
            if (script == G_UNICODE_SCRIPT_COMMON)
                script = own;
            else if (own != script)
                mixed = true;
            if (c >= 0x80)
                wide += bytes > 1 && own != G_UNICODE_SCRIPT_LATIN ? bytes - 1 : 1;
            else
                ++narrow;
            if (pendingSymbol) score -= 3;
            afterLetter = true;
            pendingSymbol = false;
            continue;
        }
        endWord();
        bool symbol = c >= 0x80 && !g_unichar_isspace(c);
        if (symbol && afterLetter) score -= 3;
        pendingSymbol = symbol;
        afterLetter = false;
    }
    endWord();
    return score;
}

// Whether bytes are text in windows-1252: none of its five unused bytes.
bool IsWindows1252(std::string_view bytes) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            return false;
    }
    return true;
}

bool IsLatinSingleByte(std::string_view charset) {
    std::string name = Normalised(charset);
    for (std::string_view latin :
         {"WINDOWS1252", "WINDOWS1250", "WINDOWS1257", "WINDOWS1254", "ISO88591", "ISO88592",
          "ISO88593", "ISO88594", "ISO88599", "ISO885910", "ISO885913", "ISO885915", "ISO885916",
          "IBM852", "IBM850", "IBM437", "MACCENTRALEUROPE", "MAC"}) {
        if (name == latin) return true;
    }
    return false;
}

// The detector's verdict, checked where it guesses from little: a short text
// (it then often names a kindred code page) is read in the detector's charset
// and in one or two common ones, and the most plausible reading wins; a tie
// between Latin code pages goes to windows-1252.
constexpr std::size_t ShortText = 64;

std::string Plausible(std::string_view bytes, const std::string& detected) {
    std::size_t eightBit = 0;
    for (char c : bytes) eightBit += static_cast<unsigned char>(c) >= 0x80;
    if (eightBit >= ShortText || Normalised(detected) == "UTF8") return detected;
    std::string best = detected;
    int bestScore = Plausibility(ToUtf8(bytes, detected));
    bool latin = IsLatinSingleByte(detected);
    // A Latin page may be another Latin page; a short run of Han characters
    // in GB18030 often looks like Arabic or Hebrew to the detector.
    for (const char* other : {Fallback, latin ? "WINDOWS-1250" : "GB18030"}) {
        if (Normalised(other) == Normalised(detected)) continue;
        if (other == Fallback && !IsWindows1252(bytes)) continue;
        int score = Plausibility(ToUtf8(bytes, other));
        if (score > bestScore || (other == Fallback && latin && score == bestScore)) {
            best = other;
            bestScore = score;
        }
    }
    return best;
}

// Where an OpenPGP armour block ("-----BEGIN PGP SIGNATURE-----" to its
// "-----END PGP ...-----" line) begins and ends in text, from from on; the
// text of a clear-signed message is no such block. npos when there is none.
std::pair<std::size_t, std::size_t> ArmourBlock(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find("-----BEGIN PGP ", from); at != std::string_view::npos;
         at = text.find("-----BEGIN PGP ", at + 1)) {
        if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
        if (text.substr(at).starts_with("-----BEGIN PGP SIGNED MESSAGE-----")) continue;
        std::size_t end = text.find("-----END PGP ", at);
        if (end == std::string_view::npos) return {at, text.size()};
        end = text.find_first_of("\r\n", end);
        return {at, end == std::string_view::npos ? text.size() : end};
    }
    return {std::string_view::npos, std::string_view::npos};
}

}  // namespace

bool IsAscii(std::string_view bytes) {
    // Many bytes at a time: any byte with its top bit set is not ASCII.
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.data() + i, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) return false;
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

std::string DetectCharset(std::string_view bytes) {
    TOwned<std::remove_pointer_t<uchardet_t>, uchardet_delete> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? name : "";
}

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
    if (IsAscii(bytes) && ExtendsAscii(charset)) return std::string(bytes);
    std::string name = Normalised(charset);
    if (name == "UTF8") return RepairUtf8(bytes);
    if (name == "UTF7") {
        // A signature that a signing program put beneath UTF-7 text is ASCII
        // armour, whose "+" would read as UTF-7's shift into UTF-16.
        auto [begin, end] = ArmourBlock(bytes, 0);
        if (begin != std::string_view::npos) {
            std::string out = ToUtf8(bytes.substr(0, begin), charset);
            out += RepairUtf8(bytes.substr(begin, end - begin));
            out += ToUtf8(bytes.substr(end), charset);
            return out;
        }
    }
    std::string from(charset);
    // ASCII with 8-bit bytes in it is read as the fallback.
    if (name.empty() || name == "ASCII" || name == "USASCII") from = Fallback;
    std::size_t unit = 1;
    if (name.starts_with("UTF16") || name.starts_with("UCS2")) unit = 2;
    if (name.starts_with("UTF32") || name.starts_with("UCS4")) unit = 4;
    if (name == "UTF16" || name == "UTF32") {
        // Without an order in its name, the text's byte order mark tells it
        // (big-endian when there is none); the converter is then told it, so
        // that starting afresh after a bad unit keeps the order.
        bool little = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
        bool big = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
        if (unit == 4) {
            little = bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4);
            big = bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4);
        }
        if (little || big) bytes.remove_prefix(unit);
        from = name == "UTF16" ? (little ? "UTF-16LE" : "UTF-16BE")
                               : (little ? "UTF-32LE" : "UTF-32BE");
    }
    TConverter converter(from, unit);
    if (!converter.Valid()) {
        TConverter fallback(Fallback);
        return fallback.Convert(bytes);
    }
    std::string out = converter.Convert(bytes);
    // A converter that lets a malformed sequence through would break the page.
    return converter.WellFormed() || IsValidUtf8(out) ? out : RepairUtf8(out);
}

bool IsKnownCharset(std::string_view charset) {
    std::string name = Normalised(charset);
    if (name.empty()) return false;
    if (name == "UTF8" || name == "ASCII" || name == "USASCII") return true;
    return TConverter(std::string(charset)).Valid();
}

bool IsAsciiCharset(std::string_view charset) {
    std::string name = Normalised(charset);
    return name == "ASCII" || name == "USASCII" || name == "ANSIX3.41968" || name == "646";
}

std::string RepairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t valid = ValidPrefix(bytes.substr(i));
        out.append(bytes.substr(i, valid));
        i += valid;
        if (i == bytes.size()) break;
        // One replacement for the longest start of a sequence that could have
        // been valid, or for the one byte that could not.
        out += Replacement;
        i += InvalidRun(bytes.substr(i));
    }
    return out;
}

std::string IntoUtf8(std::string&& bytes, std::string_view charset) {
    if (IsAscii(bytes) && ExtendsAscii(charset)) return std::move(bytes);
    return ToUtf8(std::string_view(bytes), charset);
}

bool IsValidUtf8(std::string_view bytes) { return ValidPrefix(bytes) == bytes.size(); }

void ReleaseThreadConverters() {
    delete ThreadConverters;
    ThreadConverters = nullptr;
}

bool FitsCharset(std::string_view bytes, std::string_view charset) {
    if (!IsKnownCharset(charset)) return false;
    if (Normalised(charset) == "UTF8") return IsValidUtf8(bytes);
    if (IsAsciiCharset(charset)) return IsAscii(bytes);
    return ToUtf8(bytes, charset).find(Replacement) == std::string::npos;
}

std::string UndeclaredCharset(std::string_view bytes, std::string_view userCharset) {
    if (!userCharset.empty()) return std::string(userCharset);
    if (IsAscii(bytes)) return Fallback;
    if (IsValidUtf8(bytes)) return "UTF-8";
    std::string detected = DetectCharset(bytes);
    if (detected.empty()) detected = Fallback;
    return Plausible(bytes, detected);
}

}  // namespace mailfolio::archive
