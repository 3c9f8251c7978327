/*
 * Small helpers for the index's texts: they shorten, normalise and count, and build simple links.
 * None of them keeps anything between calls. Where a message's text is needed, its plain body is
 * taken, and the text of its HTML only when that body is empty.
 */
#include "archive/render/index_parts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "archive/read/charset.h"
#include "archive/read/mail_date.h"
#include "archive/read/utf8.h"
#include "convert/text.h"

namespace mailfolio::archive::listing {

std::string Short(const std::string& text, std::size_t size) {
    // The ellipsis comes on top of size, so a shortened text can be up to three bytes longer than
    // size.
    if (text.size() <= size) return text;
    return std::string(CutUtf8(text, size)) + "\xE2\x80\xA6";  // an ellipsis
}

TShownDate ShownDate(const TMessageDate& date) {
    if (!date.Zoned) return {date.Shown, date.SortKey, NoZone};
    std::optional<TLocalTime> local = LocalTime(date.SortKey);
    // Without a local time the date stays as written, and its key is moved by the message's own
    // offset instead.
    if (!local) return {date.Shown, date.SortKey + date.Offset, date.Offset};
    const std::tm& fields = local->Fields;
    char shown[64];
    // The tm fields count years from 1900 and months from 0.
    std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min);
    // The key moves by the same offset as the text. For a message sent at 12:00 UTC and shown as
    // 13:00, it grows by 3600, so sorting by key follows the shown times.
    return {shown, date.SortKey + local->Offset, static_cast<std::int32_t>(local->Offset)};
}

bool HasAttachments(const TMessageView& view) {
    if (!view.Attachments.empty()) return true;
    // The function is its own predicate, so messages nested at any depth are searched, stopping at
    // the first attachment.
    return std::any_of(view.Nested.begin(), view.Nested.end(), HasAttachments);
}

// The address of a message's sender, in small letters, from its From as
// shown ("Name <a@b>" or "a@b"); empty when it has none that holds an "@".
std::string SenderAddress(const TMessageView& view) {
    std::string_view from = view.SenderAddress;
    while (!from.empty() && from.front() == ' ') from.remove_prefix(1);
    while (!from.empty() && from.back() == ' ') from.remove_suffix(1);
    // An overlong address is dropped, not cut, since a cut one would be a different address.
    if (from.find('@') == std::string_view::npos || from.size() > IndexTextBytes) return {};
    std::string address(from);
    for (char& c : address)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return address;
}

std::string ExcerptOf(const TMessageView& view) {
    std::string_view text = view.Body.empty() ? std::string_view(view.HtmlText) : view.Body;
    // Asks for a few bytes more than are kept, so that Short can tell a longer text and mark it
    // with an ellipsis.
    return Short(BlanksRunTogether(text, ExcerptBytes + 8), ExcerptBytes);
}

std::string SnippetTextOf(const TMessageView& view) {
#ifdef MAILFOLIO_BENCH_NO_SEARCH_WORDS
    return {};
#endif
    std::string_view text = view.Body.empty() ? std::string_view(view.HtmlText) : view.Body;
    // Each run of blanks as one blank, none at either end, up to a few bytes
    // past the cut, which then falls on a character's boundary.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const std::size_t most = SnippetTextBytes + 4;
    std::string out;
    out.reserve(std::min(text.size(), most + 16));
    bool blanks = false;  // since the last byte kept
    for (std::size_t i = 0; i < text.size() && out.size() <= most;) {
#if defined(__SSE2__)
        // Sixteen bytes at once when they need nothing: no blank but single
        // spaces between other bytes, as most of a text is.
        if (!blanks && !blank(text[i]) && i + 17 <= text.size()) {
            auto blanksOf = [](__m128i v) {
                return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
            };
            const char* at = text.data() + i;
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
            const auto all = static_cast<unsigned>(_mm_movemask_epi8(blanksOf(block)));
            const auto spaces =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))));
            const auto after = static_cast<unsigned>(_mm_movemask_epi8(blanksOf(next)));
            // A block is copied whole when its only blanks are spaces and none has a blank after
            // it, the seventeenth byte included. "a b" passes, "a  b" does not.
            if (all == spaces && (spaces & after) == 0) {
                out.append(at, 16);
                i += 16;
                continue;
            }
        }
#endif
        const char c = text[i++];
        if (blank(c)) {
            blanks = true;
            continue;
        }
        // A blank is written only once another byte follows it, so "  a \r\n b " becomes "a b".
        if (blanks && !out.empty()) out += ' ';
        blanks = false;
        out += c;
    }
    // A block may take the text up to 16 bytes past most, which the reserve allows for; the cut
    // brings it back to the limit.
    out.resize(CutUtf8(out, SnippetTextBytes).size());
    return out;
}

std::string Counted(std::size_t count) {
    return GroupedNumber(count) + (count == 1 ? " message" : " messages");
}

// Both parts go in as they are, so the caller escapes what needs it.
std::string Link(std::string_view href, std::string_view text) {
    return "<a href=\"" + std::string(href) + "\">" + std::string(text) + "</a>";
}

std::string PagesNav(const std::string& previous, const std::string& next) {
    std::string nav = "<nav>";
    // The separators belong to the optional links, so a page with no neighbours shows the index
    // link alone.
    if (!previous.empty()) nav += "<a href=\"" + previous + "\" rel=\"prev\">previous</a> | ";
    nav += Link("index.htm", "index");
    if (!next.empty()) nav += " | <a href=\"" + next + "\" rel=\"next\">next</a>";
    return nav + "</nav>";
}

}  // namespace mailfolio::archive::listing
