#include "archive/read/mbox_message.h"

#include <cstdio>
#include <cstring>

#include "archive/read/mime_message.h"

namespace mailfolio::archive {

namespace {

// The line of text that begins at at, without its line end, and where the
// next one begins.
std::string_view LineAt(std::string_view text, std::size_t at, std::size_t& next) {
    std::size_t end = text.find('\n', at);
    next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string MboxMail(std::string_view raw) {
    std::size_t at = 0;
    if (raw.starts_with("From ")) LineAt(raw, 0, at);
    // The blank line that parts it from the next message is the mbox's.
    std::string_view body = raw.substr(at);
    if (body.ends_with("\r\n\r\n"))
        body.remove_suffix(2);
    else if (body.ends_with("\n\n"))
        body.remove_suffix(1);
    std::string mail;
    mail.reserve(body.size());
    for (std::size_t line = 0; line < body.size();) {
        std::size_t quotes = body.find_first_not_of('>', line);
        bool quoted = quotes != std::string_view::npos && quotes > line &&
                      body.compare(quotes, 5, "From ") == 0;
        std::size_t end = body.find('\n', line);
        std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
        mail.append(body.substr(quoted ? line + 1 : line, next - (quoted ? line + 1 : line)));
        line = next;
    }
    return mail;
}

std::optional<TMessageDate> MboxLineDate(std::string_view raw) {
    if (!raw.starts_with("From ")) return std::nullopt;
    std::size_t next = 0;
    std::string line(LineAt(raw, 0, next));
    // The sender, then the date as asctime writes it.
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t at = line.find(' ', 5); at != std::string::npos; at = line.find(' ', at + 1)) {
        char weekday[4] = "", month[4] = "";
        int day = 0, hour = 0, minute = 0, second = 0, year = 0;
        if (std::sscanf(line.c_str() + at, " %3s %3s %d %d:%d:%d %d", weekday, month, &day, &hour,
                        &minute, &second, &year) != 7)
            continue;
        // The start of 1970 is what writers put for a message of no date.
        if (year == 1970 && std::strcmp(month, "Jan") == 0 && day == 1 && hour == 0 &&
            minute == 0 && second == 0)
            return std::nullopt;
        for (int m = 0; m < 12; ++m) {
            if (std::strcmp(month, Months[m]) != 0) continue;
            std::optional<TMessageDate> date = MakeDate(year, m + 1, day, hour, minute, second, 0);
            if (date) {
                date->Zoned = false;
                date->Offset = 0;
            }
            return date;
        }
    }
    return std::nullopt;
}

TMessageView ReadMboxMessage(std::string_view raw, const TReadOptions& options) {
    // Read with CR LF line ends, as mail is sent and a message base keeps
    // it: the same message gives the same page from either.
    std::string mail = MboxMail(raw), crlf;
    if (mail.find('\n') != std::string::npos) {
        crlf.reserve(mail.size() + mail.size() / 32);
        for (std::size_t at = 0; at < mail.size(); ++at) {
            if (mail[at] == '\n' && (at == 0 || mail[at - 1] != '\r')) crlf += '\r';
            crlf += mail[at];
        }
        mail.swap(crlf);
    }
    TMessageView view = ReadMimeMessage(std::string_view(mail), options);
    if (!view.Date) view.Date = MboxLineDate(raw);
    return view;
}

}  // namespace mailfolio::archive
