/*
 * Writes the planned model out as HTML: month tables, nested thread lists, and pages that show
 * whole conversations. The model has already settled which rows belong to which page, and these
 * writers only follow it, handing each finished page to the output by name. They also set the ids
 * that links elsewhere aim at, "m" with a message's number and "t" with a thread's first number.
 * Conversation pages are put together from the messages' own pages, read back through the output
 * and cut at the places noted in each entry, so those pages must be readable by then.
 */
#include "archive/render/archive_index.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "archive/names.h"
#include "archive/page/archive_page.h"
#include "archive/render/index_parts.h"
#include "convert/page_format.h"

namespace mailfolio::archive {

using namespace listing;

namespace {

// A message's page body with each run of at least QuoteFoldLines quoted
// lines of its text folded: what an earlier message of the conversation
// said, one click away (and printed whole).
constexpr std::size_t QuoteFoldLines = 6;

// Works through the body one pre block at a time and copies all else as it stands. Within a block,
// kept marks the start of the text not yet copied, so only folded runs are written out early.
std::string FoldedQuotes(std::string_view body) {
    static constexpr std::string_view Quoted = "<span class=\"q", PreEnd = "</pre>";
    std::string out;
    for (;;) {
        std::size_t pre = body.find("<pre>");
        std::size_t end = pre == std::string_view::npos ? pre : body.find(PreEnd, pre);
        // With no block left, or one that is never closed, the rest is appended unchanged after
        // the loop.
        if (end == std::string_view::npos) break;
        out.append(body.substr(0, pre + 5));
        std::string_view text = body.substr(pre + 5, end - pre - 5);
        // The body now begins at the closing tag, which the next round or the final append copies.
        // The view called text stays valid, as only the view called body moves.
        body.remove_prefix(end);
        // The text's lines, each with its line end; a run of quoted ones.
        std::size_t runStart = 0, runLines = 0, at = 0, kept = 0;
        auto closeRun = [&](std::size_t upTo) {
            // A shorter run stays where it is: kept does not move, so its lines go out with the
            // plain text around them.
            if (runLines >= QuoteFoldLines) {
                out.append(text.substr(kept, runStart - kept));
                // A details element may not stand inside pre, so the block is closed, the run gets
                // a block of its own, and a new one is opened for what follows. With 2 plain
                // lines, 7 quoted and 1 plain, the 2 go out first, the 7 are wrapped, and kept
                // then points at the last line.
                out += "</pre><details class=\"quoted\"><summary>Quoted text, " +
                       std::to_string(runLines) + " lines</summary><pre>";
                out.append(text.substr(runStart, upTo - runStart));
                out += "</pre></details><pre>";
                kept = upTo;
            }
            runLines = 0;
        };
        while (at < text.size()) {
            std::size_t lineEnd = text.find('\n', at);
            // The line end belongs to its line; a last line without one runs to the end of the
            // text.
            lineEnd = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
            if (text.substr(at, Quoted.size()) == Quoted) {
                if (runLines++ == 0) runStart = at;
            } else {
                closeRun(at);
            }
            at = lineEnd;
        }
        // A run that reaches the end of the text has no plain line after it to close it.
        closeRun(text.size());
        out.append(text.substr(kept));
    }
    out.append(body);
    // A fold at a text's start or end leaves an empty block behind it.
    for (std::size_t empty; (empty = out.find("<pre></pre>")) != std::string::npos;)
        out.erase(empty, 11);
    return out;
}

}  // namespace

void TIndex::WriteMonthPages(const TModel& model, std::string_view name, TIndexOutput& out) const {
    const std::vector<TIndexPage>& pages = model.Months;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const TIndexPage& page = pages[p];
        std::string title =
            page.Month + (page.Parts > 1 ? " (" + std::to_string(page.Part) + " of " +
                                               std::to_string(page.Parts) + ")"
                                         : std::string());
        std::string html = PageHead(std::string(name) + " \xE2\x80\x94 " + title, EPageKind::Index);
        // An empty name means no link. The neighbours come from the list of all month pages, so
        // the last part of one month leads to the first part of the next.
        html +=
            PagesNav(p > 0 ? pages[p - 1].Name : "", p + 1 < pages.size() ? pages[p + 1].Name : "");
        html += "\n<h1><bdi>" + EscapeHtml(name) + "</bdi>: " + title + ", " +
                Counted(page.End - page.First) + "</h1>\n";
        std::vector<std::int32_t> zones;
        for (std::size_t r = page.First; r < page.End; ++r) {
            const TEntry& entry = Entries[model.Order[r]];
            // Undated entries show no time, so they have no say in the note on zones.
            if (entry.Dated) zones.push_back(entry.Zone);
        }
        if (std::string note = ZoneNote(std::move(zones)); !note.empty())
            html += "<p class=\"z\">" + note + "</p>\n";
        html +=
            "<table class=\"i\">\n"
            "<tr><th>#</th><th>Date</th><th>From</th><th>Subject</th></tr>\n";
        for (std::size_t r = page.First; r < page.End; ++r)
            html += MessageRow(Entries[model.Order[r]], true);
        html += "</table>\n";
        html += PageTail;
        out.File(page.Name, html);
    }
}
// Builds one table row. The id is optional because an id may stand only once in a page, and
// dir="auto" lets each sender and subject take its own writing direction. An empty subject is
// replaced, or the link would have no text to click.
std::string TIndex::MessageRow(const TEntry& entry, bool anchored) const {
    std::string number = std::to_string(entry.Number);
    std::string_view subject = Subject(entry);
    return (anchored ? "<tr id=\"m" + number + "\">" : std::string("<tr>")) + "<td class=\"n\">" +
           number + "</td><td class=\"d\">" + EscapeHtml(Date(entry)) + "</td><td dir=\"auto\">" +
           EscapeHtml(Sender(entry)) + "</td><td dir=\"auto\"><a href=\"" + PageName(entry.Number) +
           "\">" + EscapeHtml(subject.empty() ? NoSubject : subject) + "</a>" +
           (entry.Attached ? std::string(AttachedMark) : std::string()) + "</td></tr>\n";
}

// Gives the note beside a thread's first line, such as "(3 messages, 2024-03-05 to 2024-03-07)".
// Missing messages are not counted, and a thread of a single message gets no note at all.
std::string TIndex::ThreadSpan(const TThreads& threads, std::size_t begin, std::size_t end) const {
    const TEntry* oldest = nullptr;
    const TEntry* newest = nullptr;
    std::size_t messages = 0;
    for (std::size_t e = begin; e < end; ++e) {
        if (threads.Entries[e].Message == -1) continue;
        ++messages;
        const TEntry& entry = Entries[threads.Entries[e].Message];
        if (!entry.Dated) continue;
        if (!oldest || entry.SortKey < oldest->SortKey) oldest = &entry;
        if (!newest || entry.SortKey >= newest->SortKey) newest = &entry;
    }
    if (messages <= 1) return {};
    std::string span = " <span class=\"r\">(" + Counted(messages);
    if (oldest) {
        // The first ten characters are the day in a date such as "2024-03-05 14:20"; when both
        // ends fall on one day it is given once. If there is an oldest there is also a newest,
        // since the first dated entry sets both.
        std::string first(Date(*oldest).substr(0, 10)), last(Date(*newest).substr(0, 10));
        span += ", " + EscapeHtml(first);
        if (last != first) span += " to " + EscapeHtml(last);
    }
    return span + ")</span>";
}
// Walks the threads in planned order and keeps three things in step: the page's text so far, the
// page's index, and the depth of the list item still open. Items are left open until the next
// entry shows whether it is a reply, a sibling or higher up.
void TIndex::WriteThreadPages(const TModel& model, std::string_view name, TIndexOutput& out) const {
    const TThreads& threads = model.Threads;
    const std::vector<TThreadPage>& pages = model.ThreadPages;
    std::string html;
    std::size_t page = 0;
    int depth = -1;  // of the last <li> open; -1: no list open
    auto startPage = [&] {
        const TThreadPage& it = pages[page];
        std::string title =
            "threads, " + it.Month +
            (it.Parts > 1 ? " (" + std::to_string(it.Part) + " of " + std::to_string(it.Parts) + ")"
                          : std::string());
        html = PageHead(std::string(name) + " \xE2\x80\x94 " + title, EPageKind::Index);
        html += PagesNav(page > 0 ? pages[page - 1].Name : "",
                         page + 1 < pages.size() ? pages[page + 1].Name : "");
        html += "\n<h1><bdi>" + EscapeHtml(name) + "</bdi>: " + title + "</h1>\n";
    };
    auto endPage = [&] {
        // At depth d there are d + 1 open items, each in a list of its own. Closing them all also
        // leaves depth at -1, which tells the next entry that it continues a thread on a new page.
        while (depth >= 0) {
            html += "</li>\n</ul>\n";
            --depth;
        }
        html += PageTail;
        out.File(pages[page].Name, html);
    };
    // Without threads there is no page, and startPage would read past the end of the list.
    if (pages.empty()) return;
    startPage();
    for (std::size_t t : model.ThreadOrder) {
        std::size_t begin = threads.Starts[t], end = threads.Starts[t + 1];
        // The thread's span, shown beside its first line: its messages and
        // the days of its oldest and newest.
        std::string span = ThreadSpan(threads, begin, end);
        for (std::size_t e = begin; e < end; ++e) {
            TThreadEntry item = threads.Entries[e];
            // Only this copy is capped; the model keeps the true depth.
            item.Depth = std::min(item.Depth, MaxShownDepth);
            // The plan alone decides where a page ends, so this loop must emit one row per entry,
            // just as PlanThreadPages counted them.
            while (page < model.ThreadPageOf[e]) {
                endPage();
                ++page;
                startPage();
            }
            if (e == begin) {
                // Only the list a thread begins with carries the id, so the thread link leads to
                // its start even when the thread runs over several pages.
                html += "<ul class=\"t\" id=\"t" + std::to_string(model.ThreadFirst[t]) + "\">\n";
                depth = 0;
            } else if (depth < 0) {
                // A thread taken up on a new page: its place, down to this depth.
                html += "<ul class=\"t\">\n<li>(continued)\n";
                // For an entry at depth 3 this adds empty items for depths 1 and 2 below the
                // "(continued)" one, and the list opened after the loop takes the entry itself.
                // Four items are then open, as depth 3 calls for.
                for (depth = 0; depth + 1 < item.Depth; ++depth) html += "<ul>\n<li>\n";
                html += "<ul>\n";
                depth = item.Depth;
            } else if (item.Depth > depth) {
                html += "<ul>\n";
                depth = item.Depth;
            } else {
                // Going from depth 3 to 1 closes the item at 3, then twice a list and the item
                // around it; the new item stands beside the old one at depth 1.
                html += "</li>\n";
                while (depth > item.Depth) {
                    html += "</ul>\n</li>\n";
                    --depth;
                }
            }
            html += "<li>";
            // A missing message keeps its line so that the replies to it still have an item to
            // hang under.
            if (item.Message == -1) {
                html += "(not in the archive)";
                if (e == begin) html += span;
                continue;
            }
            const TEntry& entry = Entries[item.Message];
            std::string_view subject = Subject(entry);
            html += "<a href=\"" + PageName(entry.Number) + "\" dir=\"auto\">" +
                    EscapeHtml(subject.empty() ? NoSubject : subject) + "</a>" +
                    (entry.Attached ? std::string(AttachedMark) : std::string()) +
                    " <span dir=\"auto\">" + EscapeHtml(Sender(entry)) +
                    "</span> <span class=\"d\">" + EscapeHtml(Date(entry)) + "</span>";
            if (e == begin) {
                html += span;
                // Two messages or more: all of them on one page.
                const TThreadPlace& place = model.Places[static_cast<std::size_t>(item.Message)];
                // PlanConversations leaves this at 0 for a thread with a single message, which has
                // no such page.
                if (place.Conversation != 0)
                    html += " <a href=\"" + ConversationPageName(place.Conversation, 1) +
                            "\">the whole conversation</a>";
            }
        }
        html += "</li>\n";
        // The depth ends at -1, so neither endPage nor the next thread closes anything twice.
        while (depth > 0) {
            html += "</ul>\n</li>\n";
            --depth;
        }
        html += "</ul>\n";
        depth = -1;
    }
    endPage();
}

void TIndex::WriteConversationPages(const TModel& model, std::string_view name,
                                    TIndexOutput& out) const {
    for (const TConversation& conversation : model.Conversations) {
        const std::size_t count = conversation.Members.size();
        // Rounds up, in line with the Part that PlanConversations gave each member.
        const std::size_t parts = (count + ConversationRows - 1) / ConversationRows;
        const bool kept =
            std::all_of(conversation.Members.begin(), conversation.Members.end(),
                        [&](int member) { return static_cast<std::size_t>(member) < Loaded; });
        // Members are in date order, so the oldest message gives the page its subject.
        const TEntry& first = Entries[static_cast<std::size_t>(conversation.Members.front())];
        std::string_view subject = Subject(first);
        if (subject.empty()) subject = NoSubject;
        const TThreadPlace& place =
            model.Places[static_cast<std::size_t>(conversation.Members.front())];
        // The anchor uses the thread's lowest number, which may belong to another message than the
        // oldest. Any member would do for the page, as all of a thread hold the page it starts on.
        std::string thread =
            model.ThreadPages[place.Page].Name + "#t" + std::to_string(conversation.First);
        for (std::size_t part = 1; part <= parts; ++part) {
            std::string html = PageHead(std::string(subject) + " \xE2\x80\x94 " + std::string(name),
                                        EPageKind::Message);
            html += "<nav><a href=\"" + thread +
                    "\" rel=\"up\" accesskey=\"t\">thread</a> | <a "
                    "href=\"index.htm\">index</a>";
            if (part > 1)
                html += " | <a href=\"" + ConversationPageName(conversation.First, int(part) - 1) +
                        "\" rel=\"prev\">previous</a>";
            if (part < parts)
                html += " | <a href=\"" + ConversationPageName(conversation.First, int(part) + 1) +
                        "\" rel=\"next\">next</a>";
            html += "</nav>\n<h1><bdi>";
            html.append(EscapeHtml(subject));
            html += "</bdi>: " + std::to_string(count) + " messages";
            if (parts > 1)
                html += " (" + std::to_string(part) + " of " + std::to_string(parts) + ")";
            html += "</h1>\n";
            // A conversation of messages taken up alone is as the run before
            // wrote it, once its head is: its messages' pages are not read.
            const std::string file =
                ConversationPageName(conversation.First, static_cast<int>(part));
            // The head must be complete at this point. It holds the subject, the message count and
            // the links to the neighbouring parts, so a conversation that has grown comes with a
            // different one.
            if (kept && out.KeepsFile(file, html)) continue;
            // Were ConversationRows 50, part 2 of 70 messages would take k from 50 to 69.
            for (std::size_t k = (part - 1) * ConversationRows;
                 k < std::min(count, part * ConversationRows); ++k) {
                const TEntry& entry = Entries[static_cast<std::size_t>(conversation.Members[k])];
                std::string number = std::to_string(entry.Number);
                // The message as its own page shows it, between its two
                // rooms of navigation, its heading one level down.
                std::optional<std::string> page = out.PageBytes(entry.Number);
                // The arithmetic relies on the upper navigation being padded to exactly NavRoom
                // bytes; one more byte separates it from the heading.
                std::size_t begin = entry.Places.Top + NavRoom + 1, end = entry.Places.Bottom;
                std::string_view heading = "<h1 id=\"message\">";
                // The order matters: once begin is known to be at most end, and end at most the
                // page's size, substr cannot throw. A page that cannot be read or does not fit the
                // places gives just a heading with a link, under the same id, so links to the
                // message still arrive.
                if (!page || end > page->size() || begin > end ||
                    std::string_view(*page).substr(begin, heading.size()) != heading) {
                    html += "<div class=\"c\" id=\"m" + number + "\"><h2><a href=\"" +
                            PageName(entry.Number) + "\">" + EscapeHtml(Subject(entry)) +
                            "</a></h2></div>\n";
                    continue;
                }
                std::string_view body = std::string_view(*page).substr(begin, end - begin);
                std::size_t close = body.find("</h1>");
                html += "<div class=\"c\" id=\"m" + number + "\">\n<h2>";
                // Only the inside of the heading is taken over, because the conversation page
                // already has its own h1.
                html.append(body.substr(heading.size(), close - heading.size()));
                html += " <a href=\"" + PageName(entry.Number) + "\">#" + number + "</a></h2>";
                // The first message's quotes are of mail outside the conversation.
                if (k > 0)
                    html += FoldedQuotes(body.substr(close + 5));
                else
                    html.append(body.substr(close + 5));
                html += "</div>\n";
            }
            html += PageTail;
            out.File(file, html);
        }
    }
}

}  // namespace mailfolio::archive
