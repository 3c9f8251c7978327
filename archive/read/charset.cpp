#include "archive/read/charset.h"

#include <glib.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archive/read/charset_tables.h"
#include "archive/read/owned.h"
#include "archive/read/utf7.h"

namespace mailfolio::archive {

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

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
// ReleaseThreadConverters: a pointer, for MinGW frees a thread's storage before it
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
        if ((Utf7 = NormalisedCharset(from) == "UTF7")) return;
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
            out.resize(size + 8);
            char* to = out.data();
            auto put = [&](std::size_t i) {
                const TByteTable::TEntry& entry =
                    Table->Entries[static_cast<unsigned char>(bytes[i])];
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
            out += Utf8Replacement;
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
    };
    auto found = Readings.find(name);
    return found == Readings.end() ? std::string(charset) : std::string(found->second);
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
    if (name.empty() || name == "ASCII" || name == "USASCII") from = FallbackCharset;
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
        TConverter fallback(FallbackCharset);
        return fallback.Convert(bytes);
    }
    std::string out = converter.Convert(bytes);
    // A converter that lets a malformed sequence through would break the page.
    return converter.WellFormed() || IsValidUtf8(out) ? out : RepairUtf8(out);
}

bool IsKnownCharset(std::string_view charset) {
    std::string name = NormalisedCharset(charset);
    if (name.empty()) return false;
    if (name == "UTF8" || name == "ASCII" || name == "USASCII") return true;
    return TConverter(std::string(charset)).Valid();
}

bool IsAsciiCharset(std::string_view charset) {
    std::string name = NormalisedCharset(charset);
    return name == "ASCII" || name == "USASCII" || name == "ANSIX3.41968" || name == "646";
}

std::string IntoUtf8(std::string&& bytes, std::string_view charset) {
    if (IsAscii(bytes) && ExtendsAscii(charset)) return std::move(bytes);
    return ToUtf8(std::string_view(bytes), charset);
}

void ReleaseThreadConverters() {
    delete ThreadConverters;
    ThreadConverters = nullptr;
}

bool FitsCharset(std::string_view bytes, std::string_view charset) {
    if (!IsKnownCharset(charset)) return false;
    if (NormalisedCharset(charset) == "UTF8") return IsValidUtf8(bytes);
    if (IsAsciiCharset(charset)) return IsAscii(bytes);
    return ToUtf8(bytes, charset).find(Utf8Replacement) == std::string::npos;
}

}  // namespace mailfolio::archive
