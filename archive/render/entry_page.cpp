/*
 * Builds the HTML of index.htm as one string, from the entries and from a model that already holds
 * their date order and the names of the month and thread pages. EntryPage lays the page out from
 * top to bottom, taking the label counts from LabelTally and the newest rows from NewestEntries.
 * It links pages by the names in the model and writes no file itself. IncompleteEntryPage makes
 * its own model and runs the same code with the incomplete note on.
 */
#include "archive/render/archive_index.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "archive/page/archive_page.h"
#include "archive/render/index_parts.h"
#include "convert/text.h"

namespace mailfolio::archive {

using namespace listing;

// The views returned point into Pool, so they hold only until Pool next changes.
std::vector<std::pair<std::string_view, std::size_t>> TIndex::LabelTally() const {
    std::map<std::string_view, std::size_t> counts;
    for (const TEntry& entry : Entries) {
        std::string_view labels = Labels(entry);
        // Each label ends in LF, so "Inbox\nWork\n" gives two labels and leaves nothing; an entry
        // with no labels is passed over.
        for (std::size_t end; (end = labels.find('\n')) != std::string_view::npos;) {
            ++counts[labels.substr(0, end)];
            labels.remove_prefix(end + 1);
        }
    }
    std::vector<std::pair<std::string_view, std::size_t>> tally(counts.begin(), counts.end());
    // The map gives the labels in byte order and the stable sort keeps that order among equal
    // counts, so the same messages give the same page on each run.
    std::stable_sort(tally.begin(), tally.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return tally;
}

namespace {

// A label's page of the search: the index's search of label:"name".
std::string LabelSearch(std::string_view label) {
    // A quote inside the name would end the quoted phrase early, so quotes are dropped: a"b is
    // searched as label:"ab".
    std::string name;
    for (char c : label)
        if (c != '"') name += c;
    return "index.htm#q=" + LinkSegment("label:\"" + name + "\"");
}

}  // namespace

std::vector<std::size_t> TIndex::NewestEntries(const TModel& model) const {
    std::vector<std::size_t> newest;
    // Walks the date order from its end. The test comes before the decrement, so the unsigned r
    // stops at 0 and an empty index gives an empty list. Undated entries are skipped and don't use
    // up any of the NewestRows places.
    for (std::size_t r = Entries.size(); r-- > 0 && newest.size() < NewestRows;) {
        if (Entries[model.Order[r]].Dated) newest.push_back(model.Order[r]);
    }
    return newest;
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
    // With no senders WriteSenderPages writes nothing, so a link here would lead to no page.
    if (senders > 0)
        html += "<p>" + Link("senders.htm", "Senders") + " (" + GroupedNumber(senders) + ")</p>\n";
    // A Takeout's labels, each leading to the search of its messages.
    if (std::vector<std::pair<std::string_view, std::size_t>> labels = LabelTally();
        !labels.empty()) {
        html += "<p class=\"labels\">Labels:";
        for (const auto& [label, messages] : labels)
            html += " <span class=\"mo\"><a href=\"" + EscapeHtml(LabelSearch(label)) +
                    "\" dir=\"auto\">" + EscapeHtml(label) + "</a> (" + GroupedNumber(messages) +
                    ")</span>";
        html += "</p>\n";
    }
    // The newest mail first, as a mail client opens: the latest dated
    // messages, newest first, then the months.
    if (count > 0) {
        std::string newest;
        std::vector<std::size_t> shown = NewestEntries(model);
        for (std::size_t i : shown) newest += MessageRow(Entries[i], false);
        // When no message is dated, both headings are left out and the month table follows
        // directly.
        if (!shown.empty())
            html +=
                "<h2>Newest</h2>\n<table class=\"i\">\n"
                "<tr><th>#</th><th>Date</th><th>From</th><th>Subject</th></tr>\n" +
                newest + "</table>\n<h2>By month</h2>\n";
    }
    html += "<table class=\"m\">\n";
    // Each month's thread pages, by the month's name.
    std::map<std::string_view, std::vector<std::size_t>> threadPages;
    // Pages are added in the model's order, so a month's parts are linked in that order below.
    for (std::size_t p = 0; p < model.ThreadPages.size(); ++p)
        threadPages[model.ThreadPages[p].Month].push_back(p);
    // Years newest first, each with its months in order.
    std::map<std::string, std::vector<std::size_t>, std::greater<>> years;
    // Only a month's first part is entered here; the loop below reaches the others by position, so
    // a month's parts must stand next to each other, in order, in model.Months.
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
            // The count shown is for the whole month: with p = 4 and Parts = 3, pages 4, 5 and 6
            // are added up.
            for (std::size_t q = p; q < p + page.Parts; ++q)
                messages += pages[q].End - pages[q].First;
            // "2003-03" gives 3 and so MonthNames[2]. "undated" has seven characters too, but atoi
            // of "ed" is 0, which the range check below turns into the undated label; that check
            // also keeps the index within the table.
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
std::string TIndex::IncompleteEntryPage(std::string_view name, std::string_view up) {
    // The senders count stays 0 here, so the page has no link to senders.htm.
    return EntryPage(Model(), name, up, true);
}

}  // namespace mailfolio::archive
