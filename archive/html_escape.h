#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// Text made safe to stand in HTML, in an element or a quoted attribute: "&",
// "<", ">", '"' and "'" as entities, a NUL byte as U+FFFD. Every text from a
// mail goes through here on its way to a page.
std::string EscapeHtml(std::string_view text);
// The same, appended to out.
void AppendEscaped(std::string& out, std::string_view text);

// A file name as one segment of a relative link: every byte but letters,
// digits and "-._~" percent-encoded.
std::string LinkSegment(std::string_view name);

}  // namespace mailfolio::archive
