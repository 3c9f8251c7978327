// Reading a message: framing, the MIME reader and its bounds, encoded words,
// base64, dates and the text of HTML past the parser's usual limits.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive_run.h"
#include "archive/read/base64.h"
#include "archive/read/charset.h"
#include "archive/read/header_text.h"
#include "archive/read/html_text.h"
#include "archive/read/mail_date.h"
#include "archive/read/message_bounds.h"
#include "archive/read/message_framer.h"
#include "archive/read/message_keys.h"
#include "archive/read/mime_message.h"
#include "archive/read/text_export_message.h"
#include "tests/archive/archive_checks.h"
#include "tests/memory_file_system.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace checks;

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Records as the message base keeps them: the body may follow the header
// lines at once, and messages run far past the parser's first look.
TEST(MessageBaseRecordTest, WholeBodiesOfAnyLength) {
    const std::string end("@\x04\x19\x00\x00\x01\r\n", 8);
    std::string filler;
    while (filler.size() < 20000) filler += "a line of filler text, with no markup at all\r\n";
    std::string received;
    while (received.size() < 20000) received += "Received: from relay.example.org by mx\r\n";
    std::string input =
        // No empty line after the header; its last field folded.
        "From: anna@example.org\r\nSubject: Lunch\r\nContent-Transfer-Encoding:\r\n 7bit\r\n"
        "Hi,\r\n\r\nAnna\r\n" +
        end +
        // Long, quoted-printable, no empty line after the header.
        "From: b@example.org\r\nSubject: Long\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\nFirst line.\r\n" +
        filler + "r=C3=A9f=C3=A9rence\r\n" + end +
        // Long multipart: the attachment stands far into the message.
        "From: c@example.org\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
        "Content-Type: text/plain\r\n\r\nText part.\r\n" +
        filler +
        "Last text line.\r\n--b1\r\n"
        "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"late.txt\"\r\n\r\n"
        "late\r\n--b1--\r\n" +
        end +
        // A header block longer than that first look.
        "From: d@example.org\r\n" + received + "Subject: Relayed\r\n\r\nRelayed body.\r\n";
    TTempFolder folder;
    WriteBytes(folder / "in.msb", input);
    std::filesystem::create_directory(folder / "out");
    ASSERT_EQ(RunArchive(EInputKind::MessageBase,
                         {.InputName = folder / "in.msb", .OutputFolder = folder / "out"})
                  .Messages,
              4);
    EXPECT_TRUE(Has(ReadBytes(folder / "out/File1.htm"), "<pre>Hi,\n\nAnna\n</pre>"));
    std::string second = ReadBytes(folder / "out/File2.htm");
    EXPECT_TRUE(Has(second, "<pre>First line.\na line of filler"));
    EXPECT_TRUE(Has(second, "text, with no markup at all\nréférence\n</pre>"));
    std::string third = ReadBytes(folder / "out/File3.htm");
    EXPECT_TRUE(Has(third, "<pre>Text part.\n"));
    EXPECT_TRUE(Has(third, "Last text line.\n</pre>"));
    EXPECT_FALSE(Has(third, "--b1"));
    EXPECT_EQ(ReadBytes(folder / "out/File3/late.txt"), "late");
    EXPECT_TRUE(Has(ReadBytes(folder / "out/File4.htm"), "<pre>Relayed body.\n</pre>"));
}

// A record's lines, taken a read buffer at a time where they can be, come
// out as line by line: for the reader each line with CR LF after it, as
// mail framed every byte as it stood; a lone CR, a lone LF in a line, a body
// end after text on its line and a CR at a buffer's edge alike.
TEST(MessageBaseRecordTest, FramedAlikeWhateverTheReadBuffer) {
    const std::string end("@\x04\x19\x00\x00\x01\r\n", 8);
    std::string long_line(300, 'x');
    const std::string input = "From: a@example.org\r\nSubject: one\r\n\r\nline 1\r\n" + long_line +
                              "\r\nlone CR\rlone LF\nstill\r\n\r\n" + end +
                              "junk\r\n\r\nFrom: b@example.org\r\nno empty line\r\n" + long_line +
                              "\r\ntext " + end + "From: c@example.org\r\n\r\nlast, no end";
    const std::vector<std::string> raw{
        "From: a@example.org\r\nSubject: one\r\n\r\nline 1\r\n" + long_line +
            "\r\nlone CR\r\nlone LF\nstill\r\n\r\n",
        "From: b@example.org\r\n\r\nno empty line\r\n" + long_line + "\r\n",
        "From: c@example.org\r\n\r\nlast, no end\r\n"};
    const std::vector<std::string> framed{
        "From: a@example.org\r\nSubject: one\r\n\r\nline 1\r\n" + long_line +
            "\r\nlone CR\rlone LF\nstill\r\n\r\n",
        "junk\r\n\r\nFrom: b@example.org\r\nno empty line\r\n" + long_line + "\r\n",
        "From: c@example.org\r\n\r\nlast, no end"};
    for (std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{301},
                               TLineFile::DefaultBufferSize}) {
        for (bool asMail : {false, true}) {
            test::TMemoryFileSystem system;
            system.Input = input;
            TLineFile file(buffer, system);
            file.AssignName("in");
            file.OpenRead();
            auto framer = MakeFramer(EInputKind::MessageBase, file, asMail);
            std::vector<std::string> got;
            while (framer->Next())
                got.emplace_back(asMail ? framer->Mail(TReadOptions("", false)) : framer->Raw());
            EXPECT_EQ(got, asMail ? framed : raw) << buffer;
        }
    }
}

TEST(MimeMessageTest, ADeliveryReportReadsAsText) {
    TMessageView view = ReadMimeMessage(
        "From: Mail Delivery System <>\r\nSubject: Undelivered\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: text/plain\r\n\r\nThe mail could not be delivered.\r\n"
        "--r\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.org\r\n"
        "\r\nFinal-Recipient: rfc822; nobody@example.org\r\nStatus: 5.1.1\r\n"
        "--r\r\nContent-Type: text/rfc822-headers\r\n\r\nSubject: the lost one\r\n--r--\r\n",
        "");
    EXPECT_TRUE(view.Attachments.empty());
    EXPECT_TRUE(Has(view.Body, "Status: 5.1.1")) << view.Body;
    EXPECT_TRUE(Has(view.Body, "Subject: the lost one")) << view.Body;
    EXPECT_EQ(view.Sender, "Mail Delivery System");
}

// A list's passing leaves mbox "From " lines among the fields: they are no
// field and no end of them, read straight or line by line as a record is,
// in the top header and in an attached message's.
TEST(MimeMessageTest, AStrayFromLineAmongTheFieldsIsPassedOver) {
    const std::string mail =
        "From: Anna <anna@example.org>\r\nSubject: The plan\r\n"
        "From list-admin@example.org Wed Oct  9 10:00:00 2002\r\n"
        "Date: Wed, 9 Oct 2002 10:00:00 +0000\r\nMessage-ID: <p@x>\r\nIn-Reply-To: <q@x>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\nSee below.\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
        "Subject: inner\r\nFrom bounce@example.org Wed Oct  9 09:00:00 2002\r\n"
        "From: Bo <bo@example.org>\r\n\r\nInner body.\r\n--b--\r\n";
    TRecordMessage record;
    for (std::size_t at = 0, next = 0; at < mail.size(); at = next)
        record.Add(LineAt(mail, at, next));
    for (TMessageView view : {ReadMimeMessage(mail, ""), ReadMimeMessage(record.Bytes(), "")}) {
        std::map<std::string, std::string> headers(view.Headers.begin(), view.Headers.end());
        EXPECT_EQ(view.Subject, "The plan");
        EXPECT_EQ(headers["From"], "Anna <anna@example.org>");
        ASSERT_TRUE(view.Date);
        EXPECT_EQ(view.Date->Shown, "2002-10-09 10:00");
        EXPECT_EQ(view.MessageId, "p@x");
        EXPECT_EQ(view.References, std::vector<std::string>{"q@x"});
        EXPECT_TRUE(Has(view.Body, "See below.")) << view.Body;
        EXPECT_FALSE(Has(view.Body, "list-admin")) << view.Body;
        ASSERT_EQ(view.Nested.size(), 1u);
        EXPECT_EQ(view.Nested[0].Sender, "Bo");
        EXPECT_TRUE(Has(view.Nested[0].Body, "Inner body.")) << view.Nested[0].Body;
    }
}

// A type that cannot be read is plain text in the charset it names (RFC
// 2045), at the top and in a part: not an attachment of unknown bytes.
TEST(MimeMessageTest, AnUnreadableTypeIsPlainText) {
    struct TCase {
        const char* Name;
        std::string Type;
        std::string Body;
        std::string Shown;
    } cases[] = {
        {"NoSubtype", "text; charset=us-ascii", "Hello.", "Hello."},
        {"Markup", "<html>", "Hello.", "Hello."},
        {"OnlyACharset", "; charset=\"koi8-r\"", "\xF0\xD2\xC9\xD7\xC5\xD4",
         "\u041f\u0440\u0438\u0432\u0435\u0442"},
    };
    for (const TCase& c : cases) {
        for (bool inPart : {false, true}) {
            std::string mail = "Subject: s\r\nMIME-Version: 1.0\r\n";
            if (inPart)
                mail += "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: " +
                        c.Type + "\r\n\r\n" + c.Body +
                        "\r\n--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n--b--\r\n";
            else
                mail += "Content-Type: " + c.Type + "\r\n\r\n" + c.Body + "\r\n";
            TMessageView view = ReadMimeMessage(mail, "");
            EXPECT_TRUE(Has(view.Body, c.Shown)) << c.Name << inPart << view.Body;
            ASSERT_EQ(view.Attachments.size(), inPart ? 1u : 0u) << c.Name << inPart;
            if (inPart) {
                EXPECT_EQ(view.Attachments[0].Type, "application/pdf");
            }
        }
    }
}

// Of two alternatives, the HTML one is shown when it has text to read (or
// an image); an empty one, or one of markup alone, hides no plain text.
TEST(MimeMessageTest, AnHtmlAlternativeWithoutTextHidesNoPlainOne) {
    struct TCase {
        const char* Name;
        std::string Html;
        bool Shown;  // the HTML, else the plain text
    } cases[] = {
        {"Empty", "", false},
        {"MarkupAlone",
         "<html><head><title>T</title><style>p{}</style></head><body><p>&nbsp;</p>"
         "<br></body></html>",
         false},
        {"Text", "<html><body><p>Hello</p></body></html>", true},
        {"HeaderElement", "<header>Hello</header>", true},
        {"Image", "<body><img src=\"cid:x\"></body>", true},
    };
    for (const TCase& c : cases) {
        TMessageView view = ReadMimeMessage(
            "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; "
            "boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nThe plain text.\r\n--b\r\n"
            "Content-Type: text/html\r\n\r\n" +
                c.Html + "\r\n--b--\r\n",
            "");
        EXPECT_EQ(!view.Html.empty(), c.Shown) << c.Name;
        EXPECT_EQ(Has(view.Body, "The plain text."), !c.Shown) << c.Name << view.Body;
    }
}

// In-Reply-To names one message: the last id in angle brackets that is no
// address of the phrase around it. Read alike by the MIME reader and by the
// first look at the headers that plans the navigation.
TEST(MimeMessageTest, InReplyToPhrasesGiveTheirId) {
    struct TCase {
        const char* Name;
        std::string Field, Id;
    } cases[] = {
        {"Plain", "<a1@example.org>", "a1@example.org"},
        {"Bare", " a1@example.org ", "a1@example.org"},
        {"NamedSender", "Message from Bob <bob@example.edu> of \"Tue, 1 Oct 2002\" <a2@x>", "a2@x"},
        {"BareSender", "Message from someone@example.edu of \"Tue, 1 Oct 2002\" <a3@x>", "a3@x"},
        {"Possessive", "bob's message of Tue, 1 Oct 2002 10:00:00 +0200 <a4@x>", "a4@x"},
        {"SenderAfter", "<a5@x> (from Bob <bob@example.edu>)", "a5@x"},
        {"Several", "<a6@x> <a7@x>", "a7@x"},
        {"None", "your message of yesterday", ""},
    };
    for (const TCase& c : cases) {
        const std::string mail = "Subject: Re: s\r\nIn-Reply-To: " + c.Field + "\r\n\r\nbody\r\n";
        std::vector<std::string> expected;
        if (!c.Id.empty()) expected.push_back(c.Id);
        EXPECT_EQ(ReadMimeMessage(mail, "").References, expected) << c.Name;
        EXPECT_EQ(ReadMessageKeys(mail, {}).References, expected) << c.Name;
    }
}

TEST(MimeMessageTest, AddressListsAsAPersonReadsThem) {
    TMessageView view = ReadMimeMessage(
        "From: \"Doe, John\" <j@example.org>\r\nTo: Team: a@example.org, Bo <b@example.org>;,"
        " c@example.org\r\nSubject: s\r\n\r\nbody\r\n",
        "");
    std::map<std::string, std::string> headers(view.Headers.begin(), view.Headers.end());
    EXPECT_EQ(headers["From"], "\"Doe, John\" <j@example.org>");
    EXPECT_EQ(headers["To"], "Team: a@example.org, Bo <b@example.org>;, c@example.org");
    EXPECT_EQ(view.Sender, "Doe, John");
}

// An export keeps a message's parts as text, and its values' encoded words.
TEST(TextExportMessageTest, MimeInTheBodyIsDecoded) {
    const std::string dashes(80, '-');
    TMessageView view = ReadTextExportMessage(
        "    From: a@example.org\r Subject: =?iso-8859-1?q?caf=E9?=\r    Date: 03.03.2003 10:15\r" +
            dashes +
            "\r--frontier\rContent-Type: text/plain; charset=utf-8\r"
            "Content-Transfer-Encoding: quoted-printable\r\rr=C3=A9sum=C3=A9 attached\r"
            "--frontier\rContent-Type: application/pdf; name=\"cv.pdf\"\r"
            "Content-Disposition: attachment; filename=\"cv.pdf\"\r"
            "Content-Transfer-Encoding: base64\r\rJVBERi0=\r--frontier--\r",
        "");
    EXPECT_EQ(view.Subject, "caf\xC3\xA9");
    EXPECT_TRUE(Has(view.Body, "r\xC3\xA9sum\xC3\xA9 attached")) << view.Body;
    EXPECT_FALSE(Has(view.Body, "frontier"));
    ASSERT_EQ(view.Attachments.size(), 1u);
    EXPECT_EQ(view.Attachments[0].Name, "cv.pdf");
    EXPECT_EQ(view.Attachments[0].Bytes, "%PDF-");
    // A body that only mentions a boundary-like line stays as it is.
    TMessageView plain = ReadTextExportMessage(dashes + "\r--\rsignature\r", "");
    EXPECT_EQ(plain.Body, "--\rsignature\r");
    // Boundaries with blanks and parentheses in them, blanks after one.
    for (std::string boundary : {"simple boundary", "=_(part 1)_=", "b"}) {
        TMessageView parts = ReadTextExportMessage(
            dashes + "\r--" + boundary + "  \rContent-Type: text/plain\r\rthe text\r--" + boundary +
                "\rContent-Type: application/pdf; name=x.pdf\r\r%PDF\r--" + boundary + "--\r",
            "");
        EXPECT_EQ(parts.Body, "the text\n") << boundary;
        EXPECT_EQ(parts.Attachments.size(), 1u) << boundary;
    }
}

// Raw 8-bit header text that is valid UTF-8 is UTF-8, whatever one-byte
// charset the text declares: an attachment's name under us-ascii, a text
// export's subject over a body in windows-1252. What is no UTF-8 is read
// in the declared charset still.
// An export's body is a multipart's parts when a boundary opens it (after a
// line of preamble at most) or its header block says so: a body that quotes
// a MIME sample in its text keeps every word of it.
TEST(TextExportMessageTest, AQuotedMimeSampleIsText) {
    const std::string dashes(80, '-');
    const std::string parts = "--snot\rContent-Type: text/plain\r\rHi there.\r--snot--\r";
    struct TCase {
        const char* Name;
        std::string Header, Body;
        bool Mime;
    } cases[] = {
        {"QuotedInText", "", "The parser fails on this:\r" + parts + "See? It drops my words.\r",
         false},
        {"OpensTheBody", "", "\r" + parts, true},
        {"AfterAPreamble", "", "This is a multi-part message in MIME format.\r\r" + parts, true},
        {"Declared", " Content-Type: multipart/mixed; boundary=snot\r", "Prose first.\r" + parts,
         true},
    };
    for (const TCase& c : cases) {
        TMessageView view = ReadTextExportMessage(
            "    From: a@example.org\r Subject: s\r" + c.Header + dashes + "\r" + c.Body, "");
        EXPECT_EQ(Has(view.Body, "snot"), !c.Mime) << c.Name << view.Body;
        EXPECT_TRUE(Has(view.Body, "Hi there.")) << c.Name;
        if (!c.Mime) {
            EXPECT_TRUE(Has(view.Body, "It drops my words.")) << c.Name;
        }
    }
}

TEST(HeaderTextTest, ValidUtf8IsUtf8FirstWhateverTheTextDeclares) {
    const std::string kanji = "\xE7\xAE\xA1\xE7\x90\x86";  // 管理
    TMessageView named = ReadMimeMessage(
        "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\ntext\r\n--b\r\n"
        "Content-Type: application/msword\r\nContent-Disposition: attachment; filename=\"" +
            kanji + ".doc\"\r\n\r\nbytes\r\n--b--\r\n",
        "");
    ASSERT_EQ(named.Attachments.size(), 1u);
    EXPECT_EQ(named.Attachments[0].Name, kanji + ".doc");
    const std::string dashes(80, '-');
    auto exported = [&](const std::string& subject) {
        return ReadTextExportMessage("    From: a@example.org\r Subject: " + subject + "\r" +
                                         dashes +
                                         "\r--b\rContent-Type: text/plain; charset=windows-1252\r\r"
                                         "caf\xE9\r--b--\r",
                                     "")
            .Subject;
    };
    EXPECT_EQ(exported("MIME UTF8 Test \xC2\xA2 More Text"), "MIME UTF8 Test \xC2\xA2 More Text");
    EXPECT_EQ(exported("caf\xE9"), "caf\xC3\xA9");
}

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
        {"=?utf-8?q?Hel?= =?utf-8?q?lo?=", "", "Hello"},
        {"=?utf-8?q?Hel?= \t\r\n  =?iso-8859-1?q?lo?= world", "", "Hello world"},
        {"=?utf-8?q?one?= two =?utf-8?q?three?=", "", "one two three"},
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
