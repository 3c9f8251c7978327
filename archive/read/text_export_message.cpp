#include "archive/read/text_export_message.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <strings.h>

#include "archive/read/charset.h"
#include "archive/read/charset_detect.h"
#include "archive/read/header_text.h"
#include "archive/read/mail_date.h"
#include "archive/read/mail_header.h"
#include "archive/read/mime_message.h"
#include "convert/input_kind.h"

namespace mailfolio::archive {

namespace {

bool IsDashLine(std::string_view line) {
    return line.starts_with(RulesFor(EInputKind::TextExport).HeaderEnd);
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
    // The export writes the writer's local time without its zone.
    std::optional<TMessageDate> date = MakeDate(year, month, day, hour, minute, 0, 0);
    if (date) {
        date->Zoned = false;
        date->Offset = 0;
    }
    return date;
}

// A boundary line "--B" followed by a part's header line, and a closing
// "--B--" after it: the boundary B of a body that is a multipart's parts, kept
// as text by the export. B is as the part lines give it: blanks within it
// and parentheses are a boundary's own (only blanks after it are not), but
// no quote or backslash. The boundary opens the body (after blank lines, and
// a line or two of preamble that speaks of MIME), unless the header block
// says the message is a multipart: a body that quotes a MIME sample in its
// text is text. Nothing when the body shows no such structure.
std::optional<std::string> MimeBoundaryOf(std::string_view body, bool declared) {
    auto lineAt = [&](std::size_t at) {
        std::size_t end = std::min(body.find('\r', at), body.size());
        return body.substr(at, end - at);
    };
    // Only lines that begin with "--" are looked at.
    std::size_t at = body.starts_with("--") ? 0 : body.find("\r--");
    if (!declared && at != std::string_view::npos) {
        int preamble = 0;
        for (std::size_t line = 0; line < at;) {
            std::string_view text = lineAt(line);
            line += text.size() + 1;
            if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
            bool mime = false;
            for (std::size_t i = 0; i + 4 <= text.size(); ++i)
                mime = mime || strncasecmp(text.data() + i, "mime", 4) == 0;
            if (!mime || ++preamble > 2) return std::nullopt;
        }
    }
    while (at != std::string_view::npos) {
        if (body[at] == '\r') ++at;
        std::string_view whole = lineAt(at);
        std::size_t next = at + whole.size() + 1;
        std::string_view line = whole.substr(0, whole.find_last_not_of(" \t") + 1);
        if (line.size() > 2 && line.size() <= 72 &&
            line.find_first_of("\"\\") == std::string_view::npos && next < body.size() &&
            lineAt(next).size() >= 8 && strncasecmp(lineAt(next).data(), "Content-", 8) == 0) {
            std::string closing = std::string(line) + "--";
            if (body.find("\r" + closing, at) != std::string_view::npos)
                return std::string(line.substr(2));
        }
        at = body.find("\r--", at);
        if (!declared) break;
    }
    return std::nullopt;
}

// Whether a text export's header block says its message is a multipart.
bool DeclaresMultipart(const std::vector<std::pair<std::string, std::string>>& labels) {
    for (const auto& [label, value] : labels) {
        std::string_view type = value;
        type.remove_prefix(std::min(type.find_first_not_of(" \t"), type.size()));
        if (strcasecmp(label.c_str(), "Content-Type") == 0 &&
            strncasecmp(type.data(), "multipart/", std::min<std::size_t>(type.size(), 10)) == 0 &&
            type.size() >= 10)
            return true;
    }
    return false;
}

// A text export's message in its parts: the labelled values of its header
// block in their order, its body, and the charset of its undeclared text.
struct TExportParts {
    std::vector<std::pair<std::string, std::string>> Labels;
    std::string_view Body;
    std::string Charset;
};

// The labelled values of a text export's header block in their order, and
// its body.
std::vector<std::pair<std::string, std::string>> ExportLabels(std::string_view stretch,
                                                              std::string_view& body) {
    // The header block: the lines before the dash line, when there is one.
    std::vector<std::string_view> header;
    body = stretch;
    for (std::size_t at = 0; at < stretch.size();) {
        std::size_t end = std::min(stretch.find('\r', at), stretch.size());
        std::string_view line = stretch.substr(at, end - at);
        if (IsDashLine(line)) {
            body = stretch.substr(std::min(end + 1, stretch.size()));
            break;
        }
        header.push_back(line);
        at = end + 1;
    }
    if (body.data() == stretch.data()) header.clear();
    std::vector<std::pair<std::string, std::string>> raw;
    for (std::string_view line : header) {
        std::size_t start = line.find_first_not_of(' ');
        std::size_t colon = line.find(':', start == std::string_view::npos ? 0 : start);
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
    return raw;
}

TExportParts SplitExport(std::string_view stretch, const TReadOptions& options) {
    std::string_view body;
    std::vector<std::pair<std::string, std::string>> labels = ExportLabels(stretch, body);
    return {std::move(labels), body, UndeclaredCharset(stretch, options.Charset)};
}

}  // namespace

TMessageView ReadTextExportKeys(std::string_view stretch, const TReadOptions& options) {
    std::string_view body;
    TMessageView view;
    for (const auto& [label, value] : ExportLabels(stretch, body)) {
        // Only a subject's raw 8-bit bytes need a charset; that of the whole
        // message is not judged here.
        if (label == "Subject")
            view.Subject = DecodeHeaderText(
                value, HasEightBit(value) ? UndeclaredCharset(value, options.Charset) : "us-ascii");
        if (label == "Date" && !view.Date)
            view.Date = ParseExportDate(DecodeHeaderText(value, "us-ascii"));
    }
    return view;
}

TMessageView ReadTextExportMessage(std::string_view stretch, const TReadOptions& options) {
    TExportParts parts = SplitExport(stretch, options);
    std::string_view body = parts.Body;
    const std::string& charset = parts.Charset;
    std::vector<std::pair<std::string, std::string>>& raw = parts.Labels;
    TMessageView view;
    // The rows in the order of a message base's page, the others after them.
    auto rank = [](const std::string& label) {
        static constexpr std::string_view order[] = {"From", "To", "Cc", "Date", "Subject"};
        for (std::size_t i = 0; i < std::size(order); ++i) {
            if (label == order[i]) return i;
        }
        return std::size(order);
    };
    std::stable_sort(raw.begin(), raw.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    for (auto& [label, value] : raw) {
        std::string text = DecodeHeaderText(value, charset);
        if (label == "Subject") view.Subject = text;
        if (label == "From" && view.Sender.empty()) ReadSender(text, view);
        if (label == "Date" && !view.Date) view.Date = ParseExportDate(text);
        view.Headers.emplace_back(ToUtf8(label, charset), text);
    }
    if (std::optional<std::string> boundary = MimeBoundaryOf(body, DeclaresMultipart(raw))) {
        // The body is the parts of a multipart the export kept as text: read
        // as one, its undeclared text in the export's charset.
        std::string mime = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
                           *boundary + "\"\r\n\r\n";
        mime.reserve(mime.size() + body.size() + body.size() / 32);
        for (char c : body) {
            mime += c;
            if (c == '\r') mime += '\n';
        }
        TMessageView read = ReadMimeMessage(mime, TReadOptions(charset, options.PreferPlain));
        view.Html = std::move(read.Html);
        view.HtmlText = std::move(read.HtmlText);
        view.Body = std::move(read.Body);
        view.Attachments = std::move(read.Attachments);
        view.Nested = std::move(read.Nested);
        return view;
    }
    view.Body = ToUtf8(body, charset);
    return view;
}

}  // namespace mailfolio::archive

namespace mailfolio::archive {

namespace {

constexpr const char* DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An export's date in the mail's form: one of the export's own form
// ("03.03.2003 10:15", the writer's local time of no stated zone) in the
// converter's zone, as no other is known; one that states its zone in that
// zone, as it was written.
std::optional<std::string> MailDate(const std::string& text) {
    std::optional<TMessageDate> date = ParseExportDate(text);
    if (!date) return std::nullopt;
    std::tm fields{};
    long offset;
    if (!date->Zoned) {
        // An unzoned date counts its fields as if they were UTC: they come back
        // as they were, to be read in the converter's own zone.
        std::optional<std::tm> written = UtcTime(date->SortKey);
        if (!written) return std::nullopt;
        fields = *written;
        std::optional<std::int64_t> when = LocalInstant(fields);
        std::optional<TLocalTime> local = when ? LocalTime(*when) : std::nullopt;
        if (!local) return std::nullopt;
        fields = local->Fields;
        offset = local->Offset / 60;
    } else {
        std::optional<std::tm> shifted = UtcTime(date->SortKey + date->Offset);
        if (!shifted) return std::nullopt;
        fields = *shifted;
        offset = date->Offset / 60;
    }
    // "-0000" is RFC 5322's zone unknown, which "+0000" would lose.
    const bool unknown = date->Zoned && offset == 0 && text.find("-0000") != std::string::npos;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  DayNames[fields.tm_wday], fields.tm_mday, MonthNames[fields.tm_mon],
                  fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  offset < 0 || unknown ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return std::string(shown);
}

// A header field's name from an export's label: its printable characters, a
// "-" for each other one, at most 76 of them so that its line can be folded.
std::string FieldName(const std::string& label) {
    std::string name;
    for (char c : label.substr(0, 76)) name += c > ' ' && c < 0x7F && c != ':' ? c : '-';
    return name;
}

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

std::string TextExportAsMail(std::string_view stretch, const TReadOptions& options,
                             const std::vector<std::size_t>& loneEnds) {
    TExportParts parts = SplitExport(stretch, options);
    std::string charset = IsAscii(stretch) ? std::string("us-ascii") : parts.Charset;
    std::string mail;
    for (const auto& [label, value] : parts.Labels) {
        std::string name = FieldName(label);
        if (name == "Date") {
            if (std::optional<std::string> date = MailDate(value)) {
                mail += "Date: " + *date + "\r\n";
                continue;
            }
        }
        std::string text = HasEightBit(value) ? ToUtf8(value, parts.Charset) : value;
        if (name == "From" || name == "To" || name == "Cc")
            mail += AddressField(name, text);
        else
            mail += UnstructuredField(name == "Subject" ? name : "X-" + name, text);
    }
    char id[64];
    std::snprintf(id, sizeof id, "<%016llx@mailfolio.invalid>",
                  static_cast<unsigned long long>(Fnv1a(stretch)));
    mail += "Message-ID: " + std::string(id) + "\r\nMIME-Version: 1.0\r\n";
    if (std::optional<std::string> boundary =
            MimeBoundaryOf(parts.Body, DeclaresMultipart(parts.Labels)))
        mail += "Content-Type: multipart/mixed; boundary=\"" + *boundary + "\"\r\n";
    else
        mail += "Content-Type: text/plain; charset=" + charset + "\r\n";
    mail += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    mail.reserve(mail.size() + parts.Body.size() + parts.Body.size() / 32);
    const std::size_t bodyAt = static_cast<std::size_t>(parts.Body.data() - stretch.data());
    auto lone = std::lower_bound(loneEnds.begin(), loneEnds.end(), bodyAt);
    for (std::size_t i = 0; i < parts.Body.size(); ++i) {
        char c = parts.Body[i];
        mail += c;
        if (c != '\r') continue;
        while (lone != loneEnds.end() && *lone < bodyAt + i) ++lone;
        if (lone != loneEnds.end() && *lone == bodyAt + i) continue;
        mail += '\n';
    }
    return mail;
}

}  // namespace mailfolio::archive
