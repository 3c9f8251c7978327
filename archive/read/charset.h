#pragma once

#include <string>
#include <string_view>

#include "archive/read/utf8.h"

namespace mailfolio::archive {

// What text of no charset, or of an unknown one, is read as.
inline constexpr const char* FallbackCharset = "WINDOWS-1252";

// bytes converted from charset to UTF-8. A byte sequence that is invalid in
// the charset becomes U+FFFD (one code unit of UTF-16 and UTF-32), never
// dropped, and the rest stays as it is; an unknown charset is read as
// windows-1252. The result is always valid UTF-8, and the same on every
// system: no charset is left to the system's converter.
std::string ToUtf8(std::string_view bytes, std::string_view charset);
// The same, reusing bytes' storage when they are already what UTF-8 needs.
std::string IntoUtf8(std::string&& bytes, std::string_view charset);

// Whether bytes are text of charset: it can be converted and no byte
// sequence of them is invalid in it.
bool FitsCharset(std::string_view bytes, std::string_view charset);

// Whether text in charset can be converted (an empty name cannot).
bool IsKnownCharset(std::string_view charset);
// Whether charset names plain ASCII ("us-ascii", "ASCII", ...).
bool IsAsciiCharset(std::string_view charset);

}  // namespace mailfolio::archive
