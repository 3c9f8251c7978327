#pragma once

#include <string>
#include <string_view>

#include "message_view.h"

namespace mailfolio::archive {

// Reads one message of a text export, given as its lines, each ending in CR
// (the byte that ends a line of the export, which no line holds): the labelled header
// lines ("    From: ...", right-aligned to the colon; a line without a label
// continues the one before) up to the line of 80 "-", then the body. All of it
// is in one charset that the export does not declare: the options' one when
// given, else the detected one, else windows-1252. Without a dash line every
// line is body.
TMessageView ReadTextExportMessage(std::string_view stretch, const TReadOptions& options);

}  // namespace mailfolio::archive
