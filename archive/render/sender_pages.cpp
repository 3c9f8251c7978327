/*
 * Counts messages by sender address and writes the counts as HTML tables, split over numbered
 * pages. Tally makes one record for each address from the index's entries, AddSenders folds such
 * lists into one map, and WriteSenderPages sorts a list by count and hands each finished page to a
 * callback. The name shown for an address is that of its newest dated message, where it has one.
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
#include "convert/text.h"

namespace mailfolio::archive {

using namespace listing;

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
    // Ordered, so the tallies come out sorted by address.
    std::map<std::string_view, TSender> byAddress;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        std::string_view address = Address(Entries[i]);
        if (address.empty()) continue;
        TSender& sender = byAddress[address];
        std::size_t rank = model.Rank[i];
        bool dated = Entries[i].Dated;
        // Entries come in input order, not by date, so ranks are compared, and an undated message
        // never displaces another. Undated rank 7, dated 3, dated 5, undated 9: Newest goes 7, 3,
        // 5 and stays 5.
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
        // On equal keys the list added later gives the name; between two undated tallies the first
        // one's name stays.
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
    // Stable: senders with equal counts keep the order they came in.
    std::stable_sort(senders.begin(), senders.end(),
                     [](const auto& a, const auto& b) { return a.Messages > b.Messages; });
    // Rounded up: if PageRows were 100, 250 senders would take 3 pages.
    const std::size_t pages = std::max<std::size_t>(1, (senders.size() + PageRows - 1) / PageRows);
    if (senders.empty()) return 0;
    for (std::size_t page = 0; page < pages; ++page) {
        std::string title = "senders" + (pages > 1 ? ", " + std::to_string(page + 1) + " of " +
                                                         std::to_string(pages)
                                                   : std::string());
        std::string html = PageHead(std::string(name) + " \xE2\x80\x94 " + title, EPageKind::Index);
        // page counts from 0 but the names from 1, so page is the number of the one before and
        // page + 2 of the one after: the second page (page 1) links to 1 and 3.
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
            // A name that only repeats the address is left blank.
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

}  // namespace mailfolio::archive
