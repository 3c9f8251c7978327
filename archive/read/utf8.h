#pragma once

#include <glib.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 text: whether it is well formed, its repair, one character at a
// time, and its letter case.

namespace mailfolio::archive {

// U+FFFD, which stands for what is no character.
inline constexpr std::string_view Utf8Replacement = "\xEF\xBF\xBD";

// point appended to out in UTF-8.
void AppendUtf8(std::string& out, std::uint32_t point);

// The longest start of text of at most size bytes that ends on a UTF-8
// character boundary. In line: most texts it is given are short enough.
inline std::string_view CutUtf8(std::string_view text, std::size_t size) {
    if (text.size() <= size) return text;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

// Whether bytes are all below 128.
bool IsAscii(std::string_view bytes);

// Whether bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
// bytes with each ill-formed UTF-8 sequence (each longest start of one that
// could have been valid, else each single byte) replaced by U+FFFD.
std::string RepairUtf8(std::string_view bytes);

// ASCII text in lower case.
inline std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Declared types that a browser renders as a document of its own, whatever
// the extension says.
// text with each character replaced by what map writes for it (map is given
// its code point and its bytes); bytes that are no UTF-8 stay as they are.
template <class TMap>
std::string EachCharacter(std::string_view text, TMap map) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char* at = text.data() + i;
        auto byte = static_cast<unsigned char>(*at);
        gunichar c = byte < 0x80
                         ? byte
                         : g_utf8_get_char_validated(at, static_cast<gssize>(text.size() - i));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out += text[i++];
            continue;
        }
        std::size_t length = byte < 0x80 ? 1 : static_cast<std::size_t>(g_utf8_next_char(at) - at);
        map(c, std::string_view(at, length), out);
        i += length;
    }
    return out;
}

// text with every letter in Unicode's simple case folding (near enough for
// file systems that ignore letter case); bytes that are no UTF-8 stay.
std::string FoldCase(std::string_view text);

}  // namespace mailfolio::archive
