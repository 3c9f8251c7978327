/*
 * Runs TLineFile on files in a temporary folder, on pipes and on a missing standard input, and
 * checks the bytes, lines and error codes that come back. A table of inputs is read at several
 * buffer sizes and compared with expected lines, then joined again to compare with the input. The
 * other tests cover writing, appending, reopening, opening failures, locks and standard input.
 * Calls go in a fixed order: a name is assigned, the file is opened for one direction, used and
 * closed, and the tests of state errors break that order on purpose.
 */
#include "files/line_file.h"
#include "files/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "files/exception.h"
#include "oracles.h"
#include "test_support.h"

namespace mailfolio {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace std::string_literals;
using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

// Lines holds the text without line ends, so an input that is empty and one that holds a single
// empty line differ in the count: {} against {""}.
struct TReadCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Lines;
};

// A CR ends a line and takes an LF directly after it along; an LF elsewhere is text. So CR LF CR
// CR LF is three line ends (CR LF, CR, CR LF) and gives three empty lines, and a line end as the
// last bytes starts no further line.
const std::vector<TReadCase> ReadCases = {
    {"Empty", "", {}},
    {"NoFinalLineEnd", "ab\r\ncd", {"ab", "cd"}},
    {"FinalCrLf", "ab\r\n", {"ab"}},
    {"FinalLoneCr", "ab\r", {"ab"}},
    {"TwoFinalLineEnds", "ab\r\n\r\n", {"ab", ""}},
    {"LoneCrEndsLine", "ab\rcd", {"ab", "cd"}},
    {"LfAloneIsPartOfLine", "ab\ncd\n", {"ab\ncd\n"}},
    {"LfAfterLineEndStartsLine", "ab\r\n\ncd", {"ab", "\ncd"}},
    {"EmptyLines", "\r\n\r\r\n", {"", "", ""}},
    // A 26 is an end-of-file mark only as the very last byte.
    {"FinalEofMarkDropped", "ab\r\n\x1a", {"ab"}},
    {"FinalEofMarkAfterText", "ab\x1a", {"ab"}},
    {"OnlyEofMark", "\x1a", {}},
    {"InnerEofMarkIsByte",
     "a\x1a"
     "b\r\nc",
     {"a\x1a"
      "b",
      "c"}},
    {"EofMarkBeforeFinalMark", "a\x1a\x1a", {"a\x1a"}},
    {"EofMarkAfterLineEnd",
     "a\r\n\x1a\x1a"
     "b",
     {"a",
      "\x1a\x1a"
      "b"}},
    {"NulKept", "a\0b\r\n"s, {"a\0b"s}},
    {"LongLine", std::string(5000, 'x') + "\r\ny", {std::string(5000, 'x'), "y"}},
};

// Pairs each row with each buffer size. At size 1 a CR and its LF cannot be in the buffer
// together, nor can a 26 and the byte that decides whether it is the last.
class LineReadTest : public testing::TestWithParam<std::tuple<TReadCase, std::size_t>> {};

TEST_P(LineReadTest, ReadsLinesAtAnyBufferSize) {
    const auto& [c, bufferSize] = GetParam();
    TTempFolder folder;
    WriteBytes(folder / "in", c.Bytes);
    TLineFile file(bufferSize);
    file.AssignName(folder / "in");
    file.OpenRead();
    bool viewsHeld;
    EXPECT_EQ(oracle::ReadAllLines(file, viewsHeld), c.Lines);
    EXPECT_TRUE(viewsHeld);
    // The fuzz target's oracle agrees with the table.
    EXPECT_EQ(oracle::SplitLines(c.Bytes), c.Lines);
    EXPECT_TRUE(file.AtEnd());
    // Reading past the end gives an empty text without an error, however often. A line end size of
    // 0 tells this from a real empty line, whose size is 1 or 2.
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_EQ(file.LineEndSize(), 0);
    file.Close();

    // Each line with the line end it had gives back the input's bytes, all
    // but a last 26.
    file.OpenRead();
    // The file is opened a second time by the same variable, so this also shows that Close leaves
    // the name assigned.
    std::string again;
    while (!file.AtEnd()) {
        again += file.ReadLine();
        // LineEndSize describes the line just read, so it is asked after ReadLine. Size 2 gives CR
        // LF, 1 gives the CR alone, and 0 gives nothing for a last line without an end.
        again += std::string("\r\n").substr(0, file.LineEndSize());
    }
    file.Close();
    std::string expected = c.Bytes;
    // One mark at most is taken off: "a" with two marks must come back as "a" with one.
    if (expected.ends_with('\x1a')) expected.pop_back();
    EXPECT_EQ(again, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineReadTest,
                         testing::Combine(testing::ValuesIn(ReadCases),
                                          testing::Values(1, 2, 7, TLineFile::DefaultBufferSize)),
                         [](const auto& row) {
                             // The buffer size is part of the name because test names must be
                             // unique within a suite, as in Empty_Buffer1 and Empty_Buffer7.
                             return std::string(std::get<0>(row.param).Name) + "_Buffer" +
                                    std::to_string(std::get<1>(row.param));
                         });

TEST(LineWriteTest, WritesLinesWithCrLfAtAnyBufferSize) {
    std::string big(200, 'b');
    // The s suffix keeps the text behind the NUL, which a plain literal would cut off there.
    std::string expected = "\r\nab\r\n" + big + "\r\nz\0y\r\n"s;
    // The line of 200 bytes is longer than the first three buffers, so it has to pass through them
    // in pieces; the last one holds it whole.
    for (std::size_t bufferSize : {1, 7, 64, 65536}) {
        TTempFolder folder;
        // The new content is 213 bytes, so without emptying the file on opening, 787 old bytes
        // would stay behind it.
        WriteBytes(folder / "out", std::string(1000, 'o'));  // a longer old file
        TLineFile file(bufferSize);
        file.AssignName(folder / "out");
        file.OpenWrite();
        file.WriteLine("");
        file.Write("a");
        file.WriteLine("b");
        file.WriteLine(big);
        file.WriteLine("z\0y"s);
        file.Close();
        EXPECT_EQ(ReadBytes(folder / "out"), expected) << "buffer " << bufferSize;
    }
}

// Appending at an offset writes on from there, whatever followed it is
// cut off, and the bytes written are counted, the buffered ones too.
TEST(LineWriteTest, AppendsAtAnOffsetAndCutsTheRest) {
    // Offset 5 lies just behind "keep|". The new text is 6 bytes and the old tail 8, so a tail
    // that was overwritten but not cut would show as two extra bytes.
    for (std::size_t bufferSize : {1, 7, 65536}) {
        TTempFolder folder;
        WriteBytes(folder / "out", "keep|old tail");
        TLineFile file(bufferSize);
        file.AssignName(folder / "out");
        file.OpenAppend(5);
        file.Write("new");
        // The count starts at the opening, not at the start of the file: 3 here and not 8. The
        // line end counts as well, so "!" brings it to 6.
        EXPECT_EQ(file.BytesWritten(), 3u);
        file.WriteLine("!");
        EXPECT_EQ(file.BytesWritten(), 6u);
        file.Close();
        EXPECT_EQ(ReadBytes(folder / "out"), "keep|new!\r\n") << "buffer " << bufferSize;
    }
}

TEST(LineFileTest, ReopensForAnotherFile) {
    TTempFolder folder;
    WriteBytes(folder / "a", "first\r\n");
    WriteBytes(folder / "b", "second\r\n");
    TLineFile file;
    file.AssignName(folder / "a");
    file.OpenRead();
    EXPECT_EQ(file.ReadLine(), "first");
    file.OpenRead();  // an open variable is closed and opened again from the start
    EXPECT_EQ(file.ReadLine(), "first");
    file.Close();
    file.AssignName(folder / "b");
    file.OpenRead();
    EXPECT_EQ(file.ReadLine(), "second");
    file.Close();
}

// Returns 0 when the action does not fail, so a missing error shows up as a mismatch with the
// expected code.
int CodeOf(const std::function<void()>& action) {
    auto error = test::FailureOf(action);
    return error ? error->Code : 0;
}

// Reading calls give 104 both on a closed file and on one open for writing. Writing tells the two
// apart: 103 when closed, 105 when open for reading. Opening without an assigned name gives 102,
// while an empty assigned name means standard input.
TEST(LineFileTest, StateErrorsCarryTheirCodes) {
    TTempFolder folder;
    WriteBytes(folder / "in", "x");
    TLineFile unnamed;
    EXPECT_EQ(CodeOf([&] { unnamed.OpenRead(); }), 102);
    EXPECT_EQ(CodeOf([&] { unnamed.OpenWrite(); }), 102);
    EXPECT_EQ(CodeOf([&] { unnamed.Close(); }), 103);
    EXPECT_EQ(CodeOf([&] { unnamed.WriteLine("x"); }), 103);
    EXPECT_EQ(CodeOf([&] { unnamed.AtEnd(); }), 104);
    EXPECT_EQ(CodeOf([&] { unnamed.ReadLine(); }), 104);

    TLineFile reader;
    reader.AssignName(folder / "in");
    reader.OpenRead();
    EXPECT_EQ(CodeOf([&] { reader.WriteLine("x"); }), 105);
    reader.Close();
    EXPECT_EQ(CodeOf([&] { reader.Close(); }), 103);

    TLineFile writer;
    writer.AssignName(folder / "out");
    writer.OpenWrite();
    EXPECT_EQ(CodeOf([&] { writer.ReadLine(); }), 104);
    writer.Close();
}

struct TOpenFailure {
    const char* Name;
    bool Write;
    std::string Path;  // relative to the test folder, or absolute
    int Code;
    const char* Message;
};

class OpenFailureTest : public testing::TestWithParam<TOpenFailure> {};

TEST_P(OpenFailureTest, ReportsTableMessage) {
    const TOpenFailure& c = GetParam();
    TTempFolder folder;
    ::mkdir((folder / "sub").c_str(), 0755);
    std::string path = c.Path;
    // The folder is made per test, so its path cannot stand in the table; this marker is replaced
    // by it here.
    if (path == "<unwritable>")
        path = test::UnwritableFolder(folder) + "/File1.htm";
    else if (path[0] != '/')
        path = folder / path;
    TLineFile file;
    file.AssignName(path);
    auto error = test::FailureOf([&] { c.Write ? file.OpenWrite() : file.OpenRead(); });
    ASSERT_TRUE(error) << "opened " << path;
    EXPECT_EQ(error->Code, c.Code);
    EXPECT_EQ(error->Message, c.Message);
    // A failed opening must leave the variable closed, not half open.
    EXPECT_FALSE(file.IsOpen());
}

// A missing last component gives 2, a missing folder on the way gives 3. The NUL row proves that
// the name is not cut at the NUL: "in" alone would be a missing file and give 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    testing::Values(
        TOpenFailure{"MissingFile", false, "none.msb", 2, "File not found"},
        TOpenFailure{"MissingFolder", false, "none/in.msb", 3, "Invalid filename"},
        TOpenFailure{"CreateInMissingFolder", true, "none/File1.htm", 3, "Invalid filename"},
        TOpenFailure{"FolderAsInput", false, "sub", 5, "File access denied"},
        TOpenFailure{"FolderAsPage", true, "sub", 5, "File access denied"},
        TOpenFailure{"UnwritableFolder", true, "<unwritable>", 5, "File access denied"},
        TOpenFailure{"NulInName", false, "in\0.msb"s, 3, "Invalid filename"},
        TOpenFailure{"ComponentTooLong", false, std::string(300, 'n'), 3, "Invalid filename"}),
    test::TRowName());

TEST(LineFileTest, LongNameIsUsedWhole) {
    TTempFolder folder;
    std::string deep = folder.Path();
    // Each round adds 41 characters in a component of 40, so the whole path passes 300 while each
    // added component stays short. This is the counterpart of the ComponentTooLong row.
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        ::mkdir(deep.c_str(), 0755);
    }
    WriteBytes(deep + "/in.txt", "whole\r\n");
    TLineFile file;
    file.AssignName(deep + "/in.txt");
    file.OpenRead();
    EXPECT_EQ(file.ReadLine(), "whole");
    file.Close();
}

TEST(LineFileTest, LocksKeepReaderAndWriterApart) {
    TTempFolder folder;
    std::string path = folder / "shared.htm";
    WriteBytes(path, "keep me\r\n");
    // A flock lock belongs to the opening, not to the process, so this second descriptor can stand
    // in for another program.
    int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);

    // Another holder of an exclusive lock: reading is refused.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    TLineFile reader;
    reader.AssignName(path);
    EXPECT_EQ(CodeOf([&] { reader.OpenRead(); }), 32);

    // Another reader: writing is refused and the file is not emptied.
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    TLineFile writer;
    writer.AssignName(path);
    // The lock has to be taken before the file is emptied; in the opposite order the refusal would
    // come after the content was lost.
    auto error = test::FailureOf([&] { writer.OpenWrite(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Message, "I/O error 32");
    EXPECT_EQ(ReadBytes(path), "keep me\r\n");
    reader.OpenRead();  // shared locks go together
    reader.Close();
    ::close(other);
}

TEST(LineFileTest, EmptyNameReadsStandardInputAndLeavesItOpen) {
    class TPipeInput : public TPosixFileSystem {
      public:
        int Fd;
        int StandardInput() override { return Fd; }
    } system;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The 8 bytes fit in the pipe, so the write does not block. The writing end is then closed, as
    // otherwise the test for the end would wait for more input.
    ASSERT_EQ(::write(ends[1], "one\r\ntwo", 8), 8);
    ::close(ends[1]);
    system.Fd = ends[0];
    TLineFile file(TLineFile::DefaultBufferSize, system);
    file.AssignName("");
    file.OpenRead();
    EXPECT_EQ(file.ReadLine(), "one");
    EXPECT_EQ(file.ReadLine(), "two");
    EXPECT_TRUE(file.AtEnd());
    file.Close();
    EXPECT_EQ(::close(ends[0]), 0);  // still open: Close left it alone
}

TEST(LineFileTest, MissingStandardInputFailsAtFirstEndTest) {
    class TNoInput : public TPosixFileSystem {
        int StandardInput() override { return -1; }
    } system;
    TLineFile file(TLineFile::DefaultBufferSize, system);
    file.AssignName("");
    // Opening succeeds even though the descriptor is -1; the error comes with the first attempt to
    // look at the input.
    file.OpenRead();
    auto error = test::FailureOf([&] { file.AtEnd(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, 6);
    EXPECT_EQ(error->Message, "I/O error 6");
}

}  // namespace
}  // namespace mailfolio
