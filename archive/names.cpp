#include "archive/names.h"

#include <algorithm>

#include "archive/read/charset.h"
#include "archive/read/utf8.h"
#include "files/portable_name.h"

namespace mailfolio::archive {

namespace {

// The bytes of an .eml file's name that its subject may take.
constexpr std::size_t EmlSubjectBytes = 80;

// A part after the first of a month's pages: "-2", "-3", ...
std::string PartSuffix(int part) {
    return part > 1 ? std::string("-").append(std::to_string(part)) : std::string();
}

// The characters that reorder the text around them: a name holding one can
// show another extension than it has.
bool IsBidiControl(gunichar c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string SafeBaseName(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // The controls beyond ASCII and those that reorder text go here; the
    // rest of what Windows refuses or changes, by the rule folders follow too.
    std::string safe =
        EachCharacter(name, [](gunichar c, std::string_view bytes, std::string& out) {
            if ((c >= 0x80 && c <= 0x9F) || IsBidiControl(c))
                out += '_';
            else
                out += bytes;
        });
    return PortableName(safe);
}

std::string SafeFileName(std::string_view text) {
    std::string flat(text);
    for (char& c : flat)
        if (c == '/' || c == '\\') c = '_';
    return SafeBaseName(flat);
}

std::string AttachmentFolderName(int n) { return "File" + std::to_string(n); }

int MessageNumberOf(std::string_view name, bool folder) {
    if (!name.starts_with("File")) return 0;
    name.remove_prefix(4);
    if (!folder) {
        if (!name.ends_with(".htm")) return 0;
        name.remove_suffix(4);
    }
    if (name.empty() || name.size() > 9 || name[0] == '0') return 0;
    int n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string MonthPageName(std::string_view month, int part) {
    return "index-" + std::string(month) + PartSuffix(part) + ".htm";
}

std::string ConversationPageName(int first, int part) {
    return "conversation-" + std::to_string(first) + PartSuffix(part) + ".htm";
}

std::string ThreadsPageName(std::string_view month, int part) {
    return "threads-" + std::string(month) + PartSuffix(part) + ".htm";
}

std::string SendersPageName(std::size_t page) {
    return page <= 1 ? std::string("senders.htm") : "senders-" + std::to_string(page) + ".htm";
}

std::string MboxName(std::string_view name) { return std::string(name) + ".mbox"; }

std::string ExportCatalogueName(std::string_view name, bool mbox, bool legacy) {
    return std::string(legacy ? "" : ".").append(name).append(mbox ? ".mbox" : ".eml") +
           MAILFOLIO_EXPORT_CATALOGUE_SUFFIX;
}

bool IsEmlName(std::string_view name) {
    std::size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || !name.ends_with(".eml")) return false;
    return digits == name.size() - 4 || name[digits] == ' ';
}

std::string EmlName(int n, int count, const std::string& subject) {
    std::string number = std::to_string(n);
    std::size_t width = std::to_string(std::max(count, n)).size();
    number.insert(0, width - number.size(), '0');
    std::string safe(CutUtf8(SafeFileName(subject), EmlSubjectBytes));
    // Windows drops a trailing blank or dot from a name.
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
    return safe.empty() ? number + ".eml" : number + " " + safe + ".eml";
}

}  // namespace mailfolio::archive
