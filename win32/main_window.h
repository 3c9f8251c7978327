#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace mailfolio {

// The ids of the window's controls, by which a person's tools find them.
enum EControlId : int {
    IdLabel = 100,      // RxLabel1
    IdFileEdit = 101,   // DBFilenameEdit
    IdBrowse = 102,     // its browse button
    IdConvert = 103,    // ConvertButton
    IdTypeGroup = 104,  // STypeRadioGroup
    IdArchive = 105,    // ArchiveCheckBox
    IdFirstType = 110,  // its items, in order
};

// The window class of the main window.
inline constexpr const wchar_t* MainWindowClass = L"TMainForm";

// The program's one window: the input file, its source type and Convert,
// with Win32's own controls at the places the window rules give.
class TMainForm {
  public:
    // Registers the class and creates the window, hidden; throws on failure.
    explicit TMainForm(HINSTANCE instance);
    HWND Handle() const { return Window; }
    // Takes the file path as choosing it in the dialog does: the file box
    // shows it, and the pages go beside it; nothing is converted yet. For a
    // file named on the command line or dropped on the window.
    void Take(const std::wstring& path);

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK EditProcedure(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                          DWORD_PTR data);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);

    void CreateControls();
    void Layout();
    void Command(int id);
    void DrawLabel(const DRAWITEMSTRUCT& item);
    void DrawBrowseButton(const DRAWITEMSTRUCT& item);
    // The type chosen: its index, or -1.
    int ItemIndex() const;
    void Select(int index);

    // Opens the open-file dialog as the edit's browse button does.
    void Browse();
    // Runs the conversion that the selected source type names.
    void Convert();
    void ConvertMsb();
    void ConvertTxt();
    // With the archive box checked: the readable archive of the file in
    // "<name> archive" beside it, made on a thread of its own while the
    // window shows how far it is.
    void ArchiveFile(bool messageBase);
    // The archive's run has told its progress, or has ended.
    void ArchiveProgress(std::uint64_t bytes, int messages);
    void ArchiveEnded();
    void EnableControls(bool enabled);
    std::string FileName() const;

    HINSTANCE Instance;
    HWND Window = nullptr;
    HWND Label = nullptr, Edit = nullptr, BrowseButton = nullptr, ConvertButton = nullptr,
         Group = nullptr, ArchiveCheck = nullptr;
    std::vector<HWND> TypeButtons;
    std::vector<std::string> Items;
    HFONT Font = nullptr, BoldFont = nullptr;
    UINT Dpi = 96;
    // The dialog's memory of its last choice: folder and type of file.
    std::wstring LastFolder;
    DWORD LastFilter = 1;
    // The archive under way: its thread, folder, input size and answer.
    std::thread ArchiveRun;
    std::wstring ArchiveFolder;
    std::uint64_t ArchiveSize = 0;
    int ArchiveFailed = 0;
    std::string ArchiveText;
    // Set by Convert, which is Cancel while the archive runs: the run stops
    // after the message it is at.
    std::atomic<bool> ArchiveStop{false};
};

}  // namespace mailfolio
