#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// What the HTML parser reports of a document, piece by piece, in order: no
// tree is built, so neither its depth nor its size is bounded by anything but
// the text itself. Names come in lower case; attributes as name and value
// pairs, ending in a null name; text in UTF-8, character references read.
class THtmlSink {
  public:
    virtual ~THtmlSink() = default;
    virtual void Start(const char* name, const char* const* attributes) = 0;
    virtual void End(const char* name) = 0;
    virtual void Text(std::string_view text) = 0;
};

// Parses html (UTF-8, any bytes, broken markup read as a browser would read
// it) into sink.
void ParseHtml(std::string_view html, THtmlSink& sink);

// The readable text of an HTML document in UTF-8: the text of its elements,
// with line breaks where blocks, rows and <br> break lines, and the address
// of a link in brackets after its text. Markup, scripts, styles and the head
// are dropped; nothing of the document stays live.
std::string HtmlToText(std::string_view html);

}  // namespace mailfolio::archive
