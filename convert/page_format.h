#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mailfolio {

// The name of the n-th page: "File<n>.htm".
std::string PageName(int n);

// Whether a body line is set as a quote: once each "<" is written as "&lt;",
// its first ">" stands within the first QuoteReach bytes. No byte after those
// matters.
inline constexpr std::size_t QuoteReach = 10;
bool IsQuoted(std::string_view line);

}  // namespace mailfolio
