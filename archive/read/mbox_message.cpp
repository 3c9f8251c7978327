#include "archive/read/mbox_message.h"

#include <cstdio>
#include <cstring>

#include "archive/read/message_bounds.h"
#include "archive/read/mime_message.h"

namespace mailfolio::archive {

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

// The line without the '>' that mboxrd puts before a line that begins, after
// any number of '>', with "From ".
std::string_view Unquoted(std::string_view line) {
    std::size_t text = line.find_first_not_of('>');
    if (text != 0 && text != std::string_view::npos && line.substr(text).starts_with("From "))
        line.remove_prefix(1);
    return line;
}

}  // namespace

std::string MboxMail(std::string_view raw) {
    std::string_view body = MailLines(raw);
    std::string mail;
    mail.reserve(body.size());
    for (std::size_t at = 0, next = 0; at < body.size(); at = next) {
        LineAt(body, at, next);
        // The line as it stands, its line end included.
        mail += Unquoted(body.substr(at, next - at));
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
    // Read line by line as a message base's record is, so that the same
    // message gives the same page from either: CR LF line ends, the header
    // ending at its first line that is no field, text before it passed over.
    std::string_view body = MailLines(raw);
    TRecordMessage record;
    for (std::size_t at = 0, next = 0; at < body.size(); at = next)
        record.Add(Unquoted(LineAt(body, at, next)));
    TMessageView view = ReadMimeMessage(record.Bytes(), options);
    if (!view.Date) view.Date = MboxLineDate(raw);
    return view;
}

TMessageView ReadMailFile(std::string_view raw, const TReadOptions& options) {
    std::size_t start = 0;
    if (raw.starts_with("From ")) LineAt(raw, 0, start);
    TRecordMessage record;
    for (std::size_t at = start, next = 0; at < raw.size(); at = next)
        record.Add(LineAt(raw, at, next));
    TMessageView view = ReadMimeMessage(record.Bytes(), options);
    if (!view.Date) view.Date = MboxLineDate(raw);
    return view;
}

}  // namespace mailfolio::archive
