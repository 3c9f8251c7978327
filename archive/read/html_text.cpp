#include "archive/read/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <strings.h>

#include <cctype>
#include <climits>
#include <memory>
#include <vector>

#include "archive/read/charset.h"
#include "archive/read/owned.h"

namespace mailfolio::archive {

namespace {

const char* Name(const xmlChar* name) { return name ? reinterpret_cast<const char*>(name) : ""; }

bool Is(const char* name, const char* other) { return strcasecmp(name, other) == 0; }

bool Skipped(const char* name) {
    for (const char* skipped : {"head", "script", "style", "title", "noscript", "template"}) {
        if (Is(name, skipped)) return true;
    }
    return false;
}

bool BreaksLine(const char* name) {
    for (const char* block :
         {"p",  "div", "tr",    "li",      "h1",      "h2",         "h3",     "h4",
          "h5", "h6",  "table", "ul",      "ol",      "blockquote", "pre",    "hr",
          "dl", "dt",  "dd",    "section", "article", "header",     "footer", "address"}) {
        if (Is(name, block)) return true;
    }
    return false;
}

// The text of a document as the parser reports it.
class TTextWriter : public THtmlSink {
  public:
    void Start(const char* name, const char* const* attributes) override {
        if (Skipped(name)) ++SkipDepth;
        if (SkipDepth > 0) return;
        if (Is(name, "br")) {
            NewLine();
            return;
        }
        if (BreaksLine(name)) NewLine();
        if (Is(name, "pre")) ++PreDepth;
        if (Is(name, "a")) Links.push_back(Href(attributes));
    }
    void End(const char* name) override {
        if (Skipped(name)) {
            if (SkipDepth > 0) --SkipDepth;
            return;
        }
        if (SkipDepth > 0 || Is(name, "br")) return;
        if (Is(name, "pre") && PreDepth > 0) --PreDepth;
        if (Is(name, "a") && !Links.empty()) {
            if (!Links.back().empty()) Out += " [" + Links.back() + "]";
            Links.pop_back();
        }
        if (Is(name, "td") || Is(name, "th")) Out += ' ';
        if (BreaksLine(name)) NewLine();
    }
    void Text(std::string_view text) override {
        if (SkipDepth > 0) return;
        for (char c : text) {
            if (PreDepth > 0) {
                Out += c;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                // Runs of white space outside <pre> are one blank.
                if (!Out.empty() && Out.back() != ' ' && Out.back() != '\n') Out += ' ';
            } else {
                Out += c;
            }
        }
    }
    std::string Result() {
        while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' ')) Out.pop_back();
        return Out;
    }

  private:
    static std::string Href(const char* const* attributes) {
        for (; attributes && attributes[0]; attributes += 2) {
            if (!Is(attributes[0], "href") || !attributes[1]) continue;
            std::string target = attributes[1];
            if (target.starts_with("http:") || target.starts_with("https:") ||
                target.starts_with("mailto:"))
                return target;
        }
        return {};
    }
    void NewLine() {
        while (!Out.empty() && Out.back() == ' ') Out.pop_back();
        if (!Out.empty() && Out.back() != '\n') Out += '\n';
    }

    std::string Out;
    int SkipDepth = 0;
    int PreDepth = 0;
    std::vector<std::string> Links;  // of the open <a> elements; empty: none shown
};

THtmlSink& Sink(void* context) {
    auto* parser = static_cast<htmlParserCtxtPtr>(context);
    return *static_cast<THtmlSink*>(parser->_private);
}

// The code points that a numeric reference from 128 to 159 stands for, as
// browsers read it: windows-1252's characters at those bytes.
constexpr char32_t Windows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

void AppendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsControl(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
}

// The document with what the parser would drop made into what a browser
// shows: numeric references to 128...159 as windows-1252's characters, to
// control characters, NUL, surrogates and beyond U+10FFFF as U+FFFD, and
// control characters standing as themselves as U+FFFD too. Every reference
// left is one the parser reads as a browser does. lead goes before it.
std::string Prepared(std::string_view html, std::string_view lead) {
    std::string out;
    out.reserve(lead.size() + html.size());
    out += lead;
    std::size_t i = 0;
    while (i < html.size()) {
        std::size_t at = i;
        while (at < html.size() && html[at] != '&' &&
               !IsControl(static_cast<unsigned char>(html[at])))
            ++at;
        out.append(html.substr(i, at - i));
        if (at == html.size()) break;
        i = at;
        if (html[i] != '&') {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // "&#" digits, or "&#x" hex digits, with or without ";".
        std::size_t k = i + 1;
        if (k >= html.size() || html[k] != '#') {
            out += '&';
            ++i;
            continue;
        }
        ++k;
        bool hex = k < html.size() && (html[k] == 'x' || html[k] == 'X');
        if (hex) ++k;
        std::size_t digits = k;
        char32_t value = 0;
        bool huge = false;
        while (k < html.size() && (hex ? std::isxdigit(static_cast<unsigned char>(html[k]))
                                       : std::isdigit(static_cast<unsigned char>(html[k])))) {
            unsigned char d = static_cast<unsigned char>(html[k]);
            unsigned digit = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
            if (value > 0x10FFFF)
                huge = true;
            else
                value = value * (hex ? 16 : 10) + digit;
            ++k;
        }
        if (k == digits) {
            out += '&';
            ++i;
            continue;
        }
        if (k < html.size() && html[k] == ';') ++k;
        if (huge || value > 0x10FFFF || value == 0 || (value >= 0xD800 && value <= 0xDFFF) ||
            IsControl(value)) {
            AppendCodePoint(out, 0xFFFD);
        } else if (value >= 0x80 && value <= 0x9F) {
            AppendCodePoint(out, Windows1252High[value - 0x80]);
        } else {
            out.append(html.substr(i, k - i));
        }
        i = k;
    }
    return out;
}

}  // namespace

void ParseHtml(std::string_view html, THtmlSink& sink) {
    if (html.empty()) return;
    // Led by <body>: a stray end tag before any element makes the parser drop
    // the text after it; in a body, what the head holds is still dropped by
    // the sinks that drop title, style and script.
    std::string prepared = Prepared(html, "<body>");
    if (prepared.size() > INT_MAX) prepared.resize(INT_MAX);
    htmlSAXHandler sax{};
    sax.startElement = [](void* context, const xmlChar* name, const xmlChar** attributes) {
        Sink(context).Start(Name(name), reinterpret_cast<const char* const*>(attributes));
    };
    sax.endElement = [](void* context, const xmlChar* name) { Sink(context).End(Name(name)); };
    sax.characters = [](void* context, const xmlChar* text, int size) {
        Sink(context).Text(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
    };
    sax.ignorableWhitespace = sax.characters;
    sax.cdataBlock = sax.characters;
    TOwned<htmlParserCtxt, htmlFreeParserCtxt> parser(
        htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8));
    if (!parser) return;
    parser->_private = &sink;
    // No limit of the parser's own cuts the text short: huge text runs are
    // read whole.
    htmlCtxtUseOptions(parser.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                         HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                         HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
    constexpr std::size_t Chunk = 1 << 20;
    for (std::size_t at = 0; at < prepared.size(); at += Chunk) {
        std::size_t size = std::min(Chunk, prepared.size() - at);
        htmlParseChunk(parser.get(), prepared.data() + at, static_cast<int>(size), 0);
    }
    htmlParseChunk(parser.get(), nullptr, 0, 1);
}

std::string HtmlToText(std::string_view html) {
    TTextWriter writer;
    ParseHtml(html, writer);
    std::string text = writer.Result();
    return IsValidUtf8(text) ? text : RepairUtf8(text);
}

}  // namespace mailfolio::archive
