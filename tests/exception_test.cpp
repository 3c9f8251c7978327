/*
 * Checks that ErrorBoxText adds a period only when the last byte has a higher value than the
 * period itself: "6" gets one, ")" and "!" do not, and an empty text stays empty.
 */
#include "files/exception.h"

#include <gtest/gtest.h>

namespace mailfolio {
namespace {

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

}  // namespace
}  // namespace mailfolio
