#pragma once

#include <string>
#include <string_view>

#include "archive/read/message_view.h"

namespace mailfolio::archive {

// What places a message among the others, read from its header lines alone,
// without the MIME reader: its date, subject, message id and what it replies
// to, as ReadMimeMessage reads them from most mail. Where a message's body
// decides (a subject of raw 8-bit bytes in the charset its text declares),
// the two may differ; a plan made of these keys is checked against the whole
// reading at the end.
TMessageView ReadMessageKeys(std::string_view mail, const TReadOptions& options);

// The message an In-Reply-To field names: the last id in angle brackets
// that is no address of the phrase around it ("Message from Name <address>
// of Tue, 1 Oct 2002 <id>", "bob's message of ... <id>"); empty when none.
std::string InReplyToId(std::string_view field);

// A Takeout's X-GM-THRID field (a decimal number) without the blanks around
// it; empty when it is none.
std::string TakeoutThreadId(std::string_view field);

}  // namespace mailfolio::archive
