#include "archive/page/html_clean.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "archive/page/html.h"
#include "archive/read/html_text.h"

namespace mailfolio::archive {

namespace {

// Elements kept with their markup.
constexpr std::array Kept = {
    "a",     "abbr", "b",     "bdi",   "big",   "blockquote", "caption", "cite", "code", "dd",
    "del",   "dfn",  "div",   "dl",    "dt",    "em",         "h1",      "h2",   "h3",   "h4",
    "h5",    "h6",   "i",     "ins",   "kbd",   "li",         "mark",    "ol",   "p",    "pre",
    "q",     "s",    "samp",  "small", "span",  "strike",     "strong",  "sub",  "sup",  "table",
    "tbody", "td",   "tfoot", "th",    "thead", "tr",         "tt",      "u",    "ul",   "var"};

// Elements kept that have no content and no end tag.
constexpr std::array KeptEmpty = {"br", "hr", "wbr"};

// Elements dropped with all they hold: what they hold is code, data or a
// document of its own, not text to read.
constexpr std::array DroppedWhole = {"applet", "audio",    "canvas",   "datalist", "embed",
                                     "frame",  "frameset", "head",     "iframe",   "map",
                                     "math",   "noscript", "object",   "script",   "select",
                                     "style",  "svg",      "template", "title",    "video"};

// Elements that stand alone in HTML, whose end the parser may or may not report.
constexpr std::array Empty = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                              "input", "link", "meta", "param", "source", "track", "wbr"};

// How deep kept elements nest at most; deeper ones keep only their text, so
// that no page is too deep for a browser to lay out.
constexpr std::size_t MaxDepth = 100;

template <std::size_t N>
bool OneOf(const std::array<const char*, N>& names, const char* name) {
    return std::any_of(names.begin(), names.end(),
                       [name](const char* one) { return strcasecmp(one, name) == 0; });
}

// The value of attribute name, null when it has none.
const char* Attribute(const char* const* attributes, const char* name) {
    for (; attributes && attributes[0]; attributes += 2) {
        if (strcasecmp(attributes[0], name) == 0) return attributes[1] ? attributes[1] : "";
    }
    return nullptr;
}

// A URL as a browser reads it: without the blanks and control characters
// around it, and without the tabs and line breaks in it.
std::string Url(const char* value) {
    std::string_view url = value ? value : "";
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= ' ') url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= ' ') url.remove_suffix(1);
    std::string out;
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && strncasecmp(text.data(), start.data(), start.size()) == 0;
}

bool IsLinkUrl(std::string_view url) {
    return StartsWithNoCase(url, "http:") || StartsWithNoCase(url, "https:") ||
           StartsWithNoCase(url, "mailto:");
}

bool IsRemoteUrl(std::string_view url) {
    return StartsWithNoCase(url, "http:") || StartsWithNoCase(url, "https:") ||
           StartsWithNoCase(url, "ftp:") || url.starts_with("//");
}

// A number attribute's value when it is a few digits, else empty.
std::string_view SmallNumber(const char* value) {
    std::string_view number = value ? value : "";
    if (number.empty() || number.size() > 4 ||
        !std::all_of(number.begin(), number.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return {};
    return number;
}

// Appends name="value" to a start tag; value is safe as it stands.
void AddAttribute(std::string& tag, std::string_view name, std::string_view value) {
    tag += ' ';
    tag += name;
    tag += "=\"";
    tag += value;
    tag += '"';
}

class TCleaner : public THtmlSink {
  public:
    explicit TCleaner(const TImageLink& image) : Image(image) {}

    void Start(const char* name, const char* const* attributes) override {
        if (Skipping > 0 || OneOf(DroppedWhole, name)) {
            if (!OneOf(Empty, name)) {
                Open.push_back({name, false, true});
                ++Skipping;
            }
            return;
        }
        if (strcasecmp(name, "img") == 0) {
            ImageOf(attributes);
            return;
        }
        bool deepEnough = Depth >= MaxDepth;
        if (OneOf(KeptEmpty, name)) {
            if (!deepEnough) {
                Out += '<';
                Out += name;
                Out += '>';
            }
            return;
        }
        if (OneOf(Empty, name)) return;
        bool kept = OneOf(Kept, name) && !deepEnough;
        std::string tag = "<";
        tag += name;
        if (kept && strcasecmp(name, "a") == 0) {
            std::string href = Url(Attribute(attributes, "href"));
            if (IsLinkUrl(href)) {
                AddAttribute(tag, "href", EscapeHtml(href));
                AddAttribute(tag, "rel", "noopener noreferrer");
            } else {
                kept = false;  // a link to nowhere this archive can follow: its text
            }
        }
        if (kept) {
            if (const char* dir = Attribute(attributes, "dir")) {
                for (const char* known : {"ltr", "rtl", "auto"}) {
                    if (strcasecmp(dir, known) == 0) AddAttribute(tag, "dir", known);
                }
            }
            if (strcasecmp(name, "td") == 0 || strcasecmp(name, "th") == 0) {
                for (const char* span : {"colspan", "rowspan"}) {
                    std::string_view number = SmallNumber(Attribute(attributes, span));
                    if (!number.empty()) AddAttribute(tag, span, number);
                }
            }
            if (strcasecmp(name, "table") == 0) {
                std::string_view number = SmallNumber(Attribute(attributes, "border"));
                if (!number.empty() && number != "0") AddAttribute(tag, "border", "1");
            }
            if (strcasecmp(name, "ol") == 0) {
                std::string_view number = SmallNumber(Attribute(attributes, "start"));
                if (!number.empty()) AddAttribute(tag, "start", number);
            }
            Out += tag + ">";
            ++Depth;
        }
        Open.push_back({name, kept, false});
    }

    void End(const char* name) override {
        // The innermost open element of that name, and all opened within it,
        // are closed; an end that matches none is no end.
        auto match = std::find_if(Open.rbegin(), Open.rend(), [name](const TOpen& open) {
            return strcasecmp(open.Name.c_str(), name) == 0;
        });
        if (match == Open.rend()) return;
        std::size_t keep = Open.size() - static_cast<std::size_t>(match - Open.rbegin()) - 1;
        while (Open.size() > keep) Close();
    }

    void Text(std::string_view text) override {
        if (Skipping == 0) AppendEscaped(Out, text);
    }

    TCleanHtml Result() {
        while (!Open.empty()) Close();
        return {std::move(Out), Remote};
    }

  private:
    struct TOpen {
        std::string Name;
        bool Kept;     // its start tag was written
        bool Dropped;  // it and all it holds are dropped
    };

    void Close() {
        const TOpen& open = Open.back();
        if (open.Kept) {
            Out += "</" + open.Name + ">";
            --Depth;
        }
        if (open.Dropped) --Skipping;
        Open.pop_back();
    }

    // An image of the message's own is shown; any other one is its alt text,
    // and one from the network is counted.
    void ImageOf(const char* const* attributes) {
        std::string source = Url(Attribute(attributes, "src"));
        const char* alt = Attribute(attributes, "alt");
        std::string link = source.empty() ? std::string() : Image(source);
        if (!link.empty() && Depth < MaxDepth) {
            Out +=
                "<img src=\"" + EscapeHtml(link) + "\" alt=\"" + EscapeHtml(alt ? alt : "") + "\">";
            return;
        }
        if (IsRemoteUrl(source)) ++Remote;
        if (alt) AppendEscaped(Out, alt);
    }

    const TImageLink& Image;
    std::string Out;
    std::vector<TOpen> Open;
    std::size_t Depth = 0;     // kept elements open
    std::size_t Skipping = 0;  // dropped-whole elements open
    int Remote = 0;
};

}  // namespace

TCleanHtml CleanHtml(std::string_view html, const TImageLink& image) {
    TCleaner cleaner(image);
    ParseHtml(html, cleaner);
    return cleaner.Result();
}

}  // namespace mailfolio::archive
