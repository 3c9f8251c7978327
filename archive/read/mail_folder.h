#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archive/read/message_framer.h"
#include "convert/input_kind.h"
#include "files/file_system.h"
#include "files/line_file.h"

namespace mailfolio::archive {

// A folder that holds a message a file: a Maildir (the files of its cur/ and
// new/; tmp/, where mail is still being delivered, passed over) or a folder
// of .eml files (its files named *.eml or *.msg, in any letter case).

// The folder's messages in order of delivery, as lines of text (each ending
// in CR LF) that its framer reads: what a run reads, hashes and takes up as
// it does one file, so that a folder whose files were only added to is
// taken up and any other change is seen. A Maildir's are in order of the
// time its names begin with, then of the names; a folder of .eml files', of
// their Date fields, then of their names. Each line tells a file's name,
// size and time of writing. Raises EInOutError naming the folder when it
// cannot be listed.
std::string MailFolderListing(EInputKind kind, TFileSystem& system, const std::string& folder);

// For a folder's kind, system with the folder's listing standing at name
// (as a run opens its input), which is then read as one file is; else null.
// Raises EInOutError when the folder cannot be listed.
std::unique_ptr<TFileSystem> ListedFolderSystem(EInputKind kind, const std::string& name,
                                                TFileSystem& system);

// The framer of such a folder over its listing, open for reading (named as
// the folder): each message is a file read whole. A file gone since the
// listing, or one that holds no mail, is passed over and told.
std::unique_ptr<TMessageFramer> MakeMailFolderFramer(EInputKind kind, TLineFile& listing,
                                                     std::string folder, TFileSystem& system);

// A Maildir's flags of a message (the letters after its name's ":2,"; "N"
// for a message still in new/) as its page shows them: "Unread, Flagged";
// empty for a message seen and nothing else.
std::string MaildirFlagsInWords(std::string_view flags);

}  // namespace mailfolio::archive
