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

namespace {

// The message's lines after its "From " line, without the blank line that
// parts it from the next.
std::string_view MailLines(std::string_view raw) {
    std::size_t at = 0;
    if (raw.starts_with("From ")) LineAt(raw, 0, at);
    std::string_view body = raw.substr(at);
    if (body.ends_with("\r\n\r\n"))
        body.remove_suffix(2);
    else if (body.ends_with("\n\n"))
        body.remove_suffix(1);
    return body;
}

// The lines of body into mail, each ">From " line (with any number of '>')
// given one '>' less; with crlf, each line ending in CR LF.
void Unquote(std::string_view body, bool crlf, std::string& mail) {
    mail.reserve(body.size() + (crlf ? body.size() / 16 : 0));
    const char* at = body.data();
    const char* const end = at + body.size();
    while (at < end) {
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
        const char* next = lf ? lf + 1 : end;
        if (*at == '>') {
            const char* text = at;
            while (text < next && *text == '>') ++text;
            if (next - text >= 5 && std::memcmp(text, "From ", 5) == 0) ++at;
        }
        if (crlf && lf) {
            const char* stop = lf > at && lf[-1] == '\r' ? lf - 1 : lf;
            mail.append(at, stop);
            mail.append("\r\n", 2);
        } else {
            mail.append(at, next);
        }
        at = next;
    }
}

}  // namespace

std::string MboxMail(std::string_view raw) {
    std::string mail;
    Unquote(MailLines(raw), false, mail);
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
    // Read line by line as a message base's record is, so that the same
    // message gives the same page from either: CR LF line ends, the header
    // ending at its first line that is no field, text before it passed over.
    std::string mail;
    Unquote(MailLines(raw), false, mail);
    TRecordMessage record;
    std::string_view lines(mail);
    while (!lines.empty()) {
        std::size_t lf = lines.find('\n');
        std::string_view line = lines.substr(0, lf);
        lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        record.Add(line);
    }
    TMessageView view = ReadMimeMessage(record.Bytes(), options);
    if (!view.Date) view.Date = MboxLineDate(raw);
    return view;
}

}  // namespace mailfolio::archive
