#pragma once

// The archive mode as a module that the converter and the window load only
// when they are asked for it, so that the default mode never maps the mail
// libraries. C entries, so that no exception crosses the module's edge; the
// module and its callers are built together, so the structures need no
// version of their own.

#include <cstddef>
#include <cstdint>

// The names of an archive's entry page, of its draft, and of the folder of its
// search, which the programs look for and link to as well.
#define MAILFOLIO_INDEX_NAME "index.htm"
#define MAILFOLIO_INDEX_DRAFT_NAME "index.htm.part"
#define MAILFOLIO_SEARCH_FOLDER_NAME "search"
// The name of an archive's catalogue, the end of an export's, and how each
// kind begins: a folder that holds one is one that mailfolio wrote.
#define MAILFOLIO_CATALOGUE_NAME "catalogue"
#define MAILFOLIO_EXPORT_CATALOGUE_SUFFIX ".catalogue"
#define MAILFOLIO_CATALOGUE_MAGIC "mailfolio catalogue\n"
#define MAILFOLIO_EXPORT_CATALOGUE_MAGIC "mailfolio export catalogue\n"

extern "C" {

// One input to archive.
struct TMailfolioArchiveRequest {
    int Kind;             // an EInputKind's value
    const char* Input;    // empty: the standard input
    const char* Output;   // the archive's folder; empty: the current directory
    const char* Charset;  // for text that declares none; empty: detected
    int PreferPlain;      // nonzero: the plain alternative over the HTML one
    int NoOriginals;      // nonzero: no message's original saved beside its page
    const int* Kept;      // descriptors whose files no file of the archive may be
    int KeptCount;
    const char* Label;  // the input as warnings name it; empty: Input
    // Told after each message, from the thread that runs the archive: the
    // input's bytes read so far and the messages; may be null.
    void (*Progress)(void* context, std::uint64_t bytesRead, int messages);
    void* Context;
    // 0: the readable archive into Output; 1: Output/<Name>.mbox; 2: the
    // folder Output/<Name>/ of .eml files.
    int Format;
    const char* Name;
    // Nonzero: the caller holds the output folder, which several runs write into.
    int FolderHeld;
    // Nonzero: archive anew even when the folder holds this input's archive,
    // up to date.
    int Rebuild;
    // The href from the archive's index to a profile's top index; null or
    // empty: none.
    const char* UpIndex;
    // Asked after each message, from the thread that runs the archive:
    // nonzero stops the run there, and it ends as if the input ended there;
    // may be null.
    int (*Stop)(void* context);
    // Threads that read messages ahead of the one that writes; 0 or 1: none.
    int Threads;
};

// What an archive that was made holds.
struct TMailfolioArchiveSummary {
    int Messages;
    int SearchShards;
    char FirstDate[16], LastDate[16];  // "2003-03-04"; empty when none is dated
    // The zones of the times it shows: offsets east of UTC in seconds, or
    // INT32_MIN for times of no stated zone; the first ZoneCount of them.
    int Zones[4];
    int ZoneCount;
    // The messages added to the archive that the folder held, taken up; -1
    // when archived anew. Nonzero UpToDate: it was up to date already.
    int Added;
    int UpToDate;
    // Files of a folder's input that hold no mail: passed over, named in
    // the warnings, and a failure of the run.
    int Failed;
};

// Where the entries are found.
inline constexpr const char* MailfolioArchiveEntry = "mailfolio_archive_run";
inline constexpr const char* MailfolioTreeIndexEntry = "mailfolio_archive_tree_index";
inline constexpr const char* MailfolioCharsetEntry = "mailfolio_archive_knows_charset";

// Whether the archive reads text in the charset named: nonzero when it does.
using TMailfolioKnowsCharset = int (*)(const char* charset);
int mailfolio_archive_knows_charset(const char* charset);

// Archives (or exports) one input. Gives 0 with the summary filled and, in
// text, the completion line followed by a line for each warning, or 1 with the
// failure's message ("file: message") there (cut to textSize). Runs of
// different folders may go on in several threads at once.
using TMailfolioArchiveRun = int (*)(const TMailfolioArchiveRequest* request,
                                     TMailfolioArchiveSummary* summary, char* text,
                                     std::size_t textSize);
int mailfolio_archive_run(const TMailfolioArchiveRequest* request,
                          TMailfolioArchiveSummary* summary, char* text, std::size_t textSize);

// One input of a tree, as the tree's index lists it.
struct TMailfolioTreeEntry {
    const char* Folder;   // its archive's folder within the tree's, "/" between names
    const char* Input;    // the input, as it was named
    const char* Failure;  // null when archived, else the failure's message
    const TMailfolioArchiveSummary* Summary;  // when archived
};

// Writes index.htm and its search script into output, which the caller holds
// locked: the tree of the archived folders, and a search over all of them.
// Gives 0, or 1 with the failure's message in text.
using TMailfolioTreeIndex = int (*)(const char* output, const char* title,
                                    const TMailfolioTreeEntry* entries, int count, const int* kept,
                                    int keptCount, char* text, std::size_t textSize);
int mailfolio_archive_tree_index(const char* output, const char* title,
                                 const TMailfolioTreeEntry* entries, int count, const int* kept,
                                 int keptCount, char* text, std::size_t textSize);
}
