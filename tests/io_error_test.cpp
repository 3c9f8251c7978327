/*
 * Checks how system errors become the numbered codes and messages that the program reports. On
 * POSIX systems an errno value goes through PosixError and then InOutError, and the resulting code
 * and text are compared with a row of expectations. The second table skips that path and asks
 * InOutMessage for the text of a code directly, so it also runs on Windows.
 */
#include "files/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

#if !defined(_WIN32)
#include "files/posix_file_system.h"
#endif

namespace mailfolio {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

#if !defined(_WIN32)
struct TErrnoCase {
    const char* Name;
    int Errno;
    int Code;
    const char* Message;
};

class PosixErrorTest : public testing::TestWithParam<TErrnoCase> {};

// Code and message are checked separately because neither follows from the other: code 5 appears
// in the table with two different messages.
TEST_P(PosixErrorTest, MapsToTableCode) {
    EInOutError error = InOutError(PosixError(GetParam().Errno));
    EXPECT_EQ(error.Code, GetParam().Code);
    EXPECT_EQ(error.Message, GetParam().Message);
}

// Several errno values share one code, such as EMFILE and ENFILE with 4. A code without a text of
// its own gives "I/O error" and its number.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixErrorTest,
    testing::Values(TErrnoCase{"NoEntry", ENOENT, 2, "File not found"},
                    TErrnoCase{"NotFolder", ENOTDIR, 3, "Invalid filename"},
                    TErrnoCase{"NameTooLong", ENAMETOOLONG, 3, "Invalid filename"},
                    TErrnoCase{"TooManyFiles", EMFILE, 4, "Too many open files"},
                    TErrnoCase{"SystemTooManyFiles", ENFILE, 4, "Too many open files"},
                    TErrnoCase{"Access", EACCES, 5, "File access denied"},
                    TErrnoCase{"ReadOnlyFs", EROFS, 5, "File access denied"},
                    TErrnoCase{"BadHandle", EBADF, 6, "I/O error 6"},
                    TErrnoCase{"NoSpace", ENOSPC, 112, "I/O error 112"},
                    TErrnoCase{"Quota", EDQUOT, 112, "I/O error 112"},
                    // EIO is 5: it must not read as "File access denied".
                    TErrnoCase{"InputOutput", EIO, EIO, "I/O error 5"}),
    test::TRowName());
#endif

struct TTableCase {
    const char* Name;
    int Code;
    const char* Message;
};

class InOutMessageTest : public testing::TestWithParam<TTableCase> {};

TEST_P(InOutMessageTest, GivesTheTableMessage) {
    EXPECT_EQ(InOutMessage(GetParam().Code), GetParam().Message);
}

// Where the expected text quotes a number, the row also pins the value of the constant:
// InvalidHandle has to be 6 to pass. DiskFull and DiskFullRow are separate codes, and just the
// second has a worded message.
INSTANTIATE_TEST_SUITE_P(
    Cases, InOutMessageTest,
    testing::Values(
        // Codes that the core raises.
        TTableCase{"FileNotFound", FileNotFound, "File not found"},
        TTableCase{"InvalidFilename", InvalidFilename, "Invalid filename"},
        TTableCase{"TooManyOpenFiles", TooManyOpenFiles, "Too many open files"},
        TTableCase{"AccessDenied", AccessDenied, "File access denied"},
        TTableCase{"InvalidHandle", InvalidHandle, "I/O error 6"},
        TTableCase{"SharingViolation", SharingViolation, "I/O error 32"},
        TTableCase{"NotAssigned", NotAssigned, "I/O error 102"},
        TTableCase{"NotOpen", NotOpen, "I/O error 103"},
        TTableCase{"NotOpenForInput", NotOpenForInput, "I/O error 104"},
        TTableCase{"NotOpenForOutput", NotOpenForOutput, "I/O error 105"},
        TTableCase{"DiskFull", DiskFull, "I/O error 112"},
        // Rows of the table that no path raises today.
        TTableCase{"ReadBeyondEnd", ReadBeyondEnd, "Read beyond end of file"},
        TTableCase{"DiskFullRow", DiskFullRow, "Disk full"},
        TTableCase{"InvalidNumericInput", InvalidNumericInput, "Invalid numeric input"}),
    test::TRowName());

}  // namespace
}  // namespace mailfolio
