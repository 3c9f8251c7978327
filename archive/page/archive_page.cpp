#include "archive/page/archive_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>

#include "archive/names.h"
#include "archive/page/html.h"
#include "archive/page/html_clean.h"
#include "archive/read/charset.h"
#include "convert/page_format.h"
#include "page_style.h"

namespace mailfolio::archive {

namespace {

constexpr std::string_view NoSubject = "(no subject)";

}  // namespace

std::string PageHead(std::string_view title, EPageKind kind) {
    std::string html =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        // A second wall behind the escaping: nothing on a page may run or
        // load anything but the archive's own images (and its own script).
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "img-src 'self' data:; style-src 'unsafe-inline'";
    if (kind == EPageKind::Entry) html += "; script-src 'self'";
    html +=
        "\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    html += EscapeHtml(title);
    html += "</title>\n<style>";
    html += PageStyle;
    if (kind != EPageKind::Message) html += IndexStyle;
    html += "</style>\n</head>\n<body>\n";
    return html;
}

namespace {

// A link found in a line: its bytes, and whether it is a bare address that
// needs "mailto:" before it.
struct TLink {
    std::size_t Begin = 0, End = 0;
    bool Bare = false;
};

bool IsAddressByte(char c, bool local) {
    auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || c == '.' || c == '-' ||
           (local && (c == '_' || c == '%' || c == '+'));
}

// Where a link's text ends: at a blank, a quote, a bracket of markup or a
// control character, less the punctuation that ends a sentence around it.
std::size_t LinkEnd(std::string_view line, std::size_t from) {
    std::size_t end = from;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ' &&
           std::string_view("<>\"'").find(line[end]) == std::string_view::npos)
        ++end;
    std::string_view link = line.substr(from, end - from);
    while (end > from && std::string_view(".,;:!?]}").find(line[end - 1]) != std::string_view::npos)
        --end;
    if (end > from && line[end - 1] == ')' && link.find('(') == std::string_view::npos) --end;
    return end;
}

// A bare address around the "@" at at: local part, "@", a domain with a dot
// and a last label of two letters or more.
std::optional<TLink> AddressAt(std::string_view line, std::size_t at) {
    std::size_t begin = at;
    while (begin > 0 && IsAddressByte(line[begin - 1], true)) --begin;
    std::size_t end = at + 1;
    while (end < line.size() && IsAddressByte(line[end], false)) ++end;
    while (end > at + 1 && (line[end - 1] == '.' || line[end - 1] == '-')) --end;
    std::string_view domain = line.substr(at + 1, end - at - 1);
    std::size_t dot = domain.rfind('.');
    if (begin == at || dot == std::string_view::npos || dot == 0 || domain.size() - dot < 3)
        return std::nullopt;
    for (char c : domain.substr(dot + 1)) {
        if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return TLink{begin, end, true};
}

// The links of a line, one after another: http, https and mailto URLs and
// bare addresses. Where each scheme and each "@" occurs next is remembered
// from one link to the next, so that a line of many links is searched once
// for each, not once for each link.
class TLinkFinder {
  public:
    explicit TLinkFinder(std::string_view line) : Line(line) {}

    // The first link from from on; from only grows from call to call.
    std::optional<TLink> Next(std::size_t from) {
        std::optional<TLink> found;
        for (std::size_t s = 0; s < std::size(Schemes); ++s) {
            TCandidate& next = Urls[s];
            std::size_t start = from;
            for (;;) {
                if (next.Valid && next.At < start) next.Valid = false;
                if (!next.Valid) {
                    next = {Line.find(Schemes[s], start), 0, true};
                    if (next.At != std::string_view::npos) next.End = LinkEnd(Line, next.At);
                }
                if (next.At == std::string_view::npos || (found && found->Begin <= next.At)) break;
                if (next.End > next.At + Schemes[s].size()) {
                    found = TLink{next.At, next.End, false};
                    break;
                }
                // No link there: the scheme's next place.
                start = next.At + 1;
                next.Valid = false;
            }
        }
        for (std::size_t start = from;;) {
            if (Address.Valid && Address.At < start) Address.Valid = false;
            if (!Address.Valid) {
                Address = {Line.find('@', start), 0, true};
                Mailbox = Address.At == std::string_view::npos ? std::nullopt
                                                               : AddressAt(Line, Address.At);
            }
            if (Address.At == std::string_view::npos || (found && found->Begin <= Address.At))
                break;
            if (Mailbox && Mailbox->Begin >= from) {
                if (!found || Mailbox->Begin < found->Begin) found = Mailbox;
                break;
            }
            start = Address.At + 1;
            Address.Valid = false;
        }
        return found;
    }

  private:
    static constexpr std::string_view Schemes[] = {"http://", "https://", "mailto:"};
    struct TCandidate {
        std::size_t At = 0, End = 0;  // where it is; for a URL, where its text ends
        bool Valid = false;
    };

    std::string_view Line;
    TCandidate Urls[std::size(Schemes)];
    TCandidate Address;
    std::optional<TLink> Mailbox;  // the address around Address, if any
};

// A line's text with its links made links that open without telling the
// page they came from.
void AppendLinked(THtml& html, std::string_view line) {
    std::size_t at = 0;
    TLinkFinder links(line);
    while (std::optional<TLink> link = links.Next(at)) {
        html.AppendEscaped(line.substr(at, link->Begin - at));
        std::string_view target = line.substr(link->Begin, link->End - link->Begin);
        html += "<a href=\"";
        if (link->Bare) html += "mailto:";
        html.AppendEscaped(target);
        html += "\" rel=\"noopener noreferrer\">";
        html.AppendEscaped(target);
        html += "</a>";
        at = link->End;
    }
    html.AppendEscaped(line.substr(at));
}

// What opens a quoted line: its depth (the ">" of its mark, blanks between
// them, up to three) as a class, which the style shows as so many bars.
std::string_view QuoteOpen(std::string_view first) {
    std::size_t at = first.find('>');
    int depth = 0;
    for (; at < first.size() && (first[at] == '>' || first[at] == ' '); ++at)
        depth += first[at] == '>';
    return depth >= 3   ? "<span class=\"q q3\">"
           : depth == 2 ? "<span class=\"q q2\">"
                        : "<span class=\"q\">";
}

// The body's lines, quoted ones marked with their depth, and the links in them live.
void Body(THtml& html, std::string_view text) {
    static constexpr std::string_view Open = "<span class=\"q\">", Close = "</span>";
    static constexpr TLineMark Quote{IsQuoted, QuoteReach, '>', Open, Close, QuoteOpen};
    html += "<pre>";
    // A mailto link that goes anywhere holds an "@" too.
    if (text.find('@') == std::string_view::npos && text.find("://") == std::string_view::npos) {
        // No link can be in it: the whole body in one pass.
        html.AppendLines(text, Quote);
    } else {
        // Line by line, as AppendLines writes them; AppendEscaped checks the
        // UTF-8 of each piece.
        while (!text.empty()) {
            // The line's end, by one look at each byte (find_first_of calls
            // a search of its set for every byte).
            std::size_t end = 0;
            while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
            std::string_view line = text.substr(0, end);
            std::string_view first = line.substr(0, QuoteReach);
            bool quoted = first.find('>') != std::string_view::npos && IsQuoted(first);
            if (quoted) html += QuoteOpen(first);
            AppendLinked(html, line);
            if (quoted) html += Close;
            html += '\n';
            if (end < text.size())
                end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
            text.remove_prefix(end);
        }
    }
    html += "</pre>\n";
}

// Whether a saved file shows as an image when a page points an <img> at it.
bool ShowsAsImage(const TSavedAttachment& file) {
    if (file.AsText || file.Type.size() < 6 || file.Type.compare(0, 6, "image/") != 0) return false;
    std::size_t dot = file.FileName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = file.FileName.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view image : {"png", "jpg", "jpeg", "jpe", "gif", "webp", "bmp", "avif"}) {
        if (extension == image) return true;
    }
    return false;
}

// text with its %XX escapes read.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whether an image's src in a mail's HTML names this part: "cid:" and its
// Content-ID, or its Content-Location.
bool Names(std::string_view source, const TSavedAttachment& file) {
    if (source.size() > 4 && (source[0] | 0x20) == 'c' && (source[1] | 0x20) == 'i' &&
        (source[2] | 0x20) == 'd' && source[3] == ':') {
        std::string id = PercentDecoded(source.substr(4));
        if (id.size() > 1 && id.front() == '<' && id.back() == '>')
            id = id.substr(1, id.size() - 2);
        return !file.ContentId.empty() && id == file.ContentId;
    }
    return !file.Location.empty() && source == file.Location;
}

std::string Size(std::size_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 1024 * 1024) return std::to_string((bytes + 512) / 1024) + " KB";
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

void Message(THtml& html, const TMessageView& view, int n,
             const std::vector<TSavedAttachment>& saved, std::size_t& next, bool original) {
    // Only the headers that say something; each value isolated, so that a
    // right-to-left one cannot reorder the page's own text.
    // On a phone the block shows the sender and the date, and the rest one
    // tap away, in a fold of its own (no script).
    auto row = [&](const std::string& label, const std::string& value, bool kept) {
        html += kept ? "<tr class=\"k\"><th>" : "<tr><th>";
        html += EscapeHtml(label) + ":</th><td dir=\"auto\">" + EscapeHtml(value) + "</td></tr>\n";
    };
    auto kept = [](const std::string& label) { return label == "From" || label == "Date"; };
    bool any = false, folded = false;
    for (const auto& [label, value] : view.Headers) {
        if (value.empty()) continue;
        if (!any) html += "<table class=\"h\">\n";
        any = true;
        folded = folded || !kept(label);
        row(label, value, kept(label));
    }
    if (any) html += "</table>\n";
    if (folded) {
        html += "<details class=\"more\"><summary>All headers</summary>\n<table class=\"h\">\n";
        for (const auto& [label, value] : view.Headers)
            if (!value.empty() && !kept(label)) row(label, value, false);
        html += "</table>\n</details>\n";
    }
    // Saved rather than shown: a browser of old showed mail as a page of
    // its own, scripts and all.
    if (original)
        html += "<p class=\"original\"><a href=\"" + AttachmentFolderName(n) + "/" +
                std::string(OriginalFileName) + "\" download=\"" + std::string(OriginalFileName) +
                "\" type=\"message/rfc822\">Original message (.eml)</a></p>\n";
    // This message's attachments are saved[first, end); those shown as images
    // are not listed again.
    const std::size_t first = std::min(next, saved.size());
    const std::size_t end = std::min(first + view.Attachments.size(), saved.size());
    next = first + view.Attachments.size();
    std::vector<bool> shown(end - first);
    auto link = [&](const TSavedAttachment& file) {
        return AttachmentFolderName(n) + "/" + LinkSegment(file.FileName);
    };
    if (!view.Html.empty()) {
        TCleanHtml clean = CleanHtml(view.Html, [&](std::string_view source) {
            for (std::size_t i = first; i < end; ++i) {
                if (ShowsAsImage(saved[i]) && Names(source, saved[i])) {
                    shown[i - first] = true;
                    return link(saved[i]);
                }
            }
            return std::string();
        });
        if (clean.RemoteImages > 0)
            html += "<p>" + std::to_string(clean.RemoteImages) +
                    (clean.RemoteImages == 1 ? " remote image" : " remote images") +
                    " not loaded</p>\n";
        html += "<div class=\"html\">";
        html += clean.Html;
        html += "</div>\n";
    }
    if (view.Html.empty() || !view.Body.empty()) Body(html, view.Body);
    // Images that the mail asks to show in line and its HTML does not show.
    for (std::size_t i = first; i < end; ++i) {
        if (shown[i - first] || !saved[i].Inline || !ShowsAsImage(saved[i])) continue;
        shown[i - first] = true;
        html += "<p><a href=\"" + link(saved[i]) + "\"><img src=\"" + link(saved[i]) + "\" alt=\"" +
                EscapeHtml(saved[i].Shown) + "\"></a></p>\n";
    }
    if (std::find(shown.begin(), shown.end(), false) != shown.end()) {
        html += "<ul>\n";
        for (std::size_t i = first; i < end; ++i) {
            if (shown[i - first]) continue;
            const TSavedAttachment& file = saved[i];
            html += "<li><a href=\"" + link(file) + "\">" + EscapeHtml(file.Shown) + "</a> (" +
                    EscapeHtml(file.Type) + ", " + Size(file.Size) +
                    (file.FileName == file.Shown ? std::string()
                     : file.AsText               ? "; saved as text: " + EscapeHtml(file.FileName)
                                                 : "; saved as " + EscapeHtml(file.FileName)) +
                    ")</li>\n";
        }
        html += "</ul>\n";
    }
    for (const TMessageView& nested : view.Nested) {
        html += "<div class=\"nested\">\n";
        Message(html, nested, n, saved, next, false);
        html += "</div>\n";
    }
}

}  // namespace

TNavPlaces MessagePage(THtml& html, const TMessageView& view, int n,
                       const std::vector<TSavedAttachment>& saved, bool original) {
    static const std::string Placeholder = NavPlaceholder() + "\n";
    std::string_view subject = view.Subject.empty() ? NoSubject : view.Subject;
    html.Clear();
    html += PageHead(subject, EPageKind::Message);
    // A reader's way past the navigation, to the message itself.
    html += "<a class=\"skip\" href=\"#message\">Skip to the message</a>\n";
    TNavPlaces places;
    places.Top = html.View().size();
    html += Placeholder;
    html += "<h1 id=\"message\"><bdi>";
    // Blanks around the subject would stand before the comma of the date.
    std::string_view heading = subject;
    while (!heading.empty() &&
           std::string_view(" \t\r\n").find(heading.back()) != std::string_view::npos)
        heading.remove_suffix(1);
    while (!heading.empty() &&
           std::string_view(" \t\r\n").find(heading.front()) != std::string_view::npos)
        heading.remove_prefix(1);
    html.AppendEscaped(heading.empty() ? NoSubject : heading);
    html += "</bdi>";
    if (view.Date) {
        html += ", ";
        html.AppendEscaped(view.Date->Shown);
    }
    html += "</h1>\n";
    std::size_t next = 0;
    Message(html, view, n, saved, next, original);
    places.Bottom = html.View().size();
    html += Placeholder;
    html += PageTail;
    return places;
}

}  // namespace mailfolio::archive
