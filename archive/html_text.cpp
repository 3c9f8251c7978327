#include "html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <climits>
#include <memory>

namespace mailfolio::archive {

namespace {

struct TDocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool Named(const xmlNode* node, const char* name) {
    return node->name && strcasecmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool Skipped(const xmlNode* node) {
    for (const char* name : {"head", "script", "style", "title", "noscript", "template"}) {
        if (Named(node, name)) return true;
    }
    return false;
}

bool BreaksLine(const xmlNode* node) {
    for (const char* name :
         {"p",  "div", "tr",    "li",      "h1",      "h2",         "h3",     "h4",
          "h5", "h6",  "table", "ul",      "ol",      "blockquote", "pre",    "hr",
          "dl", "dt",  "dd",    "section", "article", "header",     "footer", "address"}) {
        if (Named(node, name)) return true;
    }
    return false;
}

class TTextWriter {
  public:
    void Walk(const xmlNode* node, bool pre) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                Text(reinterpret_cast<const char*>(node->content), pre);
            } else if (node->type == XML_ELEMENT_NODE && !Skipped(node)) {
                if (Named(node, "br")) {
                    NewLine();
                    continue;
                }
                bool block = BreaksLine(node);
                if (block) NewLine();
                Walk(node->children, pre || Named(node, "pre"));
                if (Named(node, "a")) Link(node);
                if (Named(node, "td") || Named(node, "th")) Out += ' ';
                if (block) NewLine();
            }
        }
    }
    std::string Result() {
        while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' ')) Out.pop_back();
        return Out;
    }

  private:
    void Text(const char* text, bool pre) {
        if (!text) return;
        for (const char* c = text; *c; ++c) {
            if (pre) {
                Out += *c;
            } else if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
                // Runs of white space outside <pre> are one blank.
                if (!Out.empty() && Out.back() != ' ' && Out.back() != '\n') Out += ' ';
            } else {
                Out += *c;
            }
        }
    }
    void NewLine() {
        while (!Out.empty() && Out.back() == ' ') Out.pop_back();
        if (!Out.empty() && Out.back() != '\n') Out += '\n';
    }
    void Link(const xmlNode* node) {
        xmlChar* href = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"));
        if (!href) return;
        std::string target(reinterpret_cast<const char*>(href));
        xmlFree(href);
        if (target.starts_with("http:") || target.starts_with("https:") ||
            target.starts_with("mailto:")) {
            Out += " [" + target + "]";
        }
    }

    std::string Out;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
    if (html.empty() || html.size() > INT_MAX) return {};
    std::unique_ptr<xmlDoc, TDocDeleter> doc(htmlReadMemory(
        html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc) return {};
    TTextWriter writer;
    writer.Walk(xmlDocGetRootElement(doc.get()), false);
    return writer.Result();
}

}  // namespace mailfolio::archive
