// Reading an mbox: its framing, its quoting, the date of its From lines, and
// the archive of one as it grows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_run.h"
#include "archive/read/mbox_message.h"
#include "archive/read/message_framer.h"
#include "files/exception.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

// The mails of an mbox's messages, as its framer hands them out.
std::vector<std::string> Mails(const std::string& mbox) {
    TTempFolder folder;
    WriteBytes(folder / "in.mbox", mbox);
    TLineFile file(7);  // a small buffer: messages and From lines across refills
    file.AssignName(folder / "in.mbox");
    file.OpenRead();
    std::unique_ptr<TMessageFramer> framer = MakeFramer(EInputKind::Mbox, file);
    std::vector<std::string> mails;
    while (framer->Next()) mails.emplace_back(framer->Mail({}));
    return mails;
}

TEST(MboxTest, FramesAtFromLinesAfterABlankLine) {
    struct TCase {
        const char* Name;
        std::string Mbox;
        std::vector<std::string> Mails;
    } cases[] = {
        {"Lf",
         "From a@x Mon Mar  3 10:00:00 2003\nSubject: one\n\nbody\n\n"
         "From b@x Tue Mar  4 10:00:00 2003\nSubject: two\n\nmore\n",
         {"Subject: one\n\nbody\n", "Subject: two\n\nmore\n"}},
        {"CrLf",
         "From a@x Mon Mar  3 10:00:00 2003\r\nSubject: one\r\n\r\nbody\r\n\r\n"
         "From b@x Tue Mar  4 10:00:00 2003\r\nSubject: two\r\n\r\nmore\r\n",
         {"Subject: one\r\n\r\nbody\r\n", "Subject: two\r\n\r\nmore\r\n"}},
        // A From line within a paragraph is no message's start; quoted ones
        // lose a '>', as mboxrd writes them.
        {"FromInTheBody",
         "From a@x Mon Mar  3 10:00:00 2003\nSubject: one\n\nsee\nFrom here on\n>From quoted\n"
         ">>From twice\n",
         {"Subject: one\n\nsee\nFrom here on\nFrom quoted\n>From twice\n"}},
        // A Content-Length that is right frames a body whose From lines are
        // not quoted (mboxcl2); one that lies is passed over.
        {"ContentLength",
         "From a@x Mon Mar  3 10:00:00 2003\nContent-Length: 22\n\nfirst\n\nFrom the body\n\n"
         "From b@x Tue Mar  4 10:00:00 2003\nSubject: two\n\nmore\n",
         {"Content-Length: 22\n\nfirst\n\nFrom the body\n", "Subject: two\n\nmore\n"}},
        {"ContentLengthThatLies",
         "From a@x Mon Mar  3 10:00:00 2003\nContent-Length: 5\n\nfirst\n\nFrom the body\n\n"
         "From b@x Tue Mar  4 10:00:00 2003\nContent-Length: 900\n\nmore\n",
         {"Content-Length: 5\n\nfirst\n", "\n", "Content-Length: 900\n\nmore\n"}},
        {"Empty", "", {}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Mails(c.Mbox), c.Mails) << c.Name;
}

TEST(MboxTest, AFileThatIsNoMboxSaysSo) {
    auto failure = test::FailureOf([] { Mails("Subject: no From line\n\nbody\n"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Message, "not an mbox: it does not start with a From line");
}

// The From line's date stands in for a missing Date field; the start of 1970,
// which writers put for no date, is none.
TEST(MboxTest, TheFromLinesDateForAMessageWithoutOne) {
    TMessageView dated =
        ReadMboxMessage("From a@x Tue Mar  4 06:00:00 2003\nSubject: s\n\nb\n", {});
    ASSERT_TRUE(dated.Date);
    EXPECT_EQ(dated.Date->Shown, "2003-03-04 06:00");
    EXPECT_FALSE(dated.Date->Zoned);
    TMessageView own = ReadMboxMessage(
        "From a@x Tue Mar  4 06:00:00 2003\nDate: Wed, 5 Mar 2003 10:00:00 +0100\n\nb\n", {});
    EXPECT_EQ(own.Date->Shown, "2003-03-05 10:00");
    EXPECT_FALSE(ReadMboxMessage("From a@x Thu Jan  1 00:00:00 1970\nSubject: s\n\nb\n", {}).Date);
}

// A Takeout's labels are a field of the page, each as it is named.
TEST(MboxTest, ATakeoutsLabelsAreShown) {
    TMessageView view = ReadMboxMessage(
        "From 1@xxx Mon Mar  3 10:00:00 2003\nSubject: s\nX-Gmail-Labels: Inbox,\"Work, "
        "Projects\", Important ,Opened\n\nbody\n",
        {});
    bool shown = false;
    for (const auto& [label, value] : view.Headers)
        if (label == "Labels") {
            EXPECT_EQ(value, "Inbox, Work, Projects, Important, Opened");
            shown = true;
        }
    EXPECT_TRUE(shown);
}

// An mbox that grew is taken up where its last message began (which more
// bytes could make longer), to the bytes of a fresh archive.
TEST(MboxTest, AnArchiveOfAGrownMboxIsTakenUp) {
    auto message = [](int n) {
        // Labels on some, whose counts the index keeps across the update.
        return "From a@x Mon Mar  3 10:00:00 2003\nSubject: message " + std::to_string(n) +
               (n % 2 ? "\nX-Gmail-Labels: Inbox" : "") + "\nMessage-ID: <m" + std::to_string(n) +
               "@x>\n\nbody " + std::to_string(n) + "\n\n";
    };
    std::string before, after;
    for (int n = 1; n <= 5; ++n) before += message(n);
    after = before;
    for (int n = 6; n <= 9; ++n) after += message(n);
    TTempFolder folder;
    std::filesystem::create_directories(folder / "out");
    std::filesystem::create_directories(folder / "fresh");
    WriteBytes(folder / "in.mbox", before);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        WriteBytes(folder / "in.mbox", before);
        TArchiveOptions options{
            .InputName = folder / "in.mbox", .OutputFolder = folder / "out", .Threads = threads};
        options.Rebuild = true;
        EXPECT_EQ(RunArchive(EInputKind::Mbox, options).Messages, 5);
        options.Rebuild = false;
        WriteBytes(folder / "in.mbox", after);
        TArchiveResult grown = RunArchive(EInputKind::Mbox, options);
        EXPECT_EQ(grown.Messages, 9);
        EXPECT_EQ(grown.Added, 4);
        WriteBytes(folder / "fresh/in.mbox", after);
        RunArchive(EInputKind::Mbox,
                   {.InputName = folder / "fresh/in.mbox", .OutputFolder = folder / "fresh"});
        EXPECT_NE(ReadBytes(folder / "out/index.htm").find(">Inbox</a> (5)"), std::string::npos);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "fresh")) {
            if (!entry.is_regular_file() || entry.path().filename() == "in.mbox") continue;
            std::string name = entry.path().lexically_relative(folder / "fresh").string();
            EXPECT_EQ(ReadBytes(folder / ("out/" + name)), ReadBytes(entry.path().string()))
                << name;
        }
    }
}

}  // namespace
}  // namespace mailfolio::archive
