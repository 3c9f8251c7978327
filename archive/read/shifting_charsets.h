#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mailfolio::archive {

// The 7-bit charsets that shift between character sets within the text: by
// escapes (ISO-2022-JP with its -1 and -2 sets, ISO-2022-KR) or by "~{" and
// "~}" (HZ).
enum class EShifting { Iso2022Jp, Iso2022Kr, Hz };

// Which of them a charset's normalised name ("ISO2022JP") is, if any.
std::optional<EShifting> ShiftingCharsetOf(std::string_view name);

// Their text as UTF-8, the same on every system: the double-byte sets are
// read by the Chinese, Japanese and Korean tables; an unknown escape, an
// 8-bit byte or a pair that is no character is one replacement, and the text
// goes on after it in the same set. Control characters and spaces stand for
// themselves in every set.
std::string ShiftedToUtf8(std::string_view bytes, EShifting kind);

}  // namespace mailfolio::archive
