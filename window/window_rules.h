#pragma once

// What the two window programs share, whatever their toolkit: the texts and
// places of the window, the Convert handler's choice by caption, the title
// and file-name rules, and the one call into the core. Texts are bytes in
// code page 1251.

#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/input_kind.h"
#include "files/exception.h"
#include "files/file_system.h"

namespace mailfolio {

inline constexpr std::string_view MainWindowCaption = "Convert mails from The Bat! to html";
inline constexpr std::string_view TypeGroupCaption = "Type of source file";
inline constexpr std::string_view ConvertCaption = "Convert";
inline constexpr std::string_view DialogTitle = "Select msg file";
// Description and pattern, by turns.
inline constexpr std::string_view DialogFilter =
    "Msg files (*.msb)|*.msb|Txt files (*.txt)|*.txt|All Files (*.*)|*.*";
// The source types, in the group's order: the first is a message base.
inline constexpr std::string_view MessageBaseItem = "The Bat ! file ( msg )";
inline constexpr std::string_view TextExportItem = "Text file         ( txt )";
// "Converts the database of The Bat ! (file messages.msb) / into files
// File1.htm ... Filen.htm / (one for each letter in the database)".
inline constexpr std::string_view LabelCaption =
    "\xCA\xEE\xED\xE2\xE5\xF0\xF2\xE8\xF0\xF3\xE5\xF2 \xC1\xC4 The Bat ! "
    "(\xF4\xE0\xE9\xEB messages.msb)\r\n"
    "\xE2 \xF4\xE0\xE9\xEB\xFB File1.htm ... Filen.htm\r\n"
    "(\xEF\xEE \xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xF3 \xEF\xE8\xF1\xE5\xEC \xE2 \xC1\xC4)";

// Where a control lies in the window's client area, in pixels at 96 dpi.
struct TControlPlace {
    int Left, Top, Width, Height;
};
inline constexpr TControlPlace EditPlace{8, 8, 345, 21};
inline constexpr TControlPlace ConvertPlace{280, 112, 75, 25};
inline constexpr TControlPlace GroupPlace{8, 40, 185, 49};
inline constexpr TControlPlace LabelPlace{8, 96, 289, 39};
// The readable archive's check box, in the room right of the group.
inline constexpr std::string_view ArchiveCheckCaption = "Readable archive";
inline constexpr TControlPlace ArchiveCheckPlace{200, 56, 150, 17};
inline constexpr std::string_view OpenArchiveQuestion = "Open the archive in the browser?";
// The name of the button that opens the file dialog, which shows "...", as
// a screen reader says it.
inline constexpr const char* BrowseButtonName = "Choose a file";
// What the window tells of an archive's run into folder, from the run's
// text (its completion line, then its warnings): where the archive went.
std::string ArchiveDoneText(std::string_view text, std::string_view folder);
// What the window says when no browser could be started for the archive's
// index at path.
std::string BrowserFailedText(std::string_view path);
// The progress dialog of an archive's run into folder, and what it says
// while the run ends after Cancel.
std::string ArchiveProgressCaption(std::string_view folder);
inline constexpr std::string_view ArchiveStoppingText = "Stopping after this message...";
// The window's outer size, frame and caption bar included; its place.
inline constexpr int WindowWidth = 369, WindowHeight = 171, WindowLeft = -1, WindowTop = 1;
// The browse button inside the edit's right end.
inline constexpr int BrowseButtonWidth = 21;

// A failed look-up in a list of texts: "List index out of bounds (<index>)".
class EStringListError : public Exception {
  public:
    explicit EStringListError(int index);
};

// The caption of the item at index, as the Convert handler fetches it:
// EStringListError when there is none (-1: nothing selected).
const std::string& ItemAt(const std::vector<std::string>& items, int index);

// The kind of run that a caption starts: a message base when it is
// MessageBaseItem, byte for byte, else a text export.
EInputKind KindOfCaption(std::string_view caption);

template <class TChar>
inline constexpr TChar SlashesOf[] = {TChar('/'), TChar('\\')};

// The application title's name in an executable's path: what follows the
// last "/" or "\", cut at its first "."; the platform then lower-cases every
// character but the first by its own rules.
template <class TChar>
std::basic_string_view<TChar> TitleName(std::basic_string_view<TChar> path) {
    std::size_t slash = path.find_last_of(std::basic_string_view<TChar>(SlashesOf<TChar>, 2));
    std::basic_string_view<TChar> name = slash == path.npos ? path : path.substr(slash + 1);
    std::size_t period = name.find(TChar('.'));
    return period == name.npos ? name : name.substr(0, period);
}

// The input file name in the edit's text: after a leading double quote, up
// to the next one (or the end); any other text whole.
template <class TChar>
std::basic_string_view<TChar> FileNameOf(std::basic_string_view<TChar> text) {
    if (text.empty() || text[0] != TChar('"')) return text;
    std::size_t close = text.find(TChar('"'), 1);
    return text.substr(1, close == text.npos ? text.npos : close - 1);
}

// The edit's text for a chosen path: in double quotes when it holds a blank
// and does not begin with one.
template <class TChar>
std::basic_string<TChar> ShownFileName(std::basic_string_view<TChar> path) {
    std::basic_string<TChar> shown(path);
    if (shown.find(TChar(' ')) != shown.npos && (shown.empty() || shown[0] != TChar('"')))
        shown = TChar('"') + shown + TChar('"');
    return shown;
}

// The folder of a file's readable archive: "<name> archive" beside it, where
// <name> is the file's name without its last extension.
template <class TChar>
std::basic_string<TChar> ArchiveFolderOf(std::basic_string_view<TChar> path) {
    std::size_t slash = path.find_last_of(std::basic_string_view<TChar>(SlashesOf<TChar>, 2));
    std::size_t start = slash == path.npos ? 0 : slash + 1;
    std::size_t dot = path.rfind(TChar('.'));
    std::basic_string<TChar> folder(
        path.substr(0, dot == path.npos || dot < start ? path.size() : dot));
    for (char c : std::string_view(" archive")) folder += TChar(c);
    return folder;
}

// Shows the failure being handled in the error box: each window program's
// shell has its own. Call it within a catch block.
void ReportCurrentException();

// Runs action under the event guard: whatever escapes it is shown in the
// error box and goes no further.
template <class TAction>
void Guarded(TAction&& action) {
    try {
        action();
    } catch (...) {
        ReportCurrentException();
    }
}

// A run of the kind for the input file, its pages into folder (empty: the
// current directory), through system, asking and telling through dialog.
void ConvertFile(EInputKind kind, const std::string& input, const std::string& folder,
                 TFileSystem& system, TRunDialog& dialog);

}  // namespace mailfolio
