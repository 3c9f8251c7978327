#include "archive/page/html.h"

#include "archive/read/charset.h"

#include <algorithm>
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

// The longest entity, in bytes: what one byte of text can become.
constexpr std::size_t MostPerByte = 6;
// What EscapeInto may write past its end, in whole blocks.
constexpr std::size_t Slack = 32;
// Text is escaped a piece at a time, so the room asked for stays small.
constexpr std::size_t Piece = 4096;

// The entities again, each padded to eight bytes, so that one is written with
// a single store.
struct TPaddedEntity {
    char Bytes[8];
    unsigned char Size;
};
constexpr auto PaddedEntities = [] {
    std::array<TPaddedEntity, 256> padded{};
    for (std::size_t c = 0; c < 256; ++c) {
        for (std::size_t i = 0; i < Entities[c].size(); ++i) padded[c].Bytes[i] = Entities[c][i];
        padded[c].Size = static_cast<unsigned char>(Entities[c].size());
    }
    return padded;
}();

// The bytes from from escaped into to, which has room for MostPerByte bytes
// for each of them and Slack more, up to end, or with Lines up to the first
// line end (CR or LF), which is left unread. Gives the end of what was
// written; from is moved past what was read.
template <bool Lines>
char* EscapeInto(char* to, const char*& from, const char* end) {
    auto stops = [](char c) { return Lines && (c == '\r' || c == '\n'); };
    auto put = [&to](char c) {
        const TPaddedEntity& entity = PaddedEntities[static_cast<unsigned char>(c)];
        if (entity.Size == 0) {
            *to++ = c;
        } else {
            std::memcpy(to, entity.Bytes, 8);
            to += entity.Size;
        }
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time. A block goes over whole; when it holds bytes to
    // escape, the rest of it after each one is written again behind its entity.
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                  quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\''), nul = _mm_setzero_si128(),
                  cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; end - from >= 16; from += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, amp), _mm_cmpeq_epi8(block, lt)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, gt), _mm_cmpeq_epi8(block, quot))),
            _mm_or_si128(_mm_cmpeq_epi8(block, apos), _mm_cmpeq_epi8(block, nul)));
        if constexpr (Lines)
            hits = _mm_or_si128(hits,
                                _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask == 0) {
            to += 16;
            continue;
        }
        alignas(16) char bytes[32] = {};
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), block);
        unsigned done = 0;  // the block's bytes before this one are written
        for (; mask != 0; mask &= mask - 1) {
            auto at = static_cast<unsigned>(__builtin_ctz(mask));
            to += at - done;
            if (stops(bytes[at])) {
                from += at;
                return to;
            }
            const TPaddedEntity& entity = PaddedEntities[static_cast<unsigned char>(bytes[at])];
            std::memcpy(to, entity.Bytes, 8);
            to += entity.Size;
            done = at + 1;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done)));
        }
        to += 16 - done;
    }
#endif
    for (; from < end && !stops(*from); ++from) put(*from);
    return to;
}

// Whether the line that begins at from (and runs to its line end, or to end)
// is marked. Most lines lack the byte that marking needs among their first
// bytes: with sixteen bytes in hand that shows without a loop.
bool Marked(const TLineMark& mark, const char* from, const char* end) {
    std::size_t reach = std::min<std::size_t>(mark.Reach, static_cast<std::size_t>(end - from));
#if defined(__SSE2__)
    if (end - from >= 16 && mark.Reach <= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')),
                                           _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')))));
        reach =
            std::min<std::size_t>(reach, static_cast<std::size_t>(__builtin_ctz(ends | 0x10000)));
        auto needs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(mark.Needs))));
        return (needs & ((1u << reach) - 1)) != 0 && mark.Marked(std::string_view(from, reach));
    }
#endif
    std::size_t size = 0;
    bool needed = false;
    for (; size < reach && from[size] != '\r' && from[size] != '\n'; ++size)
        needed |= from[size] == mark.Needs;
    return needed && mark.Marked(std::string_view(from, size));
}

// text, or its ill-formed UTF-8 sequences replaced by U+FFFD in storage:
// nothing reaches a page that is not UTF-8.
std::string_view WellFormed(std::string_view text, std::string& storage) {
    if (IsValidUtf8(text)) return text;
    storage = RepairUtf8(text);
    return storage;
}

}  // namespace

void THtml::Grow(std::size_t more) {
    std::size_t capacity = std::max(Capacity * 2, Size + more + 4096);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (Size) std::memcpy(data.get(), Data.get(), Size);
    Data = std::move(data);
    Capacity = capacity;
}

void THtml::AppendEscaped(std::string_view text) {
    std::string storage;
    text = WellFormed(text, storage);
    // A piece at a time, so the room asked for stays small.
    const char* from = text.data();
    const char* end = from + text.size();
    while (from < end) {
        const char* pieceEnd = from + std::min<std::size_t>(end - from, Piece);
        char* to = Room(static_cast<std::size_t>(pieceEnd - from) * MostPerByte + Slack);
        Size = static_cast<std::size_t>(EscapeInto<false>(to, from, pieceEnd) - Data.get());
    }
}

void THtml::AppendLines(std::string_view text, const TLineMark& mark) {
    std::string storage;
    text = WellFormed(text, storage);
    const char* from = text.data();
    const char* end = from + text.size();
    while (from < end) {
        // A line begins at from: whether it is marked shows in its first bytes.
        bool marked = Marked(mark, from, end);
        if (marked)
            *this += mark.OpenFor ? mark.OpenFor(std::string_view(
                                        from, std::min<std::size_t>(mark.Reach, end - from)))
                                  : mark.Open;
        for (;;) {
            const char* pieceEnd = from + std::min<std::size_t>(end - from, Piece);
            char* to = Room(static_cast<std::size_t>(pieceEnd - from) * MostPerByte + Slack);
            Size = static_cast<std::size_t>(EscapeInto<true>(to, from, pieceEnd) - Data.get());
            if (from < pieceEnd || from == end) break;
        }
        if (marked) *this += mark.Close;
        *this += '\n';
        if (from < end) from += *from == '\r' && end - from > 1 && from[1] == '\n' ? 2 : 1;
    }
}

void AppendEscaped(std::string& out, std::string_view text) {
    std::string storage;
    text = WellFormed(text, storage);
    std::size_t size = out.size();
    out.resize(size + text.size() * MostPerByte + Slack);
    const char* from = text.data();
    char* to = EscapeInto<false>(out.data() + size, from, from + text.size());
    out.resize(static_cast<std::size_t>(to - out.data()));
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
