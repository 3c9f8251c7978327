/*
 * Builds the entry page over a tree of archives and writes it beside the search script and the
 * sender pages. WriteTreeIndex reads the catalogue of each archived entry, gathers senders and
 * newest messages from them, writes the sender pages, and only then lets TreeIndexPage make the
 * HTML, which needs the sender count and the newest rows. TreeIndexPage itself touches no file.
 * The rows it gets are views and pointers into the entries and catalogue rows that WriteTreeIndex
 * holds, so those must outlive the call. An archive whose catalogue cannot be read is still
 * listed, but adds no senders or newest messages.
 */
#include "archive/render/tree_index.h"

#include "archive/names.h"
#include "archive/render/archive_index.h"

#include <map>
#include <memory>
#include <optional>

#include "archive/catalogue/catalogue.h"
#include "archive/catalogue/search_index.h"
#include "archive/page/archive_page.h"
#include "archive/page/html.h"
#include "archive/render/index_parts.h"
#include "convert/page_format.h"
#include "convert/text.h"
#include "files/io_error.h"
#include "files/line_file.h"
#include "files/output_folder.h"
#include "files/run_files.h"
#include "search_script.h"

namespace mailfolio::archive {

namespace {

// The names are views into path, which must outlive them. The loop also runs at the very end of
// path, so the result is never empty: "a/b" gives "a" and "b", "a/" gives "a" and an empty name,
// and an empty path gives one empty name. TreeIndexPage relies on this when it takes the last
// name.
std::vector<std::string_view> Names(std::string_view path) {
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

// Each name is encoded by itself, so that the slashes between names stay separators. The result
// ends in "/", and callers append a page's name to it directly.
std::string Href(std::string_view folder) {
    std::string href;
    for (std::string_view name : Names(folder)) href += LinkSegment(name) + "/";
    return href;
}

// A negative count is shown as 0, since the cast would otherwise make a huge number of it. The
// word is chosen by the count itself, so 1 gives "1 message" and 0 gives "0 messages".
std::string Counted(int count, const char* one, const char* many) {
    return GroupedNumber(static_cast<std::uint64_t>(count < 0 ? 0 : count)) + " " +
           (count == 1 ? one : many);
}

// The catalogue of the archive in the folder path (names between "/")
// within top, none of them through a link; nothing when it cannot be read.
std::optional<TCatalogue> CatalogueIn(const TOutputFolder& top, std::string_view path,
                                      TFileSystem& system) {
    // An I/O error at any step gives nothing instead of ending the caller's run: one unreadable
    // archive must not cost the whole tree its index.
    try {
        std::vector<std::unique_ptr<TOutputFolder>> chain;
        // Walks down one name at a time, opening each folder from the one before it. The folders
        // are on the heap, so parent stays valid when the vector grows.
        for (std::string_view name : Names(path)) {
            const TOutputFolder& parent = chain.empty() ? top : *chain.back();
            std::string folder(name);
            if (folder.empty() || !system.Exists(parent.Descriptor(), folder.c_str()))
                return std::nullopt;
            chain.push_back(std::make_unique<TOutputFolder>(parent, folder));
        }
        if (chain.empty()) return std::nullopt;
        // The limit's 1 is widened to 64 bits before the shift, as 32 places are too many for an
        // int.
        std::optional<std::string> bytes =
            ReadSmallFile(system, chain.back()->Descriptor(), CatalogueName, std::uint64_t{1} << 32,
                          CatalogueMagic);
        std::size_t stateAt = 0;  // what follows is not needed here
        return bytes ? ParseCatalogueHead(*bytes, stateAt) : std::nullopt;
    } catch (const EInOutError&) {
        return std::nullopt;
    }
}

// The link shows only name, as the lists around it show the folders above, while data-name keeps
// the whole path. A failed input gets no link, only its own name and the failure.
std::string Item(const TTreeEntry& entry, std::string_view name) {
    if (!entry.Failure.empty())
        return "<li class=\"failed\"><bdi>" + EscapeHtml(entry.Input) +
               "</bdi>: " + EscapeHtml(entry.Failure) + "</li>\n";
    std::string href = Href(entry.Folder);
    std::string item = "<li><a href=\"" + href + "index.htm\" data-folder=\"" + href +
                       "\" data-shards=\"" + std::to_string(entry.SearchShards) +
                       "\" data-name=\"" + EscapeHtml(entry.Folder) + "\" dir=\"auto\">" +
                       EscapeHtml(name) + "</a> " + Counted(entry.Messages, "message", "messages");
    if (!entry.FirstDate.empty()) {
        item += ", <span class=\"d\">" + EscapeHtml(entry.FirstDate);
        // An archive whose dated mail is all of one day shows that date once, others both ends
        // with a dash between.
        if (entry.LastDate != entry.FirstDate)
            item += " \xE2\x80\x93 " + EscapeHtml(entry.LastDate);
        item += "</span>";
    }
    return item + "</li>\n";
}

}  // namespace

std::string TreeIndexPage(std::string_view title, const std::vector<TTreeEntry>& entries,
                          std::size_t senders, const std::vector<TFolderRow>& newest) {
    int messages = 0, archived = 0;
    for (const TTreeEntry& entry : entries) {
        // Failed inputs count neither as messages nor as files here, though the list below still
        // shows them.
        if (!entry.Failure.empty()) continue;
        messages += entry.Messages;
        ++archived;
    }
    std::string counts =
        Counted(messages, "message", "messages") + " in " + Counted(archived, "file", "files");
    std::string html = PageHead(std::string(title) + " \xE2\x80\x94 " + counts, EPageKind::Entry);
    html += "<h1><bdi>" + EscapeHtml(title) + "</bdi>: " + counts + "</h1>\n";
    html +=
        "<p><input type=\"search\" id=\"search\" placeholder=\"Search every folder\" "
        "aria-label=\"Search every folder\" autocomplete=\"off\"></p>\n";
    html += SearchHelp(true);
    // The zone of the times that the archives and the search show.
    std::vector<std::int32_t> zones;
    for (const TTreeEntry& entry : entries)
        zones.insert(zones.end(), entry.Zones.begin(), entry.Zones.end());
    if (std::string note = ZoneNote(std::move(zones)); !note.empty())
        html += "<p class=\"z\">" + note + "</p>\n";
    html += "<div id=\"results\" aria-live=\"polite\"></div>\n";
    if (senders > 0)
        html += "<p><a href=\"senders.htm\">Senders</a> (" + GroupedNumber(senders) + ")</p>\n";
    // The newest mail of every folder first, as a mail client opens.
    if (!newest.empty()) {
        html +=
            "<h2>Newest</h2>\n<table class=\"i\">\n"
            "<tr><th>Folder</th><th>Date</th><th>From</th><th>Subject</th></tr>\n";
        for (const auto& [folder, row] : newest) {
            std::string_view subject = row->Subject;
            html += "<tr><td dir=\"auto\">" + EscapeHtml(folder) + "</td><td class=\"d\">" +
                    EscapeHtml(row->Date) + "</td><td dir=\"auto\">" + EscapeHtml(row->Sender) +
                    "</td><td dir=\"auto\"><a href=\"" + Href(folder) + PageName(row->Number) +
                    "\">" + EscapeHtml(subject.empty() ? listing::NoSubject : subject) + "</a>" +
                    (row->Attached ? std::string(listing::AttachedMark) : std::string()) +
                    "</td></tr>\n";
        }
        html += "</table>\n<h2>Folders</h2>\n";
    }
    html += "<ul class=\"t\">\n";
    // The folders open as lists: each entry closes those it is not in and
    // opens the ones it is in that are not open yet.
    std::vector<std::string_view> open;
    // Each entry is compared only with the folders left open by the one before, so entries must
    // come in folder order; a folder whose entries are scattered would be opened as several lists.
    // For example, with "a" and "b" open, "a/c/x" shares only "a": the list of "b" is closed, "c"
    // is opened, and "x" becomes an item in it.
    for (const TTreeEntry& entry : entries) {
        std::vector<std::string_view> names = Names(entry.Folder);
        std::string_view leaf = names.back();
        names.pop_back();
        std::size_t same = 0;
        while (same < open.size() && same < names.size() && open[same] == names[same]) ++same;
        while (open.size() > same) {
            html += "</ul></li>\n";
            open.pop_back();
        }
        for (std::size_t k = same; k < names.size(); ++k) {
            html += "<li><bdi class=\"f\">" + EscapeHtml(names[k]) + "</bdi>\n<ul>\n";
            open.push_back(names[k]);
        }
        html += Item(entry, leaf);
    }
    // The last entry's folders are still open, with no later entry to close them.
    for (std::size_t k = 0; k < open.size(); ++k) html += "</ul></li>\n";
    // The script is told how many rows a message file holds, the same constant by which
    // TSearchIndex::Write cuts them.
    html += "</ul>\n<script src=\"search/search.js\" data-block=\"" +
            std::to_string(TSearchIndex::BlockRows) + "\"></script>\n";
    html += PageTail;
    return html;
}

void WriteTreeIndex(const std::string& output, std::string_view title,
                    const std::vector<TTreeEntry>& entries, const std::vector<int>& kept,
                    TFileSystem& system) {
    TOutputFolder folder(output, system);
    std::vector<TFileIdentity> keep = KeptFiles(system, kept);
    TLineFile file(TLineFile::DefaultBufferSize, system);
    // A file that holds these bytes already is left as it is, its time too.
    auto same = [&](const TOutputFolder& in, const char* name, std::string_view bytes) {
        // A link under this name is not followed: the open fails, and the file counts as
        // different.
        TFileResult<int> opened = system.Open(in.Descriptor(), name, O_RDONLY | O_NOFOLLOW, 0);
        if (opened.Error) return false;
        std::string held;
        char buffer[65536];
        for (;;) {
            TFileResult<std::size_t> got = system.Read(opened.Value, buffer, sizeof buffer);
            // Once more is held than wanted, the answer is known, so a much longer file is not
            // read through.
            if (got.Error || got.Value == 0 || held.size() > bytes.size()) break;
            held.append(buffer, got.Value);
        }
        system.Close(opened.Value);
        return held == bytes;
    };
    auto write = [&](const TOutputFolder& in, const std::string& name, std::string_view bytes) {
        file.AssignName(name, in.Descriptor(), in.Label(name));
        file.OpenWrite(keep);
        try {
            file.Write(bytes);
            file.Close();
        } catch (...) {
            // The error goes on to the caller after the file is given up, so no later step runs,
            // and the index, written last, is not replaced.
            file.Abandon();
            throw;
        }
    };
    {
        TOutputFolder search(folder, SearchFolderName);
        if (!same(search, "search.js", SearchScript)) write(search, "search.js", SearchScript);
    }
    // Every folder's senders and newest messages, from what each archive
    // keeps of its own.
    std::map<std::string, TSenderTally> byAddress;
    std::vector<std::vector<TNewestRow>> rows;
    std::vector<TFolderRow> newest;
    // newest will point at elements of the vectors kept in rows, so these must stay unchanged
    // until the page is built.
    rows.reserve(entries.size());
    for (const TTreeEntry& entry : entries) {
        if (!entry.Failure.empty()) continue;
        std::optional<TCatalogue> catalogue = CatalogueIn(folder, entry.Folder, system);
        if (!catalogue) continue;
        AddSenders(byAddress, catalogue->Senders);
        rows.push_back(std::move(catalogue->Newest));
        for (const TNewestRow& row : rows.back()) newest.push_back({entry.Folder, &row});
    }
    // Newest first; of one time, in the folders' order.
    std::stable_sort(newest.begin(), newest.end(), [](const TFolderRow& a, const TFolderRow& b) {
        return a.Row->SortKey > b.Row->SortKey;
    });
    // The cut follows the sort over all folders, so a folder with only old mail may get no row.
    if (newest.size() > static_cast<std::size_t>(NewestRows)) newest.resize(NewestRows);
    std::vector<TSenderTally> all;
    all.reserve(byAddress.size());
    for (auto& [address, sender] : byAddress) all.push_back(std::move(sender));
    std::size_t pages = 0;
    const std::size_t senders = WriteSenderPages(
        title, std::move(all), [&](const std::string& name, std::string_view bytes) {
            // Pages left as they were count too, since the clean-up below starts after the last
            // page of this run.
            ++pages;
            if (!same(folder, name.c_str(), bytes)) write(folder, name, bytes);
        });
    // The pages of senders that an earlier run had beyond these.
    for (std::size_t page = pages + 1;; ++page) {
        std::string name = SendersPageName(page);
        if (!system.Exists(folder.Descriptor(), name.c_str())) break;
        system.Unlink(folder.Descriptor(), name.c_str());
    }
    // The index comes last, when the script and sender pages it links to are in place.
    WriteThroughDraft(system, folder, IndexDraftName, IndexName, [&] {
        write(folder, IndexDraftName, TreeIndexPage(title, entries, senders, newest));
    });
}

}  // namespace mailfolio::archive
