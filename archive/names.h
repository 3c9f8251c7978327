#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/archive_module.h"

// The names of the files that an archive or an export makes, and the one
// reading of a message's page or folder name. A message's page is
// PageName(n) of the default mode ("File<n>.htm").

namespace mailfolio::archive {

// The archive's entry page, and the draft it is written as before it takes
// its name, last of a run.
inline constexpr const char* IndexName = MAILFOLIO_INDEX_NAME;
inline constexpr const char* IndexDraftName = MAILFOLIO_INDEX_DRAFT_NAME;
// What a later run of the same input reads to take the archive up, and its draft.
inline constexpr const char* CatalogueName = MAILFOLIO_CATALOGUE_NAME;
inline constexpr const char* CatalogueDraftName = "catalogue.part";
// How an archive's catalogue and an export's begin.
inline constexpr std::string_view CatalogueMagic = MAILFOLIO_CATALOGUE_MAGIC;
inline constexpr std::string_view ExportCatalogueMagic = MAILFOLIO_EXPORT_CATALOGUE_MAGIC;
// Where the index's excerpts wait for the end of a run once they are many.
inline constexpr const char* ExcerptsDraftName = "excerpts.part";
inline constexpr const char* TextsDraftName = "texts.part";
// The folder of the search's script and word files.
inline constexpr const char* SearchFolderName = MAILFOLIO_SEARCH_FOLDER_NAME;

// "File<n>": the folder of the n-th message's attachments.
std::string AttachmentFolderName(int n);
// The message's original, as its mail client would save it, in its folder
// beside its attachments; no attachment is saved under this name.
inline constexpr std::string_view OriginalFileName = "original.eml";
// n of "File<n>.htm", of "File<n>" when folder; 0 for any other name (a
// number with a leading 0, of more than nine digits, or none).
int MessageNumberOf(std::string_view name, bool folder);

// The index's page of a month's messages, the part-th of that month (from 1):
// "index-2003-03.htm", "index-2003-03-2.htm"; of its threads:
// "threads-2003-03.htm", ...
std::string MonthPageName(std::string_view month, int part);
std::string ThreadsPageName(std::string_view month, int part);
// The page of a thread's messages one after another, by its first message's
// number: "conversation-12.htm", its second part "conversation-12-2.htm".
std::string ConversationPageName(int first, int part);
// The page-th (from 1) page of the senders: "senders.htm", "senders-2.htm", ...
std::string SendersPageName(std::size_t page);

// An export of the input name: "<name>.mbox", or the folder "<name>" of .eml
// files; beside it, what a later export of the same input reads to append,
// hidden (".<name>.mbox.catalogue"), for a mail client offers every file it
// sees there as a mailbox; the name earlier versions gave it, legacy.
std::string MboxName(std::string_view name);
std::string ExportCatalogueName(std::string_view name, bool mbox, bool legacy = false);
// The file name of the n-th message (from 1) of count, of subject (UTF-8):
// "<n> <subject>.eml", n zero-padded to count's width, the subject made safe
// as a file name's part (also of the characters that Windows refuses in
// one) and cut to 80 bytes on a character boundary.
std::string EmlName(int n, int count, const std::string& subject);
// Whether name has the shape EmlName gives: a number, then nothing or a
// blank and a subject, then ".eml".
bool IsEmlName(std::string_view name);

// text as a file name's part: "/" and "\", control characters (C1 ones
// too), bidirectional controls, the characters Windows refuses in a name
// (":*?\"<>|") and a leading "." each made "_".
std::string SafeFileName(std::string_view text);

// name's last path component (after the last "/" or "\") made safe as a
// file name of its own: control characters (C1 ones too), bidirectional
// controls and the characters Windows refuses in a name made "_", as are a
// leading "." and trailing dots and blanks; "_" before a name that Windows
// takes for a device ("CON", "nul.txt").
std::string SafeBaseName(std::string_view name);

}  // namespace mailfolio::archive
