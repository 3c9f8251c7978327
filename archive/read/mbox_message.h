#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive/read/mail_date.h"
#include "archive/read/message_view.h"

namespace mailfolio::archive {

// A message of an mbox as it stands in the file: its "From " line, its
// lines, and the blank line that parts it from the next.

// The mail of such a message (RFC 5322): its lines without the "From " line
// and the blank line after them, each ">From " line (with any number of
// '>') given one '>' less, as mboxrd quotes them.
std::string MboxMail(std::string_view raw);

// The date that a "From " line gives ("From sender Sat Jan  3 01:05:34
// 1996"), in no stated zone; nothing when it gives none.
std::optional<TMessageDate> MboxLineDate(std::string_view raw);

// The message read as options say, its date the "From " line's when it has
// no Date field.
TMessageView ReadMboxMessage(std::string_view raw, const TReadOptions& options);

// A message kept in a file of its own (an .eml file, a Maildir's), read the
// same way: a From line that it may begin with is not part of it, but gives
// its date when it has no Date field; its lines stay as they are.
TMessageView ReadMailFile(std::string_view raw, const TReadOptions& options);

}  // namespace mailfolio::archive
