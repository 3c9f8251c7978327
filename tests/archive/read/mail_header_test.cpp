// The export's rebuilt mail: header fields that no value can end or break,
// addresses a client can reply to, and dates as the record states them.

#include <gtest/gtest.h>

#include <string>

#include "archive/read/header_text.h"
#include "archive/read/mail_header.h"
#include "archive/read/message_framer.h"
#include "archive/read/text_export_message.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

// The field's value as a reader sees it: unfolded, its encoded words decoded.
std::string ReadBack(const std::string& field, std::size_t nameSize) {
    std::string unfolded;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field.compare(i, 2, "\r\n") == 0) {
            ++i;
            continue;
        }
        unfolded += field[i];
    }
    return DecodeHeaderText(unfolded.substr(nameSize + 2), "utf-8");
}

// Every line ends in CR LF, none is longer than the limit, and no line but
// the first starts without a blank (which would start a new field).
void ExpectWellFormed(const std::string& field, std::size_t limit) {
    ASSERT_TRUE(field.ends_with("\r\n"));
    std::size_t start = 0;
    while (start < field.size()) {
        std::size_t end = field.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string line = field.substr(start, end - start);
        EXPECT_LE(line.size(), limit) << line;
        EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << line;
        if (start > 0) {
            EXPECT_TRUE(line[0] == ' ' || line[0] == '\t') << line;
        }
        // "=?charset?B?text?=": at most 75 characters.
        for (std::size_t w = line.find("=?"); w != std::string::npos; w = line.find("=?", w)) {
            std::size_t charsetEnd = line.find('?', w + 2);
            std::size_t close = line.find("?=", line.find('?', charsetEnd + 1) + 1);
            ASSERT_NE(close, std::string::npos) << line;
            EXPECT_LE(close + 2 - w, 75u) << line;
            w = close + 2;
        }
        start = end + 2;
    }
}

struct TFieldCase {
    const char* Name;
    bool Addresses;
    std::string Value;     // UTF-8
    std::string Expected;  // the whole field; empty: only its form is checked
};

class HeaderFieldTest : public testing::TestWithParam<TFieldCase> {};

TEST_P(HeaderFieldTest, ReadsBackAsTheValueAndEndsNowhereElse) {
    const TFieldCase& row = GetParam();
    std::string name = row.Addresses ? "From" : "Subject";
    std::string field =
        row.Addresses ? AddressField(name, row.Value) : UnstructuredField(name, row.Value);
    if (!row.Expected.empty()) {
        EXPECT_EQ(field, row.Expected);
    }
    ExpectWellFormed(field, 998);
    if (!row.Addresses) {
        EXPECT_EQ(ReadBack(field, name.size()), row.Value);
    }
}

const std::string Long(10000, 'x');

std::string Words(int count, const std::string& word) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + word;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFieldTest,
    testing::Values(
        TFieldCase{"PlainAsItIs", false, "Lunch on Friday?", "Subject: Lunch on Friday?\r\n"},
        // A lone LF of the export's line must not start a Bcc field or a body.
        TFieldCase{"LineFeedsEncoded", false,
                   "hello\nBcc: victim@evil.example\nContent-Type: text/html\n\n<script>", ""},
        TFieldCase{"NulAndEscapeEncoded", false, std::string("a\0b\x1B[31m", 8), ""},
        TFieldCase{"EightBitEncoded", false, "R\xC3\xA9sum\xC3\xA9",
                   "Subject: =?UTF-8?B?UsOpc3Vtw6k=?=\r\n"},
        // Folded at its blanks, never within a word.
        TFieldCase{"LongPlainFolded", false, Words(2000, "word"), ""},
        TFieldCase{"OneLongWordEncodedInPieces", false, Long, ""},
        // Cut on character boundaries: each word decodes alone.
        TFieldCase{"LongCyrillicCutOnCharacters", false, Words(300, "\xD0\x9F\xD1\x80\xD0\xB8"),
                   ""},
        TFieldCase{"AddressKeptNameEncoded", true, "Aur\xC3\xA9lien Garrigues <garet@free.fr>",
                   "From: =?UTF-8?B?QXVyw6lsaWVuIEdhcnJpZ3Vlcw==?= <garet@free.fr>\r\n"},
        TFieldCase{"QuotedNameWithCommaIsOneMailbox", true,
                   "\"M\xC3\xBCller, Anna\" <anna@example.org>, Boris <boris@example.org>",
                   "From: =?UTF-8?B?TcO8bGxlciwgQW5uYQ==?= <anna@example.org>, Boris\r\n"
                   " <boris@example.org>\r\n"},
        TFieldCase{"CommentEncodedInItsParentheses", true, "anna@example.org (Anna M\xC3\xBCller)",
                   "From: anna@example.org (=?UTF-8?B?QW5uYSBNw7xsbGVy?=)\r\n"},
        TFieldCase{"BareAddress", true, "anna@example.org", "From: anna@example.org\r\n"},
        TFieldCase{"NameWithoutAddressEncodedWhole", true, "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0",
                   "From: =?UTF-8?B?0JDQvdC90LA=?=\r\n"},
        TFieldCase{"LineFeedInTheAddressEncodesTheMailbox", true,
                   "Anna <anna@example.org\nBcc: victim@evil.example>", ""},
        TFieldCase{"ManyAddressesFolded", true, Words(300, "Anna <a@b.c>,"), ""},
        // An 8-bit address stays one that can be replied to (RFC 6532);
        // only names are encoded: a group's too, its members kept.
        TFieldCase{"EightBitAddressAsItIs", true, "caf\xC3\xA9@example.org",
                   "From: caf\xC3\xA9@example.org\r\n"},
        TFieldCase{"EightBitAddressInBrackets", true,
                   "Z\xC3\xB6"
                   "e <z\xC3\xB6"
                   "e@example.org>",
                   "From: =?UTF-8?B?WsO2ZQ==?= <z\xC3\xB6"
                   "e@example.org>\r\n"},
        TFieldCase{"GroupNameEncodedMembersKept", true,
                   "\xC3\x89quipe: a@example.org, Bo <b@example.org>;, c@example.org",
                   "From: =?UTF-8?B?w4lxdWlwZQ==?=: a@example.org, Bo <b@example.org>;,\r\n"
                   " c@example.org\r\n"},
        TFieldCase{"EmptyGroup", true, "undisclosed-recipients:;",
                   "From: undisclosed-recipients:;\r\n"},
        TFieldCase{"ControlInAQuotedLocalPartKept", true, "\"\x06\"@argote.ch",
                   "From: \"\x06\"@argote.ch\r\n"}));

TEST(TextExportAsMailTest, ZonedDateKeepsItsZoneAndUnzonedTakesTheConverters) {
    test::TTimeZone zone("UTC");
    auto mailOf = [](const std::string& date) {
        std::string stretch = "    Date: " + date + "\r" + std::string(80, '-') + "\rbody\r";
        return TextExportAsMail(stretch, {});
    };
    const std::pair<const char*, const char*> cases[] = {
        {"Mon, 3 Mar 2003 10:15:00 +0200", "Date: Mon, 03 Mar 2003 10:15:00 +0200\r\n"},
        {"Sun, 2 Mar 2003 23:30:00 -0330", "Date: Sun, 02 Mar 2003 23:30:00 -0330\r\n"},
        {"03.03.2003 10:15", "Date: Mon, 03 Mar 2003 10:15:00 +0000\r\n"},
        // RFC 5322's zone unknown stays unknown; UTC stays UTC.
        {"Mon, 3 Mar 2003 10:15:00 -0000", "Date: Mon, 03 Mar 2003 10:15:00 -0000\r\n"},
        {"Mon, 3 Mar 2003 10:15:00 +0000", "Date: Mon, 03 Mar 2003 10:15:00 +0000\r\n"},
    };
    for (const auto& [date, field] : cases)
        EXPECT_NE(mailOf(date).find(field), std::string::npos) << date;
}

// A lone CR within a record's line stays a lone CR in its export, as the
// message base's export keeps it; the lines the export ended in CR LF end so.
TEST(TextExportAsMailTest, ALoneCrIsKept) {
    test::TTempFolder folder;
    test::WriteBytes(folder / "in.txt",
                     " Subject: s\r\n" + std::string(80, '-') + "\r\nfirst\rhalf\r\nsecond\r\n");
    TLineFile file;
    file.AssignName(folder / "in.txt");
    file.OpenRead();
    std::unique_ptr<TMessageFramer> framer = MakeFramer(EInputKind::TextExport, file);
    ASSERT_TRUE(framer->Next());
    std::string_view mail = framer->Mail({});
    EXPECT_TRUE(mail.ends_with("\r\n\r\nfirst\rhalf\r\nsecond\r\n"))
        << testing::PrintToString(mail);
}

}  // namespace
}  // namespace mailfolio::archive
