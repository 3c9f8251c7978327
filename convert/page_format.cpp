#include "page_format.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace mailfolio {

namespace {

constexpr std::size_t EscapeGrowth = 3;  // "&lt;" is three bytes longer than "<"

}  // namespace

bool IsQuoted(std::string_view line) {
    // No ">" among the first QuoteReach bytes: not quoted, whatever else. (An
    // empty line may come without storage: memchr must not see it.)
    if (line.empty()) return false;
    std::size_t reach = std::min(line.size(), QuoteReach);
    const void* first = std::memchr(line.data(), '>', reach);
    if (!first) return false;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(first) - line.data());
    std::size_t shift = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (line[i] == '<') shift += EscapeGrowth;
    }
    return at + 1 + shift <= QuoteReach;
}

std::string PageName(int n) { return "File" + NumberToText(n) + ".htm"; }

}  // namespace mailfolio
