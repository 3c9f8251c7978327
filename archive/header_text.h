#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// A header's raw value as a person reads it, in UTF-8: unfolded, its encoded
// words ("=?charset?B|Q?...?=") decoded in their charsets, adjacent ones
// joined before conversion (so that a character split across two stays
// whole), and text outside them read as fallback. Bytes that cannot be decoded
// become U+FFFD; an encoded word in a charset that cannot be converted is read
// as fallback too. fallback is a charset's name (empty: windows-1252).
std::string DecodeHeaderText(std::string_view raw, std::string_view fallback);

// The same raw value with every encoded word and every 8-bit byte outside
// them made into encoded words of valid UTF-8 text, so that a parser of the
// header's structure (an address list) reads exactly the text that
// DecodeHeaderText would give, and nothing else of it changes.
std::string NormaliseHeader(std::string_view raw, std::string_view fallback);

// Whether raw holds a byte outside ASCII.
bool HasEightBit(std::string_view raw);

}  // namespace mailfolio::archive
