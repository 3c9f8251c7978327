/*
 * Escapes text for HTML and encodes file names for links, working on bytes without decoding UTF-8.
 * AppendEscaped does the escaping into a string the caller holds, and EscapeHtml wraps it for a
 * fresh one; with SSE2, whole blocks are scanned before a plain loop takes the rest. LinkSegment
 * stands apart from both.
 */
#include "html_escape.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mailfolio::archive {

namespace {

// The entity of each byte that must not stand as itself, else nothing.
constexpr auto Entities = [] {
    std::array<std::string_view, 256> entities{};
    entities['&'] = "&amp;";
    entities['<'] = "&lt;";
    entities['>'] = "&gt;";
    entities['"'] = "&quot;";
    entities['\''] = "&#39;";
    entities[0] = "\xEF\xBF\xBD";
    return entities;
}();

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
    const char* data = text.data();
    std::size_t plain = 0;  // runs of plain bytes go over in one piece
    std::size_t i = 0;
    auto escape = [&](std::size_t at) {
        std::string_view entity = Entities[static_cast<unsigned char>(data[at])];
        // The closing loop hands over plain bytes too; they return here and stay part of the
        // pending run.
        if (entity.empty()) return;
        out.append(data + plain, at - plain);
        out.append(entity);
        plain = at + 1;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time: a block without any byte to escape is passed over.
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                  quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\''), nul = _mm_setzero_si128();
    for (; i + 16 <= text.size(); i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // The bytes compared must be those with an entry in Entities: one added only there would
        // be missed in whole blocks.
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, amp), _mm_cmpeq_epi8(block, lt)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, gt), _mm_cmpeq_epi8(block, quot))),
            _mm_or_si128(_mm_cmpeq_epi8(block, apos), _mm_cmpeq_epi8(block, nul)));
        // Lowest bit first, so that hits are escaped in the order of the text, as plain only moves
        // forward; mask & (mask - 1) clears the bit just done.
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
             mask &= mask - 1)
            escape(i + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
#endif
    for (; i < text.size(); ++i) escape(i);
    out.append(data + plain, text.size() - plain);
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    AppendEscaped(out, text);
    return out;
}

std::string LinkSegment(std::string_view name) {
    static const char* const Hex = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        // Unsigned, as a negative char would index before Hex: byte 0xC3 gives 12 and 3, so "%C3".
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        }
    }
    return out;
}

}  // namespace mailfolio::archive
