#pragma once

#include <optional>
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

// The parameter name of a header's raw value (Content-Disposition's
// "filename", Content-Type's "name"), as a person reads it: a quoted or plain
// value with its encoded words and 8-bit text read as DecodeHeaderText reads
// them, or RFC 2231's form (name*=charset'language'%XX..., and its
// continuations name*0, name*1*, ...) in its charset. Nothing when the value
// has no such parameter. Names match in any letter case.
std::optional<std::string> HeaderParameter(std::string_view raw, std::string_view name,
                                           std::string_view fallback);

// Whether raw holds a byte outside ASCII.
bool HasEightBit(std::string_view raw);

}  // namespace mailfolio::archive
