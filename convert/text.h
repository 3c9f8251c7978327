#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace mailfolio {

// Texts are bytes: every operation here compares byte for byte, case-sensitively,
// and none of them fails.

// The 1-based position of the leftmost occurrence of pattern in text; 0 when it
// does not occur or when either is empty.
std::size_t PositionOf(std::string_view pattern, std::string_view text);

// Whether text begins with pattern (PositionOf gives 1).
inline bool BeginsWith(std::string_view text, std::string_view pattern) {
    return !pattern.empty() && text.starts_with(pattern);
}

// text with every occurrence of pattern replaced, left to right and without
// overlaps; the replacement is never searched again. An empty pattern leaves
// the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// The decimal digits of number, with "-" in front when it is negative.
std::string NumberToText(std::int32_t number);

// The decimal digits of number in groups of three, "," between them: "100,320".
std::string GroupedNumber(std::uint64_t number);

using TFormatArg = std::variant<std::string_view, std::int32_t>;

// template with each "%s" replaced by the next text argument and each "%d" by
// NumberToText of the next integer argument. Argument bytes are not examined.
std::string FormatText(std::string_view format, std::initializer_list<TFormatArg> args);

// How far an archive's run is, after seconds: "12.3 of 45.6 MB, 1,234
// messages, 3.4 MB/s, 10 s left", or without the total and the time left
// when the size is not known (0).
std::string ArchiveProgressText(std::uint64_t bytes, std::uint64_t total, long messages,
                                double seconds);

}  // namespace mailfolio
