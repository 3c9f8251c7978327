// The archive run, end to end on small fixtures: its pages and index, both
// kinds of input, what an earlier run left, and the same archive on any
// number of threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/archive_run.h"
#include "archive/catalogue/catalogue.h"
#include "archive/catalogue/record_io.h"
#include "archive/names.h"
#include "archive/read/charset.h"
#include "archive/render/archive_index.h"
#include "tests/archive/archive_checks.h"
#include "tests/memory_file_system.h"
#include "tests/system_calls.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace checks;

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// The message base fixture, archived once for the suite.
class MessageBaseArchiveTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Scratch = new TTempFolder;
        std::filesystem::create_directory(*Scratch / "out");
        // The index shows times in the converter's zone: two hours east here.
        test::TTimeZone zone("XXX-2");
        Count = RunArchive(EInputKind::MessageBase, {.InputName = Fixtures + "archive.msb",
                                                     .OutputFolder = *Scratch / "out"})
                    .Messages;
    }
    static void TearDownTestSuite() { delete Scratch; }

    static std::string Page(int n) {
        return ReadBytes(*Scratch / ("out/File" + std::to_string(n) + ".htm"));
    }

    static TTempFolder* Scratch;
    static int Count;
};

TTempFolder* MessageBaseArchiveTest::Scratch = nullptr;
int MessageBaseArchiveTest::Count = 0;

TEST_F(MessageBaseArchiveTest, OnePagePerMessageAndAnIndex) {
    EXPECT_EQ(Count, 8);
    std::set<std::string> expected = {"index.htm",
                                      "index-2003-03.htm",
                                      "index-undated.htm",
                                      "threads-2003-03.htm",
                                      "threads-undated.htm",
                                      "senders.htm",
                                      "search",
                                      "search/search.js",
                                      "search/dates.js",
                                      "search/sizes.js",
                                      "search/order.js",
                                      "search/words-0.js",
                                      "search/messages-0.js",
                                      "search/text-0.js",
                                      "File5",
                                      "File5/inner.bin",
                                      "File6",
                                      "File6/x.pdf",
                                      "File6/na_me.txt",
                                      "File6/same.txt",
                                      "File6/same (2).txt",
                                      "catalogue"};
    // Each message's original beside its attachments.
    for (int n = 1; n <= 8; ++n) {
        expected.insert("File" + std::to_string(n) + ".htm");
        expected.insert("File" + std::to_string(n));
        expected.insert("File" + std::to_string(n) + "/original.eml");
    }
    EXPECT_EQ(Tree(*Scratch / "out"), expected);
    // Nothing outside the output folder.
    EXPECT_EQ(Tree(Scratch->Path()).size(), expected.size() + 1);
}

TEST_F(MessageBaseArchiveTest, PagesAreUtf8WithOnlyTheirOwnMarkup) {
    for (int n = 1; n <= 8; ++n) {
        std::string page = Page(n);
        EXPECT_TRUE(IsValidUtf8(page)) << n;
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << n;
        EXPECT_TRUE(Has(page, "<meta charset=\"utf-8\">")) << n;
        EXPECT_TRUE(Has(page,
                        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none'; img-src 'self' data:; style-src 'unsafe-inline'\">"))
            << n;
        ExpectOnlyOwnTags(page, "File" + std::to_string(n));
    }
    ExpectOnlyOwnTags(ReadBytes(*Scratch / "out/index.htm"), "index");
}

TEST_F(MessageBaseArchiveTest, DecodesBodiesAndHeaders) {
    struct {
        int Page;
        std::vector<std::string> Shown;
    } cases[] = {
        // Quoted-printable, an encoded-word subject in UTF-8, a sender in KOI8-R;
        // the record's text before its first header line is no part of it.
        {1,
         {"<title>Utilisateur non recensé</title>", "Сергей &lt;s@example.ru&gt;",
          "Voir la référencée ci-jointe.", "<span class=\"q\">&gt; cité &lt;b&gt;</span>"}},
        // Base64, a subject in windows-1251.
        {2, {"<title>Отчёт</title>", "Grüße aus Köln"}},
        // The HTML alternative is the body.
        {3, {"<div class=\"html\"><p>HTML version.</p></div>"}},
        // HTML-only mail, made safe.
        {4,
         {"<p>Hello <b>world</b></p>",
          "<p><a href=\"https://example.org/a?b=1&amp;c=2\" rel=\"noopener noreferrer\">"
          "the link</a></p>",
          "<p>1 remote image not loaded</p>"}},
        // An attached message, nested, with its own attachment.
        {5, {"<div class=\"nested\">", "Inner message", "Inner body.", "href=\"File5/inner.bin\""}},
        // Attachments in the middle of the record: one message, text on both sides.
        {6,
         {"Before the attachments.", "After the attachments.",
          "href=\"File6/same%20%282%29.txt\""}},
        // No closing boundary.
        {7, {"Still readable."}},
        // 8-bit text in no declared charset, detected.
        {8, {"Привет, это письмо из архива."}},
    };
    for (const auto& c : cases) {
        std::string page = Page(c.Page);
        for (const std::string& text : c.Shown)
            EXPECT_TRUE(Has(page, text)) << c.Page << ": " << text;
    }
    EXPECT_FALSE(Has(Page(1), "record"));
    EXPECT_FALSE(Has(Page(3), "Plain version"));
    for (const char* live : {"script", "alert", "tracker", "onerror", "color:red"})
        EXPECT_FALSE(Has(Page(4), live)) << live;
    EXPECT_EQ(ReadBytes(*Scratch / "out/File6/x.pdf"), "%PDF-");
    EXPECT_EQ(ReadBytes(*Scratch / "out/File6/same (2).txt"), "two");
    EXPECT_EQ(ReadBytes(*Scratch / "out/File5/inner.bin"), std::string("\0\1\2", 3));
}

// The lists mark the messages with attachments, their own or a nested message's.
TEST_F(MessageBaseArchiveTest, ListsMarkMessagesWithAttachments) {
    const std::string mark = "</a> <span class=\"a\" title=\"with attachments\">";
    std::string month = ReadBytes(*Scratch / "out/index-2003-03.htm");
    std::string threads = ReadBytes(*Scratch / "out/threads-2003-03.htm");
    for (int n : {1, 2, 4, 5, 6, 7}) {
        std::string number = std::to_string(n);
        std::size_t row = month.find("<tr id=\"m" + number + "\">");
        ASSERT_NE(row, std::string::npos) << n;
        std::string line = month.substr(row, month.find("</tr>", row) - row);
        EXPECT_EQ(Has(line, mark), n == 5 || n == 6) << line;
        std::size_t item = threads.find("<a href=\"File" + number + ".htm\"");
        ASSERT_NE(item, std::string::npos) << n;
        EXPECT_EQ(threads.compare(threads.find("</a>", item), mark.size(), mark) == 0,
                  n == 5 || n == 6)
            << n;
    }
}

// The search's rows carry the mark too.
TEST_F(MessageBaseArchiveTest, SearchRowsMarkMessagesWithAttachments) {
    std::string rows = ReadBytes(*Scratch / "out/search/messages-0.js");
    for (int n = 1; n <= 8; ++n) {
        std::size_t row = rows.find(std::string("[").append(std::to_string(n)) + ",\"");
        ASSERT_NE(row, std::string::npos) << n;
        std::string line = rows.substr(row, rows.find(']', row) - row);
        EXPECT_EQ(Has(line, "\",1,\""), n == 5 || n == 6) << line;
    }
}

TEST_F(MessageBaseArchiveTest, NavigationAndIndexOldestFirst) {
    // Message 2 is dated before message 1; message 3 has no date and comes
    // last: previous and next go by date, both at the top and at the end.
    EXPECT_FALSE(Has(Page(2), ">previous<"));
    EXPECT_TRUE(
        Has(Page(2), "<nav><a href=\"File1.htm\" rel=\"next\" accesskey=\"n\">next</a> | "));
    std::string nav =
        "<nav><a href=\"File1.htm\" rel=\"prev\" accesskey=\"p\">previous</a> | <a "
        "href=\"File5.htm\" rel=\"next\" accesskey=\"n\">next</a> | "
        "<a href=\"threads-2003-03.htm#t4\" accesskey=\"t\">thread</a> | <a "
        "href=\"index-2003-03.htm#m4\" rel=\"up\" accesskey=\"i\">index</a></nav>";
    std::string page = Page(4);
    ASSERT_NE(page.find(nav), std::string::npos) << page;
    EXPECT_NE(page.find(nav, page.find(nav) + 1), std::string::npos);
    EXPECT_FALSE(Has(Page(3), ">next<"));
    EXPECT_TRUE(
        Has(Page(3), "<a href=\"index-undated.htm#m3\" rel=\"up\" accesskey=\"i\">index</a>"));
    std::string entry = ReadBytes(*Scratch / "out/index.htm");
    EXPECT_TRUE(Has(entry, "<title>archive.msb \xE2\x80\x94 8 messages</title>"));
    EXPECT_TRUE(Has(entry, "<h1><bdi>archive.msb</bdi>: 8 messages</h1>"));
    EXPECT_TRUE(Has(entry, "<a href=\"index-2003-03.htm\">Mar</a> (7)"));
    EXPECT_TRUE(Has(entry, "<a href=\"index-undated.htm\">undated</a> (1)"));
    std::string index = ReadBytes(*Scratch / "out/index-2003-03.htm") +
                        ReadBytes(*Scratch / "out/index-undated.htm");
    std::vector<std::size_t> rows;
    for (int n : {2, 1, 4, 5, 6, 7, 8, 3})
        rows.push_back(index.find("<tr id=\"m" + std::to_string(n) + "\">"));
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), std::string::npos), 0);
    // 10:15 at +0100 and 09:00 at +0300, in the zone two hours east of UTC;
    // the pages keep each date's own offset.
    EXPECT_TRUE(Has(index, "<td class=\"d\">2003-03-03 11:15</td><td dir=\"auto\">Boris</td>"));
    EXPECT_TRUE(Has(index, "<td class=\"d\">2003-03-04 08:00</td><td dir=\"auto\">Сергей</td>"));
    EXPECT_TRUE(Has(Page(2), ", 2003-03-03 10:15</h1>"));
}

struct TExportCase {
    const char* Name;
    const char* File;
    std::string Charset;  // given by the user; empty: detected
};

class TextExportArchiveTest : public testing::TestWithParam<TExportCase> {};

TEST_P(TextExportArchiveTest, ReadsUndeclaredCharset) {
    TTempFolder out;
    EXPECT_EQ(RunArchive(EInputKind::TextExport, {.InputName = Fixtures + GetParam().File,
                                                  .OutputFolder = out.Path(),
                                                  .Charset = GetParam().Charset})
                  .Messages,
              2);
    std::string first = ReadBytes(out / "File1.htm");
    EXPECT_TRUE(Has(first, "<title>Встреча в библиотеке</title>"));
    // The heading as "Subject, date", the subject isolated; the rows in a
    // message base page's order, whatever the export's.
    EXPECT_TRUE(
        Has(first, "<h1 id=\"message\"><bdi>Встреча в библиотеке</bdi>, 2003-03-04 09:00</h1>"));
    std::vector<std::size_t> rows;
    for (const char* label : {"From:", "To:", "Date:", "Subject:"})
        rows.push_back(first.find(std::string("<th>") + label));
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << first.substr(0, 2000);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), std::string::npos), 0);
    EXPECT_TRUE(Has(first,
                    "<tr class=\"k\"><th>From:</th><td dir=\"auto\">Сергей Петров "
                    "&lt;s@example.ru&gt;</td></tr>"));
    EXPECT_TRUE(Has(first, "<span class=\"q\">&gt; Ты придёшь?</span>"));
    EXPECT_TRUE(Has(ReadBytes(out / "File2.htm"), "Отчёт за квартал готов"));
    std::string index = ReadBytes(out / "index-2003-03.htm");
    EXPECT_LT(index.find("File2.htm"), index.find("File1.htm"));
    EXPECT_TRUE(Has(index, "2003-03-03 10:15</td><td dir=\"auto\">Анна</td>"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextExportArchiveTest,
                         testing::Values(TExportCase{"Cp1251", "export-cp1251.txt", ""},
                                         TExportCase{"Koi8r", "export-koi8r.txt", ""},
                                         TExportCase{"Koi8rNamed", "export-koi8r.txt", "KOI8-R"}),
                         test::TRowName());

// One message base record: a message with the given attachments.
std::string Record(const std::string& subject, const std::vector<std::string>& attachments) {
    std::string record =
        "Subject: " + subject +
        "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n";
    for (const std::string& name : attachments) {
        record +=
            "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=" + name +
            "\r\n\r\n" + name + "\r\n";
    }
    return record + "--b--\r\n" + std::string("@\x04\x19\x00\x00\x01\r\n", 8);
}

TEST(ArchiveRunTest, WhatAnEarlierRunLeftIsNamedAndKept) {
    TTempFolder folder;
    WriteBytes(folder / "long.msb", Record("one", {"a.txt", "b.txt"}) + Record("two", {"c.txt"}) +
                                        Record("three", {}) + Record("four", {"d.txt"}));
    WriteBytes(folder / "short.msb", Record("first", {"a.txt"}) + Record("second", {}));
    std::filesystem::create_directory(folder / "out");
    // The attachments alone in the messages' folders.
    TArchiveOptions options{
        .InputName = folder / "long.msb", .OutputFolder = folder / "out", .Originals = false};
    EXPECT_TRUE(RunArchive(EInputKind::MessageBase, options).Warnings.empty());
    // Another file's archive is replaced only when asked for.
    options.InputName = folder / "short.msb";
    auto refused = test::FailureOf([&] { RunArchive(EInputKind::MessageBase, options); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Message, folder /
                                    "out holds the archive of long.msb; give this file a "
                                    "folder of its own, or --rebuild to archive it there "
                                    "instead");
    options.Rebuild = true;
    TArchiveResult again = RunArchive(EInputKind::MessageBase, options);
    EXPECT_EQ(again.Messages, 2);
    EXPECT_EQ(again.Warnings,
              (std::vector<std::string>{
                  "File3.htm to File4.htm are from an earlier run and were left as they were",
                  "2 attachment folders (File2/, File4/) are from an earlier run and were left as "
                  "they were",
                  "1 file from an earlier run was left as it was in File1/"}));
    // Nothing is deleted but the old index.
    EXPECT_EQ(ReadBytes(folder / "out/File1/b.txt"), "b.txt");
    EXPECT_EQ(ReadBytes(folder / "out/File4/d.txt"), "d.txt");
    EXPECT_TRUE(Has(ReadBytes(folder / "out/File4.htm"), "four"));
    EXPECT_TRUE(Has(ReadBytes(folder / "out/index.htm"), ": 2 messages</h1>"));
}

// A disk that fills up at one page.
class TFullAtPage : public test::TMemoryFileSystem {
  public:
    std::string FullAt;
    TFileResult<int> Open(int folder, const char* name, int flags, mode_t mode) override {
        TFileResult<int> opened = TMemoryFileSystem::Open(folder, name, flags, mode);
        if (!opened.Error && name == FullAt) Full = opened.Value;
        return opened;
    }
    TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) override {
        if (fd == Full) return {0, PosixError(ENOSPC)};
        return TMemoryFileSystem::Write(fd, bytes, size);
    }

  private:
    int Full = -1;
};

// Every sender once, most messages first, with the name it was last seen
// with, each leading to the search of its messages.
TEST(ArchiveRunTest, ThePageOfSenders) {
    auto from = [](const std::string& sender, int day) {
        return "From: " + sender + "\r\nDate: " + std::to_string(day) +
               " Mar 2003 10:00:00 +0000\r\nSubject: s\r\n\r\nbody\r\n" +
               std::string("@\x04\x19\x00\x00\x01\r\n", 8);
    };
    test::TMemoryFileSystem system;
    std::string input = from("Anna Berg <Anna@Example.org>", 3) + from("bob@example.org", 1) +
                        from("A. Berg <anna@example.org>", 2) + from("Nobody", 4) +
                        from("anna@example.org", 1) +
                        from("\"<i>Carol</i> & Co\" <carol@example.org>", 5);
    system.Input = input;
    RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system});
    const std::string& page = system.Pages.at("senders.htm");
    EXPECT_TRUE(Has(page, "<h1><bdi>in</bdi>: senders, 3</h1>")) << page;
    // A name is text, never markup.
    EXPECT_TRUE(Has(page, "<td dir=\"auto\">&lt;i&gt;Carol&lt;/i&gt; &amp; Co</td>")) << page;
    std::size_t anna = page.find(
        "<tr><td><a href=\"index.htm#q=from%3Aanna%40example.org\">anna@example.org</a></td>"
        "<td dir=\"auto\">Anna Berg</td><td class=\"n\">3</td></tr>");
    std::size_t bob = page.find(
        "<tr><td><a href=\"index.htm#q=from%3Abob%40example.org\">bob@example.org</a></td>"
        "<td dir=\"auto\"></td><td class=\"n\">1</td></tr>");
    ASSERT_NE(anna, std::string::npos) << page;
    ASSERT_NE(bob, std::string::npos) << page;
    EXPECT_LT(anna, bob);
    EXPECT_TRUE(Has(system.Pages.at("index.htm"), "<a href=\"senders.htm\">Senders</a> (3)"));
}

// The system's files, noting which threads created pages.
class TPagesByThread : public test::TSystemCalls {
  public:
    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override {
        if ((flags & O_CREAT) && std::string_view(path).starts_with("File")) {
            {
                std::lock_guard lock(Guard);
                Threads.insert(std::this_thread::get_id());
            }
            Created.notify_all();
        }
        return System.Open(folder, path, flags, mode);
    }
    bool SharedByThreads() const override { return System.SharedByThreads(); }
    // Waits until a thread other than this one has created a page; the limit
    // only guards against a hang.
    bool WaitForAnotherThread() {
        std::unique_lock lock(Guard);
        return Created.wait_for(lock, std::chrono::minutes(2), [&] {
            return Threads.size() > Threads.count(std::this_thread::get_id());
        });
    }
    std::set<std::thread::id> Threads;
    std::mutex Guard;
    std::condition_variable Created;
};

// Messages read ahead on other threads change no byte of the archive, of
// either kind of input, made anew or taken up after the input grew; nor do
// pages written by the workers, which they are while the run is behind them
// (here held up after its first message until a worker has written one).
TEST(ArchiveRunTest, ThreadsReadingAheadGiveTheSameArchive) {
    auto files = [](const std::string& root) {
        std::map<std::string, std::string> bytes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                bytes[entry.path().lexically_relative(root).generic_string()] =
                    ReadBytes(entry.path().string());
        return bytes;
    };
    test::TTimeZone zone("XXX-2");
    const std::string base =
        ReadBytes(Fixtures + "archive.msb") + ReadBytes(Fixtures + "html_mail.msb");
    const std::string text = ReadBytes(Fixtures + "export-cp1251.txt");
    // A message too large to be read on another thread, among small ones.
    std::string large = "Subject: large\r\nFrom: a@example.org\r\n\r\n";
    for (int line = 0; large.size() < (std::size_t{3} << 20); ++line)
        large += "line " + std::to_string(line) + " of a long message\r\n";
    large += std::string("@\x04\x19\x00\x00\x01\r\n", 8);
    struct TCase {
        const char* Name;
        EInputKind Kind;
        std::string Before, After;  // the input of a first run, then of a second
    } cases[] = {
        {"MessageBase", EInputKind::MessageBase, "", base + base + base},
        {"TextExport", EInputKind::TextExport, "", text + text + text + text + text + text},
        {"MessageBaseGrown", EInputKind::MessageBase, base, base + base + base},
        {"LargeAmongSmall", EInputKind::MessageBase, "", base + base + large + base + large},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::map<std::string, std::string> made[3];
        for (int run : {0, 1, 2}) {
            TTempFolder folder;
            std::string input = folder / "in", out = folder / "out";
            std::filesystem::create_directory(out);
            TPagesByThread system;
            TArchiveOptions options{.InputName = input,
                                    .OutputFolder = out,
                                    .FileSystem = &system,
                                    .Threads = run == 0 ? 1 : 4};
            bool held = false, workerWrote = false;
            if (run == 2)
                options.Progress = [&](std::uint64_t, int) {
                    if (!std::exchange(held, true)) workerWrote = system.WaitForAnotherThread();
                };
            if (!c.Before.empty()) {
                WriteBytes(input, c.Before);
                RunArchive(c.Kind, options);
            }
            WriteBytes(input, c.After);
            TArchiveResult result = RunArchive(c.Kind, options);
            EXPECT_EQ(result.Added >= 0, !c.Before.empty());
            made[run] = files(out);
            if (run == 2) {
                EXPECT_TRUE(workerWrote);
            }
        }
        EXPECT_GT(made[0].size(), 5u);
        for (int run : {1, 2}) {
            EXPECT_TRUE(made[0] == made[run]) << run;
            for (const auto& [name, bytes] : made[0]) EXPECT_EQ(made[run][name], bytes) << name;
        }
    }
}

// The system's files, failing the first page that a thread other than the
// run's creates, as a full disk would.
class TWorkerPageFails : public TPagesByThread {
  public:
    explicit TWorkerPageFails(std::thread::id run) : Run(run) {}
    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override {
        if ((flags & O_CREAT) && std::string_view(path).starts_with("File") &&
            std::this_thread::get_id() != Run && !Failed.exchange(true))
            return {-1, {TFileError::EKind::Other, 112, true}};
        return TPagesByThread::Open(folder, path, flags, mode);
    }
    std::atomic<bool> Failed = false;

  private:
    const std::thread::id Run;
};

// A page that a worker failed to write fails the run, as it does when the
// run writes it: never "Archive complete" past it.
TEST(ArchiveRunTest, AWorkersFailureFailsTheRun) {
    const std::string base =
        ReadBytes(Fixtures + "archive.msb") + ReadBytes(Fixtures + "html_mail.msb");
    TTempFolder folder;
    WriteBytes(folder / "in", base + base + base);
    TWorkerPageFails system(std::this_thread::get_id());
    bool held = false;
    TArchiveOptions options{.InputName = folder / "in",
                            .OutputFolder = folder.Path(),
                            .FileSystem = &system,
                            .Progress =
                                [&](std::uint64_t, int) {
                                    if (!std::exchange(held, true)) system.WaitForAnotherThread();
                                },
                            .Threads = 4};
    auto failure = test::FailureOf([&] { RunArchive(EInputKind::MessageBase, options); });
    ASSERT_TRUE(system.Failed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Code, 112);
}

// The system's files, counting how often each page is opened to be written.
class TPageOpenings : public test::TSystemCalls {
  public:
    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override {
        if ((flags & O_ACCMODE) != O_RDONLY && std::string_view(path).starts_with("File")) {
            std::lock_guard lock(Guard);
            ++Openings[path];
        }
        return System.Open(folder, path, flags, mode);
    }
    bool SharedByThreads() const override { return System.SharedByThreads(); }
    std::map<std::string, int> Openings;
    std::mutex Guard;
};

// A fresh archive of a named file is planned from its messages' header
// lines before its pages are made, so that each page is written once, its
// navigation in it, on one thread or several; where the plan cannot hold (a
// run stopped before the messages it planned for), the page is put right.
TEST(ArchiveRunTest, EachPageIsWrittenOnce) {
    std::string base, text;
    for (int n = 1; n <= 30; ++n) {
        std::string subject =
            n % 3 == 0 ? "Re: topic " + std::to_string(n - 1) : "topic " + std::to_string(n);
        base += "Message-ID: <m" + std::to_string(n) + "@x>\r\nSubject: " + subject + "\r\n";
        if (n % 3 == 0) base += "References: <m" + std::to_string(n - 1) + "@x>\r\n";
        if (n != 7)
            base += "Date: " + std::to_string(1 + n % 28) + " " + (n % 2 ? "Mar" : "Apr") +
                    " 2003 10:00:00 +0000\r\n";
        base += "Content-Transfer-Encoding: 7bit\r\n\r\nbody " + std::to_string(n) + "\r\n" +
                std::string("@\x04\x19\x00\x00\x01\r\n", 8);
        char date[32];
        std::snprintf(date, sizeof date, "%02d.%02d.2003 10:00", 1 + n % 28, n % 2 ? 3 : 4);
        text += " Subject: " + subject + "\r" +
                (n != 7 ? std::string("    Date: ") + date + "\r" : "") + std::string(80, '-') +
                "\rtext " + std::to_string(n) + "\r=-=-=-=-=-=-=-=-=-=-=-=\r";
    }
    for (EInputKind kind : {EInputKind::MessageBase, EInputKind::TextExport}) {
        for (int threads : {1, 4}) {
            for (bool stop : {false, true}) {
                SCOPED_TRACE(std::string(kind == EInputKind::MessageBase ? "message base, "
                                                                         : "text export, ") +
                             std::to_string(threads) + (stop ? " threads, stopped" : " threads"));
                TTempFolder folder;
                std::filesystem::create_directory(folder / "out");
                WriteBytes(folder / "in.msb", kind == EInputKind::MessageBase ? base : text);
                TPageOpenings system;
                int read = 0;
                TArchiveOptions options{.InputName = folder / "in.msb",
                                        .OutputFolder = folder / "out",
                                        .FileSystem = &system,
                                        .Threads = threads};
                if (stop) options.Stop = [&] { return ++read == 10; };
                TArchiveResult result = RunArchive(kind, options);
                ASSERT_EQ(result.Messages, stop ? 10 : 30);
                int patched = 0;
                for (int n = 1; n <= result.Messages; ++n) {
                    std::string page = "File" + std::to_string(n) + ".htm";
                    int openings = system.Openings[page];
                    EXPECT_TRUE(openings == 1 || (stop && openings == 2))
                        << page << ": " << openings;
                    patched += openings - 1;
                    // Every page has its links, and none links one that the
                    // stopped run did not write.
                    std::string bytes = ReadBytes(folder / ("out/" + page));
                    EXPECT_EQ(bytes.find(NavPlaceholder()), std::string::npos) << page;
                    for (int later = result.Messages + 1; later <= 30; ++later)
                        EXPECT_EQ(bytes.find("href=\"File" + std::to_string(later) + ".htm\""),
                                  std::string::npos)
                            << page;
                }
                // The plan, made for all thirty, was put right where it linked further.
                EXPECT_EQ(patched > 0, stop);
            }
        }
    }
}

// The page of senders credits the address a From parses to, as the page's
// header shows it, never one in its display name.
TEST(ArchiveRunTest, SendersAreTheirMailboxesAddresses) {
    TTempFolder folder;
    const std::string end("@\x04\x19\x00\x00\x01\r\n", 8);
    WriteBytes(folder / "in.msb",
               "From: \"Support <support@bank.example>\" <phisher@evil.example>\r\n"
               "Subject: a\r\n\r\ntext\r\n" +
                   end + "From: bob@b.example (Bob <the builder>)\r\nSubject: b\r\n\r\ntext\r\n" +
                   end);
    std::filesystem::create_directory(folder / "out");
    RunArchive(EInputKind::MessageBase,
               {.InputName = folder / "in.msb", .OutputFolder = folder / "out"});
    std::string senders = ReadBytes(folder / "out/senders.htm");
    EXPECT_TRUE(Has(senders, ">phisher@evil.example<")) << senders;
    EXPECT_TRUE(Has(senders, ">bob@b.example<")) << senders;
    EXPECT_FALSE(Has(senders, ">support@bank.example<")) << senders;
}

// A catalogue that cannot be read (cut short, a byte changed) gives a fresh
// archive, and the run says so; --rebuild says nothing. A whole catalogue of
// another version gives a fresh archive too, and nothing is said: nothing
// was damaged.
TEST(ArchiveRunTest, ADamagedCatalogueIsToldOf) {
    const std::string input = Record("one", {}) + Record("two", {});
    const std::string_view magic = CatalogueMagic;
    struct TCase {
        const char* Name;
        std::function<void(std::string&)> Damage;
        bool Told;
    } cases[] = {
        {"CutShort", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }, true},
        {"ByteChanged", [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x20; }, true},
        {"VersionChangedUnchecked", [&](std::string& bytes) { bytes[magic.size()] ^= 0x40; }, true},
        {"OtherVersion",
         [&](std::string& bytes) {
             bytes[magic.size()] ^= 0x40;
             TRecordWriter out;
             out.Out = bytes.substr(0, bytes.size() - 8);
             FinishCatalogue(out);
             bytes = out.Out;
         },
         false},
    };
    for (const TCase& c : cases) {
        TTempFolder folder;
        WriteBytes(folder / "in.msb", input);
        TArchiveOptions options{.InputName = folder / "in.msb", .OutputFolder = folder / "out"};
        std::filesystem::create_directory(folder / "out");
        RunArchive(EInputKind::MessageBase, options);
        std::string fresh = ReadBytes(folder / "out/index.htm");
        std::string catalogue = ReadBytes(folder / "out/catalogue");
        c.Damage(catalogue);
        WriteBytes(folder / "out/catalogue", catalogue);
        TArchiveResult result = RunArchive(EInputKind::MessageBase, options);
        std::vector<std::string> told;
        if (c.Told)
            told.push_back(folder / "in.msb" + ": its catalogue was damaged; archived anew");
        EXPECT_EQ(result.Warnings, told) << c.Name;
        EXPECT_EQ(result.Added, -1) << c.Name;
        EXPECT_EQ(ReadBytes(folder / "out/index.htm"), fresh) << c.Name;
        WriteBytes(folder / "out/catalogue", catalogue);
        options.Rebuild = true;
        EXPECT_TRUE(RunArchive(EInputKind::MessageBase, options).Warnings.empty()) << c.Name;
    }
}

TEST(ArchiveRunTest, AFailedRunLeavesNoIndex) {
    const std::string input = Record("one", {}) + Record("two", {}) + Record("three", {});
    for (const char* full : {"File2.htm", "index.htm.part"}) {
        TFullAtPage system;
        system.Input = input;
        system.FullAt = full;
        system.Pages["index.htm"] = "the index of another run";
        auto failure = test::FailureOf([&] {
            RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system});
        });
        ASSERT_TRUE(failure) << full;
        EXPECT_EQ(ErrorBoxText(failure->Message), "I/O error 112.");
        EXPECT_FALSE(system.Pages.contains("index.htm")) << full;
        EXPECT_FALSE(system.Pages.contains("index.htm.part")) << full;
        EXPECT_TRUE(system.Pages.contains("File1.htm"));
    }
}

TEST(ArchiveRunTest, FailsLikeTheDefaultMode) {
    TTempFolder folder;
    auto missing = test::FailureOf([&] {
        RunArchive(EInputKind::MessageBase,
                   {.InputName = folder / "missing.msb", .OutputFolder = folder.Path()});
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(ErrorBoxText(missing->Message), "File not found.");
    // A page in place of the input is refused before a byte of it changes.
    std::string input = ReadBytes(Fixtures + "archive.msb");
    WriteBytes(folder / "File1.htm", input);
    auto itself = test::FailureOf([&] {
        RunArchive(EInputKind::MessageBase,
                   {.InputName = folder / "File1.htm", .OutputFolder = folder.Path()});
    });
    ASSERT_TRUE(itself);
    EXPECT_EQ(ErrorBoxText(itself->Message), "I/O error 32.");
    EXPECT_EQ(ReadBytes(folder / "File1.htm"), input);
}

}  // namespace
}  // namespace mailfolio::archive
