#include "archive/read/charset.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archive/read/charset_tables.h"
#include "archive/read/owned.h"
#include "archive/read/shifting_charsets.h"
#include "archive/read/unicode_units.h"
#include "archive/read/utf7.h"

namespace mailfolio::archive {

namespace {

// Text in a charset of one byte a character, byte by byte from its table,
// each invalid byte a replacement; its size counted first, with room for a
// whole entry's copy at the end. ASCII, where the charset keeps it, is
// copied eight bytes at a time.
std::string ConvertByTable(std::string_view bytes, const TByteTable& table) {
    const bool ascii = table.KeepsAscii;
    auto plain = [&](std::size_t i) {
        std::uint64_t eight;
        std::memcpy(&eight, bytes.data() + i, 8);
        return ascii && (eight & 0x8080808080808080ull) == 0;
    };
    // Eight bytes that are not all ASCII are taken one by one, all eight,
    // before the next eight are looked at.
    const std::size_t whole = bytes.size() / 8 * 8;
    auto sizeOf = [&](std::size_t i) -> std::size_t {
        std::uint8_t n = table.Entries[static_cast<unsigned char>(bytes[i])].Size;
        return n != 0 ? n : Utf8Replacement.size();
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
    std::string out;
    out.resize(size + 8);
    char* to = out.data();
    auto put = [&](std::size_t i) {
        const TByteTable::TEntry& entry = table.Entries[static_cast<unsigned char>(bytes[i])];
        if (entry.Size == 0) {
            std::memcpy(to, Utf8Replacement.data(), Utf8Replacement.size());
            to += Utf8Replacement.size();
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
    if (table.Composes && !IsAscii(out) && out.find('\0') == std::string::npos) {
        TOwned<gchar, g_free> composed(
            g_utf8_normalize(out.data(), static_cast<gssize>(out.size()), G_NORMALIZE_NFC));
        if (composed) out = composed.get();
    }
    return out;
}

// How text of a charset is read: every charset is read by a rule or a table
// of mailfolio's own, never by the system's converter, so that each reads
// the same on every system. A name none of them knows is no charset.
struct TReading {
    const TByteTable* Table = nullptr;
    const TWideTable* Wide = nullptr;
    std::optional<EShifting> Shifting;
    bool Utf7 = false;
    std::size_t Unit = 0;  // 2 or 4: UTF-16 or UTF-32
    bool Little = false;
    bool ByOrderMark = false;  // the order from the text's mark, else big-endian

    bool Valid() const { return Table || Wide || Shifting || Utf7 || Unit; }
};

TReading ReadingOf(std::string_view charset) {
    TReading reading;
    if ((reading.Table = ByteTableOf(charset)) || (reading.Wide = WideTableOf(charset)))
        return reading;
    std::string name = NormalisedCharset(charset);
    if ((reading.Shifting = ShiftingCharsetOf(name))) return reading;
    reading.Utf7 = name == "UTF7";
    std::string_view order = name;
    for (auto [prefix, unit] : {std::pair<std::string_view, std::size_t>{"UTF16", 2},
                                {"UCS2", 2},
                                {"UNICODE", 2},
                                {"UTF32", 4},
                                {"UCS4", 4}}) {
        if (!order.starts_with(prefix)) continue;
        reading.Unit = unit;
        order.remove_prefix(prefix.size());
        break;
    }
    if (order == "LE" || order == "LITTLE") {
        reading.Little = true;
    } else if (order.empty()) {
        reading.ByOrderMark = true;
    } else if (order != "BE" && order != "BIG") {
        reading.Unit = 0;
    }
    return reading;
}

std::string Convert(std::string_view bytes, const TReading& reading) {
    if (reading.Table) return ConvertByTable(bytes, *reading.Table);
    if (reading.Wide) return reading.Wide->Decode(bytes);
    if (reading.Shifting) return ShiftedToUtf8(bytes, *reading.Shifting);
    if (reading.Utf7) return Utf7ToUtf8(bytes);
    bool little = reading.Little;
    if (reading.ByOrderMark) {
        // Without an order in its name, the text's byte order mark tells it
        // (big-endian when there is none).
        std::string_view mark = reading.Unit == 2 ? std::string_view("\xFF\xFE", 2)
                                                  : std::string_view("\xFF\xFE\0\0", 4);
        std::string_view big = reading.Unit == 2 ? std::string_view("\xFE\xFF", 2)
                                                 : std::string_view("\0\0\xFE\xFF", 4);
        little = bytes.starts_with(mark);
        if (little || bytes.starts_with(big)) bytes.remove_prefix(reading.Unit);
    }
    return UnitsToUtf8(bytes, reading.Unit, little);
}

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

// The charset whose reading a label's text is given, as browsers give it
// (the WHATWG Encoding Standard): ISO-8859-1 mail with Windows quotes in it
// shows them, not control characters. name: the label normalised.
std::string ReadAs(const std::string& name, std::string_view charset) {
    static const std::unordered_map<std::string_view, const char*> Readings = {
        {"ISO88591", "CP1252"},
        {"ISOIR100", "CP1252"},
        {"ISO88591:1987", "CP1252"},
        {"LATIN1", "CP1252"},
        {"L1", "CP1252"},
        {"IBM819", "CP1252"},
        {"CP819", "CP1252"},
        {"CSISOLATIN1", "CP1252"},
        {"88591", "CP1252"},
        {"ISO88599", "CP1254"},
        {"ISOIR148", "CP1254"},
        {"ISO88599:1989", "CP1254"},
        {"LATIN5", "CP1254"},
        {"L5", "CP1254"},
        {"CSISOLATIN5", "CP1254"},
        {"TIS620", "CP874"},
        {"ISO885911", "CP874"},
        {"DOS874", "CP874"},
        {"GB2312", "CP936"},
        {"GB231280", "CP936"},
        {"EUCCN", "CP936"},
        {"CSGB2312", "CP936"},
        {"CHINESE", "CP936"},
        {"ISOIR58", "CP936"},
        {"GBK", "CP936"},
        {"XGBK", "CP936"},
        {"KSC56011987", "UHC"},
        {"KSC5601", "UHC"},
        {"KSC56011989", "UHC"},
        {"KOREAN", "UHC"},
        {"ISOIR149", "UHC"},
        {"CSKSC56011987", "UHC"},
        {"EUCKR", "UHC"},
        {"CSEUCKR", "UHC"},
        {"WINDOWS949", "UHC"},
        {"SHIFTJIS", "CP932"},
        {"SJIS", "CP932"},
        {"MSKANJI", "CP932"},
        {"CSSHIFTJIS", "CP932"},
        {"XSJIS", "CP932"},
        {"WINDOWS31J", "CP932"},
        {"ISO88598I", "ISO-8859-8"},
        {"CSISO88598I", "ISO-8859-8"},
        {"WINDOWS874", "CP874"},
        {"KOI", "KOI8-R"},
        {"KOI8", "KOI8-R"},
        {"BIG5HKSCS", "BIG5"},
        {"CNBIG5", "BIG5"},
        {"XXBIG5", "BIG5"},
        {"MSMACCYRILLIC", "MAC-CYRILLIC"},
    };
    // Windows' code pages by number, as its converter takes them ("CP20866"),
    // for those that have a reading.
    static const std::unordered_map<std::string_view, const char*> CodePages = {
        {"1200", "UTF-16LE"},     {"1201", "UTF-16BE"},      {"12000", "UTF-32LE"},
        {"12001", "UTF-32BE"},    {"65000", "UTF-7"},        {"65001", "UTF-8"},
        {"20127", "US-ASCII"},    {"28591", "CP1252"},       {"28592", "ISO-8859-2"},
        {"28593", "ISO-8859-3"},  {"28594", "ISO-8859-4"},   {"28595", "ISO-8859-5"},
        {"28596", "ISO-8859-6"},  {"28597", "ISO-8859-7"},   {"28598", "ISO-8859-8"},
        {"38598", "ISO-8859-8"},  {"28599", "CP1254"},       {"28603", "ISO-8859-13"},
        {"28605", "ISO-8859-15"}, {"20866", "KOI8-R"},       {"21866", "KOI8-U"},
        {"10000", "MACINTOSH"},   {"10007", "MAC-CYRILLIC"}, {"10029", "MAC-CENTRALEUROPE"},
        {"10079", "MAC-IS"},      {"20932", "EUC-JP"},       {"51932", "EUC-JP"},
        {"51936", "CP936"},       {"51949", "UHC"},          {"54936", "GB18030"},
        {"50220", "ISO-2022-JP"}, {"50221", "ISO-2022-JP"},  {"50222", "ISO-2022-JP"},
        {"50225", "ISO-2022-KR"}, {"52936", "HZ-GB-2312"},
    };
    auto found = Readings.find(name);
    if (found != Readings.end()) return found->second;
    if (name.starts_with("CP")) {
        auto page = CodePages.find(std::string_view(name).substr(2));
        if (page != CodePages.end()) return page->second;
    }
    return std::string(charset);
}

}  // namespace

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
    if (IsAscii(bytes) && ExtendsAscii(charset)) return std::string(bytes);
    std::string name = NormalisedCharset(charset);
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
    std::string from = ReadAs(name, charset);
    // ASCII with 8-bit bytes in it is read as the fallback.
    if (name.empty() || IsAsciiCharset(from)) from = FallbackCharset;
    TReading reading = ReadingOf(from);
    if (!reading.Valid()) reading = ReadingOf(FallbackCharset);
    std::string out = Convert(bytes, reading);
    // Every reading gives well-formed UTF-8; a page must never get less.
    return reading.Table || IsValidUtf8(out) ? out : RepairUtf8(out);
}

bool IsKnownCharset(std::string_view charset) {
    std::string name = NormalisedCharset(charset);
    if (name.empty()) return false;
    if (name == "UTF8" || IsAsciiCharset(name)) return true;
    return ReadingOf(ReadAs(name, charset)).Valid();
}

bool IsAsciiCharset(std::string_view charset) {
    static const std::unordered_set<std::string_view> Names = {
        "ASCII",    "USASCII",         "US",     "ANSIX3.41968", "ANSIX3.41986", "ANSIX3.4",
        "ISO646US", "ISO646.IRV:1991", "ISOIR6", "IBM367",       "CP367",        "CSASCII",
        "646",
    };
    return Names.contains(NormalisedCharset(charset));
}

std::string IntoUtf8(std::string&& bytes, std::string_view charset) {
    if (IsAscii(bytes) && ExtendsAscii(charset)) return std::move(bytes);
    return ToUtf8(std::string_view(bytes), charset);
}

bool FitsCharset(std::string_view bytes, std::string_view charset) {
    if (!IsKnownCharset(charset)) return false;
    if (NormalisedCharset(charset) == "UTF8") return IsValidUtf8(bytes);
    if (IsAsciiCharset(charset)) return IsAscii(bytes);
    return ToUtf8(bytes, charset).find(Utf8Replacement) == std::string::npos;
}

}  // namespace mailfolio::archive
