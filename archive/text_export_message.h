#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message_view.h"

namespace mailfolio::archive {

// Reads one message of a text export, given as its lines: the labelled header
// lines ("    From: ...", right-aligned to the colon; a line without a label
// continues the one before) up to the line of 80 "-", then the body. All of it
// is in one charset that the export does not declare: userCharset when given,
// else the detected one, else windows-1252. Without a dash line every line is
// body.
TMessageView ReadTextExportMessage(const std::vector<std::string>& lines,
                                   const std::string& userCharset);

}  // namespace mailfolio::archive
