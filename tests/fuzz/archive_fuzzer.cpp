// Archives arbitrary bytes (the first byte picks the kind) into memory and
// checks what must hold whatever the input: every page and the index are
// strictly valid UTF-8, and so is every file name; every "<" on the pages
// opens one of the archive's own tags; every file lies in the output folder
// under a name of the archive's making; and the count reported is the number
// of message pages, and of index rows.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "archive/archive_run.h"
#include "archive/charset.h"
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

void CheckMarkup(const std::string& page) {
    static const std::regex tag(
        "^</?(!DOCTYPE html|html|head|meta|title|style|body|nav|a|h1|bdi|table|tr|th|td|pre|span|"
        "ul|li|div)[ >]");
    Check(IsStrictUtf8(page));
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        Check(std::regex_search(page.substr(at, 20), tag));
    }
}

// A page, the index, or an attachment in a message's folder whose name holds
// no folder, no control byte and no leading ".".
bool IsArchiveName(const std::string& path) {
    static const std::regex page("^(index\\.htm|File[1-9][0-9]*\\.htm)$");
    static const std::regex attachment("^File[1-9][0-9]*/[^./][^/]*$");
    if (std::regex_match(path, page)) return true;
    if (!std::regex_match(path, attachment)) return false;
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto kind = data[0] % 2 == 0 ? EInputKind::MessageBase : EInputKind::TextExport;
    test::TMemoryFileSystem system;
    system.Input = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
    int count = archive::RunArchive(kind, {.InputName = "input", .FileSystem = &system}).Messages;
    int pages = 0;
    for (const auto& [path, bytes] : system.Pages) {
        Check(IsArchiveName(path));
        Check(IsStrictUtf8(path));
        if (path.ends_with(".htm") && path.find('/') == std::string::npos) {
            CheckMarkup(bytes);
            if (path != "index.htm") ++pages;
        }
    }
    Check(pages == count);
    const std::string& index = system.Pages.at("index.htm");
    std::size_t rows = 0;
    // A row per message; the heading row has no cells of data.
    for (std::size_t at = index.find("<tr><td"); at != std::string::npos;
         at = index.find("<tr><td", at + 1))
        ++rows;
    Check(rows == static_cast<std::size_t>(count));
    return 0;
}
