#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/read/message_view.h"
#include "archive/render/archive_index.h"

// What the index's pages share: its texts, how it shows a date, a sender, an
// excerpt, and its links.

namespace mailfolio::archive::listing {

inline constexpr std::string_view NoSubject = "(no subject)";
inline constexpr std::size_t IndexTextBytes = 120;
// How deep the thread pages indent replies at most: deeper ones stand at this
// depth, so that a long chain of replies stays readable and shallow.
inline constexpr int MaxShownDepth = 40;
inline constexpr std::string_view Undated = "undated";
inline constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// How much of a message's text the search shows around what it found.
inline constexpr std::size_t ExcerptBytes = 160;
// A search result's snippet is found in the first this many bytes of its
// message's text, its blanks run together.
inline constexpr std::size_t SnippetTextBytes = 16 * 1024;
// The mark beside a message with attachments in a list.
inline constexpr std::string_view AttachedMark =
    " <span class=\"a\" title=\"with attachments\"><span>with attachments</span></span>";

// text cut to at most size bytes on a character boundary.
std::string Short(const std::string& text, std::size_t size);

// A date as the index shows it: in the converter's own zone (TZ), so that
// its column reads in order, a date of no stated zone as written; and its
// key, the shown time counted as if it were UTC, so that the index's order is
// the order of what it shows and no month comes apart.
struct TShownDate {
    std::string Text;
    std::int64_t Key = 0;
    std::int32_t Zone = NoZone;
};
TShownDate ShownDate(const TMessageDate& date);

// Whether a message, or one nested in it, has an attachment.
bool HasAttachments(const TMessageView& view);

// The address of a message's sender, in small letters: that of the first
// mailbox of its From as the mail library parses it, never one written in its
// display name; empty when it has none that holds an "@".
std::string SenderAddress(const TMessageView& view);

// The start of the text a message shows, its blanks and line ends run
// together: what a search result quotes of it.
std::string ExcerptOf(const TMessageView& view);
// The text a search result's snippet is taken from (see SnippetTextBytes).
std::string SnippetTextOf(const TMessageView& view);

// "1 message", "2,000 messages".
std::string Counted(std::size_t count);

std::string Link(std::string_view href, std::string_view text);

// The links of one of a series of pages: the one before (none when empty),
// the index, the one after.
std::string PagesNav(const std::string& previous, const std::string& next);

}  // namespace mailfolio::archive::listing
