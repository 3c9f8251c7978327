#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// The charset that text most likely is in, as uchardet names it ("UTF-8",
// "WINDOWS-1251", "KOI8-R", "ASCII", ...); empty when it cannot tell.
std::string DetectCharset(std::string_view bytes);

// bytes converted from charset to UTF-8. A byte sequence that is invalid in
// the charset becomes U+FFFD (one code unit of UTF-16 and UTF-32), never
// dropped, and the rest stays as it is; an unknown charset is read as
// windows-1252. The result is always valid UTF-8.
std::string ToUtf8(std::string_view bytes, std::string_view charset);
// The same, reusing bytes' storage when they are already what UTF-8 needs.
std::string IntoUtf8(std::string&& bytes, std::string_view charset);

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
// Closes the converters that this thread kept open.
void ReleaseThreadConverters();
// bytes with each ill-formed UTF-8 sequence (each longest start of one that
// could have been valid, else each single byte) replaced by U+FFFD.
std::string RepairUtf8(std::string_view bytes);

// Whether bytes are text of charset: it can be converted and no byte
// sequence of them is invalid in it.
bool FitsCharset(std::string_view bytes, std::string_view charset);

// Whether text in charset can be converted (an empty name cannot).
bool IsKnownCharset(std::string_view charset);
// Whether charset names plain ASCII ("us-ascii", "ASCII", ...).
bool IsAsciiCharset(std::string_view charset);

// The charset for text that declares none: the one named by the user when
// given; UTF-8 for text that is valid UTF-8 and not ASCII (no other
// charset's text is so by chance); else the detected one, else windows-1252.
std::string UndeclaredCharset(std::string_view bytes, std::string_view userCharset);

}  // namespace mailfolio::archive
