#include "text_export_message.h"

#include <cstdio>
#include <ctime>

#include "charset.h"
#include "mime_message.h"

namespace mailfolio::archive {

namespace {

bool IsDashLine(const std::string& line) {
    return line.size() >= 80 && line.find_first_not_of('-') >= 80;
}

// "03.03.2003 10:15", as the export writes dates, in no stated offset.
std::optional<TMessageDate> ParseExportDate(const std::string& text) {
    int day, month, year, hour, minute;
    char end;
    if (std::sscanf(text.c_str(), " %2d.%2d.%4d %2d:%2d%c", &day, &month, &year, &hour, &minute,
                    &end) != 5 ||
        month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || year < 1000) {
        return ParseMailDate(text);
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    return TMessageDate{shown, static_cast<std::int64_t>(timegm(&fields))};
}

}  // namespace

TMessageView ReadTextExportMessage(const std::vector<std::string>& lines,
                                   const std::string& userCharset) {
    std::size_t dash = 0;
    while (dash < lines.size() && !IsDashLine(lines[dash])) ++dash;
    bool hasHeader = dash < lines.size();
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    std::string charset = UndeclaredCharset(all, userCharset);

    TMessageView view;
    std::vector<std::pair<std::string, std::string>> raw;
    for (std::size_t i = 0; hasHeader && i < dash; ++i) {
        const std::string& line = lines[i];
        std::size_t start = line.find_first_not_of(' ');
        std::size_t colon = line.find(':', start == std::string::npos ? 0 : start);
        bool labelled = start != std::string::npos && colon != std::string::npos && colon > start &&
                        line.find(' ', start) > colon;
        if (labelled) {
            std::string value = line.substr(colon + 1);
            if (value.starts_with(' ')) value.erase(0, 1);
            raw.emplace_back(line.substr(start, colon - start), value);
        } else if (!raw.empty()) {
            raw.back().second += ' ';
            raw.back().second.append(line, start == std::string::npos ? line.size() : start);
        }
    }
    for (auto& [label, value] : raw) {
        std::string text = ToUtf8(value, charset);
        if (label == "Subject") view.Subject = text;
        if (label == "From" && view.Sender.empty()) view.Sender = SenderOf(text);
        if (label == "Date" && !view.Date) view.Date = ParseExportDate(text);
        view.Headers.emplace_back(ToUtf8(label, charset), text);
    }
    std::string body;
    for (std::size_t i = hasHeader ? dash + 1 : 0; i < lines.size(); ++i) body += lines[i] + "\n";
    view.Body = ToUtf8(body, charset);
    return view;
}

}  // namespace mailfolio::archive
