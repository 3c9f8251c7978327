#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// The charset that text most likely is in, as uchardet names it ("UTF-8",
// "WINDOWS-1251", "KOI8-R", "ASCII", ...); empty when it cannot tell.
std::string DetectCharset(std::string_view bytes);

// The charset for text that declares none: the one named by the user when
// given; UTF-8 for text that is valid UTF-8 and not ASCII (no other
// charset's text is so by chance); windows-1252 for text of too few 8-bit
// bytes to judge by (a few, each alone); else the detected one, else
// windows-1252.
std::string UndeclaredCharset(std::string_view bytes, std::string_view userCharset);

}  // namespace mailfolio::archive
