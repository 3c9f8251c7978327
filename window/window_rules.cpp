/*
 * Turns the chosen source type into a conversion run and words the messages about an archive.
 * ItemAt's caption goes to KindOfCaption, whose kind picks the rules in ConvertFile.
 */
#include "window/window_rules.h"

#include <algorithm>

#include "convert/message_base.h"
#include "convert/text.h"
#include "convert/text_export.h"

namespace mailfolio {

EStringListError::EStringListError(int index)
    : Exception(FormatText("List index out of bounds (%d)", {index})) {}

// The result refers into items, so it lasts only while that vector stays unchanged.
const std::string& ItemAt(const std::vector<std::string>& items, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) throw EStringListError(index);
    return items[static_cast<std::size_t>(index)];
}

EInputKind KindOfCaption(std::string_view caption) {
    return caption == MessageBaseItem ? EInputKind::MessageBase : EInputKind::TextExport;
}

void ConvertFile(EInputKind kind, const std::string& input, const std::string& folder,
                 TFileSystem& system, TRunDialog& dialog) {
    RunConversion(RulesFor(kind),
                  {.InputName = input, .OutputFolder = folder, .FileSystem = &system}, dialog);
}

std::string BrowserFailedText(std::string_view path) {
    return "No browser could be started. Open " + std::string(path) + " in a browser.";
}

std::string ArchiveDoneText(std::string_view text, std::string_view folder) {
    // Without a newline find gives npos; min lowers it to the length, so substr(end) below yields
    // an empty tail instead of throwing.
    std::size_t end = std::min(text.find('\n'), text.size());
    // The tail keeps its newline: "Done\nW1" with folder "out" gives "Done\nThe archive is in
    // out.\nW1".
    return std::string(text.substr(0, end)) + "\nThe archive is in " + std::string(folder) + "." +
           std::string(text.substr(end));
}

std::string ArchiveProgressCaption(std::string_view folder) {
    return "Archiving into " + std::string(folder);
}

}  // namespace mailfolio
