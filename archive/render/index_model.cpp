/*
 * Works out where each message stands in the index before any index page is written, and turns
 * that into the navigation of the messages' own pages. Model() runs its planners in a fixed order,
 * since each reads what the ones before it filled in: date order gives the month pages, these give
 * the threads' months, then come the thread pages and last the conversations. LinksOf flattens the
 * model into a plan looked up by message number, and Of renders one message's links as text of a
 * fixed length. All of it counts on a message's number being its position in Entries plus one.
 */
#include "archive/render/archive_index.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "archive/names.h"
#include "archive/render/index_parts.h"
#include "convert/page_format.h"

namespace mailfolio::archive {

using namespace listing;

namespace {

// A page's navigation: its links (0: none), padded to NavRoom bytes.
std::string NavigationText(int number, int previous, int next, int threadPrevious, int threadNext,
                           int thread, std::string_view threadPage, std::string_view monthPage,
                           int conversation, int part) {
    std::string nav;
    nav.reserve(2 * NavRoom);
    nav.assign("<nav>");
    // rel: what a browser's and a reader's keys for the previous, next and
    // upper page follow; key: the link's access key; empty for none.
    auto add = [&](std::string_view href, std::string_view text, std::string_view rel = {},
                   std::string_view key = {}) {
        // The opening tag alone is five bytes, so the first link gets no separator before it.
        if (nav.size() > 5) nav += " | ";
        nav += "<a href=\"";
        nav += href;
        // Each optional attribute begins by closing the quote of the one before it; the closing
        // quote after them then fits whether href, rel or accesskey came last.
        if (!rel.empty()) {
            nav += "\" rel=\"";
            nav += rel;
        }
        if (!key.empty()) {
            nav += "\" accesskey=\"";
            nav += key;
        }
        nav += "\">";
        nav += text;
        nav += "</a>";
    };
    if (previous != 0) add(PageName(previous), "previous", "prev", "p");
    if (next != 0) add(PageName(next), "next", "next", "n");
    if (threadPrevious != 0) add(PageName(threadPrevious), "previous in thread");
    if (threadNext != 0) add(PageName(threadNext), "next in thread");
    // The target is the id that WriteThreadPages puts on the list a thread begins with, so
    // threadPage has to be the page on which the thread starts.
    if (thread != 0)
        add(std::string(threadPage) + "#t" + std::to_string(thread), "thread", {}, "t");
    if (conversation != 0)
        add(ConversationPageName(conversation, part) + "#m" + std::to_string(number),
            "conversation", {}, "c");
    add(std::string(monthPage) + "#m" + std::to_string(number), "index", "up", "i");
    nav += "</nav>";
    // Text over the room is replaced as a whole, because the resize below would otherwise cut it
    // inside a tag. Shorter text is filled up with spaces, so the result has NavRoom bytes in
    // every case, and WriteConversationPages skips it by that length.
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
        // The slot goes by message number, the neighbours by date rank. The first in date order
        // gets 0 as its previous and the last gets 0 as its next, which NavigationText reads as no
        // link.
        plan.Links[static_cast<std::size_t>(Entries[i].Number - 1)] = {
            rank > 0 ? Entries[model.Order[rank - 1]].Number : 0,
            rank + 1 < count ? Entries[model.Order[rank + 1]].Number : 0,
            place.Previous,
            place.Next,
            place.Thread,
            static_cast<std::uint32_t>(place.Page),
            model.PageOf[i],
            place.Conversation,
            place.Part};
    }
    // The links hold page indices, not names, so these lists must keep the order of the model's
    // pages.
    for (const auto& page : model.ThreadPages) plan.ThreadPages.push_back(page.Name);
    for (const auto& page : model.Months) plan.MonthPages.push_back(page.Name);
    return plan;
}
std::string TNavigationPlan::Of(int n) const {
    // Numbers start at 1; one outside the plan gives an empty string instead of padded text.
    if (n < 1 || static_cast<std::size_t>(n) > Links.size()) return {};
    const TLinks& links = Links[static_cast<std::size_t>(n - 1)];
    return NavigationText(
        n, links.Previous, links.Next, links.ThreadPrevious, links.ThreadNext, links.Thread,
        links.Thread != 0 ? std::string_view(ThreadPages[links.ThreadPage]) : std::string_view(),
        MonthPages[links.MonthPage], links.Conversation, links.Part);
}
TIndex::TModel TIndex::Model() {
    TModel model;
    OrderByDate(model);
    PlanMonthPages(model);
    model.Threads = Threader.Build();
    // ThreadMonths is an argument, so it has run before the body of PlanThreadPages starts, which
    // needs the ThreadFirst values it leaves in the model.
    PlanThreadPages(model, ThreadMonths(model));
    PlanConversations(model);
    return model;
}
// Each thread of two messages or more, its messages in date order.
void TIndex::PlanConversations(TModel& model) const {
    const TThreads& threads = model.Threads;
    // Starts holds one value more than there are threads: the entries of thread t run from
    // Starts[t] up to, not including, Starts[t + 1].
    for (std::size_t t = 0; t + 1 < threads.Starts.size(); ++t) {
        TConversation conversation{model.ThreadFirst[t], {}};
        // An entry with message -1 only holds a place in the thread. It does not count, so a
        // thread of one such entry and one message gets no conversation.
        for (std::size_t e = threads.Starts[t]; e < threads.Starts[t + 1]; ++e)
            if (threads.Entries[e].Message != -1)
                conversation.Members.push_back(threads.Entries[e].Message);
        if (conversation.Members.size() < 2) continue;
        // No two messages share a rank, so the order is fully determined even though this sort is
        // not a stable one.
        std::sort(conversation.Members.begin(), conversation.Members.end(), [&](int a, int b) {
            return model.Rank[static_cast<std::size_t>(a)] <
                   model.Rank[static_cast<std::size_t>(b)];
        });
        for (std::size_t k = 0; k < conversation.Members.size(); ++k) {
            TThreadPlace& place = model.Places[static_cast<std::size_t>(conversation.Members[k])];
            place.Conversation = conversation.First;
            // WriteConversationPages cuts the members at the same multiples of ConversationRows,
            // and the two must agree or a message's conversation link leads to the wrong part. The
            // member at k = ConversationRows is the first of part 2.
            place.Part = static_cast<int>(k / ConversationRows) + 1;
        }
        model.Conversations.push_back(std::move(conversation));
    }
}
// Date order: oldest first, undated ones last in input order.
void TIndex::OrderByDate(TModel& model) const {
    const std::size_t count = Entries.size();
    model.Order.resize(count);
    for (std::size_t i = 0; i < count; ++i) model.Order[i] = static_cast<int>(i);
    std::stable_sort(model.Order.begin(), model.Order.end(), [&](int a, int b) {
        // Two undated entries compare as equal, so the stable sort leaves them in input order.
        // With keys 30, undated, 10 the Order becomes 2, 0, 1 and the Rank 1, 2, 0.
        if (Entries[a].Dated != Entries[b].Dated) return Entries[a].Dated;
        return Entries[a].Dated && Entries[a].SortKey < Entries[b].SortKey;
    });
    model.Rank.resize(count);
    // Rank is the inverse of Order: from an entry's index to its position by date.
    for (std::size_t r = 0; r < count; ++r) model.Rank[model.Order[r]] = r;
}
// The month pages, each month cut into parts of PageRows.
void TIndex::PlanMonthPages(TModel& model) const {
    const std::size_t count = Entries.size();
    model.PageOf.resize(count);
    for (std::size_t r = 0; r < count;) {
        const TEntry& entry = Entries[model.Order[r]];
        std::string month(MonthOf(entry));
        // Takes the run of entries with the same month, which date order has put side by side. The
        // entry at r matches itself, so end moves on at least once and the outer loop always
        // advances.
        std::size_t end = r;
        while (end < count && MonthOf(Entries[model.Order[end]]) == month) ++end;
        // Rounds up. Were PageRows 100, a month of 250 messages would give three parts, the last
        // holding 50.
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
    // The names are views into the strings of model.Months, so that list must stay unchanged for
    // as long as the result is in use.
    std::vector<std::string_view>& monthNames = months.Names;
    for (const TIndexPage& month : model.Months) {
        // A month cut into parts appears once per part; only its first part adds a name, so the
        // ranks count months, not pages.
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
            // The lowest number, which need not be the oldest by date, names the thread in anchors
            // and page names.
            first = std::min(first, entry.Number);
            // Of equal keys the later entry wins.
            if (entry.Dated && (!newest || entry.SortKey >= newest->SortKey)) newest = &entry;
        }
        // Every thread holds a message; one that held none would stand first.
        model.ThreadFirst[t] = first == INT_MAX ? 0 : first;
        // A thread with no dated message goes by the month of its lowest-numbered one; a month not
        // found counts as the first.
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
    // Starting from the reverse of the builder's order, the stable sort keeps that reverse order
    // within a month. Threads 0, 1, 2 in months 1, 0, 1 come out as 1, 2, 0.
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
            // A row is counted before the test for -1, since a missing message takes a line on the
            // page too.
            ++rows;
            int message = threads.Entries[e].Message;
            if (message == -1) continue;
            TThreadPlace& place = model.Places[message];
            place.Thread = model.ThreadFirst[t];
            // The page where the thread begins, not the one with this message's row: only there
            // does the anchor stand that the thread link names.
            place.Page = model.ThreadPageOf[begin];
            place.Previous = previous;
            // Previous and next follow the thread's own order, not the date, and pass over missing
            // messages.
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
void TIndex::WriteNavigation(const TModel& model, TIndexOutput& out) const {
    // This is the same path PlanNavigation takes, so equal models give equal text for a message by
    // either way.
    const TNavigationPlan links = LinksOf(model);
    for (const TEntry& entry : Entries)
        out.Navigation(entry.Number, entry.Places, links.Of(entry.Number));
}

}  // namespace mailfolio::archive
