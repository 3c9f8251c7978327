// The archive's text rules on hard input: charsets, broken UTF-8 and UTF-16,
// encoded words, dates, and HTML past the parser's usual limits.

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <tuple>

#include "archive/archive_run.h"
#include "archive/read/base64.h"
#include "archive/read/charset.h"
#include "archive/read/charset_detect.h"
#include "archive/read/header_text.h"
#include "archive/read/html_text.h"
#include "archive/read/mail_date.h"
#include "archive/read/message_bounds.h"
#include "archive/read/mime_message.h"
#include "test_support.h"
#include "tests/memory_file_system.h"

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
        TConversionCase{"BelowAsciiToo", "\x02", "VISCII", "\xE1\xBA\xB2"}),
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

#if !defined(_WIN32)
// Code pages of one byte a character are converted by the project's own
// tables, made from the C library's converters: every byte gives what the
// converter gives it (a character, or a replacement for one that is none).
TEST(ConversionTest, ByteTablesAgreeWithTheConverter) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (const char* charset :
         {"windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1256",
          "windows-1257", "ISO-8859-1",   "ISO-8859-3",   "ISO-8859-5",   "ISO-8859-7",
          "ISO-8859-8",   "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",       "KOI8-U",
          "IBM866",       "MAC-CYRILLIC", "MACINTOSH",    "TIS-620",      "CP874",
          "ARMSCII-8",    "PT154",        "IBM850"}) {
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
    for (const char* charset :
         {"GBK", "CP936", "GB2312", "BIG5", "Shift_JIS", "CP932", "EUC-JP", "EUC-KR", "GB18030"}) {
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

TEST(HeaderTextTest, EncodedWordsDecoded) {
    struct {
        std::string Raw, Fallback, Text;
    } cases[] = {
        {" =?iso-8859-1?q?caf=E9?= au lait", "", "caf\xC3\xA9 au lait"},
        // Blanks between encoded words are no text; a character split across two
        // stays whole.
        {"=?utf-8?B?w6k=?= =?UTF-8?b?"
         "?= =?utf-8?q?=C3?=\r\n =?utf-8?q?=A9?=",
         "", "\xC3\xA9\xC3\xA9"},
        // Bytes that the charset cannot hold become U+FFFD, not "?".
        {"=?utf-8?q?a=FFb?=", "", "a" + R + "b"},
        // A charset that cannot be used, and raw 8-bit text, are read as the fallback.
        {"=?unknown-8bit?q?=F0=D2=C9?= \xD7\xC5\xD4", "KOI8-R",
         "\xD0\x9F\xD1\x80\xD0\xB8 \xD0\xB2\xD0\xB5\xD1\x82"},
        {"not =?an encoded? word", "", "not =?an encoded? word"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeHeaderText(c.Raw, c.Fallback), c.Text) << c.Raw;
}

TEST(MimeMessageTest, UnusableDeclaredCharsetIsUndeclared) {
    // "Привет, мир" in KOI8-R, declared as no charset that can be used.
    const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2";
    const std::string shown =
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80";
    for (const char* declared : {"unknown-8bit", "x-unknown", "us-ascii", "koi8-rr"}) {
        TMessageView view =
            ReadMimeMessage(std::string("Subject: s\r\nContent-Type: text/plain; charset=") +
                                declared + "\r\n\r\n" + koi8 + "\r\n",
                            "KOI8-R");
        EXPECT_EQ(view.Body, shown + "\r\n") << declared;
    }
}

// A raw 8-bit header is read in the charset the message's text declares
// when its bytes fit it; else it is judged as undeclared text.
TEST(MimeMessageTest, RawHeaderReadInTheDeclaredCharset) {
    struct {
        std::string Declared, Subject, Shown;
    } cases[] = {
        {"iso-8859-1",
         "\xA3"
         "7,000 offer",
         "\xC2\xA3"
         "7,000 offer"},
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        // Not UTF-8: judged as undeclared text.
        {"utf-8",
         "na\xEFve fa\xE7"
         "ade",
         "na\xC3\xAFve fa\xC3\xA7"
         "ade"},
    };
    for (const auto& c : cases) {
        TMessageView view = ReadMimeMessage(
            "Subject: " + c.Subject + "\r\nContent-Type: text/plain; charset=" + c.Declared +
                "\r\n\r\nplain text\r\n",
            TReadOptions());
        EXPECT_EQ(view.Subject, c.Shown) << c.Declared;
    }
}

// A multipart that names no boundary is shown as the text it holds, as mail
// clients show it, and not as an empty page.
TEST(MimeMessageTest, BoundlessMultipartShownAsText) {
    const std::string head = "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
    for (const char* type : {"multipart/report; report-type=delivery-status",
                             "multipart/alternative;", "multipart/form-data"}) {
        TMessageView view = ReadMimeMessage(
            head + "Content-Type: " + type + "\r\n\r\nThe mail could not be delivered.\r\n",
            TReadOptions());
        EXPECT_NE(view.Body.find("The mail could not be delivered."), std::string::npos) << type;
    }
    TMessageView nested = ReadMimeMessage(
        head +
            "Content-Type: multipart/mixed; boundary=outer\r\n\r\n--outer\r\n"
            "Content-Type: multipart/alternative\r\n\r\nInner text.\r\n--outer\r\n"
            "Content-Type: application/pdf; name=a.pdf\r\n\r\n%PDF\r\n--outer--\r\n",
        TReadOptions());
    EXPECT_NE(nested.Body.find("Inner text."), std::string::npos);
    ASSERT_EQ(nested.Attachments.size(), 1u);
    EXPECT_EQ(nested.Attachments[0].Name, "a.pdf");
}

TEST(MimeMessageTest, TypesAndNamesReachThePageAsUtf8) {
    test::TMemoryFileSystem system;
    system.Input =
        "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n--b\r\n"
        "Content-Type: application/x\xF4\x90\x80\x80\r\n"
        "Content-Disposition: attachment; filename=\"a\xF4\x90.bin\"\r\n\r\nbytes\r\n--b--\r\n";
    ASSERT_EQ(
        RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system}).Messages,
        1);
    const std::string& page = system.Pages.at("File1.htm");
    EXPECT_TRUE(IsValidUtf8(page));
    EXPECT_NE(page.find("application/x" + R + R + R + R), std::string::npos);
    for (const auto& [path, bytes] : system.Pages) EXPECT_TRUE(IsValidUtf8(path)) << path;
}

// Messages whose fields or parts the MIME reader would keep an object for
// each of, at many times the message's size: read within bounds, nothing lost.
TEST(MessageBoundsTest, PastTheBoundsNothingIsLost) {
    std::string fields = "Subject: fields\r\n";
    for (std::size_t n = 1; n < MaxHeaderFields + 2000; ++n)
        fields += "X-" + std::to_string(n) + ": v\r\n";
    TMessageView many = ReadMimeMessage(fields + "\r\nthe body\r\n", "");
    EXPECT_EQ(many.Subject, "fields");
    EXPECT_NE(many.Body.find("X-" + std::to_string(MaxHeaderFields + 1999) + ": v\r\n"),
              std::string::npos);
    EXPECT_NE(many.Body.find("the body"), std::string::npos);

    std::string parts =
        "Subject: parts\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (std::size_t n = 1; n <= MaxParts + 10; ++n)
        parts += "--b\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(n) + "\r\n";
    TMessageView split = ReadMimeMessage(parts + "--b--\r\n", "");
    ASSERT_FALSE(split.Attachments.empty());
    const TAttachment& rest = split.Attachments.back();
    EXPECT_EQ(rest.Name, "rest-of-message.txt");
    EXPECT_TRUE(rest.Bytes.starts_with("--b\r\nContent-Type: text/plain\r\n\r\npart " +
                                       std::to_string(MaxParts + 1) + "\r\n"));
    EXPECT_TRUE(rest.Bytes.ends_with("part " + std::to_string(MaxParts + 10) + "\r\n--b--\r\n"));
    EXPECT_NE(split.Body.find("\npart " + std::to_string(MaxParts)), std::string::npos);

    // Multiparts nested past the bound: the text at the bottom is kept.
    std::string deep = "Subject: deep\r\nMIME-Version: 1.0\r\n";
    for (std::size_t n = 0; n < 2000; ++n) {
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(n) + "\r\n\r\n--b" +
                std::to_string(n) + "\r\n";
    }
    TMessageView nested =
        ReadMimeMessage(deep + "Content-Type: text/plain\r\n\r\nat the bottom\r\n", "");
    ASSERT_FALSE(nested.Attachments.empty());
    EXPECT_NE(nested.Attachments.back().Bytes.find("at the bottom"), std::string::npos);
}

TEST(MessageBoundsTest, OrdinaryMessagesAreNotCut) {
    std::string attached =
        "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: a@b\r\nSubject: inner\r\n\r\n"
        "-- \r\nsignature: here\r\n--b--\r\n";
    EXPECT_TRUE(FindBounds(attached).None());
}

TEST(Base64Test, DecodesAsTheMailLibraryDoes) {
    // Every length of a group cut short, stray bytes, pads, line ends.
    struct {
        std::string Text, Bytes;
    } cases[] = {
        {"aGVsbG8gd29ybGQ=\r\n", "hello world"},
        {"aGVs\r\nbG8=", "hello"},
        {"aGVsbA", "hell"},
        {"aGVsbG", "hell"},
        {"a", ""},
        {"aG Vs*bG8=aGk=", "hellohi"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.Text), c.Bytes) << c.Text;
}

// A file name as the sender wrote it, in each of the forms mail clients use,
// read by the archive's own charset rules.
TEST(HeaderParameterTest, ReadsEveryFormOfAName) {
    struct {
        const char* Raw;
        const char* Name;
        std::optional<std::string> Value;
    } cases[] = {
        {"attachment; filename=\"a b.pdf\"", "filename", "a b.pdf"},
        {"attachment; FileName=plain.txt; size=3", "filename", "plain.txt"},
        {"application/pdf; name=\"=?windows-1251?B?z/Do4uXy?=.pdf\"", "name",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.pdf"},
        {"attachment;\r\n filename*=iso-8859-16''%DEar%E3.txt", "filename",
         "\xC8\x9A"
         "ar\xC4\x83.txt"},
        {"attachment; filename*0*=UTF-8''%C3%A9t; filename*1=\"e.doc\"", "filename",
         "\xC3\xA9te.doc"},
        {"attachment; filename=\"old.txt\"; filename*=utf-8''new.txt", "filename", "new.txt"},
        {"attachment; filename=\"\xCF\xF0\xE8.txt\"", "filename", "\xD0\x9F\xD1\x80\xD0\xB8.txt"},
        {"attachment; filename=\"a\\\"q;b\"; x=1", "filename", "a\"q;b"},
        {"attachment; size=3", "filename", std::nullopt},
        {"inline", "filename", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeaderParameter(c.Raw, c.Name, "windows-1251"), c.Value) << c.Raw;
}

#if !defined(_WIN32)
// The arithmetic that stands for gmtime on every system, before 1970 and at
// the ends of the years mail dates may name (the C library of Windows knows
// no time before 1970).
TEST(UtcTimeTest, AgreesWithTheCLibrary) {
    const std::int64_t instants[] = {0,
                                     -1,
                                     86399,
                                     86400,
                                     951782400 /* 2000-02-29 */,
                                     -625855500,
                                     -2177398800,
                                     -62135596800,
                                     253402300799,
                                     4107542399 /* 2100-02-28 */,
                                     1709164800 /* 2024-02-29 */,
                                     -12219292800 /* 1582-10-15 */};
    for (std::int64_t instant : instants) {
        std::optional<std::tm> ours = UtcTime(instant);
        ASSERT_TRUE(ours) << instant;
        auto when = static_cast<std::time_t>(instant);
        std::tm theirs{};
        ASSERT_TRUE(gmtime_r(&when, &theirs));
        EXPECT_EQ(std::tie(ours->tm_year, ours->tm_mon, ours->tm_mday, ours->tm_hour, ours->tm_min,
                           ours->tm_sec, ours->tm_wday),
                  std::tie(theirs.tm_year, theirs.tm_mon, theirs.tm_mday, theirs.tm_hour,
                           theirs.tm_min, theirs.tm_sec, theirs.tm_wday))
            << instant;
    }
    EXPECT_FALSE(UtcTime(-62135596801));
    EXPECT_FALSE(UtcTime(253402300800));
}
#endif

struct TDateCase {
    const char* Name;
    std::string Text;
    std::string Shown;  // empty: undated
    std::int64_t SortKey;
};

class MailDateTest : public testing::TestWithParam<TDateCase> {};

TEST_P(MailDateTest, ParsesAsWritten) {
    std::optional<TMessageDate> date = ParseMailDate(GetParam().Text);
    if (GetParam().Shown.empty()) {
        EXPECT_FALSE(date) << date->Shown;
        return;
    }
    ASSERT_TRUE(date);
    EXPECT_EQ(date->Shown, GetParam().Shown);
    EXPECT_EQ(date->SortKey, GetParam().SortKey);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailDateTest,
    testing::Values(
        TDateCase{"Standard", "Mon, 3 Mar 2003 10:15:00 +0300", "2003-03-03 10:15", 1046675700},
        TDateCase{"Before1970", "Fri, 3 Mar 1950 10:15:00 +0300", "1950-03-03 10:15", -625855500},
        TDateCase{"NamedZone", "1 Jan 1968 00:00 EST", "1968-01-01 00:00", -63140400},
        TDateCase{"Year1901", "Tue, 1 Jan 1901 10:00:00 -0500 (EST)", "1901-01-01 10:00",
                  -2177398800},
        TDateCase{"TwoDigitYear", "3 Mar 03 10:15 +0100", "2003-03-03 10:15", 1046682900},
        TDateCase{"TwoDigitLastCentury", "3 Mar 97 10:15:59 GMT", "1997-03-03 10:15", 857384159},
        TDateCase{"AsctimeForm", "Mon Mar  3 10:15:00 2003", "2003-03-03 10:15", 1046686500},
        TDateCase{"YearZeroUndated", "1 Jan 0000 00:00 +0000", "", 0},
        TDateCase{"NoSuchDay", "31 Feb 2003 10:00 +0000", "", 0},
        TDateCase{"NoDate", "yesterday", "", 0}),
    test::TRowName());

TEST(HtmlTextTest, NoTextLostPastTheParsersLimits) {
    std::string fonts;
    for (int i = 0; i < 300; ++i) fonts += "<font>x";
    EXPECT_TRUE(HtmlToText(fonts + "the end").ends_with("xxthe end"));
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    deep += "deep";
    for (int i = 0; i < 5000; ++i) deep += "</div>";
    EXPECT_EQ(HtmlToText(deep + "after"), "deep\nafter");
    std::string run(11'000'000, 'a');
    EXPECT_EQ(HtmlToText("<p>" + run + "!</p><p>next</p>"), run + "!\nnext");
}

TEST(HtmlTextTest, ReferencesReadAsBrowsersDo) {
    EXPECT_EQ(HtmlToText("<p>&#128;5 &#x93;q&#148; a&#1;b\x01"
                         "c &#0; &#xD800; &#99999999;</p>"),
              "\xE2\x82\xAC"
              "5 \xE2\x80\x9Cq\xE2\x80\x9D a" +
                  R + "b" + R + "c " + R + " " + R + " " + R);
    EXPECT_EQ(HtmlToText("<p>a &amp; b &lt;c&gt; &eacute;</p><script>x()</script>"),
              "a & b <c> \xC3\xA9");
}

}  // namespace
}  // namespace mailfolio::archive
