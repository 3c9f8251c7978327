// mailfolio-convert.exe's worker processes under Wine: an input whose worker
// ends within it fails alone, and the inputs after it are archived by the
// worker that takes its place.
//   mailfolio_windows_cli_tests MAILFOLIO-CONVERT.exe SAMPLE.msb

#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both are filled by main before the tests run. They are wide strings because they go to the W
// forms of the Win32 calls.
std::wstring Converter, Sample;

// The first MultiByteToWideChar call has no buffer and only returns the size needed; the second
// fills the string. A path such as "/tmp/a.msb" comes back as "Z:\tmp\a.msb"; one without a
// leading slash is only widened.
std::wstring Wide(const char* text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    // A length of -1 makes the count include the terminating null: "a.msb" gives 6, cut here to 5.
    // Left in, the null would end the command line right after the converter's path.
    wide.resize(wide.size() - 1);
    // A path from Linux is reached through Wine's drive of the whole file system.
    if (!wide.empty() && wide[0] == L'/') {
        for (wchar_t& c : wide)
            if (c == L'/') c = L'\\';
        wide = L"Z:" + wide;
    }
    return wide;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that can't be opened reads as an empty string. Binary mode keeps "\r\n" apart from "\n",
// which matters to the exact comparison of err.txt.
std::string Bytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TScratch {
  public:
    TScratch() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int made = 0;
        Path = std::wstring(temp) + L"mailfolio-cli-" + std::to_wstring(GetCurrentProcessId()) +
               L"-" + std::to_wstring(++made);
        Remove();  // what an earlier run of the same process number left
        CreateDirectoryW(Path.c_str(), nullptr);
    }
    ~TScratch() { Remove(); }
    void Remove() { RemoveTree(L"\\\\?\\" + Path); }
    // The folder and all in it, by the long form of its path, which reaches
    // folders deeper than 260 characters.
    static void RemoveTree(const std::wstring& path) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path + L"\\" + name);
                else
                    DeleteFileW((path + L"\\" + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring operator/(const std::wstring& name) const { return Path + L"\\" + name; }
    std::wstring Path;
};

// The processes that parent started.
std::vector<DWORD> ChildrenOf(DWORD parent) {
    std::vector<DWORD> children;
    // The snapshot covers the whole system, so the loop picks out the children by their parent's
    // id. It is a picture of one moment: a listed process may have ended by the time the caller
    // opens it.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

// Runs the converter with args in folder; its exit code, its standard
// output and error in output.
DWORD RunConverter(const std::wstring& folder, const std::wstring& args, std::string& output) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    std::wstring file = folder + L"\\out.txt";
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 259;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = out;
    start.hStdError = out;
    std::wstring line = L"\"" + Converter + L"\" " + args;
    PROCESS_INFORMATION process{};
    DWORD code = 259;
    if (CreateProcessW(Converter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &start, &process)) {
        WaitForSingleObject(process.hProcess, 300000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    output = Bytes(file);
    return code;
}

// A profile deeper than 260 characters is walked where it is, and names that
// Windows would make one ("a.msb" and "a..msb") take folders of their own.
TEST(WindowsCliTest, ADeepProfileAndNamesWindowsWouldJoin) {
    TScratch scratch;
    std::wstring deep = L"\\\\?\\" + (scratch / L"profile");
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CopyFileW(Sample.c_str(), (scratch / L"profile\\a.msb").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(Sample.c_str(), (scratch / L"profile\\a..msb").c_str(), FALSE));
    std::wstring levels;
    for (int depth = 0; depth < 30; ++depth) {
        levels += L"\\dddddddddd";
        ASSERT_TRUE(CreateDirectoryW((deep + levels).c_str(), nullptr));
    }
    ASSERT_TRUE(CopyFileW(Sample.c_str(), (deep + levels + L"\\Deep.msb").c_str(), FALSE));
    std::string said;
    DWORD code = RunConverter(scratch.Path, L"--archive -q --output-dir tree profile", said);
    EXPECT_EQ(code, 0u) << said;
    EXPECT_EQ(said, "");
    std::wstring tree = L"\\\\?\\" + (scratch / L"tree");
    EXPECT_TRUE(Exists(tree + levels + L"\\Deep\\index.htm"));
    EXPECT_TRUE(Exists(tree + L"\\a\\index.htm"));
    EXPECT_TRUE(Exists(tree + L"\\a_\\index.htm"));
}

// A profile named by a Windows path, whole, relative or with a backslash
// after it, gives a top index titled with the folder's own name.
TEST(WindowsCliTest, AProfileNamedByAWindowsPathIsTitledByItsName) {
    TScratch scratch;
    ASSERT_TRUE(CreateDirectoryW((scratch / L"fifty").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((scratch / L"work").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(Sample.c_str(), (scratch / L"fifty\\a.msb").c_str(), FALSE));
    int run = 0;
    for (const std::wstring& named :
         {scratch / L"fifty", std::wstring(L"..\\fifty"), std::wstring(L"..\\fifty\\")}) {
        std::wstring out = L"out" + std::to_wstring(++run);
        std::string said;
        // Unquoted: a quote after a backslash would be one of the name's.
        DWORD code = RunConverter(scratch / L"work",
                                  L"--archive -q --output-dir " + out + L" " + named, said);
        EXPECT_EQ(code, 0u) << said;
        std::string index = Bytes(scratch / (L"work\\" + out + L"\\index.htm"));
        EXPECT_NE(index.find("<title>fifty"), std::string::npos) << index.substr(0, 400);
    }
}

// A version value of a program's version information.
std::wstring VersionValue(const std::wstring& program, const wchar_t* name) {
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(program.c_str(), &unused);
    if (size == 0) return L"(none)";
    std::vector<char> info(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, info.data())) return L"(none)";
    void* value = nullptr;
    UINT length = 0;
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"(none)";
    return static_cast<const wchar_t*>(value);
}

// The manifest a program carries, as text.
std::string ManifestOf(const std::wstring& program) {
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return {};
    std::string text;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = LoadResource(module, found))
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// Both programs tell Explorer their version, what they are and their
// licence, carry the icon, and a manifest for long paths, the versions of
// Windows they know, current common controls and per-monitor DPI.
TEST(WindowsCliTest, BothProgramsCarryTheirVersionIconAndManifest) {
    std::wstring window =
        Converter.substr(0, Converter.find_last_of(L"\\/") + 1) + L"mailfolio.exe";
    const std::wstring version = Wide(MAILFOLIO_VERSION);
    for (const std::wstring& program : {Converter, window}) {
        SCOPED_TRACE(std::string(program.begin(), program.end()));
        EXPECT_EQ(VersionValue(program, L"FileVersion"), version);
        EXPECT_EQ(VersionValue(program, L"ProductVersion"), version);
        EXPECT_EQ(VersionValue(program, L"ProductName"), L"mailfolio");
        EXPECT_NE(VersionValue(program, L"FileDescription").find(L"stored mail as HTML"),
                  std::wstring::npos);
        EXPECT_NE(VersionValue(program, L"LegalCopyright").find(L"GNU General Public License"),
                  std::wstring::npos);
        EXPECT_GE(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);
        std::string manifest = ManifestOf(program);
        for (const char* part : {"<longPathAware", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                                 "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                 "Microsoft.Windows.Common-Controls", "PerMonitorV2"})
            EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

TEST(WindowsCliTest, AWorkerThatEndsFailsOnlyItsInput) {
    TScratch scratch;
    // The largest input goes first, to the one worker, and takes seconds.
    {
        std::ofstream big((scratch / L"big.msb").c_str(), std::ios::binary);
        for (int n = 0; n < 20000; ++n) {
            big << "Subject: message " << n << "\r\nDate: Mon, 3 Mar 2003 10:15:00 +0300\r\n\r\n";
            for (int line = 0; line < 20; ++line)
                big << "a line of the body of the message, long enough to count\r\n";
            big << "@\x04\x19\x00\x00\x01\r\n";
        }
    }
    ASSERT_TRUE(CopyFileW(Sample.c_str(), (scratch / L"small.msb").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(Sample.c_str(), (scratch / L"small2.msb").c_str(), FALSE));

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE errors = CreateFileW((scratch / L"err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(errors, INVALID_HANDLE_VALUE);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nullptr;
    start.hStdOutput = errors;
    start.hStdError = errors;
    std::wstring line = L"\"" + Converter +
                        L"\" --archive -q --jobs 1 --output-dir tree big.msb small.msb small2.msb";
    PROCESS_INFORMATION converter{};
    ASSERT_TRUE(CreateProcessW(Converter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               scratch.Path.c_str(), &start, &converter));
    CloseHandle(errors);

    // Once the worker is within the big input, it ends as a crash would.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Exists(scratch / L"tree\\big\\File100.htm")) continue;
        for (DWORD worker : ChildrenOf(converter.dwProcessId)) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, worker);
            if (!process) continue;
            ended = TerminateProcess(process, 0xC0000005) != 0;
            CloseHandle(process);
        }
    }
    ASSERT_TRUE(ended) << "no worker was found within the big input";
    ASSERT_EQ(WaitForSingleObject(converter.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 259;
    GetExitCodeProcess(converter.hProcess, &code);
    CloseHandle(converter.hThread);
    CloseHandle(converter.hProcess);

    EXPECT_EQ(code, 1u);
    EXPECT_EQ(Bytes(scratch / L"err.txt"),
              "mailfolio-convert: big.msb: the archive of this file ended by exception "
              "0xC0000005.\n");
    EXPECT_TRUE(Exists(scratch / L"tree\\small\\index.htm"));
    EXPECT_TRUE(Exists(scratch / L"tree\\small2\\index.htm"));
    // The top index lists the failure beside the archives.
    std::string top = Bytes(scratch / L"tree\\index.htm");
    EXPECT_NE(top.find("exception 0xC0000005"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    // This runs first because it takes the test library's own flags out of argv, leaving the two
    // paths to be counted.
    testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MAILFOLIO-CONVERT.exe SAMPLE.msb\n", argv[0]);
        return 2;
    }
    Converter = Wide(argv[1]);
    Sample = Wide(argv[2]);
    return RUN_ALL_TESTS();
}
