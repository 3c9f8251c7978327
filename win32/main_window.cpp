#include "win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <shellapi.h>
#include <stdexcept>

#include "files/io_error.h"
#include "files/line_file.h"
#include "files/output_folder.h"
#include "files/win32_file_system.h"
#if MAILFOLIO_ARCHIVE
#include "archive/module_loader.h"
#include "window/archive_request.h"
#endif
#include "win32/shell.h"
#include "window/window_rules.h"

namespace mailfolio {

namespace {

// The window program has no standard input: the empty file name fails at its
// first read with an invalid handle.
class TWindowFileSystem : public TWin32FileSystem {
  public:
    int StandardInput() override { return -1; }
};

// A run's two exchanges go through the shell's boxes.
class TBoxDialog : public TRunDialog {
  public:
    // Only OK counts as consent; Cancel, Escape and the box's close button all give false.
    bool Confirm(std::string_view text, std::string_view caption) override {
        return AppMessageBox(text, caption, MB_OKCANCEL) == IDOK;
    }
    void Inform(std::string_view text) override { ShowInformation(text); }
};

// The window's DPI, where the system can tell (Windows 10 and later).
UINT DpiOf(HWND window) {
    using TGetDpi = UINT(WINAPI*)(HWND);
    // The function is looked up at run time, so the program still starts on a system whose
    // user32.dll lacks it. The static keeps the answer, null included, so the search is made once.
    static const auto get = reinterpret_cast<TGetDpi>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = get ? get(window) : 0;
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    // The result is never 0, because the layout multiplies by it and a zero would shrink every
    // control to nothing.
    return dpi ? dpi : 96;
}

// The control starts with no size and Layout places it later. The id travels in the menu
// parameter, which for a child window holds its identifier, and comes back in WM_COMMAND. A
// failure throws, so callers never store a null handle.
HWND Child(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style, int id,
           DWORD extended = 0) {
    HWND child = CreateWindowExW(
        extended, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (!child) throw std::runtime_error("a control of the window cannot be created");
    return child;
}

// The folder part of a path, without its final backslash but at a drive's root.
std::wstring FolderOf(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    // "C:\a.txt" has its last slash at index 2 and gives "C:\", since "C:" alone would mean the
    // current directory of that drive. "C:\mail\a.txt" gives "C:\mail", and a bare "a.txt" gives
    // an empty string above.
    if (slash == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, slash);
}

// A name the dialog may be given: not empty, none of < > " [ ] |.
bool IsValidName(const std::wstring& name) {
    return !name.empty() && name.find_first_of(L"<>\"[]|") == std::wstring::npos;
}

// What the archive's thread posts to the window.
constexpr UINT ArchiveProgressMessage = WM_APP + 1;
constexpr UINT ArchiveEndedMessage = WM_APP + 2;

}  // namespace

TMainForm::TMainForm(HINSTANCE instance) : Instance(instance) {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = &TMainForm::Procedure;
    kind.hInstance = instance;
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour serves as a class brush in the form of its index plus one.
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = MainWindowClass;
    kind.hIcon = LoadIconW(instance, L"MAINICON");
    if (!kind.hIcon) kind.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    // A class that is already registered is accepted, so making a second form in the same process
    // does not fail here.
    if (!RegisterClassExW(&kind) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("the window class cannot be registered");
    // Must be filled before CreateWindowExW: WM_CREATE arrives during that call, and
    // CreateControls makes one radio button for each item.
    Items = {std::string(MessageBaseItem), std::string(TextExportItem)};
    // There is no window to ask for its DPI yet, so the screen's value scales the first position
    // and size. At 120 DPI a design length of 400 becomes 500.
    HDC screen = GetDC(nullptr);
    UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    Window = CreateWindowExW(0, MainWindowClass, FromCodePage1251(MainWindowCaption).c_str(),
                             WS_OVERLAPPEDWINDOW, MulDiv(WindowLeft, dpi, 96),
                             MulDiv(WindowTop, dpi, 96), MulDiv(WindowWidth, dpi, 96),
                             MulDiv(WindowHeight, dpi, 96), nullptr, nullptr, instance, this);
    if (!Window) throw std::runtime_error("the main window cannot be created");
}

LRESULT CALLBACK TMainForm::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // The form's pointer was passed as the last argument of CreateWindowExW. Window is set here
    // because that call has not returned yet, while WM_CREATE already needs the handle.
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TMainForm*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        form->Window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no form is attached
    // yet.
    if (!form) return DefWindowProcW(window, message, w, l);
    // An exception must not cross the system's dispatch: the guard shows it.
    LRESULT result = 0;
    bool handled = false;
    Guarded([&] {
        result = form->Handle(message, w, l);
        handled = true;
    });
    return handled ? result : 0;
}

LRESULT TMainForm::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_CREATE:
            CreateControls();
            return 0;
        case WM_COMMAND:
            if (HIWORD(w) == BN_CLICKED) Command(LOWORD(w));
            return 0;
        case WM_DROPFILES: {
            // The first file dropped, as if chosen; the window comes forward.
            auto drop = reinterpret_cast<HDROP>(w);
            UINT size = DragQueryFileW(drop, 0, nullptr, 0);
            std::wstring path(size + 1, L'\0');
            if (size > 0 && DragQueryFileW(drop, 0, path.data(), size + 1) > 0) {
                path.resize(size);
                Take(path);
                SetForegroundWindow(Window);
            }
            DragFinish(drop);
            return 0;
        }
        case WM_DRAWITEM:
            if (w == IdLabel) DrawLabel(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
            if (w == IdBrowse) DrawBrowseButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
            return TRUE;
        case WM_CTLCOLORSTATIC:
            // The read-only edit keeps the look of one that takes text.
            if (reinterpret_cast<HWND>(l) == Edit) {
                SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        case WM_DPICHANGED: {
            Dpi = HIWORD(w);
            const RECT& suggested = *reinterpret_cast<const RECT*>(l);
            SetWindowPos(Window, nullptr, suggested.left, suggested.top,
                         suggested.right - suggested.left, suggested.bottom - suggested.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        case ArchiveProgressMessage:
            ArchiveProgress(static_cast<std::uint64_t>(w), static_cast<int>(l));
            return 0;
        case ArchiveEndedMessage:
            ArchiveEnded();
            return 0;
        case WM_CLOSE:
            // The archive's thread is waited for: a run is not cut off half way.
            if (ArchiveRun.joinable()) return 0;
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(Window, message, w, l);
}

void TMainForm::CreateControls() {
    Dpi = DpiOf(Window);
    // Created in the order in which they lie over one another; the tab order
    // follows it: the edit, the button, then the group once it has a choice.
    // The label's text, which it draws itself, names the file box for a
    // screen reader: the static before an edit is its name.
    Label = Child(Window, L"STATIC", FromCodePage1251(LabelCaption), SS_OWNERDRAW, IdLabel);
    Edit = Child(Window, L"EDIT", L"", WS_TABSTOP | WS_CLIPSIBLINGS | ES_AUTOHSCROLL | ES_READONLY,
                 IdFileEdit, WS_EX_CLIENTEDGE);
    // Over the edit's right end; no tab stop.
    // It shows "..." and is named for what it does.
    BrowseButton = Child(Window, L"BUTTON", FromUtf8(BrowseButtonName), BS_OWNERDRAW, IdBrowse);
    SetWindowPos(BrowseButton, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowSubclass(Edit, &TMainForm::EditProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    ConvertButton = Child(Window, L"BUTTON", FromCodePage1251(ConvertCaption),
                          WS_TABSTOP | BS_PUSHBUTTON, IdConvert);
    Group = Child(Window, L"BUTTON", FromCodePage1251(TypeGroupCaption), BS_GROUPBOX, IdTypeGroup);
    for (std::size_t i = 0; i < Items.size(); ++i)
        TypeButtons.push_back(Child(Window, L"BUTTON", FromCodePage1251(Items[i]),
                                    BS_RADIOBUTTON | (i == 0 ? WS_GROUP : 0),
                                    IdFirstType + static_cast<int>(i)));
#if MAILFOLIO_ARCHIVE
    ArchiveCheck = Child(Window, L"BUTTON", FromCodePage1251(ArchiveCheckCaption),
                         WS_TABSTOP | BS_AUTOCHECKBOX, IdArchive);
#endif
    Layout();
    SetFocus(Edit);
    DragAcceptFiles(Window, TRUE);
}

void TMainForm::Layout() {
    if (Font) DeleteObject(Font);
    if (BoldFont) DeleteObject(BoldFont);
    // The system's dialog font at 8 points stands for MS Sans Serif.
    auto font = [&](int weight) {
        // A negative height asks for the size of the characters without the internal leading. At
        // 96 DPI, 8 points give 8 * 96 / 72 = 10.67, rounded to 11 pixels.
        return CreateFontW(-MulDiv(8, static_cast<int>(Dpi), 72), 0, 0, 0, weight, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
    };
    Font = font(FW_NORMAL);
    BoldFont = font(FW_BOLD);
    auto scale = [&](int value) { return MulDiv(value, static_cast<int>(Dpi), 96); };
    // The places are design values for 96 DPI and are scaled only here, so callers must pass them
    // unscaled.
    auto place = [&](HWND control, const TControlPlace& at) {
        SetWindowPos(control, nullptr, scale(at.Left), scale(at.Top), scale(at.Width),
                     scale(at.Height), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    };
    place(Edit, EditPlace);
    place(ConvertButton, ConvertPlace);
    place(Group, GroupPlace);
    if (ArchiveCheck) place(ArchiveCheck, ArchiveCheckPlace);
    for (std::size_t i = 0; i < TypeButtons.size(); ++i) {
        // Rows are 15 units high and start 15 below the group's top to clear its caption: item 0
        // lies at Top + 15, item 1 at Top + 30.
        int top = GroupPlace.Top + 15 + 15 * static_cast<int>(i);
        place(TypeButtons[i], {GroupPlace.Left + 8, top, GroupPlace.Width - 16, 15});
    }
    // The browse button inside the edit's right end; the text stops before it.
    RECT inside;
    // The client area leaves out the sunken border, so the button fits inside it. Its corners are
    // in the edit's coordinates and must be mapped to the parent's, because the button is a child
    // of the main window. The edit has to be in its final place by now.
    GetClientRect(Edit, &inside);
    MapWindowPoints(Edit, Window, reinterpret_cast<POINT*>(&inside), 2);
    int width = scale(BrowseButtonWidth);
    SetWindowPos(BrowseButton, nullptr, inside.right - width, inside.top, width,
                 inside.bottom - inside.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(BrowseButton, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    // The right margin goes in the high word. It equals the button's width, so a long file name
    // does not run underneath the button.
    SendMessageW(Edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width));
    // The label is as large as its text.
    std::wstring text = FromCodePage1251(LabelCaption);
    HDC dc = GetDC(Label);
    HGDIOBJ old = SelectObject(dc, BoldFont);
    RECT size{0, 0, 0, 0};
    // With DT_CALCRECT nothing is drawn; the call only widens the rectangle to fit the text. Font
    // and prefix handling must match DrawLabel, or the measured size would not fit what is
    // painted.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &size, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(Label, dc);
    // The extra pixel each way makes room for the main text, which DrawLabel shifts by (1, 1). A
    // text of 200 by 16 pixels needs a label of 201 by 17.
    SetWindowPos(Label, nullptr, scale(LabelPlace.Left), scale(LabelPlace.Top), size.right + 1,
                 size.bottom + 1, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK TMainForm::EditProcedure(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                          DWORD_PTR data) {
    auto* form = reinterpret_cast<TMainForm*>(data);
    // Alt+Down opens the dialog, as the button does.
    if (message == WM_SYSKEYDOWN && w == VK_DOWN) {
        // This procedure is called by the system directly and not through Procedure, so it needs a
        // guard of its own.
        Guarded([&] { form->Browse(); });
        return 0;
    }
    return DefSubclassProc(edit, message, w, l);
}

void TMainForm::Command(int id) {
    // One button has two roles, told apart by whether a run is in progress, so this test has to
    // come before the plain Convert case.
    if (id == IdConvert && ArchiveRun.joinable()) {
        // Cancel: the run ends after the message it is at.
        ArchiveStop = true;
        SetWindowTextW(ConvertButton, FromUtf8(ArchiveStoppingText).c_str());
        // Disabled so that a second click cannot follow while the worker finishes its message;
        // ArchiveEnded enables it again.
        EnableWindow(ConvertButton, FALSE);
    } else if (id == IdConvert) {
        Convert();
    } else if (id == IdBrowse) {
        Browse();
    } else if (id >= IdFirstType && id < IdFirstType + static_cast<int>(TypeButtons.size())) {
        // The id's distance from IdFirstType is the item's index: 110 gives 0 and 111 gives 1.
        Select(id - IdFirstType);
    }
}

void TMainForm::DrawLabel(const DRAWITEMSTRUCT& item) {
    std::wstring text = FromCodePage1251(LabelCaption);
    HDC dc = item.hDC;
    RECT all = item.rcItem;
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, BoldFont);
    // Without this, the second text would fill its background and wipe out the shadow.
    SetBkMode(dc, TRANSPARENT);
    // The shadow first, one pixel up and to the left, then the text.
    RECT shadow = all;
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &shadow, DT_LEFT | DT_NOPREFIX);
    RECT face = all;
    OffsetRect(&face, 1, 1);
    SetTextColor(dc, RGB(0x00, 0x00, 0x80));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &face, DT_LEFT | DT_NOPREFIX);
    // The device context belongs to the caller and gets its own font back. Layout could not delete
    // BoldFont while it was still selected here.
    SelectObject(dc, old);
}

void TMainForm::DrawBrowseButton(const DRAWITEMSTRUCT& item) {
    RECT face = item.rcItem;
    const bool pushed = item.itemState & ODS_SELECTED;
    DrawFrameControl(item.hDC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    if (pushed) OffsetRect(&face, 1, 1);
    HGDIOBJ old = SelectObject(item.hDC, Font);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(item.hDC, L"...", 3, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, old);
}

// The buttons themselves hold the choice; no copy is kept in the form that could fall out of step
// with them.
int TMainForm::ItemIndex() const {
    for (std::size_t i = 0; i < TypeButtons.size(); ++i)
        if (SendMessageW(TypeButtons[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
            return static_cast<int>(i);
    return -1;
}

// Every button is set on each call, because these buttons do not clear one another. An index
// outside the range would leave none checked and none a tab stop.
void TMainForm::Select(int index) {
    // The group is a tab stop once it has a choice: its checked item.
    for (std::size_t i = 0; i < TypeButtons.size(); ++i) {
        bool chosen = static_cast<int>(i) == index;
        SendMessageW(TypeButtons[i], BM_SETCHECK, chosen ? BST_CHECKED : BST_UNCHECKED, 0);
        LONG_PTR style = GetWindowLongPtrW(TypeButtons[i], GWL_STYLE);
        SetWindowLongPtrW(TypeButtons[i], GWL_STYLE,
                          chosen ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    }
}

std::string TMainForm::FileName() const {
    int size = GetWindowTextLengthW(Edit);
    // The extra character is room for the terminator that GetWindowTextW writes; the resize below
    // drops it again, so it does not become part of the name.
    std::wstring text(static_cast<std::size_t>(size) + 1, L'\0');
    GetWindowTextW(Edit, text.data(), size + 1);
    text.resize(static_cast<std::size_t>(size));
    return ToUtf8(FileNameOf(std::wstring_view(text)));
}

void TMainForm::Browse() {
    SetFocus(Edit);
    std::wstring name = FromUtf8(FileName());
    wchar_t chosen[32768] = L"";
    std::wstring folder = LastFolder;
    if (IsValidName(name)) {
        std::wstring part = FolderOf(name);
        DWORD attributes =
            part.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            folder = part;
        std::wstring last = name.substr(name.find_last_of(L"\\:") + 1);
        if (IsValidName(last)) lstrcpynW(chosen, name.c_str(), 32768);
    }
    std::wstring filter = FromCodePage1251(DialogFilter);
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    filter += L'\0';
    std::wstring title = FromCodePage1251(DialogTitle);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Window;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = LastFilter;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = 32768;
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_EXPLORER;
    // No box asking for a disk in an empty drive while the dialog is open.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
    BOOL opened = GetOpenFileNameW(&dialog);
    SetErrorMode(mode);
    SetFocus(Edit);
    if (!opened) return;
    LastFilter = dialog.nFilterIndex;
    Take(chosen);
}

void TMainForm::Take(const std::wstring& path) {
    // Whole, as the dialog gives it, whatever folder it was named from.
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    size = size == 0 ? 0 : GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(size);
    if (full.empty()) full = path;
    SetWindowTextW(Edit, ShownFileName(std::wstring_view(full)).c_str());
    LastFolder = FolderOf(full);
    // The pages go beside the chosen file, into the current directory.
    if (!LastFolder.empty()) SetCurrentDirectoryW(LastFolder.c_str());
}

void TMainForm::Convert() {
    // With no type chosen the index is -1 and ItemAt throws, so the user sees an error and nothing
    // starts.
    const std::string& caption = ItemAt(Items, ItemIndex());
    if (ArchiveCheck && SendMessageW(ArchiveCheck, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        ArchiveFile(KindOfCaption(caption) == EInputKind::MessageBase);
    } else if (KindOfCaption(caption) == EInputKind::MessageBase) {
        ConvertMsb();
    } else {
        ConvertTxt();
    }
}

void TMainForm::ConvertMsb() {
    TWindowFileSystem system;
    TBoxDialog dialog;
    ConvertFile(EInputKind::MessageBase, FileName(), {}, system, dialog);
}

void TMainForm::ConvertTxt() {
    TWindowFileSystem system;
    TBoxDialog dialog;
    ConvertFile(EInputKind::TextExport, FileName(), {}, system, dialog);
}

// Convert is switched off along with the rest; ArchiveFile turns it back on to serve as Cancel.
void TMainForm::EnableControls(bool enabled) {
    for (HWND control : {Edit, BrowseButton, ConvertButton, ArchiveCheck})
        if (control) EnableWindow(control, enabled);
    for (HWND button : TypeButtons) EnableWindow(button, enabled);
}

void TMainForm::ArchiveFile(bool messageBase) {
#if MAILFOLIO_ARCHIVE
    if (ArchiveRun.joinable()) return;
    std::string fileName = FileName();
    // As a conversion run, the input is opened before anything is asked; no
    // file chosen is the standard input, which the window program has none of.
    TWindowFileSystem system;
    ArchiveSize = 0;
    if (!fileName.empty()) {
        TLineFile input(TLineFile::DefaultBufferSize, system);
        input.AssignName(fileName);
        input.OpenRead();
        ArchiveSize = input.Size();
        input.Close();
    }
    TBoxDialog dialog;
    if (!dialog.Confirm(ConfirmationText, ConfirmationCaption)) return;
    if (fileName.empty()) throw InOutError(InvalidHandle);
    std::string why;
    std::optional<TArchiveModule> module = LoadArchiveModule(why);
    if (!module) throw Exception(why);
    // The full path, so that the archive lies beside the file wherever the
    // current directory is.
    std::wstring wide = FromUtf8(fileName);
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
    ArchiveFolder = ArchiveFolderOf(std::wstring_view(full));
    std::string folder = ToUtf8(ArchiveFolder), input = ToUtf8(full);
    MakeFolders(folder, SystemFileSystem());
    EnableControls(false);
    // Convert stays to take Cancel.
    ArchiveStop = false;
    SetWindowTextW(ConvertButton, L"Cancel");
    EnableWindow(ConvertButton, TRUE);
    ArchiveRun = std::thread([this, run = module->Run, folder, input, messageBase] {
        TMailfolioArchiveRequest request = WindowArchiveRequest(
            messageBase ? EInputKind::MessageBase : EInputKind::TextExport, input.c_str(),
            folder.c_str(),
            [](void* context, std::uint64_t bytes, int messages) {
                auto* form = static_cast<TMainForm*>(context);
                PostMessageW(form->Window, ArchiveProgressMessage, static_cast<WPARAM>(bytes),
                             static_cast<LPARAM>(messages));
            },
            [](void* context) {
                return static_cast<TMainForm*>(context)->ArchiveStop.load() ? 1 : 0;
            },
            this);
        TMailfolioArchiveSummary summary{};
        char text[4096] = "";
        ArchiveFailed = run(&request, &summary, text, sizeof text);
        ArchiveText = text;
        PostMessageW(Window, ArchiveEndedMessage, 0, 0);
    });
#else
    (void)messageBase;
    throw Exception("this build has no archive mode");
#endif
}

void TMainForm::ArchiveProgress(std::uint64_t bytes, int messages) {
    // A few times a second at most: the caption says how far the run is.
    static DWORD last = 0;
    DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 200 it
    // gives 216. The second test keeps late progress from overwriting the caption once the run has
    // ended.
    if (now - last < 200 || !ArchiveRun.joinable()) return;
    last = now;
    wchar_t text[160];
    // Megabytes are counted as 1,000,000 bytes, so 12,345,678 shows as 12.3. With a size of 0
    // there is no total to show.
    if (ArchiveSize > 0)
        std::swprintf(text, 160, L"%.1f of %.1f MB, %d messages - ",
                      static_cast<double>(bytes) / 1e6, static_cast<double>(ArchiveSize) / 1e6,
                      messages);
    else
        std::swprintf(text, 160, L"%.1f MB, %d messages - ", static_cast<double>(bytes) / 1e6,
                      messages);
    SetWindowTextW(Window, (text + FromCodePage1251(MainWindowCaption)).c_str());
}

void TMainForm::ArchiveEnded() {
    if (ArchiveRun.joinable()) ArchiveRun.join();
    SetWindowTextW(Window, FromCodePage1251(MainWindowCaption).c_str());
    SetWindowTextW(ConvertButton, FromCodePage1251(ConvertCaption).c_str());
    EnableControls(true);
    if (ArchiveFailed) throw Exception(ArchiveText);
    // The completion line and the warnings name files in UTF-8.
    MessageBoxW(Window, FromUtf8(ArchiveDoneText(ArchiveText, ToUtf8(ArchiveFolder))).c_str(),
                ApplicationTitle().c_str(), MB_OK | MB_APPLMODAL);
    if (MessageBoxW(Window, FromCodePage1251(OpenArchiveQuestion).c_str(),
                    ApplicationTitle().c_str(), MB_YESNO | MB_APPLMODAL) != IDYES)
        return;
    std::wstring index = ArchiveFolder + L"\\" + FromUtf8(MAILFOLIO_INDEX_NAME);
    // A value of 32 or less is a failure: no program opens the page.
    if (reinterpret_cast<INT_PTR>(
            ShellExecuteW(Window, L"open", index.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
        MessageBoxW(Window, FromUtf8(BrowserFailedText(ToUtf8(index))).c_str(),
                    ApplicationTitle().c_str(), MB_OK | MB_APPLMODAL);
}

}  // namespace mailfolio
