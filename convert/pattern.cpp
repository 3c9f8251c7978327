#include "pattern.h"

#include <cstring>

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
        if (Commonness(Text[i]) < Commonness(Text[Anchor])) Anchor = i;
    }
}

bool TPattern::FoundIn(std::string_view text) const {
    if (Text.empty() || Text.size() > text.size()) return false;
    const char anchor = Text[Anchor];
    // The anchor can only stand where the whole pattern still fits.
    const char* from = text.data() + Anchor;
    const char* last = text.data() + (text.size() - Text.size()) + Anchor;
    while (from <= last) {
        const void* hit = std::memchr(from, anchor, static_cast<std::size_t>(last - from) + 1);
        if (!hit) return false;
        const char* at = static_cast<const char*>(hit);
        if (std::memcmp(at - Anchor, Text.data(), Text.size()) == 0) return true;
        from = at + 1;
    }
    return false;
}

}  // namespace mailfolio
