/*
 * Checks the text helpers against fixed values: substring search, replacement, plain and grouped
 * numbers, argument formatting and the archive's progress line. Search and replacement run as
 * parameterized tests, one per table row, while the others compare directly. A row's Name becomes
 * part of its test's name, so it must be unique within its table and hold only letters, digits and
 * underscores.
 */
#include "convert/text.h"

#include <gtest/gtest.h>

#include <climits>

#include "test_support.h"

namespace mailfolio {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace std::string_view_literals;

// Expected counts from 1, which leaves 0 to mean not found: "ab" in "xxabab" starts at index 2 and
// gives 3. An empty pattern also gives 0.
struct TPositionCase {
    const char* Name;
    std::string_view Pattern, Text;
    std::size_t Expected;
};

class PositionOfTest : public testing::TestWithParam<TPositionCase> {};

TEST_P(PositionOfTest, FindsLeftmostOccurrence) {
    EXPECT_EQ(PositionOf(GetParam().Pattern, GetParam().Text), GetParam().Expected);
}

// The NUL row needs the sv suffix: a view made from a plain literal ends at its first NUL, which
// would turn this pattern into an empty one.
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

// The search goes on after each match and never looks at what was put in. So "aaa" with "aa" to
// "b" gives "ba", the last "a" having no partner, and "x" to "xx" ends instead of growing forever.
// An empty pattern leaves the text as it was.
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
    // INT_MIN has no positive counterpart in int, so code that negates first would overflow here.
    EXPECT_EQ(NumberToText(INT_MIN), "-2147483648");
}

TEST(GroupedNumberTest, GroupsOfThree) {
    EXPECT_EQ(GroupedNumber(0), "0");
    EXPECT_EQ(GroupedNumber(999), "999");
    EXPECT_EQ(GroupedNumber(1000), "1,000");
    EXPECT_EQ(GroupedNumber(100320), "100,320");
    EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
    // The largest value has 20 digits, so its leading group holds two and six commas follow.
    EXPECT_EQ(GroupedNumber(UINT64_MAX), "18,446,744,073,709,551,615");
}

// Inserted text is not read as a format: the second argument "%s" stays as written and the third
// still goes to the third place. A lone % at the end is kept.
TEST(FormatTextTest, FillsArgumentsWithoutExaminingThem) {
    EXPECT_EQ(FormatText("I/O error %d", {32}), "I/O error 32");
    EXPECT_EQ(FormatText("%s%s%s", {"a"sv, "%s"sv, "%d"sv}), "a%s%d");
    EXPECT_EQ(FormatText("[%s|%d]", {"x"sv, -1}), "[x|-1]");
    EXPECT_EQ(FormatText("100%", {}), "100%");
}

// How far an archive's run is: its rate, and with a known size the time left.
TEST(ArchiveProgressTextTest, RateAndTimeLeft) {
    // A megabyte is 1,000,000 bytes: 12.3 MB in 3 s is 4.1 MB/s, and the remaining 33.3 MB at that
    // rate take about 8.1 s, shown as 8.
    EXPECT_EQ(ArchiveProgressText(12'300'000, 45'600'000, 1234, 3.0),
              "12.3 of 45.6 MB, 1,234 messages, 4.1 MB/s, 8 s left");
    // A total of 0 stands for an unknown size, which drops both the "of" part and the time left.
    EXPECT_EQ(ArchiveProgressText(12'300'000, 0, 1234, 3.0), "12.3 MB, 1,234 messages, 4.1 MB/s");
    // At the start there is no rate to tell the time left by.
    EXPECT_EQ(ArchiveProgressText(0, 45'600'000, 0, 0.0),
              "0.0 of 45.6 MB, 0 messages, 0.0 MB/s, 0 s left");
}

}  // namespace
}  // namespace mailfolio
