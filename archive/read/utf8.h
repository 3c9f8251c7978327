#pragma once

#include <glib.h>

#include <cctype>
#include <string>
#include <string_view>

// UTF-8 text one character at a time, and its letter case.

namespace mailfolio::archive {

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
