#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// The readable text of an HTML document in UTF-8: the text of its elements,
// with line breaks where blocks, rows and <br> break lines, and the address
// of a link in brackets after its text. Markup, scripts, styles and the head
// are dropped; nothing of the document stays live.
std::string HtmlToText(std::string_view html);

}  // namespace mailfolio::archive
