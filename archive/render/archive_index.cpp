/*
 * Gathers a short record of each message and turns the records into the archive's lists,
 * navigation and search. Add, AddKeys and Load append entries, each with one start offset into
 * Pool and the sizes of its texts, which lie there end to end. Excerpts and snippet texts go to
 * stores of their own. Write comes after the last Add, since it seals those stores. Save and Load
 * carry the entries, threads and search words from one run to another and must agree field by
 * field.
 */
#include "archive/render/archive_index.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "archive/catalogue/record_io.h"
#include "archive/render/index_parts.h"

namespace mailfolio::archive {

using namespace listing;

std::string SearchHelp(bool folders) {
    return std::string(
               "<p class=\"hint\" id=\"search-help\">Search by words, \"a phrase\", "
               "from: to: cc: subject: attachment:") +
           (folders ? " folder:" : "") +
           ", after:2019-03-01 before:2020-01-01 date:2019-03, has:attachment type:pdf larger:1M, "
           "a OR b, -word, ab*, sort:oldest.</p>\n";
}
const std::string_view IncompleteNote =
    "<p class=\"w\">This archive is incomplete: an update of it is under way or was cut off. Run "
    "the converter on its input again to complete it.</p>\n";

std::string StoppedNote(int count) {
    return "<p class=\"w\">This archive was stopped after " +
           Counted(static_cast<std::size_t>(std::max(0, count))) +
           ": the rest of its input is not in it yet. Run the converter on its input again "
           "to archive the rest.</p>\n";
}

std::string WithNote(std::string_view index, std::string_view note) {
    constexpr std::string_view Heading = "</h1>\n";
    std::size_t at = index.find(Heading);
    if (at == std::string_view::npos) return std::string(index);
    return std::string(index.substr(0, at + Heading.size())) + std::string(note) +
           std::string(index.substr(at + Heading.size()));
}

void TIndex::Add(const TMessageView& view, int n, const TNavPlaces& places, std::uint64_t key,
                 const TMessageWords* words, std::uint64_t largest, std::string* snippetText) {
    TShownDate shown = view.Date ? ShownDate(*view.Date) : TShownDate{};
    std::string date = shown.Text.substr(0, 40);
    std::string sender = Short(view.Sender, IndexTextBytes);
    std::string subject = Short(view.Subject, IndexTextBytes);
    std::string address = SenderAddress(view);
    std::string excerpt = ExcerptOf(view);
    std::string labels;
    for (const std::string& label : view.Labels) {
        // Stops at the first label that would reach the limit. With its newline the total can come
        // to the limit but not beyond.
        if (labels.size() + label.size() >= IndexTextBytes * 4) break;
        std::string one = label;
        std::replace(one.begin(), one.end(), '\n', ' ');
        labels += one + "\n";
    }
    // Its attachments' names, for a search result to show the one it matched.
    std::string names;
    auto addNames = [&](const TMessageView& one, auto& self) -> void {
        for (const TAttachment& attachment : one.Attachments) {
            // Leaves this message's list and skips the messages nested in it; others beside it are
            // still visited, and a shorter name there may yet fit.
            if (names.size() + attachment.Name.size() >= IndexTextBytes * 4) return;
            std::string name = attachment.Name;
            std::replace(name.begin(), name.end(), '\n', ' ');
            names += name + "\n";
        }
        for (const TMessageView& nested : one.Nested) self(nested, self);
    };
    addNames(view, addNames);
    // Pushed before Pool grows, so that Pool.size() is where this entry's texts start. With a
    // start of 100, a date of 10 bytes and a sender of 20, the subject begins at 130. The appends
    // below must keep the same order as those in Load.
    Entries.push_back(
        {n, shown.Zone, shown.Key, Pool.size(), static_cast<std::uint16_t>(date.size()),
         static_cast<std::uint16_t>(sender.size()), static_cast<std::uint16_t>(subject.size()),
         view.Date.has_value(), places, HasAttachments(view),
         static_cast<std::uint16_t>(address.size()), static_cast<std::uint16_t>(excerpt.size()),
         key, static_cast<std::uint16_t>(labels.size()), largest});
    Pool += date;
    Pool += sender;
    Pool += subject;
    Pool += address;
    Pool += labels;
    Pool += names;
    Entries.back().NamesSize = static_cast<std::uint16_t>(names.size());
    Excerpts.Add(excerpt);
    std::string text = snippetText ? std::move(*snippetText) : SnippetTextOf(view);
    Entries.back().TextSize = static_cast<std::uint16_t>(text.size());
    Texts.Add(text);
    if (words)
        Search.Add(*words, n);
    else
        Search.Add(view, n);
    AddThreadKeys(view);
}
// Turns what ties a message to others into keys for Threader. A missing Message-ID, subject or
// thread number is passed as 0 instead of going through KeyOf. The prefix on the thread number
// keeps its key apart from that of a Message-ID with the same text.
void TIndex::AddThreadKeys(const TMessageView& view) {
    std::vector<std::uint64_t> references;
    references.reserve(view.References.size());
    for (const std::string& reference : view.References) references.push_back(KeyOf(reference));
    std::string thread = ThreadSubject(view.Subject);
    Threader.Add(view.MessageId.empty() ? 0 : KeyOf(view.MessageId), references,
                 thread.empty() ? 0 : KeyOf(thread), IsReplySubject(view.Subject),
                 view.Date.has_value(), view.Date ? view.Date->SortKey : 0,
                 view.ThreadId.empty() ? 0 : KeyOf("X-GM-THRID " + view.ThreadId));
}
// Adds a message by its date and thread keys alone: sender and subject have size 0, and nothing
// goes to Excerpts, Texts or Search. That is enough for Zones, ZonedDates and DateRange, which use
// just the date.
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
// Says in one sentence which zones the times are in; empty when there are none. Offsets 7200, 0
// and 3600 give "Times in UTC, UTC+01:00 and UTC+02:00."
std::string ZoneNote(std::vector<std::int32_t> zones) {
    std::sort(zones.begin(), zones.end());
    zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
    // NoZone is looked for at the front only, so it has to sort below each real offset. It is
    // taken out because it has no offset to print.
    bool unzoned = !zones.empty() && zones.front() == NoZone;
    if (unzoned) zones.erase(zones.begin());
    if (zones.empty() && !unzoned) return {};
    std::string note = "Times";
    for (std::size_t i = 0; i < zones.size(); ++i) {
        note += i == 0 ? " in " : i + 1 == zones.size() ? " and " : ", ";
        // The sign is printed apart from the digits: -12600 seconds are -210 minutes, written as
        // UTC-03:30.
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
    // Takes the offset off the key, so that dates from different zones compare: 36000 in zone 3600
    // and 39600 in zone 7200 both give 32400. NoZone is no offset and is left out.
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
        // Of equal keys, < keeps the first entry for the start, and >= below takes the last one
        // for the end.
        if (!first || entry.SortKey < first->SortKey) first = &entry;
        if (!last || entry.SortKey >= last->SortKey) last = &entry;
    }
    if (!first) return {};
    auto day = [&](const TEntry* entry) { return std::string(Date(*entry).substr(0, 10)); };
    return {day(first), day(last)};
}
std::string TIndex::Write(std::string_view name, TIndexOutput& out, std::string_view up,
                          std::size_t threads) {
    // Every message is in: the excerpts are read back from here on.
    Excerpts.Seal();
    Texts.Seal();
    TModel model = Model();
    WriteMonthPages(model, name, out);
    // What a page links to is written before it, so that a run cut short
    // leaves no link to a page that is not there.
    WriteConversationPages(model, name, out);
    WriteThreadPages(model, name, out);
    WriteNavigation(model, out);
    // An archive in a profile's tree (linked up to its index) is searched
    // with the others, where a message in two folders is one result.
    WriteSearch(model, out, !up.empty(), threads);
    SenderTallies = Tally(model);
    NewestList.clear();
    for (std::size_t i : NewestEntries(model)) {
        const TEntry& entry = Entries[i];
        NewestList.push_back({entry.SortKey, entry.Number, std::string(Date(entry)),
                              std::string(Sender(entry)), std::string(Subject(entry)),
                              entry.Attached});
    }
    std::size_t senders = WriteSenderPages(
        name, SenderTallies,
        [&](const std::string& file, std::string_view bytes) { out.File(file, bytes); });
    // Returned and not written here, so that the caller can write it after the pages above.
    return EntryPage(model, name, up, false, senders);
}
// Writes the fields in the order and widths that Load reads; a change to one needs the same change
// in the other. Entry numbers are not written, as Load counts them anew.
void TIndex::Save(TRecordWriter& out) const {
    out.Varint(Entries.size());
    TTextSpill::TReader excerpts = Excerpts.Read();
    for (const TEntry& entry : Entries) {
        out.Signed(entry.Zone);
        out.Signed(entry.SortKey);
        // The value 1 marks a dated message and 2 an attached one, so both give 3. Load needs the
        // 2 to know whether Largest follows.
        out.Number((entry.Dated ? 1 : 0) | (entry.Attached ? 2 : 0), 1);
        out.Text(Date(entry));
        out.Text(Sender(entry));
        out.Text(Subject(entry));
        out.Text(Address(entry));
        out.Text(Labels(entry));
        out.Text(Names(entry));
        out.Text(excerpts.Next(entry.ExcerptSize));
        out.Varint(entry.Places.Top);
        out.Varint(entry.Places.Bottom);
        out.Number(entry.Key, 8);
        if (entry.Attached) out.Varint(entry.Largest);
    }
    Threader.Save(out);
    Search.Save(out);
}
// Reads a saved index and keeps its first keep messages; keep may be 0 but not above the saved
// count. When a bad record makes it return false, the entries before that record are already in
// the index.
bool TIndex::Load(TRecordReader& in, int keep) {
    std::uint64_t count = 0;
    if (!in.Count(count, 8) || keep < 0 || static_cast<std::uint64_t>(keep) > count) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t zone = 0, key = 0;
        std::uint64_t dated = 0, top = 0, bottom = 0, messageKey = 0, largest = 0;
        std::string_view date, sender, subject, address, labels, names, excerpt;
        // Sizes are checked before they are narrowed to 16 bits: 70000 would become 4464, and the
        // entry's later texts would be looked for in the wrong place.
        if (!in.Signed(zone) || !in.Signed(key) || !in.Number(dated, 1) || !in.Text(date) ||
            !in.Text(sender) || !in.Text(subject) || !in.Text(address) || !in.Text(labels) ||
            !in.Text(names) || names.size() > UINT16_MAX || !in.Text(excerpt) ||
            labels.size() > UINT16_MAX || !in.Varint(top) || !in.Varint(bottom) ||
            !in.Number(messageKey, 8) || ((dated & 2) != 0 && !in.Varint(largest)) ||
            date.size() > 40 || sender.size() > UINT16_MAX || subject.size() > UINT16_MAX ||
            address.size() > UINT16_MAX || excerpt.size() > UINT16_MAX || zone < INT32_MIN ||
            zone > INT32_MAX)
            return false;
        // Records past keep are still read in full, since the threads and search words come after
        // them. With keep 3 of 5, records 4 and 5 are read and dropped.
        if (i >= static_cast<std::uint64_t>(keep)) continue;
        // The number is the record's place, i + 1, so the saved messages must have been numbered
        // from 1 without a gap.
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
                           messageKey,
                           static_cast<std::uint16_t>(labels.size()),
                           largest});
        Pool += date;
        Pool += sender;
        Pool += subject;
        Pool += address;
        Pool += labels;
        Pool += names;
        Entries.back().NamesSize = static_cast<std::uint16_t>(names.size());
        Excerpts.Add(excerpt);
    }
    Loaded = Entries.size();
    // Same order as in Save; when Threader fails, Search is not read.
    return Threader.Load(in, static_cast<std::size_t>(keep)) &&
           Search.Load(in, static_cast<std::uint32_t>(keep));
}

}  // namespace mailfolio::archive
