// Drives mailfolio.exe as a person's tool would: finds its window and
// controls by class, id and text, chooses a file through the edit that the
// dialog fills, a type, presses Convert and answers its boxes, and checks
// the pages against the converter's of the same input.
//   mailfolio_win32_window_tests MAILFOLIO.exe MAILFOLIO-CONVERT.exe SAMPLE.msb [gtest flags]

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win32/main_window.h"
#include "win32/shell.h"
#include "window/window_rules.h"

namespace {

std::wstring Program, Converter, Sample;

// A path of the build (a Unix path under Wine) as Windows names it.
std::wstring WindowsPath(const char* path) {
    std::wstring wide;
    for (const char* c = path; *c; ++c) wide += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path[0] == '/' ? L"Z:" + wide : wide;
}

std::string Bytes(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return text;
}

// An edit's text as the program set it: asked of the control, which another
// process's GetWindowText does not ask.
std::wstring EditText(HWND edit) {
    wchar_t text[1024] = L"";
    SendMessageW(edit, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

// Waits for what gives a value that is not empty; two minutes at most, a
// guard against a hang only.
template <class TFind>
auto WaitFor(TFind find) {
    auto found = find();
    for (int i = 0; i < 2400 && !found; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = find();
    }
    return found;
}

// The control that has the keyboard in the window of thread.
HWND FocusedIn(DWORD thread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(thread, &info);
    return info.hwndFocus;
}

// A key pressed and let go on the control that has the keyboard.
void PressKey(DWORD thread, WPARAM code) {
    HWND at = FocusedIn(thread);
    PostMessageW(at, WM_KEYDOWN, code, 0);
    PostMessageW(at, WM_KEYUP, code, 0xC0000000);
}

// A folder of its own for a run, removed after it.
class TScratch {
  public:
    TScratch() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        Path = std::wstring(base) + L"mailfolio-window-" + std::to_wstring(GetTickCount64());
        CreateDirectoryW(Path.c_str(), nullptr);
    }
    ~TScratch() {
        std::wstring from = Path + L'\0';
        SHFILEOPSTRUCTW remove{nullptr,
                               FO_DELETE,
                               from.c_str(),
                               nullptr,
                               FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI,
                               FALSE,
                               nullptr,
                               nullptr};
        SHFileOperationW(&remove);
    }
    std::wstring operator/(const std::wstring& name) const { return Path + L"\\" + name; }
    std::wstring Path;
};

// mailfolio.exe started in a folder, with its window found.
class TWindowProgram {
  public:
    // arguments: after the program's name on its command line.
    explicit TWindowProgram(const std::wstring& folder, const std::wstring& arguments = {}) {
        STARTUPINFOW start{};
        start.cb = sizeof start;
        std::wstring line = L"\"" + Program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        EXPECT_TRUE(CreateProcessW(Program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, folder.c_str(), &start, &Process));
        WaitForInputIdle(Process.hProcess, 10000);
        Window = WaitFor([] { return FindWindowW(mailfolio::MainWindowClass, nullptr); });
    }
    ~TWindowProgram() {
        if (Window && IsWindow(Window)) PostMessageW(Window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(Process.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(Process.hProcess, 99);
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);
    }

    HWND Control(int id) const { return GetDlgItem(Window, id); }

    // What the dialog would put into the edit.
    void Choose(const std::wstring& path) {
        SendMessageW(Control(mailfolio::IdFileEdit), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(path.c_str()));
    }
    // A click on a button of the window, as it reaches the window.
    void Press(int id) {
        PostMessageW(Window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Control(id)));
    }

    // The message box of the program that is open now, once there is one.
    HWND Box() const {
        DWORD process = Process.dwProcessId;
        return WaitFor([process] {
            struct TSearch {
                DWORD Process;
                HWND Found;
            } search{process, nullptr};
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto* wanted = reinterpret_cast<TSearch*>(data);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t kind[64] = L"";
                    GetClassNameW(window, kind, 64);
                    if (owner == wanted->Process && IsWindowVisible(window) &&
                        std::wstring(kind) == L"#32770") {
                        wanted->Found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.Found;
        });
    }
    // Closes the open box with its button id; gives its caption and text.
    std::pair<std::wstring, std::wstring> Answer(int button) {
        HWND box = Box();
        if (!box) return {L"(no box)", L""};
        std::pair<std::wstring, std::wstring> seen{TextOf(box), TextOf(GetDlgItem(box, 0xFFFF))};
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); });
        return seen;
    }
    // Whether the window answers again once a box has gone: it takes input
    // and handles messages.
    bool Answers() const {
        HWND window = Window;
        return WaitFor([window] {
            DWORD_PTR result;
            return IsWindowEnabled(window) != 0 &&
                   SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
        });
    }
    DWORD ExitCode() {
        PostMessageW(Window, WM_CLOSE, 0, 0);
        WaitForSingleObject(Process.hProcess, 10000);
        DWORD code = 259;
        GetExitCodeProcess(Process.hProcess, &code);
        Window = nullptr;
        return code;
    }

    PROCESS_INFORMATION Process{};
    HWND Window = nullptr;
};

// Runs mailfolio-convert.exe with arguments in folder, up to its end; false
// when it cannot start.
testing::AssertionResult RunConverter(const std::wstring& arguments, const std::wstring& folder) {
    std::wstring line = L"\"" + Converter + L"\" " + arguments;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION converter{};
    if (!CreateProcessW(Converter.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &start, &converter))
        return testing::AssertionFailure()
               << "the converter did not start: error " << GetLastError();
    // Only a guard against a hang.
    if (WaitForSingleObject(converter.hProcess, 120000) != WAIT_OBJECT_0)
        return testing::AssertionFailure() << "the converter did not end";
    CloseHandle(converter.hThread);
    CloseHandle(converter.hProcess);
    return testing::AssertionSuccess();
}

// The title from the executable's name, mailfolio.exe: its first character as it is.
const std::wstring Title = L"mailfolio";

TEST(Win32WindowTest, WindowAndControlsStandWhereDesigned) {
    TScratch scratch;
    TWindowProgram program(scratch.Path);
    ASSERT_NE(program.Window, nullptr);
    EXPECT_EQ(TextOf(program.Window), L"Convert mails from The Bat! to html");
    RECT outer;
    GetWindowRect(program.Window, &outer);
    EXPECT_EQ(outer.right - outer.left, 369);
    EXPECT_EQ(outer.bottom - outer.top, 171);
    struct {
        int Id;
        const wchar_t* Kind;
        RECT Place;  // left, top, right, bottom in the client area
    } controls[] = {{mailfolio::IdFileEdit, L"Edit", {8, 8, 353, 29}},
                    {mailfolio::IdConvert, L"Button", {280, 112, 355, 137}},
                    {mailfolio::IdTypeGroup, L"Button", {8, 40, 193, 89}}};
    for (const auto& c : controls) {
        HWND control = program.Control(c.Id);
        ASSERT_NE(control, nullptr) << c.Id;
        wchar_t kind[64] = L"";
        GetClassNameW(control, kind, 64);
        EXPECT_EQ(_wcsicmp(kind, c.Kind), 0) << c.Id;
        RECT place;
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, program.Window, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, c.Place.left) << c.Id;
        EXPECT_EQ(place.top, c.Place.top) << c.Id;
        EXPECT_EQ(place.right, c.Place.right) << c.Id;
        EXPECT_EQ(place.bottom, c.Place.bottom) << c.Id;
    }
    // The browse button stands inside the edit's right end.
    HWND browse = program.Control(mailfolio::IdBrowse);
    ASSERT_NE(browse, nullptr);
    EXPECT_TRUE(IsWindowVisible(browse));
    RECT edit, button;
    GetWindowRect(program.Control(mailfolio::IdFileEdit), &edit);
    GetWindowRect(browse, &button);
    EXPECT_EQ(button.right - button.left, 21);
    EXPECT_GT(button.left, edit.left);
    EXPECT_LE(button.right, edit.right);
    EXPECT_GE(button.top, edit.top);
    EXPECT_LE(button.bottom, edit.bottom);
    RECT label;
    GetWindowRect(program.Control(mailfolio::IdLabel), &label);
    MapWindowPoints(nullptr, program.Window, reinterpret_cast<POINT*>(&label), 2);
    EXPECT_EQ(label.left, 8);
    EXPECT_EQ(label.top, 96);
    // Named for a screen reader: the file box by the label before it, which
    // holds its text though it draws it itself; the browse button for what
    // it does, though it shows "...".
    EXPECT_EQ(TextOf(program.Control(mailfolio::IdLabel)),
              mailfolio::FromCodePage1251(mailfolio::LabelCaption));
    EXPECT_EQ(GetWindow(program.Control(mailfolio::IdFileEdit), GW_HWNDPREV),
              program.Control(mailfolio::IdLabel));
    EXPECT_EQ(TextOf(browse), L"Choose a file");
    EXPECT_EQ(TextOf(program.Control(mailfolio::IdConvert)), L"Convert");
    EXPECT_EQ(TextOf(program.Control(mailfolio::IdTypeGroup)), L"Type of source file");
    EXPECT_EQ(TextOf(program.Control(mailfolio::IdFirstType)), L"The Bat ! file ( msg )");
    EXPECT_EQ(TextOf(program.Control(mailfolio::IdFirstType + 1)), L"Text file         ( txt )");
    for (int item : {0, 1})
        EXPECT_EQ(SendMessageW(program.Control(mailfolio::IdFirstType + item), BM_GETCHECK, 0, 0),
                  BST_UNCHECKED);
    EXPECT_TRUE(GetWindowLongW(program.Control(mailfolio::IdFileEdit), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(TextOf(program.Control(mailfolio::IdFileEdit)), L"");
    EXPECT_EQ(program.ExitCode(), 0u);
}

// Tab walks the edit, the button and the archive box, and the group once it
// has a choice.
TEST(Win32WindowTest, TabOrderReachesTheGroupOnceItHasAChoice) {
    TScratch scratch;
    TWindowProgram program(scratch.Path);
    DWORD thread = GetWindowThreadProcessId(program.Window, nullptr);
    auto focus = [thread] { return GetDlgCtrlID(FocusedIn(thread)); };
    auto tab = [&] {
        int before = focus();
        PressKey(thread, VK_TAB);
        WaitFor([&] { return focus() != before; });
        return focus();
    };
    EXPECT_EQ(WaitFor([&] { return focus() == mailfolio::IdFileEdit; }), true);
    EXPECT_EQ(tab(), mailfolio::IdConvert);
    EXPECT_EQ(tab(), mailfolio::IdArchive);
    EXPECT_EQ(tab(), mailfolio::IdFileEdit);
    program.Press(mailfolio::IdFirstType + 1);
    WaitFor([&] {
        return SendMessageW(program.Control(mailfolio::IdFirstType + 1), BM_GETCHECK, 0, 0) ==
               BST_CHECKED;
    });
    EXPECT_EQ(tab(), mailfolio::IdConvert);
    EXPECT_EQ(tab(), mailfolio::IdFirstType + 1);
    EXPECT_EQ(tab(), mailfolio::IdArchive);
    EXPECT_EQ(tab(), mailfolio::IdFileEdit);
}

// The window by the keyboard alone: Tab to the archive box, Space checks
// and unchecks it, Tab on to Convert, Enter presses it, and Escape closes
// the box it opens.
TEST(Win32WindowTest, AKeyboardAlonePassesThroughTheWindow) {
    TScratch scratch;
    TWindowProgram program(scratch.Path);
    DWORD thread = GetWindowThreadProcessId(program.Window, nullptr);
    auto focused = [thread] { return FocusedIn(thread); };
    auto key = [thread](WPARAM code) { PressKey(thread, code); };
    auto tabTo = [&](int id) {
        key(VK_TAB);
        return WaitFor([&] { return GetDlgCtrlID(focused()) == id; });
    };
    auto checked = [&] {
        return SendMessageW(program.Control(mailfolio::IdArchive), BM_GETCHECK, 0, 0) ==
               BST_CHECKED;
    };
    ASSERT_TRUE(WaitFor([&] { return GetDlgCtrlID(focused()) == mailfolio::IdFileEdit; }));
    ASSERT_TRUE(tabTo(mailfolio::IdConvert));
    ASSERT_TRUE(tabTo(mailfolio::IdArchive));
    key(VK_SPACE);
    EXPECT_TRUE(WaitFor(checked));
    key(VK_SPACE);
    EXPECT_TRUE(WaitFor([&] { return !checked(); }));
    ASSERT_TRUE(tabTo(mailfolio::IdFileEdit));
    ASSERT_TRUE(tabTo(mailfolio::IdConvert));
    key(VK_RETURN);
    HWND box = program.Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), L"List index out of bounds (-1)");
    PostMessageW(GetDlgItem(box, IDOK) ? GetDlgItem(box, IDOK) : box, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); }));
    EXPECT_TRUE(IsWindow(program.Window));
}

TEST(Win32WindowTest, ConvertWithoutTypeShowsListIndexError) {
    TScratch scratch;
    TWindowProgram program(scratch.Path);
    for (int press = 0; press < 2; ++press) {  // the window works on after the box
        program.Press(mailfolio::IdConvert);
        auto [caption, text] = program.Answer(IDOK);
        EXPECT_EQ(caption, Title);
        EXPECT_EQ(text, L"List index out of bounds (-1)");
        EXPECT_TRUE(program.Answers());
    }
    EXPECT_EQ(GetFileAttributesW((scratch / L"File1.htm").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32WindowTest, MissingFileFailsBeforeConfirmation) {
    TScratch scratch;
    TWindowProgram program(scratch.Path);
    program.Choose(scratch / L"missing.msb");
    program.Press(mailfolio::IdFirstType);
    program.Press(mailfolio::IdConvert);
    auto [caption, text] = program.Answer(IDOK);
    EXPECT_EQ(caption, Title);
    EXPECT_EQ(text, L"File not found.");
    EXPECT_TRUE(program.Answers());
}

TEST(Win32WindowTest, CancelWritesNothingAndOkWritesTheConvertersPages) {
    TScratch scratch;
    std::wstring input = scratch / L"mail box.msb";
    ASSERT_TRUE(CopyFileW(Sample.c_str(), input.c_str(), FALSE));
    TWindowProgram program(scratch.Path);
    program.Choose(L"\"" + input + L"\"");  // as the edit shows a path with a blank
    program.Press(mailfolio::IdFirstType);
    program.Press(mailfolio::IdConvert);
    auto [question, asked] = program.Answer(IDCANCEL);
    EXPECT_EQ(question, L"Confirmation");
    EXPECT_EQ(asked, L"Process whith selected file ?");
    EXPECT_EQ(GetFileAttributesW((scratch / L"File1.htm").c_str()), INVALID_FILE_ATTRIBUTES);

    program.Press(mailfolio::IdConvert);
    EXPECT_EQ(program.Answer(IDOK).first, L"Confirmation");
    auto [caption, told] = program.Answer(IDOK);
    EXPECT_EQ(caption, Title);
    EXPECT_EQ(told, L"Process complete, created 4 files");
    EXPECT_TRUE(program.Answers());

    // The converter's pages of the same input, byte for byte.
    std::wstring pages = scratch / L"by-converter";
    CreateDirectoryW(pages.c_str(), nullptr);
    ASSERT_TRUE(
        RunConverter(L"-q --output-dir \"" + pages + L"\" \"" + input + L"\"", scratch.Path));
    for (int n = 1; n <= 4; ++n) {
        std::wstring page = L"File" + std::to_wstring(n) + L".htm";
        std::string made = Bytes(scratch / page);
        EXPECT_FALSE(made.empty()) << n;
        EXPECT_EQ(made, Bytes(pages + L"\\" + page)) << n;
    }
    EXPECT_EQ(program.ExitCode(), 0u);
}

// The edit's button opens the open-file dialog with its title and the three
// types of file; cancelling it changes nothing.
// "mailfolio.exe FILE", as a file type's open runs it, shows the file in the
// file box as the dialog would, whole, and converts nothing before Convert.
TEST(Win32WindowTest, AFileOnTheCommandLineIsChosen) {
    TScratch scratch;
    ASSERT_TRUE(CreateDirectoryW((scratch / L"in").c_str(), nullptr));
    std::wstring input = scratch / L"in\\\u041f\u043e\u0447\u0442\u0430.msb";
    ASSERT_TRUE(CopyFileW(Sample.c_str(), input.c_str(), FALSE));
    TWindowProgram program(scratch / L"in", L"\"\u041f\u043e\u0447\u0442\u0430.msb\"");
    HWND edit = program.Control(mailfolio::IdFileEdit);
    // The window may be found before it has taken the file.
    EXPECT_TRUE(WaitFor([edit] { return !EditText(edit).empty(); }));
    EXPECT_EQ(EditText(edit), input);
    EXPECT_FALSE(Exists(scratch / L"in\\File1.htm"));
    program.Press(mailfolio::IdFirstType);
    program.Press(mailfolio::IdConvert);
    EXPECT_EQ(program.Answer(IDOK).first, L"Confirmation");
    EXPECT_EQ(program.Answer(IDOK).second, L"Process complete, created 4 files");
    EXPECT_TRUE(Exists(scratch / L"in\\File4.htm"));
    EXPECT_TRUE(program.Answers());
}

TEST(Win32WindowTest, BrowseOpensTheDialogOfTheEdit) {
    TScratch scratch;
    TWindowProgram program(scratch.Path);
    program.Press(mailfolio::IdBrowse);
    HWND dialog = WaitFor([] { return FindWindowW(nullptr, L"Select msg file"); });
    ASSERT_NE(dialog, nullptr);
    HWND types = GetDlgItem(dialog, 0x470);  // the dialog's list of file types
    ASSERT_NE(types, nullptr);
    std::vector<std::wstring> listed;
    for (LRESULT i = 0, n = SendMessageW(types, CB_GETCOUNT, 0, 0); i < n; ++i) {
        wchar_t text[256] = L"";
        SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        listed.push_back(text);
    }
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"Msg files (*.msb)", L"Txt files (*.txt)",
                                                 L"All Files (*.*)"}));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_TRUE(WaitFor([dialog] { return !IsWindow(dialog); }));
    EXPECT_TRUE(program.Answers());
    EXPECT_EQ(TextOf(program.Control(mailfolio::IdFileEdit)), L"");
}

// With the box checked, Convert makes the readable archive beside the file,
// after the same confirmation, the same bytes as the converter's archive, and
// asks whether to open it.
TEST(Win32WindowTest, ArchiveBoxMakesTheConvertersArchive) {
    TScratch scratch;
    std::wstring input = scratch / L"\u041f\u043e\u0447\u0442\u0430.msb";  // "Почта"
    ASSERT_TRUE(CopyFileW(Sample.c_str(), input.c_str(), FALSE));
    TWindowProgram program(scratch.Path);
    program.Choose(input);
    program.Press(mailfolio::IdFirstType);
    SendMessageW(program.Control(mailfolio::IdArchive), BM_SETCHECK, BST_CHECKED, 0);
    program.Press(mailfolio::IdConvert);
    EXPECT_EQ(program.Answer(IDOK).first, L"Confirmation");
    auto [caption, told] = program.Answer(IDOK);
    EXPECT_EQ(caption, Title);
    // It says where the archive went.
    EXPECT_EQ(told.rfind(L"Archive complete, 3 messages\nThe archive is in ", 0), 0u);
    EXPECT_TRUE(told.ends_with(L"\\\u041f\u043e\u0447\u0442\u0430 archive."));
    EXPECT_EQ(program.Answer(IDNO).second, L"Open the archive in the browser?");
    EXPECT_TRUE(program.Answers());

    std::wstring folder = scratch / L"\u041f\u043e\u0447\u0442\u0430 archive";
    std::wstring by = scratch / L"by-converter";
    ASSERT_TRUE(RunConverter(L"-q --archive --output-dir \"" + by + L"\" \"" + input + L"\"",
                             scratch.Path));
    for (const wchar_t* page : {L"\\index.htm", L"\\File1.htm", L"\\threads-2003-03.htm"}) {
        std::string made = Bytes(folder + page);
        EXPECT_FALSE(made.empty()) << page;
        EXPECT_EQ(made, Bytes(by + page)) << page;
    }
    EXPECT_EQ(program.ExitCode(), 0u);
}

// While the archive runs, Convert is Cancel: the run stops after the message
// it is at, the archive stays whole, and the box says so.
TEST(Win32WindowTest, ConvertCancelsAnArchiveUnderWay) {
    TScratch scratch;
    std::wstring input = scratch / L"big.msb";
    {
        std::ofstream file(input.c_str(), std::ios::binary);
        for (int i = 1; i <= 200000; ++i)
            file << "Subject: m" << i
                 << "\r\nContent-Transfer-Encoding: 7bit\r\nbody\r\n@\x04\x19\r\n";
    }
    TWindowProgram program(scratch.Path);
    program.Choose(input);
    program.Press(mailfolio::IdFirstType);
    SendMessageW(program.Control(mailfolio::IdArchive), BM_SETCHECK, BST_CHECKED, 0);
    program.Press(mailfolio::IdConvert);
    EXPECT_EQ(program.Answer(IDOK).first, L"Confirmation");
    HWND convert = program.Control(mailfolio::IdConvert);
    // The caption tells how far the run is once it has begun.
    EXPECT_TRUE(WaitFor(
        [&] { return TextOf(program.Window).find(L" messages - ") != std::wstring::npos; }));
    EXPECT_EQ(TextOf(convert), L"Cancel");
    program.Press(mailfolio::IdConvert);
    std::wstring told = program.Answer(IDOK).second;
    EXPECT_EQ(told.rfind(L"Archive stopped after ", 0), 0u);
    EXPECT_EQ(program.Answer(IDNO).second, L"Open the archive in the browser?");
    EXPECT_TRUE(program.Answers());
    EXPECT_EQ(TextOf(convert), L"Convert");
    std::wstring folder = scratch / L"big archive";
    EXPECT_FALSE(Bytes(folder + L"\\index.htm").empty());
    EXPECT_TRUE(Bytes(folder + L"\\File200000.htm").empty());
}

TEST(Win32WindowTest, SecondItemRunsATextExport) {
    TScratch scratch;
    std::wstring input = scratch / L"export.msb";  // the item decides, not the extension
    {
        std::ofstream file(input.c_str(), std::ios::binary);
        file << " Subject: one\r\n" << std::string(80, '-') << "\r\nbody\r\n";
    }
    TWindowProgram program(scratch.Path);
    program.Choose(input);
    program.Press(mailfolio::IdFirstType + 1);
    program.Press(mailfolio::IdConvert);
    program.Answer(IDOK);
    EXPECT_EQ(program.Answer(IDOK).second, L"Process complete, created 1 files");
    EXPECT_NE(Bytes(scratch / L"File1.htm").find("<title> one</title>"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MAILFOLIO.exe MAILFOLIO-CONVERT.exe SAMPLE.msb\n", argv[0]);
        return 2;
    }
    Program = WindowsPath(argv[1]);
    Converter = WindowsPath(argv[2]);
    Sample = WindowsPath(argv[3]);
    return RUN_ALL_TESTS();
}
