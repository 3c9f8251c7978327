// Threads: replies found by References, by In-Reply-To and, for messages that
// carry no reference, by subject; the thread pages and every page's links.

#include <gtest/gtest.h>

#include <algorithm>

#include <regex>
#include <string>

#include "archive/archive_run.h"
#include "archive/read/utf8.h"
#include "archive/render/index_parts.h"
#include "archive/render/threads.h"
#include "tests/memory_file_system.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

const std::string End("@\x04\x19\x00\x00\x01\r\n", 8);

std::string Message(const std::string& headers, int day) {
    return headers + "Date: " + std::to_string(day) + " Mar 2003 10:00:00 +0000\r\n\r\nbody\r\n" +
           End;
}

// The thread pages as nesting alone: "(" and ")" for each list, the number of
// each message, "?" for a missing one.
std::string Shape(const std::string& html) {
    static const std::regex piece(
        "<ul[^>]*>|</ul>|<li><a href=\"File([0-9]+)\\.htm\"|<li>\\(not in the archive\\)");
    std::string shape;
    for (std::sregex_iterator at(html.begin(), html.end(), piece), end; at != end; ++at) {
        std::string text = at->str();
        if (text.starts_with("<ul")) {
            shape += '(';
        } else if (text == "</ul>") {
            shape += ')';
        } else {
            if (!shape.empty() && shape.back() != '(') shape += ' ';
            shape += (*at)[1].matched ? (*at)[1].str() : "?";
        }
    }
    return shape;
}

TEST(ThreadTest, RepliesNestUnderWhatTheyAnswer) {
    test::TMemoryFileSystem system;
    std::string input =
        // 1: a thread's root; 2 replies through a missing message, by
        // References; 3 by In-Reply-To alone; 4 by subject alone.
        Message("Message-ID: <a@x>\r\nSubject: Plan\r\n", 1) +
        Message("Message-ID: <c@x>\r\nReferences: <a@x> <b@x>\r\nSubject: Re: Plan\r\n", 5) +
        Message("Message-ID: <d@x>\r\nIn-Reply-To: <a@x>\r\nSubject: Re: Plan\r\n", 3) +
        Message("Subject: AW: Re[2]: plan\r\n", 6) +
        // 5 and 6 name each other: a loop, broken where it would close.
        Message("Message-ID: <e@x>\r\nReferences: <f@x>\r\nSubject: Loop\r\n", 7) +
        Message("Message-ID: <f@x>\r\nReferences: <e@x>\r\nSubject: Re: Loop\r\n", 8) +
        // 7 and 8 carry one Message-ID: two messages, and two threads, as
        // one subject without a reply prefix joins nothing.
        Message("Message-ID: <dup@x>\r\nSubject: Twice\r\n", 9) +
        Message("Message-ID: <dup@x>\r\nSubject: Twice\r\n", 10) +
        // 9 replies to 10, which comes after it.
        Message("Message-ID: <g@x>\r\nReferences: <h@x>\r\nSubject: Re: Early\r\n", 12) +
        Message("Message-ID: <h@x>\r\nSubject: Early\r\n", 11) +
        // 11 and 12 reply to a message that is not in the archive.
        Message("References: <gone@x>\r\nSubject: Re: Gone\r\n", 13) +
        Message("References: <gone@x>\r\nSubject: Re: Gone\r\n", 14);
    system.Input = input;
    ASSERT_EQ(
        RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system}).Messages,
        12);
    // Oldest thread first (by its newest message); replies oldest first.
    EXPECT_EQ(Shape(system.Pages.at("threads-2003-03.htm")),
              "(1(3 2 4))(6(5))(7)(8)(10(9))(?(11 12))");
    // Each thread of more than one message with its span.
    EXPECT_NE(system.Pages.at("threads-2003-03.htm")
                  .find("<span class=\"d\">2003-03-01 10:00</span> <span class=\"r\">(4 "
                        "messages, 2003-03-01 to 2003-03-06)</span>"),
              std::string::npos);
    EXPECT_NE(system.Pages.at("threads-2003-03.htm")
                  .find("(not in the archive) <span class=\"r\">(2 messages, 2003-03-13 to "
                        "2003-03-14)</span>"),
              std::string::npos);
    // A page's links: by date, in its thread, its thread, its conversation,
    // its row.
    const std::string& third = system.Pages.at("File3.htm");
    // Each with its relation and its access key where it has one.
    EXPECT_NE(
        third.find("<nav><a href=\"File1.htm\" rel=\"prev\" accesskey=\"p\">previous</a> | "
                   "<a href=\"File2.htm\" rel=\"next\" accesskey=\"n\">next</a> | "
                   "<a href=\"File1.htm\">previous in thread</a> | "
                   "<a href=\"File2.htm\">next in thread</a> | "
                   "<a href=\"threads-2003-03.htm#t1\" accesskey=\"t\">thread</a> | "
                   "<a href=\"conversation-1.htm#m3\" accesskey=\"c\">conversation</a> | "
                   "<a href=\"index-2003-03.htm#m3\" rel=\"up\" accesskey=\"i\">index</a></nav>"),
        std::string::npos)
        << third;
}

// Dates of no zone (a text export's) among dates with one: each month is
// one page, and every message is on one month's page.
TEST(ThreadTest, MonthsOfMixedDatesAreOnePageEach) {
    test::TTimeZone zone("XXX-5:30");
    auto message = [](const std::string& date, const std::string& subject) {
        return "    Date: " + date + "\r Subject: " + subject + "\r" + std::string(80, '-') +
               "\rbody\r=-=-=-=-=-=-=-=-=-=-=-=\r";
    };
    test::TMemoryFileSystem system;
    // Shown here: April 1st 01:30, March 31st 22:00, April 1st 04:30.
    std::string input = message("Mon, 31 Mar 2003 20:00:00 +0000", "one") +
                        message("31.03.2003 22:00", "two") +
                        message("Mon, 31 Mar 2003 23:00:00 +0000", "three");
    system.Input = input;
    ASSERT_EQ(
        RunArchive(EInputKind::TextExport, {.InputName = "in", .FileSystem = &system}).Messages, 3);
    const std::string& entry = system.Pages.at("index.htm");
    EXPECT_NE(entry.find("<a href=\"index-2003-03.htm\">Mar</a> (1) "
                         "<a href=\"threads-2003-03.htm\">threads</a></span> "
                         "<span class=\"mo\"><a href=\"index-2003-04.htm\">Apr</a> (2) "
                         "<a href=\"threads-2003-04.htm\">threads</a></span>"),
              std::string::npos)
        << entry;
    // A thread stands under the month its newest message is shown in.
    EXPECT_NE(system.Pages.at("File2.htm").find("threads-2003-03.htm#t2"), std::string::npos);
    EXPECT_NE(system.Pages.at("threads-2003-04.htm").find("File3.htm"), std::string::npos);
    for (const char* page : {"File1.htm", "File3.htm"})
        EXPECT_NE(system.Pages.at("index-2003-04.htm").find(page), std::string::npos) << page;
    EXPECT_NE(system.Pages.at("index-2003-03.htm").find("File2.htm"), std::string::npos);
    // Each page says in which zone its times are.
    EXPECT_NE(entry.find("<p class=\"z\">Times in UTC+05:30; those of no stated zone as "
                         "written.</p>"),
              std::string::npos);
    EXPECT_NE(system.Pages.at("index-2003-04.htm").find("<p class=\"z\">Times in UTC+05:30.</p>"),
              std::string::npos);
    EXPECT_NE(system.Pages.at("index-2003-03.htm")
                  .find("<p class=\"z\">Times of no stated zone as written.</p>"),
              std::string::npos);
}

// Without references, only a reply joins by subject: bounces of one subject
// from different servers over the years stay apart.
TEST(ThreadTest, BySubjectOnlyRepliesJoin) {
    test::TMemoryFileSystem system;
    std::string input =
        Message("Subject: failure notice\r\n", 1) + Message("Subject: failure notice\r\n", 2) +
        Message("Subject: Re: failure notice\r\n", 3) + Message("Subject: Failure Notice\r\n", 4) +
        // Replies whose subject's first message is missing.
        Message("Subject: Re: Plan\r\n", 5) + Message("Subject: RE: plan\r\n", 6);
    system.Input = input;
    ASSERT_EQ(
        RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system}).Messages,
        6);
    EXPECT_EQ(Shape(system.Pages.at("threads-2003-03.htm")), "(2)(1(3))(4)(5(6))");
}

// A Takeout's thread ids join messages of no reference to their thread's
// earliest message, whatever their subjects; one with references keeps them,
// and one already joined by its thread is not joined again by its subject.
TEST(ThreadTest, ATakeoutsThreadIdsJoinWhatHasNoReferences) {
    test::TMemoryFileSystem system;
    std::string input =
        Message("X-GM-THRID: 77\r\nSubject: Re: lunch\r\n", 3) +
        Message("X-GM-THRID: 77\r\nSubject: lunch\r\n", 1) +
        Message("X-GM-THRID: 77\r\nSubject: where?\r\n", 2) +
        Message("Message-ID: <o@x>\r\nX-GM-THRID: 88\r\nSubject: other\r\n", 4) +
        Message("References: <o@x>\r\nX-GM-THRID: 77\r\nSubject: Re: other\r\n", 5) +
        Message("X-GM-THRID: not a number\r\nSubject: apart\r\n", 6);
    system.Input = input;
    ASSERT_EQ(
        RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system}).Messages,
        6);
    EXPECT_EQ(Shape(system.Pages.at("threads-2003-03.htm")), "(2(3 1))(4(5))(6)");
}

// index.htm opens with the newest mail, newest first, the latest hundred of
// the dated messages, before the months.
TEST(IndexTest, TheNewestMailComesFirst) {
    test::TMemoryFileSystem system;
    std::string input;
    for (int n = 1; n <= 105; ++n)
        input += Message("Subject: m" + std::to_string(n) + "\r\n", 1 + n % 28);
    input += "Subject: undated\r\n\r\nbody\r\n" + End;
    system.Input = input;
    ASSERT_EQ(
        RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system}).Messages,
        106);
    const std::string& entry = system.Pages.at("index.htm");
    std::size_t newest = entry.find("<h2>Newest</h2>"), months = entry.find("<h2>By month</h2>");
    ASSERT_NE(newest, std::string::npos);
    ASSERT_NE(months, std::string::npos);
    std::string list = entry.substr(newest, months - newest);
    std::vector<int> days;
    static const std::regex row("<td class=\"d\">2003-03-(\\d\\d) ");
    for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end; ++it)
        days.push_back(std::stoi((*it)[1]));
    EXPECT_EQ(days.size(), 100u);
    EXPECT_TRUE(std::is_sorted(days.rbegin(), days.rend()));
    EXPECT_EQ(days.front(), 28);
    EXPECT_EQ(list.find("undated"), std::string::npos);
}

// A snippet's text is the message's text with each run of blanks as one
// blank, none at either end, cut on a character's boundary: read many bytes
// at a time, as one at a time.
TEST(IndexTest, SnippetTextsRunBlanksTogether) {
    const std::vector<std::string> pieces = {
        "a",           "word", " ", "  ", "\n", "\r\n", "\t", "caf\xC3\xA9", "0123456789abcdefghij",
        "\xE6\x9D\xB1"};
    unsigned seed = 11;
    for (std::size_t size : {std::size_t{0}, std::size_t{40}, std::size_t{3000},
                             listing::SnippetTextBytes + 100, 3 * listing::SnippetTextBytes}) {
        for (int body = 0; body < 2; ++body) {
            TMessageView view;
            std::string& text = body ? view.Body : view.HtmlText;
            while (text.size() < size) {
                seed = seed * 1103515245u + 12345u;
                text += pieces[(seed >> 8) % pieces.size()];
            }
            const std::string expected(CutUtf8(BlanksRunTogether(text), listing::SnippetTextBytes));
            EXPECT_EQ(listing::SnippetTextOf(view), expected) << size;
        }
    }
}

TEST(ThreadTest, SubjectsWithoutTheirPrefixes) {
    EXPECT_EQ(ThreadSubject("Re: RE: Fwd:  AW: Sv: Re[3]: Re(2): The  Plan "), "the plan");
    EXPECT_EQ(ThreadSubject("Re:"), "");
    EXPECT_EQ(ThreadSubject("Reply: about"), "reply: about");
    EXPECT_EQ(ThreadSubject("Re[x]: kept"), "re[x]: kept");
}

TEST(ThreadTest, LongThreadsAndMonthsAreCutIntoPages) {
    test::TMemoryFileSystem system;
    std::string input = Message("Message-ID: <root@x>\r\nSubject: Big\r\n", 1);
    // A chain of replies, each to the one before: deep and long.
    for (int i = 1; i <= 2100; ++i) {
        std::string headers = "Message-ID: <r";
        headers += std::to_string(i);
        headers += "@x>\r\nReferences: <";
        if (i == 1) {
            headers += "root";
        } else {
            headers += 'r';
            headers += std::to_string(i - 1);
        }
        headers += "@x>\r\nSubject: Re: Big\r\n";
        input += Message(headers, 2);
    }
    system.Input = input;
    ASSERT_EQ(
        RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system}).Messages,
        2101);
    for (const char* page : {"threads-2003-03.htm", "threads-2003-03-2.htm", "index-2003-03.htm",
                             "index-2003-03-2.htm"}) {
        const std::string& html = system.Pages.at(page);
        std::size_t rows = 0;
        for (std::size_t at = html.find("<li><a "); at != std::string::npos;
             at = html.find("<li><a ", at + 1))
            ++rows;
        for (std::size_t at = html.find("<tr id="); at != std::string::npos;
             at = html.find("<tr id=", at + 1))
            ++rows;
        EXPECT_LE(rows, 2000u) << page;
        EXPECT_GT(rows, 0u) << page;
        // Every list that opens closes, and no list nests deeper than a
        // reader can follow.
        std::string shape = Shape(html);
        EXPECT_EQ(std::count(shape.begin(), shape.end(), '('),
                  std::count(shape.begin(), shape.end(), ')'))
            << page;
        int depth = 0, deepest = 0;
        for (char c : shape) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            deepest = std::max(deepest, depth);
        }
        EXPECT_LE(deepest, 41) << page;
    }
    const std::string& entry = system.Pages.at("index.htm");
    // Counts in groups of three.
    EXPECT_NE(entry.find(": 2,101 messages</h1>"), std::string::npos);
    EXPECT_NE(entry.find("(2,101) <a href"), std::string::npos);
    EXPECT_NE(entry.find("<a href=\"threads-2003-03.htm\">threads</a> "
                         "<a href=\"threads-2003-03-2.htm\">2</a>"),
              std::string::npos);
    EXPECT_NE(entry.find("<a href=\"index-2003-03-2.htm\">2</a>"), std::string::npos);
    // The last reply is on the second thread page, linked to its thread's start.
    EXPECT_NE(system.Pages.at("threads-2003-03-2.htm").find("File2101.htm"), std::string::npos);
    EXPECT_NE(system.Pages.at("File2101.htm")
                  .find("<a href=\"threads-2003-03.htm#t1\" accesskey=\"t\">thread</a>"),
              std::string::npos);
    // The thread pages lead from one to the next.
    EXPECT_NE(system.Pages.at("threads-2003-03.htm")
                  .find("<nav><a href=\"index.htm\">index</a> | <a "
                        "href=\"threads-2003-03-2.htm\" rel=\"next\">next</a></nav>"),
              std::string::npos);
    EXPECT_NE(system.Pages.at("threads-2003-03-2.htm")
                  .find("<nav><a href=\"threads-2003-03.htm\" rel=\"prev\">previous</a> | <a "
                        "href=\"index.htm\">index</a></nav>"),
              std::string::npos);
}

}  // namespace
}  // namespace mailfolio::archive
