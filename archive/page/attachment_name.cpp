#include "archive/page/attachment_name.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "archive/names.h"
#include "archive/read/charset.h"
#include "archive/read/utf8.h"

namespace mailfolio::archive {

namespace {

constexpr std::size_t MaxBytes = 200;

// Extensions that a browser opening a file from a folder shows as an image,
// a sound, a video, a PDF or plain text, or hands to another program: none of
// them runs script in the page or loads anything. Anything else (HTML, SVG,
// XML, MHTML, no extension at all, which the browser sniffs) is saved as text.
constexpr std::array InertExtensions = {
    "7z",  "aac",  "asc",  "avi", "avif", "bin",  "bmp",  "bz2",  "csv",  "doc", "docm", "docx",
    "dot", "dotx", "flac", "gif", "gpg",  "gz",   "heic", "ico",  "ics",  "jpe", "jpeg", "jpg",
    "key", "log",  "m4a",  "m4v", "mkv",  "mov",  "mp3",  "mp4",  "mpeg", "mpg", "odg",  "odp",
    "ods", "odt",  "oga",  "ogg", "ogv",  "opus", "p7m",  "p7s",  "pdf",  "png", "pps",  "ppsx",
    "ppt", "pptx", "rar",  "rtf", "sig",  "tar",  "tgz",  "tif",  "tiff", "tsv", "txt",  "vcf",
    "wav", "webm", "webp", "wma", "wmv",  "xls",  "xlsm", "xlsx", "xz",   "zip", "zst",
};

bool IsActiveType(std::string_view type) {
    std::string lower = Lower(type);
    for (std::string_view active :
         {"text/html", "application/xhtml+xml", "image/svg+xml", "text/xml", "application/xml",
          "text/xsl", "application/xslt+xml", "multipart/related", "message/rfc822",
          "application/javascript", "text/javascript", "application/ecmascript", "text/ecmascript",
          "application/x-shockwave-flash", "application/vnd.ms-htmlhelp"}) {
        if (lower == active) return true;
    }
    return lower.ends_with("+xml");
}

// The text after name's last ".", in lower case; empty when it has none.
std::string LowerExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot + 1));
}

// Extensions of documents that a browser renders and may run script in: such
// a file is saved as text, so that a reader sees its source.
bool HasActiveExtension(std::string_view name) {
    std::string extension = LowerExtension(name);
    for (std::string_view active : {"htm", "html", "shtml", "xhtml", "xht", "svg", "svgz", "xml",
                                    "xsl", "xslt", "mht", "mhtml", "js", "mjs", "hta", "eml"}) {
        if (extension == active) return true;
    }
    return false;
}

bool IsInertExtension(std::string_view extension) {
    return std::find(InertExtensions.begin(), InertExtensions.end(), extension) !=
           InertExtensions.end();
}

// The system's table of types and their extensions, read once: for each type
// the first of its extensions that opens inert, else its first.
const std::unordered_map<std::string, std::string>& SystemExtensions() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> read;
        std::ifstream file("/etc/mime.types");
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string type, extension, chosen;
            fields >> type;
            while (fields >> extension) {
                extension = Lower(extension);
                if (chosen.empty() || (!IsInertExtension(chosen) && IsInertExtension(extension)))
                    chosen = extension;
            }
            if (!chosen.empty()) read.emplace(Lower(type), "." + chosen);
        }
        return read;
    }();
    return table;
}

// The usual extension of a declared type, from the system's table, else
// from a few known here: text of any kind is ".txt", any other type ".bin",
// which browsers hand over as a download.
std::string ExtensionFor(std::string_view type) {
    std::string lower = Lower(type);
    const auto& system = SystemExtensions();
    if (auto found = system.find(lower); found != system.end()) return found->second;
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"text/plain", ".txt"},
        {"text/html", ".html"},
        {"text/csv", ".csv"},
        {"text/calendar", ".ics"},
        {"text/vcard", ".vcf"},
        {"text/x-vcard", ".vcf"},
        {"message/delivery-status", ".txt"},
        {"message/disposition-notification", ".txt"},
        {"text/rfc822-headers", ".txt"},
        {"message/rfc822", ".eml"},
        {"image/png", ".png"},
        {"image/jpeg", ".jpg"},
        {"image/gif", ".gif"},
        {"image/webp", ".webp"},
        {"image/bmp", ".bmp"},
        {"image/tiff", ".tif"},
        {"image/svg+xml", ".svg"},
        {"application/pdf", ".pdf"},
        {"application/zip", ".zip"},
        {"application/gzip", ".gz"},
        {"application/msword", ".doc"},
        {"application/rtf", ".rtf"},
        {"application/pgp-signature", ".asc"},
        {"application/pkcs7-signature", ".p7s"},
        {"application/x-pkcs7-signature", ".p7s"},
        {"audio/mpeg", ".mp3"},
        {"audio/wav", ".wav"},
        {"video/mp4", ".mp4"},
    };
    for (const auto& [name, extension] : known) {
        if (lower == name) return std::string(extension);
    }
    return lower.starts_with("text/") ? ".txt" : ".bin";
}

// Where name's extension begins (its "."), or its size when it has none.
std::size_t ExtensionAt(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 16) return name.size();
    return dot;
}

// name with a suffix inserted before its extension, within room bytes.
std::string WithSuffix(std::string_view name, std::string_view suffix, std::size_t room) {
    std::size_t dot = ExtensionAt(name);
    std::string_view extension = name.substr(dot);
    std::string result(CutUtf8(name.substr(0, dot), room - extension.size() - suffix.size()));
    result += suffix;
    result += extension;
    return result;
}

}  // namespace

bool OpensInert(std::string_view name, std::string_view type) {
    if (IsActiveType(type) || name.find('.') == std::string_view::npos) return false;
    return IsInertExtension(LowerExtension(name));
}

TSavedName TAttachmentNames::Next(std::string_view name, std::string_view type, int k) {
    std::string shown = SafeBaseName(name);
    if (shown.empty()) {
        shown = "attachment-" + std::to_string(k);
        shown += ExtensionFor(type);
    }
    // A name that would not open inert gets the extension of its type after
    // it when that one does, else ".txt".
    std::string added;
    if (!OpensInert(shown, type)) {
        std::string usual = ExtensionFor(type);
        added = !IsActiveType(type) && !HasActiveExtension(shown) && OpensInert(usual, type)
                    ? std::string(usual)
                    : ".txt";
    }
    std::size_t room = MaxBytes - added.size();
    shown = WithSuffix(shown, "", room);
    std::string unique = shown;
    int& copy = NextCopy[FoldCase(shown)];
    if (copy == 0) copy = 2;
    while (Used.contains(FoldCase(unique + added))) {
        unique = WithSuffix(shown, " (" + std::to_string(copy++) + ")", room);
    }
    TSavedName saved{unique, unique + added, added == ".txt"};
    Used.insert(FoldCase(saved.FileName));
    return saved;
}

void TAttachmentNames::Reserve(std::string_view fileName) { Used.insert(FoldCase(fileName)); }

}  // namespace mailfolio::archive
