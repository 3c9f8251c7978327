/*
 * Splits one exported message at its first dash line, gathers the lines above into label and value
 * pairs, and fills a view from them. Splitting, joining and sorting work on the raw bytes;
 * conversion to UTF-8 comes last, with one charset chosen from the whole stretch, so header and
 * body cannot differ in it.
 */
#include "text_export_message.h"

#include <algorithm>
#include <cstdio>

#include "charset.h"
#include "convert/input_kind.h"
#include "mail_date.h"
#include "mime_message.h"

namespace mailfolio::archive {

namespace {

bool IsDashLine(std::string_view line) {
    return line.starts_with(RulesFor(EInputKind::TextExport).HeaderEnd);
}

// "03.03.2003 10:15", as the export writes dates, in no stated offset.
std::optional<TMessageDate> ParseExportDate(const std::string& text) {
    int day, month, year, hour, minute;
    char end;
    // The trailing %c catches leftover text: with anything after the minutes the count is 6, not
    // 5, and the general mail date parser gets the text. So does "03.03.03 10:15", whose year
    // reads as 3.
    if (std::sscanf(text.c_str(), " %2d.%2d.%4d %2d:%2d%c", &day, &month, &year, &hour, &minute,
                    &end) != 5 ||
        month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || year < 1000) {
        return ParseMailDate(text);
    }
    // The export writes the writer's local time without its zone.
    std::optional<TMessageDate> date = MakeDate(year, month, day, hour, minute, 0, 0);
    if (date) date->Zoned = false;
    return date;
}

}  // namespace

TMessageView ReadTextExportMessage(std::string_view stretch, const std::string& userCharset) {
    // The header block: the lines before the dash line, when there is one.
    std::vector<std::string_view> header;
    std::string_view body = stretch;
    for (std::size_t at = 0; at < stretch.size();) {
        std::size_t end = std::min(stretch.find('\r', at), stretch.size());
        std::string_view line = stretch.substr(at, end - at);
        if (IsDashLine(line)) {
            // The min covers a dash line that ends the stretch without a CR: the body is then
            // empty, but no longer starts where the stretch does.
            body = stretch.substr(std::min(end + 1, stretch.size()));
            break;
        }
        header.push_back(line);
        at = end + 1;
    }
    // An unmoved start means no dash line was found, so the lines gathered so far belong to the
    // body alone.
    if (body.data() == stretch.data()) header.clear();
    std::string charset = UndeclaredCharset(stretch, userCharset);

    TMessageView view;
    std::vector<std::pair<std::string, std::string>> raw;
    for (std::string_view line : header) {
        std::size_t start = line.find_first_not_of(' ');
        std::size_t colon = line.find(':', start == std::string_view::npos ? 0 : start);
        // A label has no space before its colon: "    From: x" has start 4, colon 8 and the next
        // space at 9. A continuation such as "moved to 10:15" fails this and joins the value
        // above.
        bool labelled = start != std::string_view::npos && colon != std::string_view::npos &&
                        colon > start && line.find(' ', start) > colon;
        if (labelled) {
            std::string_view value = line.substr(colon + 1);
            if (value.starts_with(' ')) value.remove_prefix(1);
            raw.emplace_back(line.substr(start, colon - start), value);
        } else if (!raw.empty()) {
            raw.back().second += ' ';
            raw.back().second.append(
                line.substr(start == std::string_view::npos ? line.size() : start));
        }
    }
    // The rows in the order of a message base's page, the others after them.
    auto rank = [](const std::string& label) {
        static constexpr std::string_view order[] = {"From", "To", "Cc", "Date", "Subject"};
        for (std::size_t i = 0; i < std::size(order); ++i) {
            if (label == order[i]) return i;
        }
        return std::size(order);
    };
    // Stability keeps repeated labels and the unranked rows in their written order, on which the
    // choice of the first From and Date below depends.
    std::stable_sort(raw.begin(), raw.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    for (auto& [label, value] : raw) {
        std::string text = ToUtf8(value, charset);
        // With repeats, the last Subject wins, but the first From that yields a sender and the
        // first Date that parses.
        if (label == "Subject") view.Subject = text;
        if (label == "From" && view.Sender.empty()) view.Sender = SenderOf(text);
        if (label == "Date" && !view.Date) view.Date = ParseExportDate(text);
        view.Headers.emplace_back(ToUtf8(label, charset), text);
    }
    view.Body = ToUtf8(body, charset);
    return view;
}

}  // namespace mailfolio::archive
