// One message's page: its rows and heading, the names its attachments are
// saved under, the links found in its text, its style and its escaping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_run.h"
#include "archive/page/archive_page.h"
#include "archive/page/attachment_name.h"
#include "tests/archive/archive_checks.h"
#include "tests/memory_file_system.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace checks;

TEST(ArchivePageTest, NoEmptyRowsNoHeaderlessTable) {
    test::TMemoryFileSystem system;
    system.Input =
        "From: a@example.org\r\nSubject:\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "outer\r\n--b\r\nContent-Type: message/rfc822\r\n\r\nno headers here\r\n--b--\r\n";
    RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system});
    const std::string& page = system.Pages.at("File1.htm");
    EXPECT_FALSE(Has(page, "<th>Subject:</th>"));
    EXPECT_TRUE(Has(page, "<h1 id=\"message\"><bdi>(no subject)</bdi></h1>"));
    // The attached message has no header to show: its body alone.
    EXPECT_TRUE(Has(page, "<div class=\"nested\">\n<pre>")) << page;
}

// An encoded name with no address is shown decoded, and a subject's blanks
// stand nowhere in the heading.
TEST(ArchivePageTest, EncodedNameAloneDecodedHeadingTrimmed) {
    test::TMemoryFileSystem system;
    system.Input =
        "From: =?UTF-8?B?0KDQtdC30YPQu9GM0YLQsNGC?=\r\nSubject: Plan  \r\n"
        "Date: Mon, 3 Mar 2003 10:15:00 +0000\r\n\r\nbody\r\n";
    RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system});
    const std::string& page = system.Pages.at("File1.htm");
    const std::string name =
        "\xD0\xA0\xD0\xB5\xD0\xB7\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82\xD0\xB0\xD1\x82";
    EXPECT_TRUE(Has(page, "<th>From:</th><td dir=\"auto\">" + name + "</td>")) << page;
    EXPECT_TRUE(Has(page, "<h1 id=\"message\"><bdi>Plan</bdi>, 2003-03-03 10:15</h1>")) << page;
    EXPECT_TRUE(Has(system.Pages.at("index-2003-03.htm"), name));
}

struct TNameCase {
    const char* Name;
    std::vector<std::string> Given;
    std::vector<std::string> Saved;
};

class AttachmentNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(AttachmentNameTest, MakesSafeDistinctNames) {
    TAttachmentNames names;
    std::vector<std::string> saved;
    int k = 0;
    for (const std::string& name : GetParam().Given)
        saved.push_back(names.Next(name, "application/octet-stream", ++k).FileName);
    EXPECT_EQ(saved, GetParam().Saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttachmentNameTest,
    testing::Values(
        TNameCase{"PathsLoseTheirFolders",
                  {"../../x", "/etc/passwd", "C:\\dir\\y.doc"},
                  {"x.bin", "passwd.bin", "y.doc"}},
        TNameCase{"ControlBytesAndLeadingDot",
                  {"a\x01"
                   "b\tc",
                   ".htaccess", "..", "\x7F"},
                  {"a_b_c.bin", "_htaccess.bin", "__.bin", "_.bin"}},
        // Names a USB stick (FAT, exFAT) and Windows take.
        TNameCase{"WhatWindowsRefuses",
                  {"because:ofpath3d-compress.gif", "why?.pdf", "a*b|c<d>\"e\".doc"},
                  {"because_ofpath3d-compress.gif", "why_.pdf", "a_b_c_d__e_.doc"}},
        // Windows would drop the trailing dot and blank, and open the devices.
        TNameCase{"WhatWindowsTakesForDevices",
                  {"CON", "nul.txt", "com1.pdf", "COM0.pdf", "report. ", "Aux .doc"},
                  {"_CON.bin", "_nul.txt", "_com1.pdf", "COM0.pdf", "report__.bin", "_Aux .doc"}},
        TNameCase{"EmptyNamesNumbered",
                  {"", "dir/", "a"},
                  {"attachment-1.bin", "attachment-2.bin", "a.bin"}},
        TNameCase{"ClashesNumbered",
                  {"r.pdf", "r.pdf", "r.pdf", "r"},
                  {"r.pdf", "r (2).pdf", "r (3).pdf", "r.bin"}},
        // On vfat, exfat or NTFS the second would overwrite the first.
        TNameCase{"ClashesInAnyLetterCase",
                  {"Case.txt", "case.TXT", "\xCE\xA3\xCF\x82.pdf", "\xCF\x83\xCF\x83.pdf"},
                  {"Case.txt", "case (2).TXT", "\xCE\xA3\xCF\x82.pdf", "\xCF\x83\xCF\x83 (2).pdf"}},
        // U+202E would make "x<RLO>txt.exe" show as "xexe.txt".
        TNameCase{"BidirectionalControls",
                  {"x\xE2\x80\xAEtxt.exe",
                   "a\xE2\x81\xA6"
                   "b\xE2\x80\x8F.doc"},
                  {"x_txt.exe.bin", "a_b_.doc"}},
        // 199 bytes of "a" and a two-byte letter: the letter is not split.
        TNameCase{"LongNamesCutOnACharacter",
                  {std::string(199, 'a') + "\xC3\xA9" + ".txt"},
                  {std::string(196, 'a') + ".txt"}}),
    test::TRowName());

struct TInertCase {
    const char* Name;
    std::string Given, Type;
    std::string FileName;  // as saved
    bool AsText;
};

class InertAttachmentTest : public testing::TestWithParam<TInertCase> {};

// A browser opening the saved file from its folder must find nothing to run:
// it goes by the extension, and sniffs a file that has none it knows.
TEST_P(InertAttachmentTest, SavedUnderANameThatOpensInert) {
    TAttachmentNames names;
    TSavedName saved = names.Next(GetParam().Given, GetParam().Type, 1);
    EXPECT_EQ(saved.FileName, GetParam().FileName);
    EXPECT_EQ(saved.AsText, GetParam().AsText);
    EXPECT_TRUE(OpensInert(saved.FileName, saved.AsText ? "text/plain" : GetParam().Type));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InertAttachmentTest,
    testing::Values(
        TInertCase{"Html", "evil.html", "text/html", "evil.html.txt", true},
        TInertCase{"HtmlAnyCase", "EVIL.HtM", "application/octet-stream", "EVIL.HtM.txt", true},
        TInertCase{"HtmlAsOctetStream", "evil.html", "application/octet-stream", "evil.html.txt",
                   true},
        TInertCase{"Svg", "logo.svg", "image/svg+xml", "logo.svg.txt", true},
        TInertCase{"XhtmlAsImage", "x.xht", "image/png", "x.xht.txt", true},
        TInertCase{"Mht", "page.mht", "multipart/related", "page.mht.txt", true},
        TInertCase{"HtmlTypeBehindAnInertName", "a.pdf", "text/html", "a.pdf.txt", true},
        TInertCase{"NoExtensionHtmlType", "page", "text/html", "page.txt", true},
        TInertCase{"NoExtensionSniffed", "data", "application/octet-stream", "data.bin", false},
        TInertCase{"TrailingDot", "x.html.", "application/octet-stream", "x.html_.bin", false},
        TInertCase{"UnnamedTakesItsType", "", "image/png", "attachment-1.png", false},
        TInertCase{"UnnamedHtml", "", "text/html", "attachment-1.html.txt", true},
        TInertCase{"UnnamedReport", "", "message/delivery-status", "attachment-1.txt", false},
        // From the system's table of types: its first extension that opens
        // inert ("mpga" comes first for this one).
        TInertCase{"UnnamedFromTheSystemsTable", "", "audio/mpeg", "attachment-1.mp3", false},
        TInertCase{"UnnamedOpenDocument", "", "application/vnd.oasis.opendocument.text",
                   "attachment-1.odt", false},
        TInertCase{"NameWithoutItsType", "scan", "application/pdf", "scan.pdf", false},
        TInertCase{"InertKept", "Report.PDF", "application/pdf", "Report.PDF", false},
        TInertCase{"ImageKept", "photo.jpeg", "image/jpeg", "photo.jpeg", false}),
    test::TRowName());

struct TLinkCase {
    const char* Name;
    std::string Body, Pre;  // the body's text, and the page's <pre> of it
};

class BodyLinkTest : public testing::TestWithParam<TLinkCase> {};

TEST_P(BodyLinkTest, UrlsAndAddressesBecomeLinks) {
    TMessageView view;
    view.Body = GetParam().Body;
    THtml html;
    MessagePage(html, view, 1, {});
    std::string page(html.View());
    EXPECT_TRUE(Has(page, "<pre>" + GetParam().Pre + "</pre>")) << page;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyLinkTest,
    testing::Values(
        TLinkCase{"Url", "see https://example.org/a?b=1&c=2.\n",
                  "see <a href=\"https://example.org/a?b=1&amp;c=2\" rel=\"noopener "
                  "noreferrer\">https://example.org/a?b=1&amp;c=2</a>.\n"},
        TLinkCase{"BareAddress", "mail anna.b@example.org, please\n",
                  "mail <a href=\"mailto:anna.b@example.org\" rel=\"noopener "
                  "noreferrer\">anna.b@example.org</a>, please\n"},
        TLinkCase{"InAQuote", "> (http://x.example/p)\r\nok\n",
                  "<span class=\"q\">&gt; (<a href=\"http://x.example/p\" rel=\"noopener "
                  "noreferrer\">http://x.example/p</a>)</span>\nok\n"},
        // No scheme but these three, and nothing that is no address.
        TLinkCase{"NoLinks", "javascript://x @ b a@b <c>\n> q\n",
                  "javascript://x @ b a@b &lt;c&gt;\n<span class=\"q\">&gt; q</span>\n"},
        TLinkCase{"MarkupStaysText", "http://e.org/\"onclick=x <b>\n",
                  "<a href=\"http://e.org/\" rel=\"noopener noreferrer\">http://e.org/</a>"
                  "&quot;onclick=x &lt;b&gt;\n"},
        // A quote as deep as its marks, up to three bars, by either way of
        // writing the body.
        TLinkCase{"QuoteDepths", "> a\n> > b\n>> c\n > > > > d\n",
                  "<span class=\"q\">&gt; a</span>\n<span class=\"q q2\">&gt; &gt; b</span>\n"
                  "<span class=\"q q2\">&gt;&gt; c</span>\n"
                  "<span class=\"q q3\"> &gt; &gt; &gt; &gt; d</span>\n"},
        TLinkCase{"QuoteDepthsBesideALink", ">> http://x.co\n",
                  "<span class=\"q q2\">&gt;&gt; <a href=\"http://x.co\" rel=\"noopener "
                  "noreferrer\">http://x.co</a></span>\n"},
        // Each kind found in its turn, past one of its own that is no link.
        TLinkCase{
            "ManyKindsInTurn", "http:// a@b mailto:m@x.co http://h.co c@d.org https://s.co\n",
            "http:// a@b <a href=\"mailto:m@x.co\" rel=\"noopener noreferrer\">mailto:m@x.co</a> "
            "<a href=\"http://h.co\" rel=\"noopener noreferrer\">http://h.co</a> "
            "<a href=\"mailto:c@d.org\" rel=\"noopener noreferrer\">c@d.org</a> "
            "<a href=\"https://s.co\" rel=\"noopener noreferrer\">https://s.co</a>\n"}),
    test::TRowName());

// Every kind of page reads in a dark system as in a light one, and prints a
// message without its links.
TEST(PageStyleTest, EveryKindOfPageHasItsDarkAndPrintRules) {
    for (EPageKind kind : {EPageKind::Message, EPageKind::Index, EPageKind::Entry}) {
        std::string head = PageHead("t", kind);
        EXPECT_TRUE(Has(head, "@media (prefers-color-scheme:dark){:root{--bg:#0d1117"));
        EXPECT_TRUE(Has(head, "@media print{"));
        EXPECT_TRUE(
            Has(head,
                "nav,#search,#results,.skip,.original,.more,details.quoted>summary{display:none}"));
        EXPECT_FALSE(Has(head, "#C0C0C0"));
    }
}

TEST(EscapeHtmlTest, NothingOfTheTextStaysLive) {
    EXPECT_EQ(EscapeHtml("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    EXPECT_EQ(EscapeHtml(std::string("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(LinkSegment("a b/../é?#"), "a%20b%2F..%2F%C3%A9%3F%23");
}

}  // namespace
}  // namespace mailfolio::archive
