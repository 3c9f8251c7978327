#include "archive/render/archive_index.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "archive/catalogue/record_io.h"
#include "archive/names.h"
#include "archive/page/archive_page.h"
#include "archive/page/html.h"
#include "archive/read/charset.h"
#include "archive/read/html_text.h"
#include "archive/read/mail_date.h"
#include "convert/page_format.h"
#include "convert/text.h"
#include "search_script.h"

namespace mailfolio::archive {

namespace {

constexpr std::string_view NoSubject = "(no subject)";
constexpr std::size_t IndexTextBytes = 120;
// How deep the thread pages indent replies at most: deeper ones stand at this
// depth, so that a long chain of replies stays readable and shallow.
constexpr int MaxShownDepth = 40;
constexpr std::string_view Undated = "undated";
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// text cut to at most size bytes on a character boundary.
std::string Short(const std::string& text, std::size_t size) {
    if (text.size() <= size) return text;
    return std::string(CutUtf8(text, size)) + "\xE2\x80\xA6";  // an ellipsis
}

// A date as the index shows it: in the converter's own zone (TZ), so that
// its column reads in order, a date of no stated zone as written; and its
// key, the shown time counted as if it were UTC, so that the index's order is
// the order of what it shows and no month comes apart.
struct TShownDate {
    std::string Text;
    std::int64_t Key = 0;
    std::int32_t Zone = NoZone;
};

TShownDate ShownDate(const TMessageDate& date) {
    if (!date.Zoned) return {date.Shown, date.SortKey, NoZone};
    std::optional<TLocalTime> local = LocalTime(date.SortKey);
    if (!local) return {date.Shown, date.SortKey + date.Offset, date.Offset};
    const std::tm& fields = local->Fields;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min);
    return {shown, date.SortKey + local->Offset, static_cast<std::int32_t>(local->Offset)};
}

// Whether a message, or one nested in it, has an attachment.
bool HasAttachments(const TMessageView& view) {
    if (!view.Attachments.empty()) return true;
    return std::any_of(view.Nested.begin(), view.Nested.end(), HasAttachments);
}

// The address of a message's sender, in small letters, from its From as
// shown ("Name <a@b>" or "a@b"); empty when it has none that holds an "@".
std::string SenderAddress(const TMessageView& view) {
    for (const auto& [label, value] : view.Headers) {
        if (label != "From") continue;
        std::string_view from = value;
        std::size_t open = from.find('<');
        if (open != std::string_view::npos) {
            std::size_t close = from.find('>', open);
            from =
                from.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
        } else {
            from = from.substr(0, from.find(','));
        }
        while (!from.empty() && from.front() == ' ') from.remove_prefix(1);
        while (!from.empty() && from.back() == ' ') from.remove_suffix(1);
        if (from.find('@') == std::string_view::npos || from.size() > IndexTextBytes) return {};
        std::string address(from);
        for (char& c : address)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return address;
    }
    return {};
}

// How much of a message's text the search shows around what it found.
constexpr std::size_t ExcerptBytes = 160;

// The start of the text a message shows, its blanks and line ends run
// together: what a search result quotes of it.
std::string ExcerptOf(const TMessageView& view) {
    // Only the start is needed: no copy of a long body.
    std::string html;
    if (view.Body.empty() && !view.Html.empty()) html = HtmlToText(view.Html);
    std::string_view text = view.Body.empty() ? std::string_view(html) : view.Body;
    return Short(BlanksRunTogether(text, ExcerptBytes + 8), ExcerptBytes);
}

// The mark beside a message with attachments in a list.
constexpr std::string_view AttachedMark =
    " <span class=\"a\" title=\"with attachments\"><span>with attachments</span></span>";

std::string Counted(std::size_t count) {
    return GroupedNumber(count) + (count == 1 ? " message" : " messages");
}

std::string Link(std::string_view href, std::string_view text) {
    return "<a href=\"" + std::string(href) + "\">" + std::string(text) + "</a>";
}

// The links of one of a series of pages: the one before (none when empty),
// the index, the one after.
std::string PagesNav(const std::string& previous, const std::string& next) {
    std::string nav = "<nav>";
    if (!previous.empty()) nav += Link(previous, "previous") + " | ";
    nav += Link("index.htm", "index");
    if (!next.empty()) nav += " | " + Link(next, "next");
    return nav + "</nav>";
}

}  // namespace

std::string SearchHelp(bool folders) {
    return std::string(
               "<p class=\"hint\" id=\"search-help\">Search by words, \"a phrase\", "
               "from: to: cc: subject: attachment:") +
           (folders ? " folder:" : "") +
           ", after:2019-03-01 before:2020-01-01 date:2019-03, has:attachment, a OR b, -word, "
           "ab*, sort:oldest.</p>\n";
}

const std::string_view IncompleteNote =
    "<p class=\"w\">This archive is incomplete: an update of it is under way or was cut off. Run "
    "the converter on its input again to complete it.</p>\n";

void TIndex::Add(const TMessageView& view, int n, const TNavPlaces& places, std::uint64_t key,
                 const TMessageWords* words) {
    TShownDate shown = view.Date ? ShownDate(*view.Date) : TShownDate{};
    std::string date = shown.Text.substr(0, 40);
    std::string sender = Short(view.Sender, IndexTextBytes);
    std::string subject = Short(view.Subject, IndexTextBytes);
    std::string address = SenderAddress(view);
    std::string excerpt = ExcerptOf(view);
    Entries.push_back({n, shown.Zone, shown.Key, Pool.size(),
                       static_cast<std::uint16_t>(date.size()),
                       static_cast<std::uint16_t>(sender.size()),
                       static_cast<std::uint16_t>(subject.size()), view.Date.has_value(), places,
                       HasAttachments(view), static_cast<std::uint16_t>(address.size()),
                       static_cast<std::uint16_t>(excerpt.size()), key});
    Pool += date;
    Pool += sender;
    Pool += subject;
    Pool += address;
    Excerpts.Add(excerpt);
    if (words)
        Search.Add(*words, n);
    else
        Search.Add(view, n);
    AddThreadKeys(view);
}

void TIndex::AddThreadKeys(const TMessageView& view) {
    std::vector<std::uint64_t> references;
    references.reserve(view.References.size());
    for (const std::string& reference : view.References) references.push_back(KeyOf(reference));
    std::string thread = ThreadSubject(view.Subject);
    Threader.Add(view.MessageId.empty() ? 0 : KeyOf(view.MessageId), references,
                 thread.empty() ? 0 : KeyOf(thread), IsReplySubject(view.Subject),
                 view.Date.has_value(), view.Date ? view.Date->SortKey : 0);
}

void TIndex::AddKeys(const TMessageView& view, int n) {
    TShownDate shown = view.Date ? ShownDate(*view.Date) : TShownDate{};
    std::string date = shown.Text.substr(0, 40);
    Entries.push_back({n,
                       shown.Zone,
                       shown.Key,
                       Pool.size(),
                       static_cast<std::uint16_t>(date.size()),
                       0,
                       0,
                       view.Date.has_value(),
                       {}});
    Pool += date;
    AddThreadKeys(view);
}

namespace {

// A page's navigation: its links (0: none), padded to NavRoom bytes.
std::string NavigationText(int number, int previous, int next, int threadPrevious, int threadNext,
                           int thread, std::string_view threadPage, std::string_view monthPage) {
    std::string nav;
    nav.reserve(2 * NavRoom);
    nav.assign("<nav>");
    auto add = [&](std::string_view href, std::string_view text) {
        if (nav.size() > 5) nav += " | ";
        nav += "<a href=\"";
        nav += href;
        nav += "\">";
        nav += text;
        nav += "</a>";
    };
    if (previous != 0) add(PageName(previous), "previous");
    if (next != 0) add(PageName(next), "next");
    if (threadPrevious != 0) add(PageName(threadPrevious), "previous in thread");
    if (threadNext != 0) add(PageName(threadNext), "next in thread");
    if (thread != 0) add(std::string(threadPage) + "#t" + std::to_string(thread), "thread");
    add(std::string(monthPage) + "#m" + std::to_string(number), "index");
    nav += "</nav>";
    if (nav.size() > NavRoom) nav = NavPlaceholder();
    nav.resize(NavRoom, ' ');
    return nav;
}

}  // namespace

TNavigationPlan TIndex::PlanNavigation() { return LinksOf(Model()); }

TNavigationPlan TIndex::LinksOf(const TModel& model) const {
    TNavigationPlan plan;
    const std::size_t count = Entries.size();
    plan.Links.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t rank = model.Rank[i];
        const TThreadPlace& place = model.Places[i];
        plan.Links[static_cast<std::size_t>(Entries[i].Number - 1)] = {
            rank > 0 ? Entries[model.Order[rank - 1]].Number : 0,
            rank + 1 < count ? Entries[model.Order[rank + 1]].Number : 0,
            place.Previous,
            place.Next,
            place.Thread,
            static_cast<std::uint32_t>(place.Page),
            model.PageOf[i]};
    }
    for (const auto& page : model.ThreadPages) plan.ThreadPages.push_back(page.Name);
    for (const auto& page : model.Months) plan.MonthPages.push_back(page.Name);
    return plan;
}

std::string TNavigationPlan::Of(int n) const {
    if (n < 1 || static_cast<std::size_t>(n) > Links.size()) return {};
    const TLinks& links = Links[static_cast<std::size_t>(n - 1)];
    return NavigationText(
        n, links.Previous, links.Next, links.ThreadPrevious, links.ThreadNext, links.Thread,
        links.Thread != 0 ? std::string_view(ThreadPages[links.ThreadPage]) : std::string_view(),
        MonthPages[links.MonthPage]);
}

std::string ZoneNote(std::vector<std::int32_t> zones) {
    std::sort(zones.begin(), zones.end());
    zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
    bool unzoned = !zones.empty() && zones.front() == NoZone;
    if (unzoned) zones.erase(zones.begin());
    if (zones.empty() && !unzoned) return {};
    std::string note = "Times";
    for (std::size_t i = 0; i < zones.size(); ++i) {
        note += i == 0 ? " in " : i + 1 == zones.size() ? " and " : ", ";
        std::int32_t minutes = zones[i] / 60;
        char zone[32] = "UTC";
        if (minutes != 0)
            std::snprintf(zone, sizeof zone, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+',
                          std::abs(minutes) / 60, std::abs(minutes) % 60);
        note += zone;
    }
    if (unzoned)
        note += zones.empty() ? " of no stated zone as written"
                              : "; those of no stated zone as written";
    return note + ".";
}

std::vector<std::int32_t> TIndex::Zones() const {
    std::vector<std::int32_t> zones;
    for (const TEntry& entry : Entries) {
        if (entry.Dated && std::find(zones.begin(), zones.end(), entry.Zone) == zones.end())
            zones.push_back(entry.Zone);
    }
    std::sort(zones.begin(), zones.end());
    return zones;
}

std::vector<std::pair<std::int64_t, std::int32_t>> TIndex::ZonedDates() const {
    std::vector<std::pair<std::int64_t, std::int32_t>> dates;
    dates.reserve(Entries.size());
    for (const TEntry& entry : Entries)
        if (entry.Dated && entry.Zone != NoZone)
            dates.emplace_back(entry.SortKey - entry.Zone, entry.Zone);
    return dates;
}

std::pair<std::string, std::string> TIndex::DateRange() const {
    const TEntry* first = nullptr;
    const TEntry* last = nullptr;
    for (const TEntry& entry : Entries) {
        if (!entry.Dated) continue;
        if (!first || entry.SortKey < first->SortKey) first = &entry;
        if (!last || entry.SortKey >= last->SortKey) last = &entry;
    }
    if (!first) return {};
    auto day = [&](const TEntry* entry) { return std::string(Date(*entry).substr(0, 10)); };
    return {day(first), day(last)};
}

TIndex::TModel TIndex::Model() {
    TModel model;
    OrderByDate(model);
    PlanMonthPages(model);
    model.Threads = Threader.Build();
    PlanThreadPages(model, ThreadMonths(model));
    return model;
}

// Date order: oldest first, undated ones last in input order.
void TIndex::OrderByDate(TModel& model) const {
    const std::size_t count = Entries.size();
    model.Order.resize(count);
    for (std::size_t i = 0; i < count; ++i) model.Order[i] = static_cast<int>(i);
    std::stable_sort(model.Order.begin(), model.Order.end(), [&](int a, int b) {
        if (Entries[a].Dated != Entries[b].Dated) return Entries[a].Dated;
        return Entries[a].Dated && Entries[a].SortKey < Entries[b].SortKey;
    });
    model.Rank.resize(count);
    for (std::size_t r = 0; r < count; ++r) model.Rank[model.Order[r]] = r;
}

// The month pages, each month cut into parts of PageRows.
void TIndex::PlanMonthPages(TModel& model) const {
    const std::size_t count = Entries.size();
    model.PageOf.resize(count);
    for (std::size_t r = 0; r < count;) {
        const TEntry& entry = Entries[model.Order[r]];
        std::string month(MonthOf(entry));
        std::size_t end = r;
        while (end < count && MonthOf(Entries[model.Order[end]]) == month) ++end;
        int parts = static_cast<int>((end - r + PageRows - 1) / PageRows);
        for (int part = 1; part <= parts; ++part) {
            std::size_t first = r + (part - 1) * PageRows;
            model.Months.push_back({MonthPageName(month, part), month, part, parts, first,
                                    std::min(end, first + PageRows)});
            for (std::size_t k = first; k < model.Months.back().End; ++k)
                model.PageOf[model.Order[k]] = static_cast<std::uint32_t>(model.Months.size() - 1);
        }
        r = end;
    }
}

// A thread's month is that of its newest message; each thread's first
// message's number goes into the model on the way.
TIndex::TThreadMonths TIndex::ThreadMonths(TModel& model) const {
    const TThreads& threads = model.Threads;
    const std::size_t threadCount = threads.Starts.size() - 1;
    TThreadMonths months;
    // Months by their rank in date order.
    std::map<std::string_view, std::size_t> monthRank;
    std::vector<std::string_view>& monthNames = months.Names;
    for (const TIndexPage& month : model.Months) {
        if (monthRank.emplace(month.Month, monthNames.size()).second)
            monthNames.push_back(month.Month);
    }
    std::vector<std::size_t>& threadMonth = months.Of;
    threadMonth.resize(threadCount);
    model.ThreadFirst.resize(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) {
        const TEntry* newest = nullptr;
        int first = INT_MAX;
        for (std::size_t e = threads.Starts[t]; e < threads.Starts[t + 1]; ++e) {
            int message = threads.Entries[e].Message;
            if (message == -1) continue;
            const TEntry& entry = Entries[message];
            first = std::min(first, entry.Number);
            if (entry.Dated && (!newest || entry.SortKey >= newest->SortKey)) newest = &entry;
        }
        // Every thread holds a message; one that held none would stand first.
        model.ThreadFirst[t] = first == INT_MAX ? 0 : first;
        auto month = monthRank.find(newest             ? MonthOf(*newest)
                                    : first != INT_MAX ? MonthOf(Entries[first - 1])
                                                       : std::string_view());
        threadMonth[t] = month != monthRank.end() ? month->second : 0;
    }
    return months;
}

// The thread pages: a month's threads (those whose newest message is of
// it) on pages of its own, oldest first, as the month pages are, so that
// what newer mail adds comes after what the pages hold and they stay as
// they are; whole threads while they fit, a long thread cut where a page
// is full and taken up again on the next. A thread is named by its first
// message, which stays its own.
void TIndex::PlanThreadPages(TModel& model, const TThreadMonths& months) const {
    const TThreads& threads = model.Threads;
    const std::size_t count = Entries.size();
    const std::size_t threadCount = threads.Starts.size() - 1;
    const std::vector<std::size_t>& threadMonth = months.Of;
    const std::vector<std::string_view>& monthNames = months.Names;
    model.ThreadOrder.resize(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) model.ThreadOrder[t] = threadCount - 1 - t;
    std::stable_sort(model.ThreadOrder.begin(), model.ThreadOrder.end(),
                     [&](std::size_t a, std::size_t b) { return threadMonth[a] < threadMonth[b]; });
    model.Places.resize(count);
    model.ThreadPageOf.resize(threads.Entries.size());
    std::size_t rows = 0, monthFirst = 0;
    for (std::size_t k = 0; k < threadCount; ++k) {
        std::size_t t = model.ThreadOrder[k];
        std::size_t begin = threads.Starts[t], end = threads.Starts[t + 1];
        bool newMonth = k == 0 || threadMonth[t] != threadMonth[model.ThreadOrder[k - 1]];
        auto newPage = [&] {
            model.ThreadPages.push_back({});
            rows = 0;
        };
        if (newMonth) {
            monthFirst = model.ThreadPages.size();
            newPage();
        } else if (rows > 0 && rows + (end - begin) > PageRows) {
            newPage();
        }
        int previous = 0;
        for (std::size_t e = begin; e < end; ++e) {
            if (rows == PageRows) newPage();
            model.ThreadPageOf[e] = model.ThreadPages.size() - 1;
            ++rows;
            int message = threads.Entries[e].Message;
            if (message == -1) continue;
            TThreadPlace& place = model.Places[message];
            place.Thread = model.ThreadFirst[t];
            place.Page = model.ThreadPageOf[begin];
            place.Previous = previous;
            if (previous != 0) model.Places[previous - 1].Next = Entries[message].Number;
            previous = Entries[message].Number;
        }
        // The month's pages named once it is known how many it has.
        bool monthEnds =
            k + 1 == threadCount || threadMonth[model.ThreadOrder[k + 1]] != threadMonth[t];
        if (monthEnds) {
            std::size_t parts = model.ThreadPages.size() - monthFirst;
            std::string month(monthNames[threadMonth[t]]);
            for (std::size_t p = monthFirst; p < model.ThreadPages.size(); ++p) {
                TThreadPage& page = model.ThreadPages[p];
                page.Month = month;
                page.Part = static_cast<int>(p - monthFirst + 1);
                page.Parts = static_cast<int>(parts);
                page.Name = ThreadsPageName(month, page.Part);
            }
        }
    }
}

void TIndex::WriteMonthPages(const TModel& model, std::string_view name, TIndexOutput& out) const {
    const std::vector<TIndexPage>& pages = model.Months;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const TIndexPage& page = pages[p];
        std::string title =
            page.Month + (page.Parts > 1 ? " (" + std::to_string(page.Part) + " of " +
                                               std::to_string(page.Parts) + ")"
                                         : std::string());
        std::string html = PageHead(std::string(name) + " \xE2\x80\x94 " + title, EPageKind::Index);
        html +=
            PagesNav(p > 0 ? pages[p - 1].Name : "", p + 1 < pages.size() ? pages[p + 1].Name : "");
        html += "\n<h1><bdi>" + EscapeHtml(name) + "</bdi>: " + title + ", " +
                Counted(page.End - page.First) + "</h1>\n";
        std::vector<std::int32_t> zones;
        for (std::size_t r = page.First; r < page.End; ++r) {
            const TEntry& entry = Entries[model.Order[r]];
            if (entry.Dated) zones.push_back(entry.Zone);
        }
        if (std::string note = ZoneNote(std::move(zones)); !note.empty())
            html += "<p class=\"z\">" + note + "</p>\n";
        html +=
            "<table class=\"i\">\n"
            "<tr><th>#</th><th>Date</th><th>From</th><th>Subject</th></tr>\n";
        for (std::size_t r = page.First; r < page.End; ++r) {
            const TEntry& entry = Entries[model.Order[r]];
            std::string number = std::to_string(entry.Number);
            std::string_view subject = Subject(entry);
            html += "<tr id=\"m" + number + "\"><td class=\"n\">" + number +
                    "</td><td class=\"d\">" + EscapeHtml(Date(entry)) + "</td><td dir=\"auto\">" +
                    EscapeHtml(Sender(entry)) + "</td><td dir=\"auto\"><a href=\"" +
                    PageName(entry.Number) + "\">" +
                    EscapeHtml(subject.empty() ? NoSubject : subject) + "</a>" +
                    (entry.Attached ? std::string(AttachedMark) : std::string()) + "</td></tr>\n";
        }
        html += "</table>\n";
        html += PageTail;
        out.File(page.Name, html);
    }
}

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
        std::string first(Date(*oldest).substr(0, 10)), last(Date(*newest).substr(0, 10));
        span += ", " + EscapeHtml(first);
        if (last != first) span += " to " + EscapeHtml(last);
    }
    return span + ")</span>";
}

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
        while (depth >= 0) {
            html += "</li>\n</ul>\n";
            --depth;
        }
        html += PageTail;
        out.File(pages[page].Name, html);
    };
    if (pages.empty()) return;
    startPage();
    for (std::size_t t : model.ThreadOrder) {
        std::size_t begin = threads.Starts[t], end = threads.Starts[t + 1];
        // The thread's span, shown beside its first line: its messages and
        // the days of its oldest and newest.
        std::string span = ThreadSpan(threads, begin, end);
        for (std::size_t e = begin; e < end; ++e) {
            TThreadEntry item = threads.Entries[e];
            item.Depth = std::min(item.Depth, MaxShownDepth);
            while (page < model.ThreadPageOf[e]) {
                endPage();
                ++page;
                startPage();
            }
            if (e == begin) {
                html += "<ul class=\"t\" id=\"t" + std::to_string(model.ThreadFirst[t]) + "\">\n";
                depth = 0;
            } else if (depth < 0) {
                // A thread taken up on a new page: its place, down to this depth.
                html += "<ul class=\"t\">\n<li>(continued)\n";
                for (depth = 0; depth + 1 < item.Depth; ++depth) html += "<ul>\n<li>\n";
                html += "<ul>\n";
                depth = item.Depth;
            } else if (item.Depth > depth) {
                html += "<ul>\n";
                depth = item.Depth;
            } else {
                html += "</li>\n";
                while (depth > item.Depth) {
                    html += "</ul>\n</li>\n";
                    --depth;
                }
            }
            html += "<li>";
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
            if (e == begin) html += span;
        }
        html += "</li>\n";
        while (depth > 0) {
            html += "</ul>\n</li>\n";
            --depth;
        }
        html += "</ul>\n";
        depth = -1;
    }
    endPage();
}

void TIndex::WriteNavigation(const TModel& model, TIndexOutput& out) const {
    const TNavigationPlan links = LinksOf(model);
    for (const TEntry& entry : Entries)
        out.Navigation(entry.Number, entry.Places, links.Of(entry.Number));
}

void TIndex::WriteSearch(const TModel& model, TIndexOutput& out, bool keys, std::size_t threads) {
    // Its rows of messages newest first: the dated ones from the latest,
    // then the undated ones.
    const std::size_t count = Entries.size();
    std::size_t dated = 0;
    while (dated < count && Entries[model.Order[dated]].Dated) ++dated;
    std::vector<std::uint32_t> newest(count);
    for (std::size_t r = 0; r < count; ++r)
        newest[model.Order[r]] = static_cast<std::uint32_t>(r < dated ? dated - 1 - r : r);
    out.SearchFile("search.js", SearchScript);
    // The rows come in input order, some left out: their excerpts are passed over.
    TTextSpill::TReader excerpts = Excerpts.Read();
    std::size_t excerptRow = 0;
    Search.Write(
        newest,
        [&](std::size_t i, std::string& text) {
            const TEntry& entry = Entries[i];
            if (i < excerptRow) throw std::logic_error("search rows out of input order");
            for (; excerptRow < i; ++excerptRow) excerpts.Skip(Entries[excerptRow].ExcerptSize);
            ++excerptRow;
            text += '[' + std::to_string(entry.Number) + ',';
            AppendScriptString(text, Date(entry));
            text += ',';
            AppendScriptString(text, Sender(entry));
            text += ',';
            AppendScriptString(text, Subject(entry));
            text += entry.Attached ? ",1," : ",0,";  // with attachments
            AppendScriptString(text, excerpts.Next(entry.ExcerptSize));
            text += ']';
        },
        [&](const std::string& file, std::string_view bytes) { out.SearchFile(file, bytes); },
        Loaded, [&](const std::string& file) { return out.KeepsSearchFile(file); }, threads);
    // The days of the messages in the rows' order, newest first, as runs of
    // one day (YYYYMMDD as the index shows it; 0: undated) and how many:
    // what a search by date makes a stretch of places.
    std::string days = "mailfolioDates([";
    std::int64_t day = -1, run = 0;
    auto flush = [&] {
        if (run == 0) return;
        if (days.back() != '[') days += ',';
        days += '[' + std::to_string(day) + ',' + std::to_string(run) + ']';
    };
    std::vector<std::size_t> byPlace(count);
    for (std::size_t i = 0; i < count; ++i) byPlace[newest[i]] = i;
    for (std::size_t p = 0; p < count; ++p) {
        const TEntry& entry = Entries[byPlace[p]];
        std::string_view date = Date(entry);
        std::int64_t key = 0;
        if (entry.Dated && date.size() >= 10 && date[4] == '-' && date[7] == '-')
            key = std::atoll(std::string(date.substr(0, 4)).c_str()) * 10000 +
                  std::atoi(std::string(date.substr(5, 2)).c_str()) * 100 +
                  std::atoi(std::string(date.substr(8, 2)).c_str());
        if (key != day) {
            flush();
            day = key;
            run = 0;
        }
        ++run;
    }
    flush();
    out.SearchFile("dates.js", days + "]);\n");
    if (!keys) return;
    // In input order, base 36.
    std::string list = "mailfolioKeys(\"";
    for (const TEntry& entry : Entries) {
        if (list.back() != '"') list += ',';
        char digits[16];
        char* at = digits + sizeof digits;
        std::uint64_t rest = entry.Key;
        do {
            *--at = "0123456789abcdefghijklmnopqrstuvwxyz"[rest % 36];
            rest /= 36;
        } while (rest != 0);
        list.append(at, digits + sizeof digits);
    }
    out.SearchFile("keys.js", list + "\");\n");
}

std::string TIndex::EntryPage(const TModel& model, std::string_view name, std::string_view up,
                              bool incomplete, std::size_t senders) const {
    const std::vector<TIndexPage>& pages = model.Months;
    const std::size_t count = Entries.size();
    std::string html =
        PageHead(std::string(name) + " \xE2\x80\x94 " + Counted(count), EPageKind::Entry);
    // In a profile, the way back up to the index of all its folders.
    if (!up.empty()) html += "<nav>" + Link(up, "all folders") + "</nav>\n";
    html += "<h1><bdi>" + EscapeHtml(name) + "</bdi>: " + Counted(count) + "</h1>\n";
    if (incomplete) html += IncompleteNote;
    html +=
        "<p><input type=\"search\" id=\"search\" placeholder=\"Search every message\" "
        "aria-label=\"Search every message\" autocomplete=\"off\"></p>\n";
    html += SearchHelp(false);
    // The zone of every time the archive shows, the search's results' too.
    if (std::string note = ZoneNote(Zones()); !note.empty())
        html += "<p class=\"z\">" + note + "</p>\n";
    html += "<div id=\"results\" aria-live=\"polite\"></div>\n";
    if (senders > 0)
        html += "<p>" + Link("senders.htm", "Senders") + " (" + GroupedNumber(senders) + ")</p>\n";
    html += "<table class=\"m\">\n";
    // Each month's thread pages, by the month's name.
    std::map<std::string_view, std::vector<std::size_t>> threadPages;
    for (std::size_t p = 0; p < model.ThreadPages.size(); ++p)
        threadPages[model.ThreadPages[p].Month].push_back(p);
    // Years newest first, each with its months in order.
    std::map<std::string, std::vector<std::size_t>, std::greater<>> years;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Undated ones last, under a key that sorts after every year.
        if (pages[p].Part == 1)
            years[pages[p].Month == Undated ? std::string() : pages[p].Month.substr(0, 4)]
                .push_back(p);
    }
    for (const auto& [year, months] : years) {
        html += "<tr><th>" + EscapeHtml(year.empty() ? "Undated" : year) + "</th><td>";
        for (std::size_t p : months) {
            const TIndexPage& page = pages[p];
            std::size_t messages = 0;
            for (std::size_t q = p; q < p + page.Parts; ++q)
                messages += pages[q].End - pages[q].First;
            int month = page.Month.size() == 7 ? std::atoi(page.Month.c_str() + 5) : 0;
            std::string label = month >= 1 && month <= 12 ? MonthNames[month - 1] : "undated";
            html += "<span class=\"mo\">" + Link(page.Name, label);
            for (int part = 2; part <= page.Parts; ++part) {
                html += ' ';
                html += Link(pages[p + part - 1].Name, std::to_string(part));
            }
            html += " (" + GroupedNumber(messages) + ")";
            if (auto found = threadPages.find(page.Month); found != threadPages.end()) {
                for (std::size_t t : found->second) {
                    const TThreadPage& threadPage = model.ThreadPages[t];
                    html += ' ';
                    html += Link(threadPage.Name, threadPage.Part == 1
                                                      ? std::string("threads")
                                                      : std::to_string(threadPage.Part));
                }
            }
            html += "</span> ";
        }
        html += "</td></tr>\n";
    }
    html += "</table>\n<script src=\"search/search.js\" data-shards=\"" +
            std::to_string(Search.Shards()) + "\" data-block=\"" +
            std::to_string(TSearchIndex::BlockRows) + "\"></script>\n";
    html += PageTail;
    return html;
}

std::string TIndex::Write(std::string_view name, TIndexOutput& out, std::string_view up,
                          std::size_t threads) {
    // Every message is in: the excerpts are read back from here on.
    Excerpts.Seal();
    TModel model = Model();
    WriteMonthPages(model, name, out);
    WriteThreadPages(model, name, out);
    WriteNavigation(model, out);
    // An archive in a profile's tree (linked up to its index) is searched
    // with the others, where a message in two folders is one result.
    WriteSearch(model, out, !up.empty(), threads);
    SenderTallies = Tally(model);
    std::size_t senders = WriteSenderPages(
        name, SenderTallies,
        [&](const std::string& file, std::string_view bytes) { out.File(file, bytes); });
    return EntryPage(model, name, up, false, senders);
}

// A sender's page of the search: the index's search of from:address.
std::string SenderSearch(std::string_view address) {
    return "index.htm#q=from%3A" + LinkSegment(address);
}

std::vector<TSenderTally> TIndex::Tally(const TModel& model) const {
    // The newest message by the date shown (undated ones count as older).
    struct TSender {
        std::size_t Count = 0;
        std::size_t Newest = 0;  // a rank in date order
    };
    std::map<std::string_view, TSender> byAddress;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        std::string_view address = Address(Entries[i]);
        if (address.empty()) continue;
        TSender& sender = byAddress[address];
        std::size_t rank = model.Rank[i];
        bool dated = Entries[i].Dated;
        if (sender.Count == 0 ||
            (dated && (rank > sender.Newest || !Entries[model.Order[sender.Newest]].Dated)))
            sender.Newest = rank;
        ++sender.Count;
    }
    std::vector<TSenderTally> senders;
    senders.reserve(byAddress.size());
    for (const auto& [address, sender] : byAddress) {
        const TEntry& newest = Entries[model.Order[sender.Newest]];
        senders.push_back({.Address = std::string(address),
                           .Name = std::string(Sender(newest)),
                           .Messages = sender.Count,
                           .Newest = newest.SortKey,
                           .Dated = newest.Dated});
    }
    return senders;
}

void AddSenders(std::map<std::string, TSenderTally>& all, const std::vector<TSenderTally>& more) {
    for (const TSenderTally& sender : more) {
        auto [at, added] = all.try_emplace(sender.Address, sender);
        if (added) continue;
        TSenderTally& held = at->second;
        held.Messages += sender.Messages;
        if (sender.Dated && (!held.Dated || sender.Newest >= held.Newest)) {
            held.Name = sender.Name;
            held.Newest = sender.Newest;
            held.Dated = true;
        }
    }
}

std::size_t WriteSenderPages(
    std::string_view name, std::vector<TSenderTally> senders,
    const std::function<void(const std::string&, std::string_view)>& file) {
    std::stable_sort(senders.begin(), senders.end(),
                     [](const auto& a, const auto& b) { return a.Messages > b.Messages; });
    const std::size_t pages = std::max<std::size_t>(1, (senders.size() + PageRows - 1) / PageRows);
    if (senders.empty()) return 0;
    for (std::size_t page = 0; page < pages; ++page) {
        std::string title = "senders" + (pages > 1 ? ", " + std::to_string(page + 1) + " of " +
                                                         std::to_string(pages)
                                                   : std::string());
        std::string html = PageHead(std::string(name) + " \xE2\x80\x94 " + title, EPageKind::Index);
        html += PagesNav(page > 0 ? SendersPageName(page) : "",
                         page + 1 < pages ? SendersPageName(page + 2) : "");
        html += "\n<h1><bdi>" + EscapeHtml(name) + "</bdi>: " + title + ", " +
                GroupedNumber(senders.size()) + "</h1>\n";
        html +=
            "<table class=\"i\">\n"
            "<tr><th>Address</th><th>Name</th><th>Messages</th></tr>\n";
        for (std::size_t s = page * PageRows; s < std::min(senders.size(), (page + 1) * PageRows);
             ++s) {
            const TSenderTally& sender = senders[s];
            html += "<tr><td><a href=\"" + SenderSearch(sender.Address) + "\">" +
                    EscapeHtml(sender.Address) + "</a></td><td dir=\"auto\">" +
                    (sender.Name == sender.Address ? std::string() : EscapeHtml(sender.Name)) +
                    "</td><td class=\"n\">" + GroupedNumber(sender.Messages) + "</td></tr>\n";
        }
        html += "</table>\n";
        html += PageTail;
        file(SendersPageName(page + 1), html);
    }
    return senders.size();
}

std::string TIndex::IncompleteEntryPage(std::string_view name, std::string_view up) {
    return EntryPage(Model(), name, up, true);
}

void TIndex::Save(TRecordWriter& out) const {
    out.Varint(Entries.size());
    TTextSpill::TReader excerpts = Excerpts.Read();
    for (const TEntry& entry : Entries) {
        out.Signed(entry.Zone);
        out.Signed(entry.SortKey);
        out.Number((entry.Dated ? 1 : 0) | (entry.Attached ? 2 : 0), 1);
        out.Text(Date(entry));
        out.Text(Sender(entry));
        out.Text(Subject(entry));
        out.Text(Address(entry));
        out.Text(excerpts.Next(entry.ExcerptSize));
        out.Varint(entry.Places.Top);
        out.Varint(entry.Places.Bottom);
        out.Number(entry.Key, 8);
    }
    Threader.Save(out);
    Search.Save(out);
}

bool TIndex::Load(TRecordReader& in, int keep) {
    std::uint64_t count = 0;
    if (!in.Count(count, 8) || keep < 0 || static_cast<std::uint64_t>(keep) > count) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t zone = 0, key = 0;
        std::uint64_t dated = 0, top = 0, bottom = 0, messageKey = 0;
        std::string_view date, sender, subject, address, excerpt;
        if (!in.Signed(zone) || !in.Signed(key) || !in.Number(dated, 1) || !in.Text(date) ||
            !in.Text(sender) || !in.Text(subject) || !in.Text(address) || !in.Text(excerpt) ||
            !in.Varint(top) || !in.Varint(bottom) || !in.Number(messageKey, 8) ||
            date.size() > 40 || sender.size() > UINT16_MAX || subject.size() > UINT16_MAX ||
            address.size() > UINT16_MAX || excerpt.size() > UINT16_MAX || zone < INT32_MIN ||
            zone > INT32_MAX)
            return false;
        if (i >= static_cast<std::uint64_t>(keep)) continue;
        Entries.push_back({static_cast<int>(i + 1),
                           static_cast<std::int32_t>(zone),
                           key,
                           Pool.size(),
                           static_cast<std::uint16_t>(date.size()),
                           static_cast<std::uint16_t>(sender.size()),
                           static_cast<std::uint16_t>(subject.size()),
                           (dated & 1) != 0,
                           {top, bottom},
                           (dated & 2) != 0,
                           static_cast<std::uint16_t>(address.size()),
                           static_cast<std::uint16_t>(excerpt.size()),
                           messageKey});
        Pool += date;
        Pool += sender;
        Pool += subject;
        Pool += address;
        Excerpts.Add(excerpt);
    }
    Loaded = Entries.size();
    return Threader.Load(in, static_cast<std::size_t>(keep)) &&
           Search.Load(in, static_cast<std::uint32_t>(keep));
}

}  // namespace mailfolio::archive
