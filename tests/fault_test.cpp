// Faults at the file layer during a conversion run: whatever fails, the pages
// finished before stay byte for byte, the page under way is closed, no success
// is reported, the input is unchanged, and the next run succeeds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/message_base.h"
#include "files/exception.h"
#include "files/io_error.h"
#include "files/posix_file_system.h"
#include "test_support.h"

namespace mailfolio {
namespace {

using test::Exists;
using test::ReadBytes;
using test::TRecordingDialog;
using test::TTempFolder;
using test::WriteBytes;

// Read is counted by calls, the three page operations by page. A WritePage fault for page 2
// therefore fails each write to that page, however many there are.
enum class EOp { OpenInput, OpenPage, Read, WritePage, ClosePage };

// The real system calls, with one fault: the Nth read of the input fails, or
// opening, writing or closing the Nth page does.
class TFaultyFileSystem : public TPosixFileSystem {
  public:
    // Sets the fault but leaves the counters alone. After an earlier run, call Clear first, or n
    // is measured from where that run stopped.
    void FailAt(EOp op, int n, int err) { Fault = {op, n, err}; }
    void Clear() {
        Fault = {};
        Reads = Pages = 0;
        PageOf.clear();
    }

    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override {
        // Folders are opened without being counted, so the page numbers below stay in step with
        // the names File1.htm, File2.htm and so on.
        if (flags & O_DIRECTORY) return TPosixFileSystem::Open(folder, path, flags, mode);
        // The input is opened for reading only; a file opened with any other access is taken as a
        // page.
        bool page = (flags & O_ACCMODE) != O_RDONLY;
        // Pages + 1 is the number this page would get. With a fault at page 2, the first open asks
        // for 1 and passes, the second asks for 2 and fails before the real call, so no file is
        // made.
        if (Fails(page ? EOp::OpenPage : EOp::OpenInput, page ? Pages + 1 : 1))
            return {-1, Injected()};
        TFileResult<int> opened = TPosixFileSystem::Open(folder, path, flags, mode);
        // Write and Close are given only a descriptor, so the page's number is remembered under
        // it. A failed open uses up no number.
        if (page && !opened.Error) PageOf[opened.Value] = ++Pages;
        return opened;
    }
    TFileResult<std::size_t> Read(int fd, void* buffer, std::size_t size) override {
        // The call is counted before the check, so the first read is number 1, and a failed read
        // counts as well.
        if (Fails(EOp::Read, ++Reads)) return {0, Injected()};
        return TPosixFileSystem::Read(fd, buffer, size);
    }
    TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) override {
        // A descriptor that is not a page gets 0 from the map, which no fault set by these tests
        // uses.
        if (Fails(EOp::WritePage, PageOf[fd])) return {0, Injected()};
        return TPosixFileSystem::Write(fd, bytes, size);
    }
    TFileError Close(int fd) override {
        // The entry goes before the real close, because the system may give the same descriptor
        // number to the next file opened.
        int page = PageOf[fd];
        PageOf.erase(fd);
        // The descriptor is released even when closing reports a failure.
        TFileError result = TPosixFileSystem::Close(fd);
        return Fails(EOp::ClosePage, page) ? Injected() : result;
    }

  private:
    // After Clear, N is 0 and Op is OpenInput, which is asked about with n = 1, so nothing matches
    // and all calls go through.
    bool Fails(EOp op, int n) const { return op == Fault.Op && n == Fault.N; }
    // Goes through PosixError, so that the conversion sees an injected errno in the form of a
    // TFileError.
    TFileError Injected() const { return PosixError(Fault.Errno); }

    struct {
        EOp Op = EOp::OpenInput;
        int N = 0;
        int Errno = 0;
    } Fault;
    int Reads = 0, Pages = 0;
    std::map<int, int> PageOf;
};

// Each message has its own filler letter, 150 times, so pages cannot be mistaken for one another:
// message 1 has 'b', message 2 'c'. With a number of one digit a message is 225 bytes long.
std::string Message(int n) {
    return "Subject: message " + std::to_string(n) + "\r\nContent-Transfer-Encoding: 7bit\r\n" +
           std::string(150, static_cast<char>('a' + n % 26)) + "\r\n> quoted line\r\n@\x04\x19\r\n";
}

// Holds a lock on path, a file or a folder, from another process while it lives.
class TOtherProcessLock {
  public:
    // Returns once the child has reported its lock, so the lock is in place when the next
    // statement runs. A shared lock is enough to keep others from an exclusive one.
    explicit TOtherProcessLock(const std::string& path, int operation = LOCK_SH) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(Release), 0);
        Child = ::fork();
        if (Child == 0) {
            ::close(Release[1]);
            // Opened for reading, which suffices for flock and is the only way to open a folder.
            // The child keeps the descriptor until it exits, and the lock lasts as long.
            int fd = ::open(path.c_str(), O_RDONLY);
            char byte = static_cast<char>(::flock(fd, operation) == 0 ? 'y' : 'n');
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(Release[0], &byte, 1);  // until the parent closes its end
            ::_exit(0);
        }
        char byte = 0;
        // Blocks until the child has tried to lock; 'n' means that it did not get the lock.
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(Release[0]);
    }
    // Closing the last writing end makes the child's read return, and the child exits. Waiting for
    // it ensures that the lock is gone before the test tries the same files again.
    ~TOtherProcessLock() {
        ::close(Release[1]);
        ::waitpid(Child, nullptr, 0);
    }

  private:
    // The parent keeps only the writing end, open for as long as the lock is to last.
    int Release[2];
    pid_t Child;
};

MAILFOLIO_PRINT_ROWS_BY_NAME

struct TFaultCase {
    const char* Name;
    EOp Op;
    // The n given to FailAt: the number of a read for Read, the number of a page for the page
    // operations.
    int Call;
    int Errno;
    const char* Shown;  // what the error box and the command line show
    int Finished;       // pages complete before the failure
};

class FaultTest : public testing::TestWithParam<TFaultCase> {};

// Takes four runs' worth of evidence from three runs: one without a fault gives the reference
// pages, one fails at the chosen call, and one follows in the folder that the failure left behind.
TEST_P(FaultTest, KeepsFinishedPagesAndRecovers) {
    const TFaultCase& c = GetParam();
    TTempFolder folder;
    std::string input;
    for (int n = 1; n <= 4; ++n) input += Message(n);
    WriteBytes(folder / "in.msb", input);
    std::string out = folder / "out";
    ::mkdir(out.c_str(), 0755);

    TFaultyFileSystem system;
    // Small reads, so that a failing read falls in the middle of the input.
    TRunOptions options{.InputName = folder / "in.msb",
                        .OutputFolder = out,
                        .FileSystem = &system,
                        .BufferSize = 64};
    TRecordingDialog reference;
    ASSERT_EQ(RunConversion(MessageBaseRules(), options, reference), 4);
    std::vector<std::string> pages;
    for (int n = 1; n <= 4; ++n)
        pages.push_back(ReadBytes(out + "/File" + std::to_string(n) + ".htm"));
    // The reference pages are removed, so that they cannot pass for pages finished by the failing
    // run.
    std::filesystem::remove_all(out);
    ::mkdir(out.c_str(), 0755);

    // The reference run has already counted four pages. Without a reset the next page would be
    // number 5, and a fault at page 2 would not be met.
    system.Clear();
    system.FailAt(c.Op, c.Call, c.Errno);
    TRecordingDialog dialog;
    // Counted just before the run, so that an input, page or folder left open after the failure
    // shows as a higher number.
    int descriptors = test::OpenDescriptors();
    auto error = test::FailureOf([&] { RunConversion(MessageBaseRules(), options, dialog); });
    ASSERT_TRUE(error) << "the run reported success";
    EXPECT_EQ(ErrorBoxText(error->Message), c.Shown);
    EXPECT_EQ(test::OpenDescriptors(), descriptors);
    EXPECT_TRUE(dialog.Messages.empty());
    for (int n = 1; n <= c.Finished; ++n) {
        EXPECT_EQ(ReadBytes(out + "/File" + std::to_string(n) + ".htm"), pages[n - 1]) << n;
    }
    // The page under way may be absent, empty or cut short. What it does hold must be the
    // beginning of the reference page.
    std::string underWay = out + "/File" + std::to_string(c.Finished + 1) + ".htm";
    if (Exists(underWay)) {
        std::string partial = ReadBytes(underWay);
        EXPECT_EQ(pages[c.Finished].compare(0, partial.size(), partial), 0) << "not a prefix";
    }
    // The run has to stop at the failure and not go on to the page after it.
    EXPECT_FALSE(Exists(out + "/File" + std::to_string(c.Finished + 2) + ".htm"));
    EXPECT_EQ(ReadBytes(folder / "in.msb"), input);

    // The fault is lifted but the output folder is left as it is, so this run has to replace both
    // the finished pages and a partial one.
    system.Clear();
    TRecordingDialog again;
    EXPECT_EQ(RunConversion(MessageBaseRules(), options, again), 4);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(ReadBytes(out + "/File" + std::to_string(n) + ".htm"), pages[n - 1]) << n;
    }
}

// A full disk and a used-up quota are shown as the same error. For the read case, five reads of 64
// bytes give 320 bytes; message 2 takes up bytes 225 to 449, so the sixth read fails inside it,
// with one page finished.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTest,
    testing::Values(
        TFaultCase{"DiskFullWhilePageWritten", EOp::WritePage, 2, ENOSPC, "I/O error 112.", 1},
        TFaultCase{"QuotaWhilePageWritten", EOp::WritePage, 3, EDQUOT, "I/O error 112.", 2},
        TFaultCase{"ReadFailsMidInput", EOp::Read, 6, EIO, "I/O error 5.", 1},
        TFaultCase{"FolderBecomesUnwritable", EOp::OpenPage, 2, EACCES, "File access denied.", 1},
        TFaultCase{"TooManyOpenFiles", EOp::OpenPage, 3, EMFILE, "Too many open files.", 2},
        TFaultCase{"PageCloseFails", EOp::ClosePage, 2, EIO, "I/O error 5.", 1},
        TFaultCase{"InputCannotBeOpened", EOp::OpenInput, 1, EACCES, "File access denied.", 0}),
    test::TRowName());

// Here the real file system is used and another process really holds the page.
TEST(FaultTest, PageLockedByAnotherProcessIsLeftAlone) {
    TTempFolder folder;
    std::string input = Message(1) + Message(2) + Message(3);
    WriteBytes(folder / "in.msb", input);
    WriteBytes(folder / "File2.htm", "the other program's file");
    TRecordingDialog dialog;
    TRunOptions options{.InputName = folder / "in.msb", .OutputFolder = folder.Path()};
    {
        // The lock ends with this block, so the run after it finds File2.htm free.
        TOtherProcessLock lock(folder / "File2.htm");
        auto error = test::FailureOf([&] { RunConversion(MessageBaseRules(), options, dialog); });
        ASSERT_TRUE(error);
        EXPECT_EQ(ErrorBoxText(error->Message), "I/O error 32.");
        // The old text must survive, so the page may not be truncated before its lock is obtained.
        EXPECT_EQ(ReadBytes(folder / "File2.htm"), "the other program's file");
        EXPECT_TRUE(Exists(folder / "File1.htm"));
        EXPECT_FALSE(Exists(folder / "File3.htm"));
    }
    // The same options now work, and the foreign text in File2.htm gives way to the second page.
    EXPECT_EQ(RunConversion(MessageBaseRules(), options, dialog), 3);
    EXPECT_NE(ReadBytes(folder / "File2.htm").find("message 2"), std::string::npos);
    EXPECT_EQ(ReadBytes(folder / "in.msb"), input);
}

TEST(FaultTest, InputRemovedAfterOpeningIsStillReadWhole) {
    class TRemovingDialog : public TRecordingDialog {
      public:
        std::string Path;
        // The input is unlinked while the run waits for its answer. An open file keeps its data
        // after losing its name, but opening it again by name would fail. With a buffer of 16
        // bytes, most of the input is read after this.
        bool Confirm(std::string_view text, std::string_view caption) override {
            ::unlink(Path.c_str());
            return TRecordingDialog::Confirm(text, caption);
        }
    } dialog;
    TTempFolder folder;
    WriteBytes(folder / "in.msb", Message(1) + Message(2));
    dialog.Path = folder / "in.msb";
    EXPECT_EQ(
        RunConversion(MessageBaseRules(),
                      {.InputName = dialog.Path, .OutputFolder = folder.Path(), .BufferSize = 16},
                      dialog),
        2);
    EXPECT_NE(ReadBytes(folder / "File2.htm").find("message 2"), std::string::npos);
}

TEST(OutputSafetyTest, PagesStayInTheirFolderUnderFixedNames) {
    TTempFolder folder;
    std::string out = folder / "out";
    ::mkdir(out.c_str(), 0755);
    std::string input;
    // The subjects look like paths upwards, absolute paths and a page name. None of them may have
    // a say in where a page goes or what it is called.
    for (const char* subject : {"../escape", "/tmp/absolute", "File9.htm", "..\\..\\win"}) {
        input += "Subject: " + std::string(subject) +
                 "\r\nContent-Transfer-Encoding: 7bit\r\n"
                 "see ../../etc/passwd\r\n@\x04\x19\r\n";
    }
    WriteBytes(folder / "in.msb", input);
    TRecordingDialog dialog;
    EXPECT_EQ(RunConversion(MessageBaseRules(),
                            {.InputName = folder / "in.msb", .OutputFolder = out}, dialog),
              4);
    std::vector<std::string> names, outer;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        outer.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order, so both lists are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    std::sort(outer.begin(), outer.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"File1.htm", "File2.htm", "File3.htm", "File4.htm"}));
    // "../escape" taken as a path from out would have added an entry at this level.
    EXPECT_EQ(outer, (std::vector<std::string>{"in.msb", "out"}));
}

// What a folder holds: each path under it with its kind and, for a file, its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // lstat describes a link itself and not its target, so replacing a link by a file would
        // change the snapshot.
        struct stat status;
        ::lstat(entry.path().c_str(), &status);
        std::string what = std::to_string(status.st_mode & S_IFMT);
        // Only regular files are read: opening a FIFO without a writer would block the test
        // itself.
        if (S_ISREG(status.st_mode)) what += ":" + ReadBytes(entry.path());
        // Keys are relative to root, for example "out/File1.htm", the form in which the page test
        // looks them up.
        entries[entry.path().lexically_relative(root).string()] = what;
    }
    return entries;
}

// Runs action in a child process and gives what it returned, or nothing when it
// did not end within two minutes (the child is then killed): a run that
// blocks fails its test instead of hanging the suite.
std::optional<std::string> WithinSeconds(const std::function<std::string()>& action) {
    // The child has its own copy of the memory, so its result comes back as bytes through this
    // pipe.
    int result[2];
    if (::pipe(result) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        std::string text = action();
        (void)!::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string text;
    bool ended = false;
    for (;;) {
        struct pollfd ready {
            .fd = result[0], .events = POLLIN, .revents = 0
        };
        // 120000 milliseconds are the two minutes. A timeout gives 0 and a failure a negative
        // value; both leave ended false, and the child is killed below.
        if (::poll(&ready, 1, 120000) <= 0) break;
        char buffer[512];
        ssize_t n = ::read(result[0], buffer, sizeof buffer);
        // The parent has closed its own writing end, so a read of 0 bytes means that the child is
        // done.
        if (n <= 0) {
            ended = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(result[0]);
    // Comes before waitpid, which would otherwise wait without end for a blocked child.
    if (!ended) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!ended) return std::nullopt;
    // May be empty, which is a result too: the page tests use "" for a run that succeeded, and
    // nullopt for one that blocked.
    return text;
}

// A failed ASSERT leaves only this function; the test is marked as failed, but its caller goes on.
void HardLink(const std::string& from, const std::string& to) {
    ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to;
}

struct TPageSafetyCase {
    const char* Name;
    // Plants something in the folder (the input is in.msb, the pages go into out/).
    std::function<void(const TTempFolder&)> Plant;
    const char* Shown;  // what the run reports: its failure, or "" for success
    int Written;        // pages the run writes
    // Set for the device case, since making a device node takes rights that an ordinary user does
    // not have.
    bool RootOnly = false;
};

class PageSafetyTest : public testing::TestWithParam<TPageSafetyCase> {};

// Whatever stands at a page name, the run never blocks, writes only its own
// pages, and leaves the input and every other file as they were.
TEST_P(PageSafetyTest, WritesOnlyFilesOfItsOwn) {
    const TPageSafetyCase& c = GetParam();
    if (c.RootOnly && ::geteuid() != 0) GTEST_SKIP() << "needs root";
    TTempFolder folder;
    std::string input = Message(1) + Message(2) + Message(3);
    WriteBytes(folder / "in.msb", input);
    WriteBytes(folder / "secret.txt", "secret");
    ::mkdir((folder / "out").c_str(), 0755);
    c.Plant(folder);
    // Taken after the planting, so that the planted object is among the things that must not
    // change.
    auto before = Snapshot(folder.Path());

    // The run happens in a child, where a blocking open can be ended from outside. The files it
    // leaves are on disk, so the checks below can be made from here.
    auto shown = WithinSeconds([&] {
        TRecordingDialog dialog;
        auto error = test::FailureOf([&] {
            RunConversion(MessageBaseRules(),
                          {.InputName = folder / "in.msb", .OutputFolder = folder / "out"}, dialog);
        });
        return error ? ErrorBoxText(error->Message) : std::string();
    });
    ASSERT_TRUE(shown) << "the run blocked";
    EXPECT_EQ(*shown, c.Shown);

    auto after = Snapshot(folder.Path());
    for (int n = 1; n <= 3; ++n) {
        std::string page = "out/File" + std::to_string(n) + ".htm";
        struct stat status;
        bool written = n <= c.Written;
        if (written) {
            ASSERT_EQ(::lstat((folder / page).c_str(), &status), 0) << page;
            // A link count of 1 shows that the page is a file of its own. Writing through a hard
            // link to secret.txt would leave the count at 2 and change the other file.
            EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1) << page;
            EXPECT_NE(ReadBytes(folder / page).find("message " + std::to_string(n)),
                      std::string::npos)
                << page;
            // Written pages are taken out of both snapshots, so that the final comparison covers
            // everything else.
            before.erase(page);
            after.erase(page);
        } else if (!before.contains(page)) {
            // A page that was neither written nor planted must not exist. With a FIFO at File2.htm
            // and one page written, this applies to File3.htm, while the FIFO stays in both
            // snapshots and is compared at the end.
            EXPECT_FALSE(after.contains(page)) << page;
        }
    }
    // The input, the planted objects and every other file are as they were.
    EXPECT_EQ(after, before);
}

// Objects that are not regular files stop the run at their page, and so does a hard link to the
// input. Hard links to other files do not: the page replaces the name, and the other file keeps
// its contents, so all three pages are written.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageSafetyTest,
    testing::Values(
        TPageSafetyCase{"FifoWithoutReader",
                        [](const TTempFolder& f) { ::mkfifo((f / "out/File2.htm").c_str(), 0644); },
                        "File access denied.", 1},
        TPageSafetyCase{"FifoWithReader",
                        [](const TTempFolder& f) {
                            ::mkfifo((f / "out/File2.htm").c_str(), 0644);
                            // Left open on purpose: the reader lives through the run.
                            ::open((f / "out/File2.htm").c_str(), O_RDONLY | O_NONBLOCK);
                        },
                        "File access denied.", 1},
        TPageSafetyCase{"FolderAtPageName",
                        [](const TTempFolder& f) { ::mkdir((f / "out/File2.htm").c_str(), 0755); },
                        "File access denied.", 1},
        TPageSafetyCase{"SocketAtPageName",
                        [](const TTempFolder& f) {
                            sockaddr_un address{};
                            address.sun_family = AF_UNIX;
                            std::string path = f / "out/File2.htm";
                            // The path must be shorter than the array, so that a zero from the
                            // cleared structure still ends it.
                            ASSERT_LT(path.size(), sizeof address.sun_path);
                            path.copy(address.sun_path, path.size());
                            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                            ::listen(fd, 1);
                        },
                        "File access denied.", 1},
        TPageSafetyCase{"DeviceAtPageName",
                        [](const TTempFolder& f) {
                            // The null device: a write into it would pass unseen.
                            ::mknod((f / "out/File2.htm").c_str(), S_IFCHR | 0666, makedev(1, 3));
                        },
                        "File access denied.", 1, true},
        TPageSafetyCase{"HardLinkToInput",
                        [](const TTempFolder& f) { HardLink(f / "in.msb", f / "out/File2.htm"); },
                        "I/O error 32.", 1},
        TPageSafetyCase{
            "HardLinkToAnotherFile",
            [](const TTempFolder& f) { HardLink(f / "secret.txt", f / "out/File1.htm"); }, "", 3},
        TPageSafetyCase{"HardLinkBetweenPages",
                        [](const TTempFolder& f) {
                            // Both names lead to one file here. Written in place, the third page
                            // would overwrite the first; each must end up as a separate file.
                            WriteBytes(f / "out/File1.htm", "earlier page");
                            HardLink(f / "out/File1.htm", f / "out/File3.htm");
                        },
                        "", 3},
        TPageSafetyCase{
            "EarlierPagesAreReplaced",
            [](const TTempFolder& f) { WriteBytes(f / "out/File2.htm", std::string(100000, 'x')); },
            "", 3}),
    test::TRowName());

// The exclusive lock on the output folder stands in for another conversion at work there.
TEST(PageSafetyTest, SecondRunIntoTheSameFolderFailsAtOnceAndWritesNothing) {
    TTempFolder folder;
    WriteBytes(folder / "in.msb", Message(1));
    TRecordingDialog dialog;
    TRunOptions options{.InputName = folder / "in.msb", .OutputFolder = folder / "out"};
    ::mkdir((folder / "out").c_str(), 0755);
    {
        TOtherProcessLock run(folder / "out", LOCK_EX);
        auto error = test::FailureOf([&] { RunConversion(MessageBaseRules(), options, dialog); });
        ASSERT_TRUE(error);
        EXPECT_EQ(ErrorBoxText(error->Message), "I/O error 32.");
        // The refusal has to come before the user is asked anything.
        EXPECT_TRUE(dialog.Questions.empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
    }
    // Once the lock is released the same folder can be used, so the refusal left nothing behind
    // that blocks a later run.
    EXPECT_EQ(RunConversion(MessageBaseRules(), options, dialog), 1);
}

TEST(PageSafetyTest, FailedOpenReportsItsOwnFailureNotTheClose) {
    // The page's lock is held elsewhere, and closing it fails as well.
    class TLockedPage : public TPosixFileSystem {
      public:
        TFileError Lock(int fd, int operation) override {
            // Tests the bit, since LOCK_EX may come combined with other flags. Shared locks still
            // go to the real call.
            if (operation & LOCK_EX) return {TFileError::EKind::Busy, SharingViolation};
            return TPosixFileSystem::Lock(fd, operation);
        }
        TFileError Close(int fd) override {
            // The descriptor is really released before the failure is reported, as a failing close
            // also does in TFaultyFileSystem.
            TPosixFileSystem::Close(fd);
            return PosixError(EIO);
        }
    } system;
    TTempFolder folder;
    WriteBytes(folder / "page", "held");
    TLineFile page(TLineFile::DefaultBufferSize, system);
    page.AssignName(folder / "page");
    auto error = test::FailureOf([&] { page.OpenWrite(); });
    ASSERT_TRUE(error);
    // 32 comes from the refused lock. The EIO from the close that follows must not take its place.
    EXPECT_EQ(error->Code, 32);
    EXPECT_FALSE(page.IsOpen());
    // Opening for writing must not empty the file before the lock is granted.
    EXPECT_EQ(ReadBytes(folder / "page"), "held");
}

TEST(OutputSafetyTest, PageNeverFollowsALink) {
    TTempFolder folder;
    WriteBytes(folder / "victim", "keep");
    ::symlink((folder / "victim").c_str(), (folder / "File1.htm").c_str());
    WriteBytes(folder / "in.msb", Message(1));
    TRecordingDialog dialog;
    auto error = test::FailureOf([&] {
        RunConversion(MessageBaseRules(),
                      {.InputName = folder / "in.msb", .OutputFolder = folder.Path()}, dialog);
    });
    ASSERT_TRUE(error);
    // ELOOP is what open gives with O_NOFOLLOW when the last part of the path is a symbolic link,
    // so the link was refused and not followed.
    EXPECT_EQ(error->Code, ELOOP);
    EXPECT_EQ(ReadBytes(folder / "victim"), "keep");
}

}  // namespace
}  // namespace mailfolio
