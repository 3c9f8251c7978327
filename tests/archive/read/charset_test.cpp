// Charsets on hard input: every bad sequence replaced and nothing more, our
// own tables against the system's converters, and short texts detected as
// they were written.

#include <gtest/gtest.h>

#include <iconv.h>
#include <cerrno>
#include <string>
#include <vector>

#include "archive/read/charset.h"
#include "archive/read/charset_detect.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct TConversionCase {
    const char* Name;
    std::string Bytes, Charset, Text;
};

class ConversionTest : public testing::TestWithParam<TConversionCase> {};

TEST_P(ConversionTest, OnlyTheBadSequenceIsReplaced) {
    std::string text = ToUtf8(GetParam().Bytes, GetParam().Charset);
    EXPECT_EQ(text, GetParam().Text);
    EXPECT_TRUE(IsValidUtf8(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTest,
    testing::Values(
        // Beyond U+10FFFF: iconv lets it through, and the whole text used to be
        // read as windows-1252.
        TConversionCase{"BeyondUnicode", "caf\xC3\xA9 \xF4\x90\x80\x80!", "utf-8",
                        "caf\xC3\xA9 " + R + R + R + R + "!"},
        TConversionCase{"FiveByteForm", "\xC3\xA9\xF8\x88\x80\x80\x80\xC3\xA9", "UTF8",
                        "\xC3\xA9" + R + R + R + R + R + "\xC3\xA9"},
        TConversionCase{"CutOffAtTheEnd", "ab\xE2\x82", "utf-8", "ab" + R},
        TConversionCase{"Surrogate", "a\xED\xA0\x80z", "utf-8", "a" + R + R + R + "z"},
        // A lone surrogate is one unit of two bytes: the text after it keeps
        // its alignment.
        TConversionCase{"Utf16LoneSurrogate", std::string("H\0i\0\x00\xD8w\0o\0", 10), "UTF-16LE",
                        "Hi" + R + "wo"},
        TConversionCase{"Utf16ByteOrderMark", std::string("\xFF\xFEH\0\x00\xDCi\0", 8), "utf-16",
                        "H" + R + "i"},
        TConversionCase{"Utf16BigEndianByDefault", std::string("\0H\xDC\x00\0i", 6), "UTF-16",
                        "H" + R + "i"},
        TConversionCase{"Utf32BadUnit", std::string("A\0\0\0\0\0\x11\0B\0\0\0", 12), "UTF-32LE",
                        "A" + R + "B"},
        TConversionCase{"AsciiWithEightBit", "caf\xE9", "us-ascii", "caf\xC3\xA9"},
        TConversionCase{"UnknownReadAsWindows1252", "\x80", "no-such-charset", "\xE2\x82\xAC"},
        // A signature beneath UTF-7 text is ASCII: its "+" is no shift into
        // UTF-16, and UTF-7 goes on after it.
        TConversionCase{"Utf7SignatureAsWritten",
                        "Hi +AOk-t+AOk-\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\niQEz+abc/de==\r\n"
                        "=x+y\r\n-----END PGP SIGNATURE-----\r\nBye +AOk-\r\n",
                        "UTF-7",
                        "Hi \xC3\xA9t\xC3\xA9\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\n"
                        "iQEz+abc/de==\r\n=x+y\r\n-----END PGP SIGNATURE-----\r\nBye \xC3\xA9\r\n"},
        // UTF-7 is read by its own rule on every system: a surrogate pair,
        // "+-", a shift ended by another character, and the faults.
        TConversionCase{"Utf7Forms", "Hi Mom -+Jjo--! +2D3eAA-x a+-b +AOk.", "utf-7",
                        "Hi Mom -\xE2\x98\xBA-! \xF0\x9F\x98\x80x a+b \xC3\xA9."},
        TConversionCase{"Utf7Faults", "+2D0-|+AO-|\xE9|+3gA-", "UTF-7",
                        R + "|" + R + "|" + R + "|" + R},
        // The Hebrew and Vietnamese code pages' marks are composed where
        // Unicode composes them, and the last letter is never held back.
        TConversionCase{"Windows1258Composed", "Vi\xEA\xF2t", "windows-1258", "Vi\xE1\xBB\x87t"},
        TConversionCase{"Windows1255LastLetterKept", "\xF9\xEC\xE5\xED", "windows-1255",
                        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        // A byte a charset leaves undefined is a replacement, on every system.
        TConversionCase{"UndefinedByte",
                        "a\x81\x8D"
                        "b",
                        "windows-1252", "a" + R + R + "b"},
        // ... whether it stands among ASCII or letters beyond it, in any
        // place of eight bytes taken together.
        TConversionCase{
            "UndefinedAmongLetters",
            "12345678abcdefg\x81"
            "caf\xE9"
            "caf\xE9"
            "1234567\x8D"
            "tail",
            "windows-1252",
            "12345678abcdefg" + R + "caf\xC3\xA9" + "caf\xC3\xA9" + "1234567" + R + "tail"},
        TConversionCase{"ByItsOtherNames", "\x81\xF3\xE2", "x-mac-cyrillic",
                        "\xD0\x91\xD1\x83\xD0\xB2"},
        TConversionCase{"BelowAsciiToo", "\x02", "VISCII", "\xE1\xBA\xB2"},
        // The shifting charsets by the project's own rules: JIS X 0201's Roman
        // and katakana, a Greek letter by a single shift, a line end within
        // a double-byte set, an unknown escape, HZ's tildes.
        TConversionCase{
            "Iso2022JpForms", "\x1B(J\\~\x1B(I\x31\x1B(B\x1B.F\x1BNa\x1B$B$3\n$s\x1B(Bz\x1B$Zq",
            "iso-2022-jp-2",
            "\xC2\xA5\xE2\x80\xBE\xEF\xBD\xB1\xCE\xB1\xE3\x81\x93\n\xE3\x82\x93z" + R + "$Zq"},
        TConversionCase{"HzForms", "a~~b~{R;~}c~\nd~x", "HZ-GB-2312",
                        "a~b\xE4\xB8\x80"
                        "cd~x"},
        // A charset that only one system's converter knew is no charset on
        // any: it is read as windows-1252, as a browser reads it.
        TConversionCase{"OnlyGlibcKnew", "tendr\xE1s", "ansi_x3.110-1983", "tendr\xC3\xA1s"},
        TConversionCase{"OnlyWindowsKnew", "\xC1", "CP1361", "\xC3\x81"},
        // Windows' code pages by number read as the charsets they are.
        TConversionCase{"CodePageByNumber", "\xC1", "cp20866", "\xD0\xB0"}),
    test::TRowName());

// A converter is kept for the next text of its charset: nothing of one text
// (a shift into another set, a unit cut off) reaches the next.
TEST(ConversionTest, NothingCarriesOverToTheNextText) {
    // ISO-2022-JP shifted into JIS X 0208 and cut off there.
    EXPECT_EQ(ToUtf8("\x1B$B$3$s", "ISO-2022-JP"), "\xE3\x81\x93\xE3\x82\x93");
    EXPECT_EQ(ToUtf8("abc", "ISO-2022-JP"), "abc");
    EXPECT_EQ(ToUtf8(std::string("a\0b", 3), "UTF-16LE"), "a" + R);
    EXPECT_EQ(ToUtf8(std::string("c\0", 2), "UTF-16LE"), "c");
}

// A label is read as browsers read it (the WHATWG Encoding Standard): the
// charset it names grown by the bytes that mail written with it holds.
TEST(ConversionTest, LabelsAreReadAsBrowsersReadThem) {
    struct TCase {
        const char* Label;
        std::string Bytes, Text;
    } cases[] = {
        {"iso-8859-1", "now\x92s \x93q\x94 \x96", "now\u2019s \u201cq\u201d \u2013"},
        {"latin1", "\x85", "\u2026"},
        {"us-ascii", "\x93x\x94", "\u201cx\u201d"},
        {"iso-8859-9", "\x80\xD0", "\u20ac\u011e"},
        {"tis-620", "\x80\xA1", "\u20ac\u0e01"},
        {"gb2312", "\x81\x40\x80", "\u4e02\u20ac"},
        {"ks_c_5601-1987", "\x81\x41", "\uac02"},
        {"euc-kr", "\xB0\xA1", "\uac00"},
        {"shift_jis", "\x87\x40", "\u2460"},
        {"iso-8859-8-i", "\xE0", "\u05d0"},
        // Labels that need no reading of their own stay theirs.
        {"iso-8859-2", "\xA1", "\u0104"},
        {"koi8-r", "\xC1", "\u0430"},
    };
    for (const TCase& c : cases) EXPECT_EQ(ToUtf8(c.Bytes, c.Label), c.Text) << c.Label;
}

#if !defined(_WIN32)
// Code pages of one byte a character are converted by the project's own
// tables, made from the C library's converters: every byte gives what the
// converter gives it (a character, or a replacement for one that is none).
TEST(ConversionTest, ByteTablesAgreeWithTheConverter) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (const char* charset :
         {"windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1256",
          "windows-1257", "ISO-8859-3",   "ISO-8859-5",   "ISO-8859-7",   "ISO-8859-8",
          "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",       "KOI8-U",       "IBM866",
          "MAC-CYRILLIC", "MACINTOSH",    "CP874",        "ARMSCII-8",    "PT154",
          "IBM850"}) {
        std::string expected;
        iconv_t cd = iconv_open("UTF-8", charset);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
        for (char byte : all) {
            char* in = &byte;
            std::size_t left = 1;
            char out[8];
            char* to = out;
            std::size_t room = sizeof out;
            if (iconv(cd, &in, &left, &to, &room) == static_cast<std::size_t>(-1)) {
                expected += R;
            } else {
                iconv(cd, nullptr, nullptr, &to, &room);
                expected.append(out, static_cast<std::size_t>(to - out));
            }
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(cd);
        EXPECT_EQ(ToUtf8(all, charset), expected) << charset;
    }
}
#endif

#if !defined(_WIN32)
// The Chinese, Japanese and Korean charsets are read by tables that the
// build makes from the C library's converters: on every pair of bytes and on
// random bytes they give what the converter gives, a replacement for the
// first byte of what it refuses and reading on at the next.
TEST(ConversionTest, WideTablesAgreeWithTheConverter) {
    // The converter's reading, a replacement for the first byte of what it
    // refuses and reading on at the next, as the archive read before.
    auto byConverter = [](iconv_t cd, const std::string& bytes) {
        std::string out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t left = bytes.size();
        while (left > 0) {
            char buffer[4096];
            char* to = buffer;
            std::size_t room = sizeof buffer;
            std::size_t done = iconv(cd, &in, &left, &to, &room);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (done != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            out += R;
            ++in;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    };
    std::string soup;
    unsigned seed = 1;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        unsigned byte = (seed >> 16) & 0xFF;
        soup += static_cast<char>(byte < 0x30 ? byte + 0x30 : byte);
    }
    // (The C library's UHC, CP949, is left out: on a bad pair it puts its
    // error one byte before the pair, before the start of the text when the
    // pair begins it, and ends the process there.)
    for (const char* charset : {"CP936", "BIG5", "CP932", "EUC-JP", "GB18030"}) {
        iconv_t cd = iconv_open("UTF-8", charset);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
        // Every byte and every pair alone.
        int differ = 0;
        std::string first;
        for (int lead = 0; lead < 0x100; ++lead)
            for (int trail = lead < 0x80 ? 0x100 : 0x2F; trail < 0x100; ++trail) {
                std::string bytes(1, static_cast<char>(lead));
                if (trail >= 0x30) bytes += static_cast<char>(trail);
                std::string ours = ToUtf8(bytes, charset), theirs = byConverter(cd, bytes);
                if (ours != theirs && differ++ == 0)
                    first = testing::PrintToString(bytes) + " gives " +
                            testing::PrintToString(ours) + ", not " +
                            testing::PrintToString(theirs);
            }
        EXPECT_EQ(differ, 0) << charset << ": " << first;
        // And random bytes, where one character follows another.
        EXPECT_TRUE(ToUtf8(soup, charset) == byConverter(cd, soup)) << charset;
        if (std::string_view(charset) == "GB18030") {
            // Its four bytes, in the plane and beyond it.
            std::string four =
                "\x81\x30\x81\x30|\x84\x31\xA4\x39|\x90\x30\x81\x30|\xE3\x32\x9A\x35|"
                "\x84\x31\xA5\x30|\xFE\x39\xFE\x39|\x81\x35\xF4\x37";
            EXPECT_EQ(ToUtf8(four, charset), byConverter(cd, four));
        }
        iconv_close(cd);
    }
    // A bad pair after an ASCII character keeps the character.
    EXPECT_EQ(ToUtf8("a\xA2\xE8"
                     "a",
                     "CP949"),
              "a" + R + R + "a");
}

// The charsets that shift into double-byte sets by escapes are read by rules
// of the project's own over the same tables: every pair of every set gives
// what the C library's converter gives it, and a pair that it refuses is one
// replacement.
TEST(ConversionTest, ShiftingCharsetsAgreeWithTheConverter) {
    struct TCase {
        const char* Charset;
        std::string Into, Out;
    } cases[] = {
        {"ISO-2022-JP", "\x1B$B", "\x1B(B"},    {"ISO-2022-JP-2", "\x1B$(D", "\x1B(B"},
        {"ISO-2022-JP-2", "\x1B$A", "\x1B(B"},  {"ISO-2022-JP-2", "\x1B$(C", "\x1B(B"},
        {"ISO-2022-KR", "\x1B$)C\x0E", "\x0F"},
    };
    for (const TCase& c : cases) {
        iconv_t cd = iconv_open("UTF-8", c.Charset);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << c.Charset;
        int differ = 0, defined = 0;
        std::string first;
        for (int lead = 0x21; lead < 0x7F; ++lead)
            for (int trail = 0x21; trail < 0x7F; ++trail) {
                std::string bytes =
                    c.Into + static_cast<char>(lead) + static_cast<char>(trail) + c.Out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                char out[16];
                char* in = bytes.data();
                char* to = out;
                std::size_t left = bytes.size(), room = sizeof out;
                bool refused = iconv(cd, &in, &left, &to, &room) == static_cast<std::size_t>(-1);
                std::string theirs =
                    refused ? R : std::string(out, static_cast<std::size_t>(to - out));
                defined += refused ? 0 : 1;
                std::string ours = ToUtf8(bytes, c.Charset);
                if (ours != theirs && differ++ == 0)
                    first = testing::PrintToString(bytes) + " gives " +
                            testing::PrintToString(ours) + ", not " +
                            testing::PrintToString(theirs);
            }
        iconv_close(cd);
        EXPECT_EQ(differ, 0) << c.Charset << " " << testing::PrintToString(c.Into) << ": " << first;
        EXPECT_GT(defined, 5000) << c.Charset;
    }
}
#endif

struct TDetectionCase {
    const char* Name;
    std::string Bytes;  // a short text, as it stands in a mail
    std::string Text;
};

class DetectionTest : public testing::TestWithParam<TDetectionCase> {};

// The detector alone turns each of these into another code page's letters.
TEST_P(DetectionTest, ShortTextsReadAsWritten) {
    EXPECT_EQ(ToUtf8(GetParam().Bytes, UndeclaredCharset(GetParam().Bytes, "")), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionTest,
    testing::Values(
        TDetectionCase{"Windows1252",
                       "na\xEFve fa\xE7"
                       "ade",
                       "na\xC3\xAFve fa\xC3\xA7"
                       "ade"},
        TDetectionCase{"Windows1252Tilde", "Se\xF1or Mu\xF1oz", "Se\xC3\xB1or Mu\xC3\xB1oz"},
        // A byte or a few, each alone: too few to judge by (the detector took
        // the pound for ISO-8859-2's "\xC5\x81").
        TDetectionCase{"LonePound", "Save \xA3 5 today", "Save \xC2\xA3 5 today"},
        TDetectionCase{"LoneEllipsis", "Well\x85 maybe", "Well\xE2\x80\xA6 maybe"},
        TDetectionCase{"Windows1250", "\xAF\xF3\xB3\xE6", "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
        TDetectionCase{"Windows1251", "\xCF\xF0\xE8\xE2\xE5\xF2",
                       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        TDetectionCase{"Koi8r", "\xF0\xD2\xC9\xD7\xC5\xD4",
                       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        TDetectionCase{"Gb2312", "Re: \xD6\xD0\xCE\xC4\xD3\xCA\xBC\xFE",
                       "Re: \xE4\xB8\xAD\xE6\x96\x87\xE9\x82\xAE\xE4\xBB\xB6"},
        // Valid UTF-8 is UTF-8; the detector took these for GB18030 or 1252.
        TDetectionCase{"Utf8Name", "Aur\xC3\xA9lien", "Aur\xC3\xA9lien"},
        TDetectionCase{"Utf8Greeting", "Gr\xC3\xBCsse", "Gr\xC3\xBCsse"},
        TDetectionCase{"Utf8Word", "recens\xC3\xA9", "recens\xC3\xA9"}),
    test::TRowName());

TEST(CharsetTest, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(ToUtf8("caf\xE9", "ISO-8859-1"), "café");
    EXPECT_EQ(ToUtf8("a\xFF"
                     "b\xC3",
                     "UTF-8"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(ToUtf8("\xC2\xE0\xF1\xFF", "no-such-charset"), "Âàñÿ");  // read as windows-1252
    EXPECT_EQ(ToUtf8("\x81", "WINDOWS-1252"), "\xEF\xBF\xBD");
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // an overlong "/"
    EXPECT_TRUE(IsValidUtf8("Привет"));
}

TEST(CharsetTest, AnIllFormedByteIsFoundAnywhereInALongText) {
    // Text is checked many bytes at a time: a character at each place of
    // such a stretch, and one cut off at the end; in ASCII, in Cyrillic (two
    // bytes a letter) and in the two mixed.
    for (std::string_view letter : {"a", "\xD0\x96", "a\xD0\x96"}) {
        std::vector<std::size_t> places{0};
        std::string base;
        while (base.size() < 40) places.push_back((base += letter).size());
        for (std::size_t at : places) {
            for (std::string_view character : {"\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x93\xA7"}) {
                std::string text = base;
                text.insert(at, character);
                EXPECT_TRUE(IsValidUtf8(text)) << at;
                EXPECT_FALSE(IsValidUtf8(text.substr(0, at + 1))) << at;
                EXPECT_EQ(RepairUtf8(text), text) << at;
            }
            for (std::string_view wrong :
                 {"\xFF", "\xC0\xAF", "\xD0", "\xD0\x41", "\x96", "\xD0\xD0\x96"}) {
                std::string text = base;
                text.insert(at, wrong);
                EXPECT_FALSE(IsValidUtf8(text)) << letter << " " << at;
                std::string repaired = base;
                repaired.insert(at, wrong == "\xD0\x41"       ? "\xEF\xBF\xBD"
                                                                "A"
                                    : wrong == "\xC0\xAF"     ? "\xEF\xBF\xBD\xEF\xBF\xBD"
                                    : wrong == "\xD0\xD0\x96" ? "\xEF\xBF\xBD\xD0\x96"
                                                              : "\xEF\xBF\xBD");
                EXPECT_EQ(RepairUtf8(text), repaired) << letter << " " << at;
            }
        }
    }
}

}  // namespace
}  // namespace mailfolio::archive
