// HTML mail in the archive: the allow-list that makes it safe, the choice of
// alternative, and the images a message shows of its own.

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_run.h"
#include "archive/page/html_clean.h"
#include "archive/read/mime_message.h"
#include "tests/memory_file_system.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

bool Has(const std::string& page, const std::string& text) {
    // Matches byte for byte, so the markup looked for must have the page's own attribute order,
    // quoting and escaping.
    return page.find(text) != std::string::npos;
}

// One row: the mail's HTML, the exact HTML expected back, and how many remote images were counted.
struct TCleanCase {
    const char* Name;
    std::string Html;
    std::string Kept;
    // Zero unless a row says otherwise; just the row with remote pictures sets it, to 2.
    int RemoteImages = 0;
};

class CleanHtmlTest : public testing::TestWithParam<TCleanCase> {};

// The whole output is compared, not searched, so a stray attribute, blank or closing tag left
// behind fails the row.
TEST_P(CleanHtmlTest, KeepsTextStructureOnly) {
    const TCleanCase& c = GetParam();
    // Stands in for the lookup of a message's own pictures: one source has a saved path, and the
    // empty string means that the message holds no such picture. An unknown cid source therefore
    // ends as its alt text alone, "gone" in the table.
    TCleanHtml clean = CleanHtml(c.Html, [](std::string_view source) {
        return source == "cid:logo@x" ? std::string("File1/logo.png") : std::string();
    });
    EXPECT_EQ(clean.Html, c.Kept);
    // Web sources count, with a scheme or starting with two slashes, which makes 2 in the images
    // row. The data image and the unmatched cid one leave the count alone.
    EXPECT_EQ(clean.RemoteImages, c.RemoteImages);
}

// Two ways of dropping show in these rows. Script, style, title, noscript, iframe, object and svg
// go with all they hold, while a form, a button or a link with a refused address loses just its
// tags: the four refused links leave "jktf", and the form leaves "Go". In the broken markup,
// closing the b first closes the i inside it, which is not opened again for "y".
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanHtmlTest,
    testing::Values(
        TCleanCase{"CodeAndHeadDropped",
                   "<head><title>T</title><style>p{}</style></head><body><script>x()</script>"
                   "<p>a</p><noscript><img src=x onerror=alert(1)></noscript>",
                   "<p>a</p>"},
        TCleanCase{"HandlersStylesClassesDropped",
                   "<p onclick=\"x()\" style=\"color:red\" class=\"q\" dir=\"rtl\">a</p>"
                   "<p dir=\"evil\">b</p>",
                   "<p dir=\"rtl\">a</p><p>b</p>"},
        TCleanCase{"OnlyWebAndMailLinks",
                   "<a href=\"javascript:alert(1)\">j</a><a href=\" JaVa\nscript:x\">k</a>"
                   "<a href=\"#top\">t</a><a href=\"file:///etc/passwd\">f</a>"
                   "<a href=\"HTTP://e.org/?a=1&amp;b\">h</a><a href=\"mailto:a@b.org\">m</a>",
                   "jktf<a href=\"HTTP://e.org/?a=1&amp;b\" rel=\"noopener noreferrer\">h</a>"
                   "<a href=\"mailto:a@b.org\" rel=\"noopener noreferrer\">m</a>"},
        TCleanCase{"FormsFramesObjectsGo",
                   "<form action=\"http://x\"><input name=a value=b><button>Go</button></form>"
                   "<iframe src=\"http://x\">in</iframe><object data=x>o</object>"
                   "<svg><script>s</script><text>t</text></svg>"
                   "<base href=\"http://evil/\"><meta http-equiv=refresh content=\"0;url=x\">end",
                   "Goend"},
        TCleanCase{"OwnImagesShownRemoteCounted",
                   "<img src=\"http://t/p.gif\" alt=\"logo\"><img src=\"cid:logo@x\" alt=\"a\">"
                   "<img src=\"data:image/png;base64,xx\"><img src=\"//t/p.gif\">"
                   "<img src=\"cid:other@x\" alt=\"gone\">",
                   "logo<img src=\"File1/logo.png\" alt=\"a\">gone", 2},
        // An own image's alt text cannot leave its attribute.
        TCleanCase{"OwnImageAltEscaped", "<img src=\"cid:logo@x\" alt='a\" onerror=\"x()'>",
                   "<img src=\"File1/logo.png\" alt=\"a&quot; onerror=&quot;x()\">"},
        TCleanCase{"TablesKeepTheirSpans",
                   "<table border=1><tr><td colspan=\"2\" width=5>a</td><td rowspan=\"x\">b</td>"
                   "</tr></table>",
                   "<table border=\"1\"><tr><td colspan=\"2\">a</td><td>b</td></tr></table>"},
        TCleanCase{"BrokenMarkupBalanced", "</p></div>lead<b><i>x</b>y<ul><li>a<li>b</ul>",
                   "lead<b><i>x</i></b>y<ul><li>a</li><li>b</li></ul>"},
        TCleanCase{"TextEscaped", "<pre> &lt;script&gt; &amp; \"q\" </pre>",
                   "<pre> &lt;script&gt; &amp; &quot;q&quot; </pre>"}));

TEST(CleanHtmlTest, DeepNestingStaysShallowAndBalanced) {
    // None of the 5,000 divs is closed here, so every closing tag counted below was supplied by
    // the cleaner.
    std::string html;
    for (int i = 0; i < 5000; ++i) html += "<div>";
    html += "deep";
    TCleanHtml clean = CleanHtml(html, [](std::string_view) { return std::string(); });
    // The slash keeps the two searches apart: an opening div is never found inside a closing one.
    std::size_t opened = 0, closed = 0;
    for (std::size_t at = clean.Html.find("<div>"); at != std::string::npos;
         at = clean.Html.find("<div>", at + 1))
        ++opened;
    for (std::size_t at = clean.Html.find("</div>"); at != std::string::npos;
         at = clean.Html.find("</div>", at + 1))
        ++closed;
    // The bound limits how deep a browser has to nest the page; the text at the innermost level
    // must outlive the levels dropped around it.
    EXPECT_LE(opened, 100u);
    EXPECT_EQ(opened, closed);
    EXPECT_TRUE(Has(clean.Html, "deep"));
}

// A message as mail clients send HTML with a picture in it: a plain
// alternative, and the HTML with the picture it shows beside it.
const std::string RelatedMail =
    "From: a@example.org\r\nSubject: Picture\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
    "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
    "--a\r\nContent-Type: text/plain\r\n\r\nSee the picture.\r\n"
    "--a\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
    "--r\r\nContent-Type: text/html\r\n\r\n"
    "<p>See <img src=\"cid:logo@x\" alt=\"the logo\"> and <img src=\"chart.gif\">.</p>\r\n"
    "--r\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "--r\r\nContent-Type: image/gif\r\nContent-Location: chart.gif\r\n\r\nGIF89a\r\n"
    "--r--\r\n--a--\r\n"
    "--m\r\nContent-Type: image/jpeg; name=photo.jpg\r\nContent-Disposition: inline\r\n\r\n"
    "JFIF\r\n"
    "--m\r\nContent-Type: image/png; name=scan.png\r\nContent-Disposition: attachment\r\n\r\n"
    "PNG\r\n--m--\r\n";

// Reading alone leaves the cid source in the HTML as the mail wrote it; the saved path takes its
// place when the page is made, which the next test covers.
TEST(HtmlMailTest, TheHtmlAlternativeUnlessPlainIsPreferred) {
    for (bool plain : {false, true}) {
        TMessageView view = ReadMimeMessage(RelatedMail, TReadOptions("", plain));
        EXPECT_EQ(Has(view.Html, "<img src=\"cid:logo@x\""), !plain) << plain;
        EXPECT_EQ(Has(view.Body, "See the picture."), plain) << plain;
        // The pictures are kept either way, with what names them.
        ASSERT_EQ(view.Attachments.size(), 4u) << plain;
        // The angle brackets of the Content-ID header are gone, so the value equals what follows
        // "cid:" in the image's source.
        EXPECT_EQ(view.Attachments[0].ContentId, "logo@x");
        // The base64 text iVBORw0KGgo= decodes to these eight bytes.
        EXPECT_EQ(view.Attachments[0].Bytes, "\x89PNG\r\n\x1A\n");
        // This picture has no Content-ID; its Content-Location is what the source "chart.gif" is
        // matched with.
        EXPECT_EQ(view.Attachments[1].Location, "chart.gif");
        // The disposition header decides: photo.jpg says inline, scan.png says attachment.
        EXPECT_TRUE(view.Attachments[2].Inline);
        EXPECT_FALSE(view.Attachments[3].Inline);
    }
}

TEST(HtmlMailTest, PagesShowTheMessagesOwnImages) {
    for (bool plain : {false, true}) {
        // A new file system for each pass, so that no page or picture of the first run can satisfy
        // the checks of the second.
        test::TMemoryFileSystem system;
        system.Input = RelatedMail;
        RunArchive(EInputKind::MessageBase,
                   {.InputName = "in", .PreferPlain = plain, .FileSystem = &system});
        const std::string& page = system.Pages.at("File1.htm");
        // Saved decoded in both passes, under a name made from its place among the attachments, as
        // the part gives none.
        EXPECT_EQ(system.Pages.at("File1/attachment-1.png"), "\x89PNG\r\n\x1A\n");
        // Shown where the HTML shows them, or after the body when the mail
        // asks for it; listed when not shown.
        std::string logo = "<img src=\"File1/attachment-1.png\" alt=\"the logo\">";
        // The mail's tag has no alt text, and the page writes an empty one.
        std::string chart = "<img src=\"File1/attachment-2.gif\" alt=\"\">";
        EXPECT_EQ(Has(page, logo), !plain) << page;
        EXPECT_EQ(Has(page, chart), !plain) << page;
        // With the plain text preferred nothing in the body shows the logo, so it must be
        // reachable from the list instead.
        EXPECT_EQ(Has(page, "<li><a href=\"File1/attachment-1.png\">"), plain) << page;
        // No HTML refers to the photo: its inline disposition alone puts it on the page, whichever
        // alternative is chosen, and so keeps it off the list.
        EXPECT_TRUE(Has(page, "<img src=\"File1/photo.jpg\" alt=\"photo.jpg\">")) << page;
        EXPECT_FALSE(Has(page, "<li><a href=\"File1/photo.jpg\">")) << page;
        // An image type is not enough to be shown: the scan came as an attachment and is just
        // linked.
        EXPECT_TRUE(Has(page, "<li><a href=\"File1/scan.png\">scan.png</a>")) << page;
        EXPECT_FALSE(Has(page, "<img src=\"File1/scan.png\"")) << page;
    }
}

}  // namespace
}  // namespace mailfolio::archive
