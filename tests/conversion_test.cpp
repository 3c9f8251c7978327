/*
 * Runs whole conversions on small inputs and compares the pages, the returned page count and the
 * recorded dialog texts with exact expected values. Convert puts the input into one temporary
 * folder, sends the pages to another and gathers what came out into a TRun while both folders
 * still exist. Expected pages are mostly built by the oracle's Page and Lines helpers, while one
 * test spells a page out in full. Tables of cases cover body lines, headers and the ends of the
 * input, and further tests vary the read buffer, whose size must not show in the pages.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/message_base.h"
#include "convert/text_export.h"
#include "files/exception.h"
#include "files/posix_file_system.h"
#include "oracles.h"
#include "test_support.h"

namespace mailfolio {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace std::string_literals;
using test::ReadBytes;
using test::TRecordingDialog;
using test::TTempFolder;
using test::WriteBytes;

// Code page 1251: "Subj ne najden", "Date ne najdena".
const std::string NoSubject = "Subj \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED";
const std::string NoDate = "Date \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xE0";
// QuoteOn stands directly before the text of the line that opens a quote. A QuoteOff alone in a
// table is either the closing at the page's end or the closing written in front of an empty line.
const std::string QuoteOn(oracle::QuoteOn);
const std::string QuoteOff(oracle::QuoteOff);
// Ends a message base body wherever it stands in a line, not just when it fills the line.
const std::string MsbEnd = "@\x04\x19";
// Ends a text export header, as the Content-Transfer-Encoding line does in a message base.
const std::string Dashes80(80, '-');
// Ends a text export body, also as part of a longer line.
const std::string TxtEnd = "=-=-=-=-=-=-=-=-=-=-=-=";

using oracle::Lines;
using oracle::Page;

struct TRun {
    // What RunConversion returned: empty when the question was declined, otherwise the number of
    // pages, which can be zero.
    std::optional<int> Pages;
    std::vector<std::string> Files;  // File1.htm, File2.htm, ... as long as they exist
    TRecordingDialog Dialog;
};

// Stops at the first missing number, so a page after a gap would not be seen. In the empty output
// folder that Convert provides, each file found comes from the run under test.
void CollectPages(const TTempFolder& out, TRun& run) {
    for (int n = 1; test::Exists(out / ("File" + std::to_string(n) + ".htm")); ++n) {
        run.Files.push_back(ReadBytes(out / ("File" + std::to_string(n) + ".htm")));
    }
}

TRun Convert(const TReadingRules& rules, const std::string& input,
             std::size_t bufferSize = TLineFile::DefaultBufferSize) {
    // Two folders keep the input apart from the pages. The pages are read into the result before
    // the folders go out of scope.
    TTempFolder folder;
    TTempFolder out;
    WriteBytes(folder / "input", input);
    TRun run;
    run.Pages = RunConversion(
        rules,
        {.InputName = folder / "input", .OutputFolder = out.Path(), .BufferSize = bufferSize},
        run.Dialog);
    CollectPages(out, run);
    return run;
}

// One complete message whose page has the subject " s" and the date " d": only the prefix up to
// the colon is taken off, so the blank stays. The encoding line ends the header, which makes the
// next line the first of the body.
std::string MsbMessage(const std::vector<std::string>& body) {
    return Lines({"Subject: s", "Date: d", "Content-Transfer-Encoding: 8bit"}) + Lines(body) +
           Lines({MsbEnd});
}

// The first ">" must stand at ten or less, counted from one, after each "<" before it has grown by
// three places into its escape.
TEST(ConversionTest, QuoteRuleOnItsOwn) {
    EXPECT_FALSE(IsQuoted({}));  // no storage at all
    EXPECT_TRUE(IsQuoted(">"));
    EXPECT_TRUE(IsQuoted("<<>"));    // ">" at 3, pushed to 9 by the escapes
    EXPECT_FALSE(IsQuoted("<<<>"));  // ... and to 13
    // The sign stands at 15, which is too far even without an escape before it.
    EXPECT_FALSE(IsQuoted("no quote here > at all"));
}

TEST(ConversionTest, WritesWholePageAndReports) {
    std::string input =
        "Return-Path: <a@b>\r\nSubject: Hello <you>\r\nDate: Mon, 3 Mar 2003\r\n"
        "Content-Transfer-Encoding: 7bit\r\nHello <b>there</b>\r\n> "
        "quoted\r\n\r\nbye\r\n@\x04\x19\r\n";
    TRun run = Convert(MessageBaseRules(), input);
    ASSERT_EQ(run.Files.size(), 1u);
    // Only "<" is escaped, so ">" stays as it is in the title, the heading and the body. The quote
    // opened by the "> quoted" line runs on over the empty line and closes in front of "bye",
    // which is why the closing tags share a line with that word.
    EXPECT_EQ(run.Files[0],
              "<html>\r\n"
              "<head>\r\n"
              "<title> Hello &lt;you></title>\r\n"
              "</head>\r\n"
              "<body text=\"#000099\" bgcolor=\"#C0C0C0\" link=\"#0000EE\" vlink=\"#551A8B\" "
              "alink=\"#FF0000\">\r\n"
              "<pre>\r\n"
              "<b><font color=\"#006600\"> Hello &lt;you> ,  Mon, 3 Mar 2003</font></b>\r\n"
              "\r\n"
              "Hello &lt;b>there&lt;/b>\r\n"
              "<b><font color=\"#990000\">> quoted\r\n"
              "\r\n"
              "</font></b>bye\r\n"
              "</pre>\r\n"
              "</body>\r\n"
              "</html>\r\n"
              "\r\n");
    EXPECT_EQ(run.Pages, 1);
    EXPECT_EQ(run.Dialog.Questions,
              std::vector<std::string>{"Confirmation|Process whith selected file ?"});
    EXPECT_EQ(run.Dialog.Messages, std::vector<std::string>{"Process complete, created 1 files"});
}

struct TBodyCase {
    const char* Name;
    // Lines between the header end and the body end marker, without their line ends, which Lines
    // adds.
    std::vector<std::string> Body;
    // Lines expected in the page's body; a dropped input line has no entry here, not even an empty
    // one.
    std::vector<std::string> Written;
};

class MessageBaseBodyTest : public testing::TestWithParam<TBodyCase> {};

TEST_P(MessageBaseBodyTest, CopiesBodyByTheRules) {
    const TBodyCase& c = GetParam();
    std::string input = MsbMessage(c.Body);
    std::string expected = Page(" s", " d", c.Written);
    // One byte splits each CR LF and each marker over several refills, and seven cuts the lines at
    // shifting places. A rule that looked no further than the buffered bytes would then give a
    // page unlike the one from the default size.
    for (std::size_t bufferSize : {std::size_t{1}, std::size_t{7}, TLineFile::DefaultBufferSize}) {
        TRun run = Convert(MessageBaseRules(), input, bufferSize);
        // An assertion that ends the test, since Files[0] of an empty vector is undefined.
        ASSERT_EQ(run.Files.size(), 1u) << "buffer " << bufferSize;
        EXPECT_EQ(run.Files[0], expected) << "buffer " << bufferSize;
        EXPECT_EQ(run.Pages, 1);
    }
}

// The order of the checks shows in the rows. A line that starts with a dropped prefix is skipped
// before its rest is searched, so a "Status: " line holding the body end marker does not end the
// body, and a second Content-Type further along does not stop the page. Prefixes are compared with
// case. After a dropped line a quote closes already in front of the following empty line, not
// after it. Of the boundary lines, those with five or six dashes go, while four or seven stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBaseBodyTest,
    testing::Values(
        TBodyCase{"GreaterThanAtTen", {"123456789>"}, {QuoteOn + "123456789>", QuoteOff}},
        TBodyCase{"GreaterThanAtEleven", {"1234567890>"}, {"1234567890>"}},
        TBodyCase{"NoGreaterThan", {"plain"}, {"plain"}},
        // Each "<" before the first ">" moves it three places on.
        TBodyCase{"LessThanBeforeGreaterThan", {"<b>"}, {QuoteOn + "&lt;b>", QuoteOff}},
        TBodyCase{"EscapesPushPastTen",
                  {"<<<>", "12<456>"},
                  {"&lt;&lt;&lt;>", QuoteOn + "12&lt;456>", QuoteOff}},
        TBodyCase{
            "TwoEmptyLinesCloseQuote", {"> a", "", "", "b"}, {QuoteOn + "> a", "", QuoteOff, "b"}},
        TBodyCase{"StatusDroppedOnlyAtStart", {"Status: RO", "x Status: y"}, {"x Status: y"}},
        TBodyCase{
            "BoundariesOfFiveAndSixDashes",
            {"----=_NextPart a", "-----=_NextPart b", "------=_NextPart c", "-------=_NextPart d"},
            {"----=_NextPart a", "-------=_NextPart d"}},
        TBodyCase{
            "HeaderEndInBodyDropped", {"Content-Transfer-Encoding: base64", "after"}, {"after"}},
        TBodyCase{"DroppedRunStartsOverAtFirstEntry",
                  {"X-UIDL: 1", "Message-Id: <2>", "X-Orcpt: 3", "Return-Path: <4>", "kept"},
                  {"kept"}},
        TBodyCase{"EmptyLineAfterDroppedLineClosesQuote",
                  {"> q", "Message-Id: <1>", "", "x"},
                  {QuoteOn + "> q", QuoteOff, "x"}},
        TBodyCase{"DroppedLineWithBodyEndGoesOn", {"Status: " + MsbEnd, "goes on"}, {"goes on"}},
        TBodyCase{"PrefixSkipBeforeAttachmentStop",
                  {"Content-Type: text/plain; Content-Type: application", "goes on"},
                  {"goes on"}},
        TBodyCase{"AttachmentInOtherCaseWritten",
                  {"content-type: application/pdf", "goes on"},
                  {"content-type: application/pdf", "goes on"}},
        TBodyCase{"NulAndHighBytesKept", {"a\0b\xFF"s}, {"a\0b\xFF"s}},
        TBodyCase{"InnerEofMarkIsOrdinary",
                  {"a\x1a"
                   "b",
                   "c"},
                  {"a\x1a"
                   "b",
                   "c"}}),
    test::TRowName());

TEST(ConversionTest, BodyEndLineIsNotWrittenAndEndsThePage) {
    TRun run = Convert(MessageBaseRules(),
                       MsbMessage({"a", "text before " + MsbEnd + " after", "not reached"}));
    // "not reached" and the closing marker are read by a header scan that finds no header end.
    ASSERT_EQ(run.Files.size(), 1u);
    // The marker's line is left out as a whole, so neither "text before" nor "after" reaches the
    // page.
    EXPECT_EQ(run.Files[0], Page(" s", " d", {"a"}));
    EXPECT_EQ(run.Dialog.Messages, std::vector<std::string>{"Process complete, created 1 files"});
}

// The application Content-Type line ends the first page, and the scan for a header starts again
// behind it. There the attachment's own encoding line passes for a header end, so its remaining
// lines become a second page.
TEST(ConversionTest, AttachmentStopLetsRestOfMessageMakeFurtherPage) {
    std::string input = Lines({"Subject: s", "Date: d", "Content-Transfer-Encoding: 8bit", "text",
                               "Content-Type: application/zip; name=\"a.zip\"",
                               "Content-Transfer-Encoding: base64", "", "UEsDBA==", MsbEnd});
    TRun run = Convert(MessageBaseRules(), input);
    ASSERT_EQ(run.Files.size(), 2u);
    EXPECT_EQ(run.Files[0], Page(" s", " d", {"text"}));
    // Subject and date are not carried over from the first page: the second header held neither,
    // so both fall back to their substitute texts.
    EXPECT_EQ(run.Files[1], Page(NoSubject, NoDate, {"", "UEsDBA=="}));
    EXPECT_EQ(run.Pages, 2);
}

// While a header is being scanned the body end marker means nothing. The scan runs through it into
// the second message, whose Subject and Date replace those already found, and the line "no header
// end here" is lost.
TEST(ConversionTest, MissingHeaderEndJoinsTwoMessagesWithLastSubject) {
    std::string input =
        Lines({"Subject: first", "Date: d1", "no header end here", MsbEnd, "Subject: second",
               "Date: d2", "Content-Transfer-Encoding: 7bit", "body", MsbEnd});
    TRun run = Convert(MessageBaseRules(), input);
    ASSERT_EQ(run.Files.size(), 1u);
    EXPECT_EQ(run.Files[0], Page(" second", " d2", {"body"}));
}

// Each occurrence of the prefix is cut out, not just the leading one. "Subject: a Subject: b<c"
// leaves " a " and " b<c", which join with two blanks between the letters, and the escape then
// applies to what is left. The body end follows the header directly, so the page has no body
// lines.
TEST(ConversionTest, SubjectLosesEveryPrefixAndEscapes) {
    std::string input = Lines(
        {"Subject: a Subject: b<c", "Date: <1> Date:<", "Content-Transfer-Encoding: 7bit", MsbEnd});
    TRun run = Convert(MessageBaseRules(), input);
    ASSERT_EQ(run.Files.size(), 1u);
    EXPECT_EQ(run.Files[0], Page(" a  b&lt;c", " &lt;1> &lt;", {}));
}

TEST(ConversionTest, HeaderScanAtEndOfInputMakesNoPage) {
    // One whole message, then a header that never ends.
    TRun run =
        Convert(MessageBaseRules(), MsbMessage({"one"}) + Lines({"Subject: cut", "Date: x"}));
    // The cut header leaves no File2.htm behind and does not count as a page.
    EXPECT_EQ(run.Files.size(), 1u);
    EXPECT_EQ(run.Pages, 1);
    EXPECT_EQ(run.Dialog.Messages, std::vector<std::string>{"Process complete, created 1 files"});
}

struct TNoMessageCase {
    const char* Name;
    // A reference, so the rules must outlive the table: GoogleTest builds the rows before the
    // tests start and reads them while they run.
    const TReadingRules& Rules;
    std::string Input;
};

class NoMessageTest : public testing::TestWithParam<TNoMessageCase> {};

// An input without a header end is not a failure. The run still finishes and reports, and it
// returns zero, not the empty value of a declined run.
TEST_P(NoMessageTest, CreatesNoPageAndReportsZero) {
    TRun run = Convert(GetParam().Rules, GetParam().Input);
    EXPECT_TRUE(run.Files.empty());
    EXPECT_EQ(run.Pages, 0);
    EXPECT_EQ(run.Dialog.Messages, std::vector<std::string>{"Process complete, created 0 files"});
}

INSTANTIATE_TEST_SUITE_P(Cases, NoMessageTest,
                         testing::Values(TNoMessageCase{"EmptyMessageBase", MessageBaseRules(), ""},
                                         TNoMessageCase{"EmptyTextExport", TextExportRules(), ""},
                                         TNoMessageCase{"NoHeaderEnd", MessageBaseRules(),
                                                        "no message here\r\n\x01\x02 binary\r\n"}),
                         test::TRowName());

struct TEndCase {
    const char* Name;
    std::string Tail;  // what follows the header end; the input ends after it
    std::vector<std::string> Written;
};

class InputEndsInBodyTest : public testing::TestWithParam<TEndCase> {};

// The last line of an input that ends inside a body is kept, unless it is the
// empty text given at the end or holds the body end.
TEST_P(InputEndsInBodyTest, KeepsLastLine) {
    // No end marker is added, so the input stops inside the body that Tail holds.
    std::string input = Lines({"Subject: s", "Date: d", "Content-Transfer-Encoding: 8bit"});
    TRun run = Convert(MessageBaseRules(), input + GetParam().Tail);
    ASSERT_EQ(run.Files.size(), 1u);
    EXPECT_EQ(run.Files[0], Page(" s", " d", GetParam().Written));
}

// "last" gives the same page with and without its line end, because the empty text behind the
// final CR LF is not written. HeaderEndLast differs: with nothing at all after the header end, the
// page still gets one empty line. The \x1a that closes the input is taken off, while the body
// table keeps the same byte in the middle of a line. A quote still open at the end of the input is
// closed as usual.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputEndsInBodyTest,
    testing::Values(
        TEndCase{"WithoutLineEnd", "a\r\nlast", {"a", "last"}},
        TEndCase{"WithLineEnd", "a\r\nlast\r\n", {"a", "last"}},
        TEndCase{"QuotedLastLineClosesAfter", "a\r\n> last", {"a", QuoteOn + "> last", QuoteOff}},
        TEndCase{"AfterEmptyLine", "a\r\n\r\nlast", {"a", "", "last"}},
        TEndCase{"EmptyLastLineAfterDroppedLine", "a\r\nStatus: x\r\n\r\n", {"a", ""}},
        TEndCase{"FinalEofMark", "a\r\nlast\x1a", {"a", "last"}},
        TEndCase{"HeaderEndLast", "", {""}}),
    test::TRowName());

TEST(ConversionTest, DeclinedRunWritesNothing) {
    TTempFolder folder;
    WriteBytes(folder / "in.msb", MsbMessage({"x"}));
    // Answers the question with no.
    TRecordingDialog dialog(false);
    // The input is already open when the question is asked, so a declined run has a descriptor to
    // give back; the count taken here shows whether it did.
    int before = test::OpenDescriptors();
    auto pages =
        RunConversion(MessageBaseRules(),
                      {.InputName = folder / "in.msb", .OutputFolder = folder.Path()}, dialog);
    // Empty, unlike the zero of a run that went ahead and found no message.
    EXPECT_FALSE(pages);
    EXPECT_EQ(dialog.Questions.size(), 1u);
    EXPECT_TRUE(dialog.Messages.empty());
    EXPECT_FALSE(test::Exists(folder / "File1.htm"));
    EXPECT_EQ(test::OpenDescriptors(), before);
}

TEST(ConversionTest, FailuresBeforeConfirmation) {
    TTempFolder folder;
    WriteBytes(folder / "in.msb", MsbMessage({"x"}));
    // These failures must come before the question, so that nobody confirms a run that cannot
    // start. A missing folder and a file in the folder's place give the same message.
    struct TCase {
        std::string Input, Output, Message;
    } cases[] = {
        {folder / "missing.msb", folder.Path(), "File not found"},
        {folder / "in.msb", folder / "no-such-folder", "Invalid filename"},
        {folder / "in.msb", folder / "in.msb", "Invalid filename"},  // a file, not a folder
    };
    for (const TCase& c : cases) {
        TRecordingDialog dialog;
        auto error = test::FailureOf([&] {
            RunConversion(MessageBaseRules(), {.InputName = c.Input, .OutputFolder = c.Output},
                          dialog);
        });
        EXPECT_TRUE(error) << c.Input << " -> " << c.Output;
        // The check above does not end the test, so the remaining rows still run when one of them
        // reports no failure; the message may then not be read.
        if (error) {
            EXPECT_EQ(error->Message, c.Message);
        }
        EXPECT_TRUE(dialog.Questions.empty());
    }
    EXPECT_FALSE(test::Exists(folder / "File1.htm"));
}

TEST(ConversionTest, NumbersPagesAndReplacesOnlyThoseItWrites) {
    TTempFolder folder;
    std::string input;
    // Ten messages reach the first number with two digits, which shows that the names are not
    // padded with zeros.
    for (int i = 1; i <= 10; ++i) input += MsbMessage({"m" + std::to_string(i)});
    WriteBytes(folder / "in.msb", input);
    // Far longer than the new page, so bytes left over from the old file would make the comparison
    // fail.
    WriteBytes(folder / "File2.htm", std::string(100000, 'o'));
    // Lies just past the last page of this run, so it must keep its content even though its name
    // fits the pattern.
    WriteBytes(folder / "File11.htm", "older and longer run");
    TRecordingDialog dialog;
    RunConversion(MessageBaseRules(),
                  {.InputName = folder / "in.msb", .OutputFolder = folder.Path()}, dialog);
    EXPECT_EQ(ReadBytes(folder / "File2.htm"), Page(" s", " d", {"m2"}));
    EXPECT_EQ(ReadBytes(folder / "File10.htm"), Page(" s", " d", {"m10"}));
    EXPECT_FALSE(test::Exists(folder / "File010.htm"));
    EXPECT_EQ(ReadBytes(folder / "File11.htm"), "older and longer run");
    EXPECT_EQ(dialog.Messages, std::vector<std::string>{"Process complete, created 10 files"});
}

TEST(ConversionTest, PageNeverOverwritesTheInput) {
    // Converting File1.htm into its own folder: the first page is the input itself.
    TTempFolder folder;
    std::string input = MsbMessage({"precious"});
    WriteBytes(folder / "File1.htm", input);
    TRecordingDialog dialog;
    auto error = test::FailureOf([&] {
        RunConversion(MessageBaseRules(),
                      {.InputName = folder / "File1.htm", .OutputFolder = folder.Path()}, dialog);
    });
    ASSERT_TRUE(error);
    // The plain message, without the period that ErrorBoxText adds for display.
    EXPECT_EQ(error->Message, "I/O error 32");
    // The refusal has to come before the page is emptied, or the input would already be lost.
    EXPECT_EQ(ReadBytes(folder / "File1.htm"), input);
    EXPECT_TRUE(dialog.Messages.empty());
}

struct TSampleCase {
    const char* Name;
    const TReadingRules& Rules;
    const char* File;
    // Compared with the reference run first, so that two equally empty results cannot pass.
    std::size_t Pages;
};

class SampleTest : public testing::TestWithParam<TSampleCase> {};

// The bundled samples give the same pages whatever the size of the read buffer,
// where line ends and markers fall across refills.
TEST_P(SampleTest, SamePagesWhateverBufferSize) {
    const TSampleCase& c = GetParam();
    std::string input = ReadBytes(std::string(MAILFOLIO_EXAMPLES) + "/" + c.File);
    TRun reference = Convert(c.Rules, input);
    ASSERT_EQ(reference.Files.size(), c.Pages);
    // The sizes step through prime and round values below and above the length of short lines, so
    // breaks fall at different places in each run.
    for (std::size_t bufferSize : {1, 2, 3, 7, 13, 128}) {
        EXPECT_EQ(Convert(c.Rules, input, bufferSize).Files, reference.Files)
            << "buffer " << bufferSize;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleTest,
    testing::Values(TSampleCase{"MessageBase", MessageBaseRules(), "messages.msb", 4},
                    TSampleCase{"TextExport", TextExportRules(), "messages.txt", 2}),
    test::TRowName());

// Many messages of lines drawn from the edges of the body rules. Read with a
// one-byte buffer every line is taken on its own; with larger ones, runs of
// lines are taken from the buffer together. The pages must not tell.
std::string MixedInput(bool messageBase, unsigned seed) {
    // Real markers stand beside near misses such as "=-=-=" or a Message-Id in mid-line. The empty
    // line is listed twice among the 30 entries, which raises it to about one draw in fifteen,
    // since quotes close around empty lines.
    const std::vector<std::string> lines = {"",
                                            "",
                                            "plain words",
                                            "> quoted",
                                            ">",
                                            "123456789>",
                                            "1234567890>",
                                            "<b>bold</b>",
                                            "<<>",
                                            "<<<>",
                                            "a<b>c>",
                                            "ends in <",
                                            "Monday starts like Message-Id:",
                                            "Message-Id: <1@x>",
                                            "X-UIDL: 7",
                                            "Status: RO",
                                            "Content-Type: application/zip",
                                            "text Content-Type: application",
                                            "time 10:15",
                                            "lone\rcarriage return",
                                            "lone\nline feed",
                                            "\x04 control",
                                            "@\x04\x19",
                                            "x @\x04\x19 y",
                                            "=-=-=",
                                            "a = b",
                                            "=-=-=-=-=-=-=-=-=-=-=-=",
                                            std::string(300, 'w') + "<" + std::string(40, '>'),
                                            "  > far " + std::string(100, '<'),
                                            "\xED\xE5 8-bit"};
    // The C++ standard fixes the sequence of mt19937 for a given seed, and the draws below use a
    // remainder, not a library distribution. A failing seed therefore gives the same input
    // everywhere.
    std::mt19937 random(seed);
    std::string input;
    // The number in the subject makes the headings differ, so a lost or merged message shows in
    // the comparison. A text export header needs exactly one blank before Subject and four before
    // Date.
    auto header = [&](int message) {
        return messageBase
                   ? Lines({"Subject: s" + std::to_string(message), "Date: d",
                            "Content-Transfer-Encoding: 8bit"})
                   : Lines({" Subject: s" + std::to_string(message), "    Date: d", Dashes80});
    };
    for (int message = 0; message < 150; ++message) {
        input += header(message);
        // Between 0 and 39 lines, so empty bodies occur too.
        for (auto n = random() % 40; n > 0; --n) input += lines[random() % lines.size()] + "\r\n";
        // About one message in eight lacks its end marker, and its body then runs on into the
        // header of the next.
        if (random() % 8 != 0) input += (messageBase ? MsbEnd : TxtEnd) + "\r\n";
    }
    // The input ends inside a body: in a line without its line end, in a
    // whole line, or in an empty one.
    const char* last[] = {"last line without its end", "> last line\r\n", "a\r\n\r\n"};
    // Seeds 1, 2 and 3 pick the entries 1, 2 and 0, so the three seeds of the test below use each
    // ending once for each kind of input.
    return input + header(150) + "body\r\n" + last[seed % 3];
}

TEST(ConversionTest, SamePagesLineByLineAndInRuns) {
    for (bool messageBase : {true, false}) {
        const TReadingRules& rules = messageBase ? MessageBaseRules() : TextExportRules();
        for (unsigned seed : {1u, 2u, 3u}) {
            std::string input = MixedInput(messageBase, seed);
            TRun reference = Convert(rules, input, 1);
            // Out of 151 headers written, more than 100 must become pages, or the comparison would
            // rest on too few bodies.
            ASSERT_GT(reference.Files.size(), 100u);
            for (std::size_t bufferSize :
                 {std::size_t{61}, std::size_t{4096}, TLineFile::DefaultBufferSize})
                EXPECT_EQ(Convert(rules, input, bufferSize).Files, reference.Files)
                    << (messageBase ? "message base" : "text export") << ", seed " << seed
                    << ", buffer " << bufferSize;
        }
    }
}

struct TTextHeaderCase {
    const char* Name;
    std::vector<std::string> Header;
    // One when the header is recognised, otherwise zero; Subject and Date are not looked at in the
    // latter case.
    int Pages;
    std::string Subject, Date;
};

class TextExportHeaderTest : public testing::TestWithParam<TTextHeaderCase> {};

TEST_P(TextExportHeaderTest, RecognisesHeaderByExactPrefixes) {
    const TTextHeaderCase& c = GetParam();
    TRun run = Convert(TextExportRules(), Lines(c.Header) + Lines({"body", TxtEnd}));
    ASSERT_EQ(static_cast<int>(run.Files.size()), c.Pages);
    if (c.Pages == 1) {
        EXPECT_EQ(run.Files[0], Page(c.Subject, c.Date, {"body"}));
    }
    EXPECT_EQ(run.Pages, c.Pages);
}

// Blanks before a prefix count exactly, but a near miss only loses the value: the page is still
// made, with the substitute text. The dashes decide whether there is a page at all. They must
// start in the first column and number at least 80, so 95 will do, while 79 or a leading blank
// will not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextExportHeaderTest,
    testing::Values(
        TTextHeaderCase{"Exactly80Dashes", {" Subject: s", "    Date: d", Dashes80}, 1, " s", " d"},
        TTextHeaderCase{"Only79Dashes", {" Subject: s", std::string(79, '-')}, 0, "", ""},
        TTextHeaderCase{"MoreThan80Dashes", {std::string(95, '-')}, 1, NoSubject, NoDate},
        TTextHeaderCase{"DashesAfterSpace", {" " + Dashes80}, 0, "", ""},
        TTextHeaderCase{"SubjectWithoutSpace", {"Subject: s", Dashes80}, 1, NoSubject, NoDate},
        TTextHeaderCase{"SubjectWithTwoSpaces", {"  Subject: s", Dashes80}, 1, NoSubject, NoDate},
        TTextHeaderCase{"DateWithThreeSpaces", {"   Date: d", Dashes80}, 1, NoSubject, NoDate},
        TTextHeaderCase{"DateWithFiveSpaces", {"     Date: d", Dashes80}, 1, NoSubject, NoDate},
        TTextHeaderCase{"LastSubjectWins",
                        {" Subject: a", " Subject: b", "    Date: d", Dashes80},
                        1,
                        " b",
                        " d"}),
    test::TRowName());

// The lines that a message base would drop are written here, and an application Content-Type does
// not stop the page. Quoting works as it does there.
TEST(TextExportTest, WritesEveryBodyLineUpToMarker) {
    std::string input =
        Lines({" Subject: one", "    Date: d1", Dashes80, "Status: RO",
               "Content-Transfer-Encoding: 8bit", "Content-Type: application/pdf", "> q",
               "x " + TxtEnd + "=-=-", " Subject: two", Dashes80, "second", TxtEnd});
    TRun run = Convert(TextExportRules(), input);
    ASSERT_EQ(run.Files.size(), 2u);
    EXPECT_EQ(run.Files[0], Page(" one", " d1",
                                 {"Status: RO", "Content-Transfer-Encoding: 8bit",
                                  "Content-Type: application/pdf", QuoteOn + "> q", QuoteOff}));
    // The second header has no Date, and the "d1" of the first message does not carry over.
    EXPECT_EQ(run.Files[1], Page(" two", NoDate, {"second"}));
    EXPECT_EQ(run.Dialog.Messages, std::vector<std::string>{"Process complete, created 2 files"});
}

}  // namespace
}  // namespace mailfolio
