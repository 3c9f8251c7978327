#pragma once

// What the tests and the fuzz targets expect, stated once and on its own, apart
// from the production code's constants, so that a test is an independent
// statement of the format and not a copy of the code under test.

#include <string>
#include <string_view>
#include <vector>

#include "files/line_file.h"

namespace mailfolio::oracle {

// The page format: head, heading, quote markup and tail.
inline constexpr std::string_view HeadStart = "<html>\r\n<head>\r\n<title>";
inline constexpr std::string_view HeadMiddle =
    "</title>\r\n</head>\r\n<body text=\"#000099\" bgcolor=\"#C0C0C0\" link=\"#0000EE\" "
    "vlink=\"#551A8B\" alink=\"#FF0000\">\r\n<pre>\r\n<b><font color=\"#006600\">";
inline constexpr std::string_view HeadingEnd = "</font></b>\r\n";
inline constexpr std::string_view QuoteOn = "<b><font color=\"#990000\">";
inline constexpr std::string_view QuoteOff = "</font></b>";
inline constexpr std::string_view Tail = "</pre>\r\n</body>\r\n</html>\r\n\r\n";

// Each line followed by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A page as it must come out: the head with the (already escaped) subject and
// date, the empty line every body starts with, the body lines, the tail.
inline std::string Page(const std::string& subject, const std::string& date,
                        const std::vector<std::string>& body) {
    return std::string(HeadStart) + subject + std::string(HeadMiddle) + subject + " , " + date +
           std::string(HeadingEnd) + "\r\n" + Lines(body) + std::string(Tail);
}

// The line rules without buffers: a final byte 26 is dropped; a line ends at
// byte 13, with a byte 10 right after it.
inline std::vector<std::string> SplitLines(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == 26) bytes.remove_suffix(1);
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t cr = bytes.find('\r', i);
        if (cr == std::string_view::npos) {
            lines.emplace_back(bytes.substr(i));
            break;
        }
        lines.emplace_back(bytes.substr(i, cr - i));
        i = cr + 1;
        if (i < bytes.size() && bytes[i] == '\n') ++i;
    }
    return lines;
}

// Every line of a file open for reading, by the loop the conversion uses. A
// line's view must survive the end test after it, which may refill the buffer:
// viewsHeld is cleared when one did not.
inline std::vector<std::string> ReadAllLines(TLineFile& file, bool& viewsHeld) {
    std::vector<std::string> lines;
    viewsHeld = true;
    while (!file.AtEnd()) {
        std::string_view line = file.ReadLine();
        std::string copy(line);
        bool atEnd = file.AtEnd();
        if (std::string_view(copy) != line) viewsHeld = false;
        lines.push_back(std::move(copy));
        if (atEnd) break;
    }
    return lines;
}

}  // namespace mailfolio::oracle
