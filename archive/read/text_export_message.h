#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/read/message_view.h"

namespace mailfolio::archive {

// Reads one message of a text export, given as its lines, each ending in CR
// (the byte that ends a line of the export, which no line holds): the labelled header
// lines ("    From: ...", right-aligned to the colon; a line without a label
// continues the one before) up to the line of 80 "-", then the body. All of it
// is in one charset that the export does not declare: the options' one when
// given, else the detected one, else windows-1252. Without a dash line every
// line is body.
TMessageView ReadTextExportMessage(std::string_view stretch, const TReadOptions& options);
// What places the same message among the others (its date and subject), from
// its header lines alone, as ReadTextExportMessage reads them from most
// exports (see ReadMessageKeys).
TMessageView ReadTextExportKeys(std::string_view stretch, const TReadOptions& options);

// The same message as a mail message that any client reads: its labels as
// header fields (From, To, Cc, Subject; Date in the mail's form, in the zone
// it states, else in the converter's; the others as X-<label>), written so
// that no value can end its field (see mail_header.h), a Message-ID made from
// a hash of its bytes, and the body as text/plain in its charset, or as the
// multipart whose parts it holds, each line ending in CR LF but those that
// ended in a lone CR in the export: loneEnds, the sorted offsets in stretch
// of their line ends, which keep it as it was.
std::string TextExportAsMail(std::string_view stretch, const TReadOptions& options,
                             const std::vector<std::size_t>& loneEnds = {});

}  // namespace mailfolio::archive
