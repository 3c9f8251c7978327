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

// Notes a "<" at offset in the line.
void Note(TLineScan& scan, std::ptrdiff_t offset) {
    if (scan.LessThans < scan.LessThanAt.size())
        scan.LessThanAt[scan.LessThans] = static_cast<std::uint32_t>(offset);
    ++scan.LessThans;
}

}  // namespace

TLineScan ScanLine(const char* from, const char* end, char rare, char otherRare) {
    TLineScan scan;
    const char* at = from;
#if defined(__SSE2__)
    if (end - at >= 16) {
        const __m128i crs = _mm_set1_epi8('\r'), lts = _mm_set1_epi8('<');
        const __m128i rare1 = _mm_set1_epi8(rare), rare2 = _mm_set1_epi8(otherRare);
        // The bits of sixteen bytes: CRs, "<"s, rare bytes.
        auto masks = [&](const char* bytesAt, unsigned& cr, unsigned& lt, unsigned& rareBits) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytesAt));
            cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs)));
            lt = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lts)));
            rareBits = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, rare1), _mm_cmpeq_epi8(bytes, rare2))));
        };
        {
            // Only the first sixteen bytes can make the line a quote: its
            // first ">" within the quote reach, each "<" before it counting
            // three bytes more.
            unsigned cr, lt, rareBits;
            masks(at, cr, lt, rareBits);
            unsigned inLine = cr ? (1u << std::countr_zero(cr)) - 1 : 0xFFFFu;
            unsigned gt = Matches(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), '>') &
                          inLine & ((1u << QuoteReach) - 1);
            if (gt) {
                int gtAt = std::countr_zero(gt);
                // Fewer than ten bits: counted without a popcount
                // instruction, which the baseline instruction set lacks.
                int shift = 0;
                for (unsigned before = lt & ((1u << gtAt) - 1); before; before &= before - 1)
                    shift += 3;
                scan.Quoted = static_cast<std::size_t>(gtAt + 1 + shift) <= QuoteReach;
            }
        }
        // Sixty-four bytes at a time while they last, then sixteen: one mask
        // of each kind for all of them, so that a line of a few dozen bytes
        // takes one or two rounds.
        std::uint64_t cr = 0, lt = 0, rareBits = 0;
        int width = 0;
        for (; end - at >= 16; at += width) {
            if (end - at >= 64) {
                cr = lt = rareBits = 0;
                for (int k = 0; k < 4; ++k) {
                    unsigned c, l, r;
                    masks(at + 16 * k, c, l, r);
                    cr |= std::uint64_t{c} << (16 * k);
                    lt |= std::uint64_t{l} << (16 * k);
                    rareBits |= std::uint64_t{r} << (16 * k);
                }
                width = 64;
            } else {
                unsigned c, l, r;
                masks(at, c, l, r);
                cr = c;
                lt = l;
                rareBits = r;
                width = 16;
            }
            // Only the bytes before the line's CR count.
            std::uint64_t inLine = cr ? (cr & (~cr + 1)) - 1 : ~std::uint64_t{0};
            for (lt &= inLine; lt; lt &= lt - 1) {
                if (scan.LessThans < scan.LessThanAt.size())
                    scan.LessThanAt[scan.LessThans] =
                        static_cast<std::uint32_t>(at - from + std::countr_zero(lt));
                ++scan.LessThans;
            }
            scan.Rare |= (rareBits & inLine) != 0;
            if (cr) {
                scan.End = at + std::countr_zero(cr);
                return scan;
            }
        }
        for (; at < end; ++at) {
            char c = *at;
            if (c == '\r') {
                scan.End = at;
                return scan;
            }
            if (c == '<') Note(scan, at - from);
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
        if (c == '<') Note(scan, at - from);
        scan.Rare |= c == rare || c == otherRare;
    }
    if (scan.End)
        scan.Quoted = IsQuoted(std::string_view(from, static_cast<std::size_t>(at - from)));
    return scan;
}

}  // namespace mailfolio
