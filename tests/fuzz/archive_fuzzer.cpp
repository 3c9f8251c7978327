// Archives arbitrary bytes (the first byte picks the kind) into memory and
// checks what must hold whatever the input: every page and the index are
// strictly valid UTF-8, and so is every file name; every "<" on the pages
// opens an element of an allow-list, with attributes of one, links go only to
// the web, to mail or within the archive, and every image shows a file of the
// archive; every file lies in the output folder
// under a name of the archive's making; and the count reported is the number
// of message pages, and of index rows. A text export's messages exported to
// mbox keep to the fields of their own making: no value ends its field or
// starts another, no line is longer than 998 bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "archive/archive_run.h"
#include "archive/catalogue/catalogue.h"
#include "archive/catalogue/record_io.h"
#include "archive/export/mail_export.h"
#include "archive/read/charset.h"
#include "archive/render/archive_index.h"
#include "tests/memory_file_system.h"

namespace {

using namespace mailfolio;

// Stops the run with the line of the check that failed.
#define Check(condition)                                                 \
    do {                                                                 \
        if (!(condition)) {                                              \
            std::fprintf(stderr, "check failed at line %d\n", __LINE__); \
            std::abort();                                                \
        }                                                                \
    } while (0)

// Strict UTF-8, decoded here by code points, apart from the archive's own
// check: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsStrictUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80             ? 1
                             : (byte & 0xE0) == 0xC0 ? 2
                             : (byte & 0xF0) == 0xE0 ? 3
                             : (byte & 0xF8) == 0xF0 ? 4
                                                     : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The elements and attributes that pages are made of, the archive's own and
// those that a mail's HTML may keep.
const std::set<std::string> Elements = {
    "!DOCTYPE", "html",       "head",    "meta", "title", "style", "body",    "nav",
    "h1",       "bdi",        "table",   "tr",   "th",    "td",    "pre",     "span",
    "ul",       "li",         "div",     "p",    "a",     "img",   "abbr",    "b",
    "big",      "blockquote", "caption", "cite", "code",  "dd",    "del",     "dfn",
    "dl",       "dt",         "em",      "h2",   "h3",    "h4",    "h5",      "h6",
    "i",        "ins",        "kbd",     "mark", "ol",    "q",     "s",       "samp",
    "small",    "strike",     "strong",  "sub",  "sup",   "tbody", "tfoot",   "thead",
    "tt",       "u",          "var",     "br",   "hr",    "wbr",   "details", "summary"};
const std::set<std::string> Attributes = {
    "charset",     "http-equiv",  "content",    "name",         "class",
    "dir",         "href",        "rel",        "src",          "alt",
    "colspan",     "rowspan",     "start",      "border",       "id",
    "type",        "placeholder", "aria-label", "autocomplete", "aria-live",
    "data-shards", "data-block",  "title",      "accesskey",    "download"};

// Checks that every "<" opens an allowed element with allowed attributes, that
// links go to the web, to mail or within the archive, and that every image is
// a file of the archive.
void CheckMarkup(const std::string& page, const std::map<std::string, std::string>& files,
                 bool entry) {
    Check(IsStrictUtf8(page));
    static const std::regex local(
        "^(index\\.htm|index-[0-9a-z-]+\\.htm#m[1-9][0-9]*|index-[0-9a-z-]+\\.htm|"
        "threads-[0-9a-z-]+\\.htm(#t[1-9][0-9]*)?|senders(-[0-9]+)?\\.htm|"
        "index\\.htm#q=from%3A[A-Za-z0-9.%_~-]+|File[1-9][0-9]*\\.htm|File[1-9][0-9]*/[^/]+|"
        "search/search\\.js|#message|conversation-[1-9][0-9]*(-[0-9]+)?\\.htm(#m[1-9][0-9]*)?)$");
    static const std::regex web("^(https?:|mailto:)", std::regex::icase);
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::size_t end = page.find('>', at);
        Check(end != std::string::npos);
        std::string_view tag(page.data() + at + 1, end - at - 1);
        if (tag.starts_with('/')) tag.remove_prefix(1);
        std::size_t nameEnd = std::min(tag.find(' '), tag.size());
        std::string element(tag.substr(0, nameEnd));
        // Only the entry runs a script, the archive's own, and has a search box.
        Check(Elements.contains(element) || (entry && (element == "script" || element == "input")));
        if (tag.starts_with("!DOCTYPE")) continue;
        // name="value" pairs; values are escaped, so they hold no quote.
        std::string_view rest = tag.substr(nameEnd);
        while (!rest.empty()) {
            Check(rest.starts_with(' '));
            std::size_t equals = rest.find("=\"");
            Check(equals != std::string_view::npos);
            std::string name(rest.substr(1, equals - 1));
            std::size_t close = rest.find('"', equals + 2);
            Check(close != std::string_view::npos);
            std::string value(rest.substr(equals + 2, close - equals - 2));
            Check(Attributes.contains(name));
            if (name == "href")
                Check(std::regex_search(value, web) || std::regex_match(value, local));
            if (name == "src") {
                Check(std::regex_match(value, local));
                // A link's segment is percent-encoded; the file is there.
                std::string path;
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (value[i] == '%' && i + 2 < value.size()) {
                        path += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                        i += 2;
                    } else {
                        path += value[i];
                    }
                }
                Check(files.contains(path));
            }
            rest.remove_prefix(close + 1);
        }
    }
}

// A page, the index, or an attachment in a message's folder whose name holds
// no folder, no control byte and no leading ".".
bool IsArchiveName(const std::string& path) {
    static const std::regex page(
        "^(index\\.htm|index-([0-9]{4}-[0-9]{2}|undated)(-[1-9][0-9]*)?\\.htm|"
        "threads-([0-9]{4}-[0-9]{2}|undated)(-[1-9][0-9]*)?\\.htm|senders(-[1-9][0-9]*)?\\.htm|"
        "File[1-9][0-9]*\\.htm|conversation-[1-9][0-9]*(-[1-9][0-9]*)?\\.htm)$");
    static const std::regex attachment("^File[1-9][0-9]*/[^./][^/]*$");
    static const std::regex search(
        "^search/(search|dates|order|sizes|words-[0-9]+|messages-[0-9]+|text-[0-9]+)\\.js$");
    if (std::regex_match(path, page) || std::regex_match(path, search) || path == "catalogue")
        return true;
    if (!std::regex_match(path, attachment)) return false;
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
    }
    // Windows would drop a trailing dot or blank.
    return path.back() != '.' && path.back() != ' ';
}

}  // namespace

// Checks the header of every message of an mbox of rebuilt text-export
// messages: each line a field of the rebuilt set, or the fold of one, at
// most 998 bytes; one Message-ID and one Content-Type each.
void CheckRebuiltMbox(std::string_view mbox, int count) {
    static const std::set<std::string> Own = {
        "From",         "To",           "Cc",
        "Subject",      "Date",         "Message-ID",
        "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
    int messages = 0;
    std::size_t at = 0;
    while (at < mbox.size()) {
        std::size_t end = mbox.find('\n', at);
        Check(end != std::string_view::npos);
        std::string_view line = mbox.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("From MAILER-DAEMON ")) continue;
        ++messages;
        int ids = 0, types = 0;
        bool first = true;
        while (at < mbox.size()) {
            end = mbox.find('\n', at);
            Check(end != std::string_view::npos);
            std::string_view field = mbox.substr(at, end - at);
            at = end + 1;
            if (field.empty()) break;
            Check(field.size() <= 998);
            if (field[0] == ' ' || field[0] == '\t') {
                Check(!first);
                continue;
            }
            first = false;
            std::size_t colon = field.find(':');
            Check(colon != std::string_view::npos && colon > 0);
            std::string name(field.substr(0, colon));
            for (char c : name) Check(c > ' ' && c < 0x7F);
            Check(Own.contains(name) || name.starts_with("X-"));
            ids += name == "Message-ID";
            types += name == "Content-Type";
        }
        Check(ids == 1 && types == 1);
    }
    Check(messages == count);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the kind; an mbox is given the From line it
    // must begin with.
    const EInputKind kinds[] = {EInputKind::MessageBase, EInputKind::TextExport, EInputKind::Mbox};
    const EInputKind kind = kinds[data[0] % 3];
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (kind == EInputKind::Mbox) input.insert(0, "From fuzz Mon Jan  1 00:00:00 2001\n");
    test::TMemoryFileSystem system;
    system.Input = input;
    int count = archive::RunArchive(kind, {.InputName = "input", .FileSystem = &system}).Messages;
    int pages = 0;
    for (const auto& [path, bytes] : system.Pages) {
        Check(IsArchiveName(path));
        Check(IsStrictUtf8(path));
        if (path.ends_with(".htm") && path.find('/') == std::string::npos) {
            CheckMarkup(bytes, system.Pages, path == "index.htm");
            if (path.starts_with("File")) ++pages;
        }
    }
    Check(pages == count);
    // The catalogue reads back, and counts what the run archived.
    auto catalogue = system.Pages.find("catalogue");
    Check(catalogue != system.Pages.end());
    std::optional<archive::TCatalogue> read = archive::ParseCatalogue(catalogue->second);
    Check(read && read->Messages == count && read->InputSize == system.Input.size());
    // What it holds of the messages is what a later run takes up.
    archive::TIndex index;
    archive::TRecordReader state(read->IndexState);
    Check(index.Load(state, read->ResumeMessages) && state.AtEnd() &&
          index.Count() == read->ResumeMessages && read->ResumeAt <= read->InputSize);
    // Counted once each: the pages, the index's rows, the threads' messages.
    std::size_t rows = 0, threaded = 0;
    for (const auto& [path, bytes] : system.Pages) {
        bool month = path.starts_with("index-"), threads = path.starts_with("threads");
        if (!month && !threads) continue;
        const char* row = month ? "<tr id=\"m" : "<li><a href=";
        std::size_t& counted = month ? rows : threaded;
        for (std::size_t at = bytes.find(row); at != std::string::npos;
             at = bytes.find(row, at + 1))
            ++counted;
    }
    Check(system.Pages.contains("index.htm"));
    Check(rows == static_cast<std::size_t>(count));
    Check(threaded == static_cast<std::size_t>(count));
    if (kind == EInputKind::TextExport) {
        test::TMemoryFileSystem exported;
        exported.Input = system.Input;
        int sent = archive::RunExport(kind, archive::EExportFormat::Mbox, "out",
                                      {.InputName = "input", .FileSystem = &exported})
                       .Messages;
        Check(sent == count);
        CheckRebuiltMbox(exported.Pages.at("out.mbox"), count);
    }
    return 0;
}
