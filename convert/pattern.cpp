/*
 * Searches lines for fixed patterns and single bytes, letting memchr do most of the scanning.
 * TPattern picks the byte to scan for once, at construction, and compares the whole pattern only
 * where that byte turns up. TByteAhead remembers its last hit between calls, so its answers depend
 * on lines being passed in buffer order.
 */
#include "pattern.h"

#include <cstring>
#include <functional>

namespace mailfolio {

namespace {

// How common a byte is in mail text, lowest first: control and 8-bit bytes,
// then punctuation, digits, capitals, small letters, blanks.
int Commonness(unsigned char c) {
    if (c < 32 || c > 126) return 0;
    if (c == ' ') return 6;
    if (c >= 'a' && c <= 'z') return 5;
    if (c >= 'A' && c <= 'Z') return 4;
    if (c >= '0' && c <= '9') return 3;
    if (std::strchr("-.,'!?", c)) return 2;
    return 1;
}

}  // namespace

TPattern::TPattern(std::string_view pattern) : Text(pattern) {
    for (std::size_t i = 1; i < Text.size(); ++i) {
        // Strictly less, so the earliest of equally rare bytes wins: in "Date:" the ":" ranks 1
        // against 4 and 5, and Anchor becomes 4.
        if (Commonness(Text[i]) < Commonness(Text[Anchor])) Anchor = i;
    }
}

bool TPattern::FoundIn(std::string_view text) const {
    return PositionIn(text) != std::string_view::npos;
}

std::size_t TPattern::PositionIn(std::string_view text) const {
    constexpr std::size_t None = std::string_view::npos;
    if (Text.empty() || Text.size() > text.size()) return None;
    const char anchor = Text[Anchor];
    // The anchor can only stand where the whole pattern still fits.
    const char* from = text.data() + Anchor;
    // With 10 bytes of text, a pattern of 4 and Anchor 2, the last candidate is offset 8, a match
    // starting at 6.
    const char* last = text.data() + (text.size() - Text.size()) + Anchor;
    while (from <= last) {
        const void* hit = std::memchr(from, anchor, static_cast<std::size_t>(last - from) + 1);
        if (!hit) return None;
        const char* at = static_cast<const char*>(hit);
        if (std::memcmp(at - Anchor, Text.data(), Text.size()) == 0)
            return static_cast<std::size_t>(at - Anchor - text.data());
        // Moves one byte only, since a failed candidate may overlap the real match.
        from = at + 1;
    }
    return None;
}

bool TByteAhead::In(std::string_view line, std::string_view window, std::uint64_t generation) {
    if (line.empty()) return false;
    const char* begin = line.data();
    const char* end = begin + line.size();
    const char* windowEnd = window.data() + window.size();
    std::less<const char*> before;
    // std::less orders pointers into unrelated buffers too, where a plain < promises nothing.
    bool inWindow = !window.empty() && !before(begin, window.data()) && !before(windowEnd, end);
    if (!inWindow) return std::memchr(begin, Byte, line.size()) != nullptr;
    // A null Hit needs no new search: nothing from From to the window's end holds the byte.
    if (generation != Generation || before(begin, From) || (Hit && before(Hit, begin))) {
        Hit = static_cast<const char*>(
            std::memchr(begin, Byte, static_cast<std::size_t>(windowEnd - begin)));
        From = begin;
        Generation = generation;
    }
    // A hit past this line answers no and is kept for the lines after it.
    return Hit && before(Hit, end);
}

}  // namespace mailfolio
