/*
 * Turns bytes of a named or guessed charset into UTF-8. UndeclaredCharset picks a name, asking
 * uchardet only when the user gave none and the bytes aren't plain ASCII; ToUtf8 and IntoUtf8 take
 * such a name and return the text. Plain ASCII skips iconv where the charset allows it; the rest
 * goes through a TConverter, whose output must pass IsValidUtf8 or the bytes are converted afresh
 * as WINDOWS-1252. No state outlives a call.
 */
#include "charset.h"

#include <iconv.h>
#include <uchardet.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mailfolio::archive {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr const char* Fallback = "WINDOWS-1252";

struct TDetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

class TConverter {
  public:
    explicit TConverter(const std::string& from) : Cd(iconv_open("UTF-8", from.c_str())) {}
    ~TConverter() {
        if (Valid()) iconv_close(Cd);
    }
    // The descriptor has one owner: a copy would close it a second time.
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    // iconv_open reports failure as -1, not as null.
    bool Valid() const { return Cd != reinterpret_cast<iconv_t>(-1); }

    // Bad input doesn't stop the conversion. With UTF-8 as the source, "a", 0xFF, "b" gives "a",
    // U+FFFD, "b": iconv stops at 0xFF, the loop steps over that one byte and goes on.
    std::string Convert(std::string_view bytes) {
        std::string out;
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
            // The buffer is full, not the input bad: iconv has moved in and left past what it
            // converted, so the next round carries on from there.
            if (errno == E2BIG) continue;
            // An invalid or cut-off sequence: one replacement for its first byte.
            out += Replacement;
            ++in;
            --left;
            // Puts the descriptor back in its initial shift state, so that the bad sequence
            // doesn't colour what follows.
            iconv(Cd, nullptr, nullptr, nullptr, nullptr);
        }
        // A call without input writes out what a stateful charset's converter still holds back.
        char* to = buffer;
        std::size_t room = sizeof buffer;
        iconv(Cd, nullptr, nullptr, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        return out;
    }

  private:
    iconv_t Cd;
};

bool IsAscii(std::string_view bytes) {
    // Many bytes at a time: any byte with its top bit set is not ASCII.
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        std::uint64_t words[4];
        // memcpy reads words from any alignment. Of 45 bytes, this loop takes 32, the next 8 and
        // the last 5.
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

// Charsets in which the bytes below 128 are ASCII: plain ASCII text needs no
// conversion in them.
bool ExtendsAscii(std::string_view charset) {
    std::string name;
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char c : charset) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string_view prefix : {"UTF-8", "UTF8", "US-ASCII", "ASCII", "ISO-8859-", "ISO8859-",
                                    "WINDOWS-", "CP125", "KOI8-", "LATIN"}) {
        if (name.starts_with(prefix)) return true;
    }
    // An empty name counts too, since ToUtf8 reads it as WINDOWS-1252. Charsets such as UTF-7 or
    // ISO-2022-JP must stay out: their ASCII bytes can spell other characters.
    return name.empty();
}

}  // namespace

std::string DetectCharset(std::string_view bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, TDetectorDeleter> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    // Ends the input, which the detector needs before it settles on a name.
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    // The name belongs to the detector; it is copied into the result before the detector is
    // deleted.
    return name ? name : "";
}

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
    if (IsAscii(bytes) && ExtendsAscii(charset)) return std::string(bytes);
    std::string name(charset);
    // Under these names ASCII text has already returned, so some byte here is 0x80 or above, which
    // ASCII can't hold.
    if (name.empty() || name == "ASCII" || name == "us-ascii" || name == "US-ASCII")
        name = Fallback;
    TConverter converter(name);
    if (converter.Valid()) {
        std::string out = converter.Convert(bytes);
        // A converter that lets malformed UTF-8 through would break the page.
        if (IsValidUtf8(out)) return out;
    }
    TConverter fallback(Fallback);
    return fallback.Convert(bytes);
}

std::string IntoUtf8(std::string&& bytes, std::string_view charset) {
    // Unchanged text is moved out rather than copied, which leaves the caller's string moved-from.
    if (IsAscii(bytes) && ExtendsAscii(charset)) return std::move(bytes);
    return ToUtf8(std::string_view(bytes), charset);
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF; a
        // continuation byte can't begin a character either.
        std::size_t length = byte < 0x80                    ? 1
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        // Only lengths 3 and 4 use it, and there the second byte exists; the other index just
        // keeps a final single byte within bounds.
        auto second = static_cast<unsigned char>(bytes[i + 1 < bytes.size() ? i + 1 : i]);
        // 0xE0 with a low second byte is overlong; 0xED above 0x9F is a surrogate: ED A0 80 would
        // be U+D800.
        if (length == 3 && ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second > 0x9F)))
            return false;
        // The same for four bytes: F0 80 is overlong, F4 90 begins past U+10FFFF.
        if (length == 4 && ((byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second > 0x8F)))
            return false;
        i += length;
    }
    return true;
}

std::string UndeclaredCharset(std::string_view bytes, std::string_view userCharset) {
    if (!userCharset.empty()) return std::string(userCharset);
    if (IsAscii(bytes)) return Fallback;
    std::string detected = DetectCharset(bytes);
    return detected.empty() ? Fallback : detected;
}

}  // namespace mailfolio::archive
