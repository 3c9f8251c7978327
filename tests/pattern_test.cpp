#include "convert/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "convert/text.h"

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

// Lines of one buffer asked in order, a line held elsewhere, and a buffer whose
// bytes change under the same addresses: the answer is always whether the line
// holds the byte.
TEST(ByteAheadTest, AnswersForEveryLineOfABuffer) {
    std::string buffer = "ab<c\rdef\r\r<<\rghi\rj<";
    TByteAhead ahead('<');
    auto ask = [&](std::size_t from, std::size_t size, std::uint64_t generation) {
        std::string_view line(buffer.data() + from, size);
        bool expected = line.find('<') != std::string_view::npos;
        EXPECT_EQ(ahead.In(line, buffer, generation), expected) << from << "+" << size;
    };
    for (auto [from, size] : {std::pair{0, 4}, {5, 3}, {9, 0}, {10, 2}, {13, 3}, {17, 2}}) {
        ask(from, size, 1);
    }
    ask(5, 3, 1);  // asked again, after later lines
    std::string elsewhere = "x<y";
    EXPECT_TRUE(ahead.In(elsewhere, buffer, 1));
    buffer[6] = '<';  // refilled: same addresses, other bytes
    ask(5, 3, 2);
    buffer.replace(0, buffer.size(), buffer.size(), 'z');
    ask(0, 4, 3);
    ask(17, 2, 3);
}

}  // namespace
}  // namespace mailfolio
