#include "line_scan.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "page_format.h"

namespace mailfolio {

namespace {

#if defined(__SSE2__)
static_assert(QuoteReach <= 16, "the quote test reads the line's first sixteen bytes");

// The bits of the bytes of sixteen that equal byte.
unsigned Matches(__m128i bytes, char byte) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
}
#endif

}  // namespace

TLineScan ScanLine(const char* from, const char* end, char rare, char otherRare) {
    TLineScan scan;
    const char* at = from;
#if defined(__SSE2__)
    bool first = true;
    while (end - at >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        unsigned cr = Matches(bytes, '\r');
        unsigned lt = Matches(bytes, '<');
        unsigned rares = Matches(bytes, rare) | Matches(bytes, otherRare);
        // Only the bytes before the line's CR count.
        unsigned inLine = cr ? (1u << std::countr_zero(cr)) - 1 : 0xFFFFu;
        lt &= inLine;
        if (first) {
            // The first ">" within the quote reach, each "<" before it
            // counting three bytes more.
            unsigned gt = Matches(bytes, '>') & inLine & ((1u << QuoteReach) - 1);
            if (gt) {
                int gtAt = std::countr_zero(gt);
                // Fewer than ten bits: counted without a popcount instruction,
                // which the baseline instruction set lacks.
                int shift = 0;
                for (unsigned before = lt & ((1u << gtAt) - 1); before; before &= before - 1)
                    shift += 3;
                scan.Quoted = static_cast<std::size_t>(gtAt + 1 + shift) <= QuoteReach;
            }
            first = false;
        }
        scan.LessThan |= lt != 0;
        scan.Rare |= (rares & inLine) != 0;
        if (cr) {
            scan.End = at + std::countr_zero(cr);
            return scan;
        }
        at += 16;
    }
    if (!first) {
        for (; at < end; ++at) {
            char c = *at;
            if (c == '\r') {
                scan.End = at;
                return scan;
            }
            scan.LessThan |= c == '<';
            scan.Rare |= c == rare || c == otherRare;
        }
        return scan;
    }
#endif
    for (; at < end; ++at) {
        char c = *at;
        if (c == '\r') {
            scan.End = at;
            break;
        }
        scan.LessThan |= c == '<';
        scan.Rare |= c == rare || c == otherRare;
    }
    if (scan.End)
        scan.Quoted = IsQuoted(std::string_view(from, static_cast<std::size_t>(at - from)));
    return scan;
}

}  // namespace mailfolio
