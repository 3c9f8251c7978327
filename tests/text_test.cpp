#include "convert/text.h"

#include <gtest/gtest.h>

#include <climits>

#include "convert/exception.h"
#include "convert/io_error.h"
#include "convert/pattern.h"
#include "test_support.h"

namespace mailfolio {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace std::string_view_literals;

struct TPositionCase {
    const char* Name;
    std::string_view Pattern, Text;
    std::size_t Expected;
};

class PositionOfTest : public testing::TestWithParam<TPositionCase> {};

TEST_P(PositionOfTest, FindsLeftmostOccurrence) {
    EXPECT_EQ(PositionOf(GetParam().Pattern, GetParam().Text), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionOfTest,
                         testing::Values(TPositionCase{"AtStart", "Date:", "Date: today", 1},
                                         TPositionCase{"OtherCase", "date:", "Date: today", 0},
                                         TPositionCase{"EmptyPattern", "", "Date:", 0},
                                         TPositionCase{"EmptyText", "Date:", "", 0},
                                         TPositionCase{"PatternLonger", "Date: x", "Date:", 0},
                                         TPositionCase{"Leftmost", "ab", "xxabab", 3},
                                         TPositionCase{"AtEnd", "ab", "xxab", 3},
                                         // NUL is an ordinary byte, also inside a pattern.
                                         TPositionCase{"NulBytes", "\0b"sv, "a\0\0b"sv, 3}),
                         test::TRowName());

struct TReplaceCase {
    const char* Name;
    std::string_view Text, Pattern, Replacement, Expected;
};

class ReplaceAllTest : public testing::TestWithParam<TReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesWithoutRescanning) {
    const TReplaceCase& c = GetParam();
    EXPECT_EQ(ReplaceAll(c.Text, c.Pattern, c.Replacement), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    testing::Values(TReplaceCase{"EveryLessThan", "a<<b<", "<", "&lt;", "a&lt;&lt;b&lt;"},
                    TReplaceCase{"ReplacementHoldsPattern", "xax", "x", "xx", "xxaxx"},
                    TReplaceCase{"NoOverlap", "aaa", "aa", "b", "ba"},
                    TReplaceCase{"RemovesEveryOccurrence", "Subject: a Subject: b", "Subject:", "",
                                 " a  b"},
                    TReplaceCase{"EmptyPattern", "abc", "", "x", "abc"},
                    TReplaceCase{"NoMatch", "abc", "d", "x", "abc"}),
    test::TRowName());

TEST(NumberToTextTest, WritesDecimalDigits) {
    EXPECT_EQ(NumberToText(0), "0");
    EXPECT_EQ(NumberToText(1), "1");
    EXPECT_EQ(NumberToText(10), "10");
    EXPECT_EQ(NumberToText(-45), "-45");
    EXPECT_EQ(NumberToText(INT_MAX), "2147483647");
    EXPECT_EQ(NumberToText(INT_MIN), "-2147483648");
}

TEST(FormatTextTest, FillsArgumentsWithoutExaminingThem) {
    EXPECT_EQ(FormatText("I/O error %d", {32}), "I/O error 32");
    EXPECT_EQ(FormatText("%s%s%s", {"a"sv, "%s"sv, "%d"sv}), "a%s%d");
    EXPECT_EQ(FormatText("[%s|%d]", {"x"sv, -1}), "[x|-1]");
    EXPECT_EQ(FormatText("100%", {}), "100%");
}

TEST(ErrorBoxTextTest, AppendsPeriodAfterBytesAboveIt) {
    EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
    EXPECT_EQ(ErrorBoxText("I/O error 6"), "I/O error 6.");
    EXPECT_EQ(ErrorBoxText("List index out of bounds (-1)"), "List index out of bounds (-1)");
    EXPECT_EQ(ErrorBoxText("Done."), "Done.");
    EXPECT_EQ(ErrorBoxText("Sure!"), "Sure!");
    EXPECT_EQ(ErrorBoxText("Colon:"), "Colon:.");
    EXPECT_EQ(ErrorBoxText("\xE0"), "\xE0.");  // compared unsigned: a byte above 127 gets one
    EXPECT_EQ(ErrorBoxText(""), "");
}

struct TErrnoCase {
    const char* Name;
    int Errno;
    int Code;
    const char* Message;
};

class SystemErrorTest : public testing::TestWithParam<TErrnoCase> {};

TEST_P(SystemErrorTest, MapsToTableCode) {
    EInOutError error = SystemError(GetParam().Errno);
    EXPECT_EQ(error.Code, GetParam().Code);
    EXPECT_EQ(error.Message, GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemErrorTest,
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

TEST(InOutMessageTest, NamesTheTableRows) {
    EXPECT_EQ(InOutMessage(100), "Read beyond end of file");
    EXPECT_EQ(InOutMessage(101), "Disk full");
    EXPECT_EQ(InOutMessage(106), "Invalid numeric input");
    EXPECT_EQ(InOutMessage(103), "I/O error 103");
}

}  // namespace
}  // namespace mailfolio

namespace mailfolio {
namespace {

TEST(PatternTest, AgreesWithPositionOf) {
    EXPECT_TRUE(TPattern("@\x04\x19").FoundIn("text @\x04\x19 more"));
    EXPECT_FALSE(TPattern("@\x04\x19").FoundIn("@\x04"));
    EXPECT_TRUE(TPattern("Content-Type: application").FoundIn("x Content-Type: application/pdf"));
    EXPECT_FALSE(TPattern("Content-Type: application").FoundIn("content-type: application"));
    EXPECT_FALSE(TPattern("").FoundIn("abc"));
    EXPECT_FALSE(TPattern("abc").FoundIn(""));
    // Every pattern and text over a small alphabet, where hits of the rarest
    // byte fall at both ends of the text and overlap partial matches.
    const std::string alphabet = "a:-\x04";
    auto word = [&](unsigned code, unsigned length) {
        std::string w;
        for (unsigned i = 0; i < length; ++i, code /= 4) w += alphabet[code % 4];
        return w;
    };
    for (unsigned pl = 1; pl <= 3; ++pl) {
        for (unsigned p = 0; p < (1u << (2 * pl)); ++p) {
            std::string pattern = word(p, pl);
            TPattern search(pattern);
            for (unsigned tl = 0; tl <= 5; ++tl) {
                for (unsigned t = 0; t < (1u << (2 * tl)); ++t) {
                    std::string text = word(t, tl);
                    ASSERT_EQ(search.FoundIn(text), PositionOf(pattern, text) != 0)
                        << testing::PrintToString(pattern) << " in "
                        << testing::PrintToString(text);
                }
            }
        }
    }
}

}  // namespace
}  // namespace mailfolio
