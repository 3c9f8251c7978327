#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/catalogue/catalogue.h"
#include "archive/catalogue/search_index.h"
#include "archive/page/nav_places.h"
#include "archive/read/message_view.h"
#include "archive/render/text_spill.h"
#include "archive/render/threads.h"

namespace mailfolio::archive {

// What a date's zone is in the notes of the index: its offset east of UTC in
// seconds, or NoZone for a date of no stated zone (shown as written).
constexpr std::int32_t NoZone = INT32_MIN;

// The line that says in which zones a page's times are, from the zones of
// its dates (in any order, repeated or not): "Times in UTC+05:30.", "Times
// in UTC+01:00 and UTC+02:00; those of no stated zone as written."; empty
// when there is none.
std::string ZoneNote(std::vector<std::int32_t> zones);

// Where the index's files go.
class TIndexOutput {
  public:
    virtual ~TIndexOutput() = default;
    // A whole file of the index, by name in the archive's folder.
    virtual void File(const std::string& name, std::string_view bytes) = 0;
    // A whole file of the search, by name in the folder "search" within it.
    virtual void SearchFile(const std::string& name, std::string_view bytes) = 0;
    // Whether the file of the search by that name is there as the archive
    // taken up wrote it, for this index to keep as it is; asked only for a
    // file whose bytes depend on nothing but messages taken up.
    virtual bool KeepsSearchFile(const std::string& name) = 0;
    // The bytes of the file of the search by that name in the archive taken
    // up, as it stands (a run cut short may have written it anew); none when
    // it is not there.
    virtual std::optional<std::string> OldSearchFile(const std::string&) { return std::nullopt; }
    // The n-th message's navigation, NavRoom bytes for each of its rooms.
    virtual void Navigation(int n, const TNavPlaces& places, std::string_view nav) = 0;
    // The n-th message's page as written; none when it cannot be read.
    virtual std::optional<std::string> PageBytes(int) { return std::nullopt; }
    // Whether the file by that name is there as the archive taken up wrote it
    // and begins with head, for this index to keep as it is; asked only for a
    // file whose bytes past head depend on nothing but messages taken up.
    virtual bool KeepsFile(const std::string&, std::string_view) { return false; }
};

// The short help under a search box, with folder: on a profile's index.
std::string SearchHelp(bool folders);

// The line of index.htm that says an archive is incomplete.
extern const std::string_view IncompleteNote;
// The line of index.htm that says a run was stopped after count messages.
std::string StoppedNote(int count);
// index.htm with note after its heading; as it is when it has none.
std::string WithNote(std::string_view index, std::string_view note);

// No index or thread page lists more messages than this.
constexpr std::size_t PageRows = 2000;
// index.htm lists this many of the newest messages before the months.
constexpr int NewestRows = 100;
// A conversation page holds at most this many messages; a longer thread's
// go on in parts.
constexpr int ConversationRows = 100;

// senders.htm, senders-2.htm, ... of the archive (or profile) name: the
// senders, in order of their addresses, listed most messages first, each
// leading to the search of its messages; through file(name, bytes). Gives
// how many senders there are; writes nothing when there are none.
std::size_t WriteSenderPages(std::string_view name, std::vector<TSenderTally> senders,
                             const std::function<void(const std::string&, std::string_view)>& file);
// Adds the senders of one more archive to those of the others, by address:
// their counts added, the name of the newest message kept (on the same date,
// the later archive's).
void AddSenders(std::map<std::string, TSenderTally>& all, const std::vector<TSenderTally>& more);

// Each page's navigation as the index of a first look at the messages makes
// it: written into a page as it is made, so that a page is written once and
// only one whose navigation the whole run finds otherwise is patched.
class TNavigationPlan {
  public:
    // The n-th message's navigation, NavRoom bytes; empty when it has none.
    std::string Of(int n) const;

  private:
    friend class TIndex;
    // By message number less one: the pages it links, 0 for none, and the
    // thread and month pages it is on, by their names below.
    struct TLinks {
        int Previous, Next, ThreadPrevious, ThreadNext, Thread;
        std::uint32_t ThreadPage, MonthPage;
        int Conversation = 0, Part = 0;  // its conversation page; 0: none
    };
    std::vector<TLinks> Links;
    std::vector<std::string> ThreadPages, MonthPages;
};

// What the index lists of every message: a few hundred bytes a message, in one
// pool of text, so that an archive of many messages keeps no small
// allocation per message.
class TIndex {
  public:
    // Adds the n-th message (n from 1, in input order): its date, its sender
    // and subject cut short, what it replies to, where its page's navigation is.
    // key: a hash of its bytes, by which a profile's search knows a copy of
    // it in another folder. words: its words as TSearchIndex::Gather gave
    // them, or null to gather them here. largest: the bytes of its largest
    // attachment (its attachments' own are let go of by the time it is added).
    void Add(const TMessageView& view, int n, const TNavPlaces& places, std::uint64_t key = 0,
             const TMessageWords* words = nullptr, std::uint64_t largest = 0,
             std::string* snippetText = nullptr);

    // Adds the n-th message for its place alone (its date and what it replies
    // to), for a plan of the navigation.
    void AddKeys(const TMessageView& view, int n);
    // The navigation of the messages added, as Write would write it.
    TNavigationPlan PlanNavigation();

    // Keeps the messages' excerpts past the first held bytes of them in the
    // file name of the run's folder, until the index is gone.
    void SpillExcerptsTo(const TRunFiles& files, const TOutputFolder& folder, std::string name,
                         std::size_t held) {
        Excerpts.SpillTo(files, folder, std::move(name), held);
    }
    // The same for the texts that search results' snippets are taken from.
    void SpillTextsTo(const TRunFiles& files, const TOutputFolder& folder, std::string name,
                      std::size_t held) {
        Texts.SpillTo(files, folder, std::move(name), held);
    }

    // Writes, for the archive of input name, the month pages (index-YYYY-MM.htm,
    // index-YYYY-MM-2.htm, ... and index-undated.htm, oldest first), the thread
    // pages (threads.htm, threads-2.htm, ...), every page's navigation and the
    // search's files through out; gives index.htm, which links them all and
    // holds the search.
    // up: the href of the index above it (a profile's top index), or empty.
    // threads: how many the search's word files may be made on.
    std::string Write(std::string_view name, TIndexOutput& out, std::string_view up = {},
                      std::size_t threads = 1);
    // index.htm as Write gives it, that says the archive is incomplete: what
    // an update shows until it is done.
    std::string IncompleteEntryPage(std::string_view name, std::string_view up = {});

    // What Add was given, for a later run to take up (TRecordWriter's
    // bytes); Load takes the first keep messages of it back into an empty
    // index, false when the bytes are damaged. Messages added after a Load
    // follow those.
    void Save(TRecordWriter& out) const;
    bool Load(TRecordReader& in, int keep);

    int Count() const { return static_cast<int>(Entries.size()); }
    // The days of the oldest and the newest dated message, as the index
    // shows them; empty when none is dated.
    std::pair<std::string, std::string> DateRange() const;
    // How many word files the search has.
    std::size_t SearchShards() const { return Search.Shards(); }
    // The zones of the dates the index shows, each once, in order.
    std::vector<std::int32_t> Zones() const;
    // The dates shown in the converter's zone: each one's instant and the
    // offset it was shown in, in input order.
    std::vector<std::pair<std::int64_t, std::int32_t>> ZonedDates() const;
    // The senders, by address, as the last Write listed them.
    const std::vector<TSenderTally>& Senders() const { return SenderTallies; }
    // Its newest dated messages, newest first, once Write wrote them.
    const std::vector<TNewestRow>& Newest() const { return NewestList; }

  private:
    // One page of the month index: a month's messages, or a part of them.
    struct TIndexPage {
        std::string Name, Month;  // "index-2003-03-2.htm", "2003-03"
        int Part = 1, Parts = 1;
        std::size_t First = 0, End = 0;  // in date order
    };
    // Where a message stands in the threads.
    struct TThreadPlace {
        int Thread = 0;              // its thread's first message's number; 0: none
        std::size_t Page = 0;        // the thread page its thread begins on
        int Previous = 0, Next = 0;  // message numbers in its thread; 0: none
        // The conversation page it is on: its thread's first message's
        // number and the part; 0: its thread has no other message.
        int Conversation = 0, Part = 0;
    };
    // A thread of two messages or more, for its conversation page: its first
    // message's number and its messages' entries, oldest first.
    struct TConversation {
        int First = 0;
        std::vector<int> Members;
    };
    // One thread page: the threads whose newest message is of a month, or a
    // part of them.
    struct TThreadPage {
        std::string Name, Month;  // "threads-2003-03-2.htm", "2003-03"
        int Part = 1, Parts = 1;
    };
    // What the pages are made from: the messages in date order, the month
    // pages, the threads and where each row of them stands, each message's
    // place in its thread.
    struct TModel {
        std::vector<int> Order;             // entries in date order
        std::vector<std::size_t> Rank;      // an entry's place in Order
        std::vector<TIndexPage> Months;     // in date order
        std::vector<std::uint32_t> PageOf;  // an entry's month page
        TThreads Threads;
        std::vector<std::size_t> ThreadOrder;   // threads as the pages list them
        std::vector<int> ThreadFirst;           // a thread's first message's number
        std::vector<std::size_t> ThreadPageOf;  // a thread row's page, from 0
        std::vector<TThreadPage> ThreadPages;   // in date order
        std::vector<TThreadPlace> Places;       // by entry
        std::vector<TConversation> Conversations;
    };
    TModel Model();
    // The steps of Model, in order.
    void OrderByDate(TModel& model) const;
    void PlanMonthPages(TModel& model) const;
    // Each thread's month (its rank among the months of the month pages), and
    // the months' names by rank.
    struct TThreadMonths {
        std::vector<std::size_t> Of;
        std::vector<std::string_view> Names;
    };
    TThreadMonths ThreadMonths(TModel& model) const;
    void PlanThreadPages(TModel& model, const TThreadMonths& months) const;
    // The writers, one for each kind of page.
    void WriteMonthPages(const TModel& model, std::string_view name, TIndexOutput& out) const;
    void PlanConversations(TModel& model) const;
    void WriteConversationPages(const TModel& model, std::string_view name,
                                TIndexOutput& out) const;
    void WriteThreadPages(const TModel& model, std::string_view name, TIndexOutput& out) const;
    void WriteNavigation(const TModel& model, TIndexOutput& out) const;
    // Every page's links as the model places its message.
    TNavigationPlan LinksOf(const TModel& model) const;
    // Adds what places a message in its thread: its id, what it replies to,
    // its subject and date.
    void AddThreadKeys(const TMessageView& view);
    // With keys, keys.js too: each message's key, for a profile's search.
    void WriteSearch(const TModel& model, TIndexOutput& out, bool keys, std::size_t threads);
    // search/text-<n>.js, the texts results quote (part of WriteSearch).
    void WriteSnippetTexts(TIndexOutput& out, std::size_t threads);
    // Every sender's address once, with its count and the name on its
    // newest message, by address.
    std::vector<TSenderTally> Tally(const TModel& model) const;
    std::string EntryPage(const TModel& model, std::string_view name, std::string_view up,
                          bool incomplete = false, std::size_t senders = 0) const;
    // A thread's messages and the days of its oldest and newest, beside its
    // first row; empty for a thread of one message.
    std::string ThreadSpan(const TThreads& threads, std::size_t begin, std::size_t end) const;

    struct TEntry {
        int Number;
        std::int32_t Zone;     // of its date as shown (see ZoneNote)
        std::int64_t SortKey;  // of the date as shown (see ShownDate)
        std::size_t Offset;    // date shown, sender and subject, in Pool
        std::uint16_t DateSize, SenderSize, SubjectSize;
        bool Dated;
        TNavPlaces Places;
        bool Attached = false;          // it, or a message in it, has attachments
        std::uint16_t AddressSize = 0;  // the sender's address, after the subject in Pool
        std::uint16_t ExcerptSize = 0;  // the start of its text, after the address
        std::uint64_t Key = 0;          // see Add
        std::uint16_t LabelsSize = 0;   // its labels, each ending in LF, after the address
        std::uint64_t Largest = 0;      // bytes of its largest attachment
        std::uint16_t TextSize = 0;     // in Texts; 0 for a message taken up
        std::uint16_t NamesSize = 0;  // its attachments' names, each ending in LF, after the labels
    };
    // "2003-03", or "undated".
    std::string_view MonthOf(const TEntry& entry) const {
        return entry.Dated && entry.DateSize >= 7 ? Date(entry).substr(0, 7)
                                                  : std::string_view("undated");
    }
    std::string_view Date(const TEntry& entry) const {
        return {Pool.data() + entry.Offset, entry.DateSize};
    }
    std::string_view Sender(const TEntry& entry) const {
        return {Pool.data() + entry.Offset + entry.DateSize, entry.SenderSize};
    }
    std::string_view Subject(const TEntry& entry) const {
        return {Pool.data() + entry.Offset + entry.DateSize + entry.SenderSize, entry.SubjectSize};
    }
    std::string_view Address(const TEntry& entry) const {
        return {Pool.data() + entry.Offset + entry.DateSize + entry.SenderSize + entry.SubjectSize,
                entry.AddressSize};
    }
    std::string_view Labels(const TEntry& entry) const {
        return {Pool.data() + entry.Offset + entry.DateSize + entry.SenderSize + entry.SubjectSize +
                    entry.AddressSize,
                entry.LabelsSize};
    }
    std::string_view Names(const TEntry& entry) const {
        return {Labels(entry).data() + entry.LabelsSize, entry.NamesSize};
    }
    // A message's row of a list: number, date, sender, subject and the mark
    // of attachments; anchored, with the id its month page links it by.
    std::string MessageRow(const TEntry& entry, bool anchored) const;
    // The labels of the messages, each with how many have it, most first.
    std::vector<std::pair<std::string_view, std::size_t>> LabelTally() const;

    std::vector<TEntry> Entries;  // in input order
    std::size_t Loaded = 0;       // of them, those taken up from an earlier run
    std::string Pool;
    TTextSpill Excerpts;  // in input order
    TTextSpill Texts;     // the snippets' texts of the messages added, in input order
    TThreader Threader;
    TSearchIndex Search;
    std::vector<TSenderTally> SenderTallies;
    std::vector<TNewestRow> NewestList;
    // The entries of the newest dated messages, newest first, at most NewestRows.
    std::vector<std::size_t> NewestEntries(const TModel& model) const;
};

}  // namespace mailfolio::archive
