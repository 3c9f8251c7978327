// A run into a folder that holds the archive of its input taken up: every
// change of the input ends in the bytes of a fresh run, what did not change
// keeps its bytes and its time, and a run cut off at any moment leaves an
// archive that the next run completes.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_run.h"
#include "archive/catalogue/catalogue.h"
#include "archive/catalogue/record_io.h"
#include "archive/export/mail_export.h"
#include "files/exception.h"
#include "tests/system_calls.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

const std::string End("@\x04\x19\x00\x00\x01\r\n", 8);

// The n-th message of a message base: over a few months, each third a reply
// to the one before, each fifth with an attachment.
std::string Message(int n, const std::string& body = "body") {
    std::string id = "<m" + std::to_string(n) + "@x>";
    std::string headers =
        "Message-ID: " + id + "\r\nSubject: " +
        (n % 3 == 0 ? "Re: topic " + std::to_string(n - 1) : "topic " + std::to_string(n)) +
        "\r\nFrom: Sender " + std::to_string(n % 7) + " <s" + std::to_string(n % 7) +
        "@x>\r\nDate: " + std::to_string(1 + n % 28) + " " + (n % 2 ? "Mar" : "Apr") +
        " 2003 10:00:00 +0000\r\n";
    if (n % 3 == 0) headers += "References: <m" + std::to_string(n - 1) + "@x>\r\n";
    if (n % 5 != 0)
        return headers + "Content-Transfer-Encoding: 7bit\r\n\r\n" + body + " " +
               std::to_string(n) + "\r\n" + End;
    return headers +
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/plain\r\n\r\n" +
           body + " " + std::to_string(n) +
           "\r\n--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
           "attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
           "--b--\r\n" +
           End;
}

std::string Messages(int first, int last) {
    std::string input;
    for (int n = first; n <= last; ++n) input += Message(n);
    return input;
}

// A text export's message.
std::string Exported(int n) {
    return " Subject: note " + std::to_string(n) + "\r Date: " + std::to_string(1 + n % 28) +
           ".03.2003 10:00\r" + std::string(80, '-') + "\rtext " + std::to_string(n) +
           "\r=-=-=-=-=-=-=-=-=-=-=-=\r";
}

struct TFile {
    std::string Bytes;
    std::filesystem::file_time_type Time;
};

// Every file below root, by relative path, with its bytes and time.
std::map<std::string, TFile> Snapshot(const std::string& root) {
    std::map<std::string, TFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = {
                ReadBytes(entry.path().string()), entry.last_write_time()};
    return files;
}

// The same files with the same bytes; with leftovers, made may hold more.
void ExpectSameBytes(const std::map<std::string, TFile>& made,
                     const std::map<std::string, TFile>& expected, bool leftovers = false) {
    std::vector<std::string> names, wanted;
    for (const auto& [name, file] : made)
        if (!leftovers || expected.contains(name)) names.push_back(name);
    for (const auto& [name, file] : expected) wanted.push_back(name);
    ASSERT_EQ(names, wanted);
    for (const auto& [name, file] : expected)
        EXPECT_TRUE(file.Bytes == made.at(name).Bytes) << name;
}

TArchiveResult Archive(EInputKind kind, const std::string& input, const std::string& output,
                       TFileSystem* system = nullptr) {
    std::filesystem::create_directories(output);
    return RunArchive(kind, {.InputName = input, .OutputFolder = output, .FileSystem = system});
}

// The archive of after as a fresh run makes it, in a folder of its own.
std::map<std::string, TFile> Fresh(EInputKind kind, const std::string& after,
                                   const TTempFolder& scratch, const std::string& name) {
    std::filesystem::create_directory(scratch / "fresh");
    WriteBytes(scratch / ("fresh/" + name), after);
    std::string out = scratch / "fresh/out";
    Archive(kind, scratch / ("fresh/" + name), out);
    return Snapshot(out);
}

// The hash of an input does not depend on the pieces it is read in, and
// tells apart bytes that differ anywhere, in length too.
TEST(ContentHash, ThePiecesDoNotMatterTheBytesDo) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
    const std::uint64_t whole = HashOf(bytes);
    for (std::size_t piece : {1, 7, 31, 32, 33, 65536}) {
        TContentHash hash;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            hash.Add(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(hash.Value(), whole) << piece;
    }
    std::string other = bytes;
    other[54321] ^= 1;
    EXPECT_NE(HashOf(other), whole);
    EXPECT_NE(HashOf(bytes + std::string(1, '\0')), whole);
    EXPECT_NE(HashOf(std::string_view(bytes).substr(0, bytes.size() - 1)), whole);
    EXPECT_NE(HashOf(""), HashOf(std::string(1, '\0')));
}

// A catalogue reads back as it was written, whether its bytes were made
// whole or written out as they were made, and read from a copy or in place.
TEST(Catalogue, ReadsBackAsWrittenHoweverMade) {
    TCatalogue catalogue;
    catalogue.Program = "1.0";
    catalogue.Title = "Inbox.msb";
    catalogue.InputSize = 5000;
    catalogue.Messages = 2;
    catalogue.Navigation = {7, 9};
    catalogue.Senders = {{"a@example.org", "Anna", 2, -5, true},
                         {"b@example.org", "", 1, 0, false}};
    for (int i = 0; i < 300000; ++i) catalogue.IndexState += static_cast<char>(i * 31);
    const std::string whole = CatalogueBytes(catalogue);
    // Records written out as they are made are the bytes made whole.
    TRecordWriter plain, spilling;
    std::string spilled;
    TContentHash sum;
    spilling.Spill = [&](std::string_view bytes) {
        sum.Add(bytes);
        spilled += bytes;
    };
    for (TRecordWriter* out : {&plain, &spilling}) {
        CatalogueHead(catalogue, *out);
        for (int k = 0; k < 3000; ++k)
            out->Text(std::string_view(catalogue.IndexState).substr(k, 1000));
        out->Number(42);
    }
    EXPECT_GT(spilled.size(), TRecordWriter::SpillBytes);
    EXPECT_TRUE(spilled + spilling.Out == plain.Out);
    sum.Add(spilling.Out);
    EXPECT_EQ(sum.Value(), HashOf(plain.Out));
    for (bool inPlace : {false, true}) {
        std::optional<TCatalogue> read =
            inPlace ? ParseCatalogue(std::string(whole)) : ParseCatalogue(std::string_view(whole));
        ASSERT_TRUE(read) << inPlace;
        EXPECT_EQ(read->Title, "Inbox.msb");
        EXPECT_EQ(read->Navigation, catalogue.Navigation);
        ASSERT_EQ(read->Senders.size(), 2u);
        EXPECT_EQ(read->Senders[0].Name, "Anna");
        EXPECT_EQ(read->Senders[0].Newest, -5);
        EXPECT_TRUE(read->Senders[0].Dated);
        EXPECT_FALSE(read->Senders[1].Dated);
        EXPECT_TRUE(read->IndexState == catalogue.IndexState) << inPlace;
    }
    std::string damaged = whole;
    damaged[whole.size() / 2] ^= 1;
    EXPECT_FALSE(ParseCatalogue(std::string_view(damaged)));
}

struct TChange {
    const char* Name;
    EInputKind Kind;
    std::string Before, After;
    int Added;  // as the run says; -1: archived anew
    bool Told;  // whether it warns that it archived anew
    // Files written again with the same bytes: those of a message read again
    // because the input's end was no place to take up reading, and the
    // index, marked incomplete while the run was under way.
    std::vector<std::string> Rewritten = {};
};

class ArchiveUpdateTest : public testing::TestWithParam<TChange> {};

TEST_P(ArchiveUpdateTest, EndsInTheBytesOfAFreshRun) {
    const TChange& change = GetParam();
    TTempFolder scratch;
    std::string name = change.Kind == EInputKind::MessageBase ? "in.msb" : "in.txt";
    WriteBytes(scratch / name, change.Before);
    std::string out = scratch / "out";
    Archive(change.Kind, scratch / name, out);
    auto before = Snapshot(out);
    std::string input = scratch / name;
    WriteBytes(input, change.After);
    TArchiveResult result = Archive(change.Kind, input, out);
    EXPECT_EQ(result.Added, change.Added);
    bool told = false, leftovers = false;
    for (const std::string& warning : result.Warnings) {
        told = told || warning.find("archived anew") != std::string::npos;
        leftovers = leftovers || warning.find("earlier run") != std::string::npos;
    }
    EXPECT_EQ(told, change.Told);
    // Archived anew, it leaves what it did not write of the earlier archive
    // as it was, and says so.
    EXPECT_TRUE(!leftovers || change.Added < 0);
    auto after = Snapshot(out);
    ExpectSameBytes(after, Fresh(change.Kind, change.After, scratch, name), leftovers);
    if (change.Added < 0) return;
    // Taken up: a file whose bytes did not change was not written again.
    int kept = 0;
    for (const auto& [file, old] : before) {
        auto now = after.find(file);
        if (now == after.end() || now->second.Bytes != old.Bytes ||
            std::find(change.Rewritten.begin(), change.Rewritten.end(), file) !=
                change.Rewritten.end())
            continue;
        EXPECT_TRUE(now->second.Time == old.Time) << file;
        ++kept;
    }
    EXPECT_GT(kept, 0);
}

const TChange Changes[] = {
    {"GrownByOne", EInputKind::MessageBase, Messages(1, 40), Messages(1, 41), 1, false},
    {"GrownByAThousand", EInputKind::MessageBase, Messages(1, 60), Messages(1, 1060), 1000, false},
    // Past a block of the search's rows and texts: the first is kept as it
    // was, the second takes its old texts up.
    {"GrownPastABlock", EInputKind::MessageBase, Messages(1, 520), Messages(1, 530), 10, false},
    // A reply to a thread of months before: the thread moves to its month.
    {"AReplyToAnOldThread", EInputKind::MessageBase, Messages(1, 30),
     Messages(1, 30) +
         "Message-ID: <late@x>\r\nReferences: <m4@x>\r\nSubject: Re: topic 4\r\nDate: 1 May "
         "2003 10:00:00 +0000\r\n\r\nlate\r\n" +
         End,
     1, false},
    // The last message had no end line: read again with what follows.
    {"LastMessageWithoutItsEnd",
     EInputKind::MessageBase,
     Messages(1, 9) + Message(10).substr(0, Message(10).size() - End.size()),
     Messages(1, 9) + Message(10).substr(0, Message(10).size() - End.size()) + "and more\r\n" +
         End + Message(11),
     1,
     false,
     {"File10.htm", "File10/a.bin"}},
    {"GrownByNoMessage",
     EInputKind::MessageBase,
     Messages(1, 12),
     Messages(1, 12) + "\r\n\r\n",
     0,
     false,
     {"index.htm"}},
    {"AChangedMessage", EInputKind::MessageBase, Messages(1, 12),
     Messages(1, 5) + Message(6, "other") + Messages(7, 13), -1, true},
    {"ARemovedMessage", EInputKind::MessageBase, Messages(1, 12),
     Messages(1, 10) + Messages(12, 13), -1, true},
    {"Truncated", EInputKind::MessageBase, Messages(1, 12), Messages(1, 8), -1, true},
    {"ATextExportGrown",
     EInputKind::TextExport,
     Exported(1) + Exported(2) + Exported(3),
     Exported(1) + Exported(2) + Exported(3) + Exported(4) + Exported(5),
     2,
     false,
     // Its last message, which no marker ended, is read again.
     {"File3/original.eml"}},
};

INSTANTIATE_TEST_SUITE_P(Changes, ArchiveUpdateTest, testing::ValuesIn(Changes), test::TRowName());

// A conversation of messages taken up alone is kept as it was, its
// messages' pages not read again; one that a new message joins is made anew
// from them.
TEST(ArchiveUpdate, KeptConversationsReadNoPage) {
    class TCountingFileSystem : public test::TSystemCalls {
      public:
        int PagesRead = 0;
        TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override {
            std::string_view name = path;
            if (!(flags & (O_WRONLY | O_RDWR | O_CREAT)) && name.starts_with("File") &&
                name.ends_with(".htm"))
                ++PagesRead;
            return System.Open(folder, path, flags, mode);
        }
    };
    struct TCase {
        const char* Name;
        int Before, After;  // messages; each third replies to the one before it
        bool Reads;
    } cases[] = {{"NoneJoined", 12, 13, false}, {"OneJoined", 11, 12, true}};
    for (const TCase& c : cases) {
        TTempFolder scratch;
        std::string input = scratch / "in.msb", out = scratch / "out";
        WriteBytes(input, Messages(1, c.Before));
        Archive(EInputKind::MessageBase, input, out);
        WriteBytes(input, Messages(1, c.After));
        TCountingFileSystem counting;
        EXPECT_EQ(Archive(EInputKind::MessageBase, input, out, &counting).Added, 1) << c.Name;
        EXPECT_EQ(counting.PagesRead > 0, c.Reads) << c.Name << ": " << counting.PagesRead;
        ExpectSameBytes(Snapshot(out),
                        Fresh(EInputKind::MessageBase, Messages(1, c.After), scratch, "in.msb"),
                        false);
    }
}

// The system's calls, until a given number of changes to the disk: then
// every further change fails and does nothing, as if the process had been
// killed there.
class TCutFileSystem : public test::TSystemCalls {
  public:
    explicit TCutFileSystem(std::int64_t limit) : Limit(limit) {}
    std::int64_t Changes = 0;

    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override {
        if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) && !Allowed()) return {-1, Cut()};
        return System.Open(folder, path, flags, mode);
    }
    TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) override {
        if (!Allowed()) return {0, Cut()};
        return System.Write(fd, bytes, size);
    }
    TFileResult<std::size_t> WriteAt(int fd, const void* bytes, std::size_t size,
                                     std::uint64_t offset) override {
        if (!Allowed()) return {0, Cut()};
        return System.WriteAt(fd, bytes, size, offset);
    }
    TFileError Truncate(int fd, std::uint64_t length) override {
        return Allowed() ? System.Truncate(fd, length) : Cut();
    }
    TFileError Unlink(int folder, const char* path) override {
        return Allowed() ? System.Unlink(folder, path) : Cut();
    }
    TFileError MakeFolder(int folder, const char* path) override {
        return Allowed() ? System.MakeFolder(folder, path) : Cut();
    }
    TFileError Rename(int folder, const char* from, const char* to) override {
        return Allowed() ? System.Rename(folder, from, to) : Cut();
    }

  private:
    bool Allowed() { return ++Changes <= Limit; }
    static TFileError Cut() { return {TFileError::EKind::Other, 112, true}; }
    std::int64_t Limit;
};

// Every local link of every page leads to a file that is there.
void ExpectNoLinkMissing(const std::string& out, const std::string& when) {
    static const std::regex href("href=\"([^\"#:]+)[^\"]*\"");
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        std::string page = entry.path().filename().string();
        if (!page.ends_with(".htm")) continue;
        std::string html = ReadBytes(entry.path().string());
        for (std::sregex_iterator at(html.begin(), html.end(), href), end; at != end; ++at)
            EXPECT_TRUE(test::Exists(out + "/" + (*at)[1].str()))
                << when << ": " << page << " links " << (*at)[1].str();
    }
}

TEST(ArchiveUpdateCut, AnyMomentLeavesTheOldArchiveOrOneMarkedAndTheNextRunCompletesIt) {
    const std::string before = Messages(1, 30), after = Messages(1, 45);
    TTempFolder scratch;
    WriteBytes(scratch / "in.msb", before);
    Archive(EInputKind::MessageBase, scratch / "in.msb", scratch / "old");
    auto old = Snapshot(scratch / "old");
    auto fresh = Fresh(EInputKind::MessageBase, after, scratch, "in.msb");
    // How many changes a whole update makes.
    auto setUp = [&](const std::string& folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        for (const auto& [name, file] : old) {
            std::filesystem::create_directories(
                std::filesystem::path(folder + "/" + name).parent_path());
            WriteBytes(folder + "/" + name, file.Bytes);
        }
    };
    WriteBytes(scratch / "in.msb", after);
    TCutFileSystem whole(std::int64_t{1} << 40);
    setUp(scratch / "out");
    Archive(EInputKind::MessageBase, scratch / "in.msb", scratch / "out", &whole);
    ASSERT_GT(whole.Changes, 40);
    std::vector<std::int64_t> moments = {
        0, 1, 2, 3, whole.Changes - 3, whole.Changes - 2, whole.Changes - 1};
    for (std::int64_t k = 5; k < whole.Changes - 3; k += whole.Changes / 12) moments.push_back(k);
    for (std::int64_t moment : moments) {
        std::string when =
            "cut after " + std::to_string(moment) + " of " + std::to_string(whole.Changes);
        setUp(scratch / "out");
        TCutFileSystem cut(moment);
        EXPECT_TRUE(test::FailureOf([&] {
            Archive(EInputKind::MessageBase, scratch / "in.msb", scratch / "out", &cut);
        })) << when;
        auto left = Snapshot(scratch / "out");
        // The old archive as it was (drafts aside), or one that says it is not whole.
        bool same = true;
        for (const auto& [name, file] : old)
            same = same && left.contains(name) && left.at(name).Bytes == file.Bytes;
        bool marked =
            left.contains("index.htm") &&
            left.at("index.htm").Bytes.find("This archive is incomplete") != std::string::npos;
        EXPECT_TRUE(same || marked) << when;
        ExpectNoLinkMissing(scratch / "out", when);
        TArchiveResult again =
            Archive(EInputKind::MessageBase, scratch / "in.msb", scratch / "out");
        EXPECT_EQ(again.Messages, 45) << when;
        {
            SCOPED_TRACE(when);
            ExpectSameBytes(Snapshot(scratch / "out"), fresh);
        }
    }
}

// A run stopped part way is an archive of what it read, which the next run
// takes up to the bytes of a fresh run.
TEST(ArchiveStop, AStoppedRunIsWholeAndTheNextGoesOn) {
    TTempFolder scratch;
    WriteBytes(scratch / "in.msb", Messages(1, 30));
    std::filesystem::create_directories(scratch / "out");
    int asked = 0;
    TArchiveResult stopped =
        RunArchive(EInputKind::MessageBase, {.InputName = scratch / "in.msb",
                                             .OutputFolder = scratch / "out",
                                             .Stop = [&] { return ++asked == 10; }});
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.Messages, 10);
    EXPECT_EQ(ArchiveCompletionText(stopped),
              "Archive stopped after 10 messages; what is written stays, and a run of the same "
              "file goes on from there");
    EXPECT_FALSE(test::Exists(scratch / "out/File11.htm"));
    // Its index says it holds part of the input; the next run's says nothing.
    EXPECT_NE(ReadBytes(scratch / "out/index.htm")
                  .find("<p class=\"w\">This archive was stopped after 10 messages:"),
              std::string::npos);
    ExpectNoLinkMissing(scratch / "out", "stopped");
    TArchiveResult rest = Archive(EInputKind::MessageBase, scratch / "in.msb", scratch / "out");
    EXPECT_EQ(rest.Added, 20);
    EXPECT_FALSE(rest.Stopped);
    ExpectSameBytes(Snapshot(scratch / "out"),
                    Fresh(EInputKind::MessageBase, Messages(1, 30), scratch, "in.msb"));
}

// The index's excerpts that wait in a file for the end of the run give the
// archive the bytes of a run that held them all, fresh and taken up (where
// the search rows of a block kept pass over theirs); the file goes with the
// run.
TEST(ArchiveExcerpts, KeptInAFileTheyGiveTheSameBytes) {
    TTempFolder scratch;
    for (int last : {520, 560}) {
        WriteBytes(scratch / "in.msb", Messages(1, last));
        std::string reference = scratch / ("reference" + std::to_string(last));
        Archive(EInputKind::MessageBase, scratch / "in.msb", reference);
        for (std::size_t held : {std::size_t{0}, std::size_t{1000}}) {
            std::string out = scratch / ("out" + std::to_string(held));
            std::filesystem::create_directories(out);
            bool spilled = false;
            TArchiveResult result = RunArchive(
                EInputKind::MessageBase,
                {.InputName = scratch / "in.msb",
                 .OutputFolder = out,
                 .Progress =
                     [&](std::uint64_t, int n) {
                         spilled = spilled || (n == last && test::Exists(out + "/excerpts.part"));
                     },
                 .ExcerptsHeld = held});
            EXPECT_EQ(result.Added, last == 520 ? -1 : 40);
            EXPECT_TRUE(spilled) << "held " << held << ", " << last << " messages";
            EXPECT_FALSE(test::Exists(out + "/excerpts.part"));
            ExpectSameBytes(Snapshot(out), Snapshot(reference));
        }
    }
}

TArchiveResult Export(EExportFormat format, const std::string& input, const std::string& output,
                      TFileSystem* system = nullptr, EInputKind kind = EInputKind::MessageBase) {
    std::filesystem::create_directories(output);
    return RunExport(kind, format, "in",
                     {.InputName = input, .OutputFolder = output, .FileSystem = system});
}

// Each page links its message's original, saved beside its attachments: the
// bytes of the message's .eml file in the export, of every kind, read on one
// thread or several; without originals, neither the files nor the links.
TEST(ArchiveOriginals, EachIsTheMessagesEml) {
    TTempFolder scratch;
    const std::string examples = MAILFOLIO_EXAMPLES;
    Export(EExportFormat::Mbox, examples + "/messages.msb", scratch / "mbox");
    struct TCase {
        const char* Name;
        EInputKind Kind;
        std::string Input;
    } cases[] = {
        {"MessageBase", EInputKind::MessageBase, examples + "/messages.msb"},
        {"TextExport", EInputKind::TextExport, examples + "/messages.txt"},
        {"Mbox", EInputKind::Mbox, scratch / "mbox/in.mbox"},
    };
    for (const TCase& c : cases) {
        std::string emls = scratch / (std::string(c.Name) + "-eml");
        Export(EExportFormat::Eml, c.Input, emls, nullptr, c.Kind);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(emls + "/in"))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        ASSERT_GE(names.size(), 2u) << c.Name;
        for (int threads : {1, 4}) {
            for (bool originals : {true, false}) {
                std::string out = scratch / (std::string(c.Name) + "-" + std::to_string(threads) +
                                             (originals ? "" : "-none"));
                std::filesystem::create_directories(out);
                RunArchive(c.Kind, {.InputName = c.Input,
                                    .OutputFolder = out,
                                    .Originals = originals,
                                    .Threads = threads});
                for (std::size_t n = 1; n <= names.size(); ++n) {
                    SCOPED_TRACE(std::string(c.Name) + " on " + std::to_string(threads) +
                                 " threads, message " + std::to_string(n));
                    std::string folder = "File" + std::to_string(n);
                    std::string link = "href=\"" + folder + "/original.eml\"";
                    std::string page = ReadBytes(out + "/" + folder + ".htm");
                    if (!originals) {
                        EXPECT_FALSE(test::Exists(out + "/" + folder + "/original.eml"));
                        EXPECT_EQ(page.find(link), std::string::npos);
                        continue;
                    }
                    EXPECT_EQ(ReadBytes(out + "/" + folder + "/original.eml"),
                              ReadBytes(names[n - 1]));
                    EXPECT_NE(page.find(link), std::string::npos);
                }
            }
        }
    }
}

// The .eml files are numbered as wide as their count, whether the messages
// were all counted first or their count was told by the first few megabytes
// of them: here rightly, and wrongly where large messages come first and
// many small ones after them.
TEST(ExportEml, NumbersAsWideAsTheCount) {
    struct TCase {
        const char* Name;
        int Large, Small;  // messages of 150 KB, then of a few bytes
    } cases[] = {{"Counted", 0, 30}, {"ToldRightly", 40, 0}, {"ToldWrongly", 30, 150}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder scratch;
        std::string input;
        for (int n = 1; n <= c.Large; ++n) input += Message(n, std::string(150000, 'x'));
        for (int n = c.Large + 1; n <= c.Large + c.Small; ++n) input += Message(n);
        WriteBytes(scratch / "in.msb", input);
        TArchiveResult result = Export(EExportFormat::Eml, scratch / "in.msb", scratch / "out");
        const int count = c.Large + c.Small;
        EXPECT_EQ(result.Messages, count);
        const std::size_t width = std::to_string(count).size();
        std::set<int> numbers;
        for (const auto& entry : std::filesystem::directory_iterator(scratch / "out/in")) {
            std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find_first_not_of("0123456789"), width) << name;
            numbers.insert(std::atoi(name.c_str()));
        }
        EXPECT_EQ(numbers.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(*numbers.begin(), 1);
        EXPECT_EQ(*numbers.rbegin(), count);
    }
}

// An export of a grown input appends to the mbox, or adds .eml files (the
// earlier ones renamed when the count grows a digit), to the bytes of a
// fresh export; one of an unchanged input writes nothing; one cut short is
// done again whole by the next run.
TEST(ExportUpdate, AppendsWhatTheInputGrewBy) {
    for (EExportFormat format : {EExportFormat::Mbox, EExportFormat::Eml}) {
        SCOPED_TRACE(format == EExportFormat::Mbox ? "mbox" : "eml");
        TTempFolder scratch;
        WriteBytes(scratch / "fresh.msb", Messages(1, 12));
        std::string freshOut = scratch / "fresh";
        Export(format, scratch / "fresh.msb", freshOut);
        std::filesystem::remove(freshOut + "/.in.mbox.catalogue");
        std::filesystem::remove(freshOut + "/.in.eml.catalogue");
        auto fresh = Snapshot(freshOut);

        WriteBytes(scratch / "in.msb", Messages(1, 8));
        std::string out = scratch / "out";
        Export(format, scratch / "in.msb", out);
        auto before = Snapshot(out);
        WriteBytes(scratch / "in.msb", Messages(1, 12));
        TArchiveResult grown = Export(format, scratch / "in.msb", out);
        EXPECT_EQ(grown.Added, 4);
        EXPECT_EQ(ExportCompletionText(grown), "Export updated, 4 new messages, 12 in all");
        auto after = Snapshot(out);
        auto catalogue = after.extract(format == EExportFormat::Mbox ? ".in.mbox.catalogue"
                                                                     : ".in.eml.catalogue");
        ASSERT_FALSE(catalogue.empty());
        ExpectSameBytes(after, fresh);
        // The .eml files of the earlier run were renamed, not written again.
        if (format == EExportFormat::Eml)
            for (const auto& [name, file] : before) {
                if (name.ends_with(".catalogue")) continue;
                std::string renamed = "in/0" + name.substr(3);
                ASSERT_TRUE(after.contains(renamed)) << renamed;
                EXPECT_TRUE(after.at(renamed).Time == file.Time) << renamed;
            }

        auto kept = Snapshot(out);
        TArchiveResult again = Export(format, scratch / "in.msb", out);
        EXPECT_TRUE(again.UpToDate);
        EXPECT_EQ(ExportCompletionText(again), "Export up to date, 12 messages");
        auto now = Snapshot(out);
        for (const auto& [name, file] : kept) EXPECT_TRUE(now.at(name).Time == file.Time) << name;

        // A catalogue under the name of earlier versions is taken up, hidden.
        const std::string hidden =
            format == EExportFormat::Mbox ? "/.in.mbox.catalogue" : "/.in.eml.catalogue";
        std::filesystem::rename(out + hidden, out + "/" + hidden.substr(2));
        EXPECT_TRUE(Export(format, scratch / "in.msb", out).UpToDate);
        EXPECT_TRUE(test::Exists(out + hidden));
        EXPECT_FALSE(test::Exists(out + "/" + hidden.substr(2)));

        // Cut short while it adds what the input grew by, then run again.
        WriteBytes(scratch / "in.msb", Messages(1, 14));
        TCutFileSystem cut(3);
        EXPECT_TRUE(test::FailureOf([&] { Export(format, scratch / "in.msb", out, &cut); }));
        TArchiveResult completed = Export(format, scratch / "in.msb", out);
        EXPECT_EQ(completed.Messages, 14);
        WriteBytes(scratch / "fresh.msb", Messages(1, 14));
        Export(format, scratch / "fresh.msb", freshOut);
        ExpectSameBytes(Snapshot(out), Snapshot(freshOut), true);

        // Not the input it was made of: exported anew, and said so.
        WriteBytes(scratch / "in.msb", Messages(2, 14));
        TArchiveResult anew = Export(format, scratch / "in.msb", out);
        EXPECT_EQ(anew.Added, -1);
        ASSERT_EQ(anew.Warnings.size(), 1u);
        EXPECT_NE(anew.Warnings[0].find("exported anew"), std::string::npos);
    }
}

// An .eml export cut short at any moment of an update whose count grew a
// digit (the earlier files part renamed, part not) is ended by the next run
// in the bytes of a fresh export: no file of the old width is left beside
// the new.
TEST(ExportUpdate, CutWhereTheCountGrowsADigitTheNextRunEndsAsAFreshOne) {
    TTempFolder scratch;
    WriteBytes(scratch / "fresh.msb", Messages(1, 12));
    Export(EExportFormat::Eml, scratch / "fresh.msb", scratch / "fresh");
    auto fresh = Snapshot(scratch / "fresh");
    fresh.erase(".in.eml.catalogue");
    std::string out = scratch / "out";
    auto update = [&](TFileSystem* system) {
        std::filesystem::remove_all(out);
        WriteBytes(scratch / "in.msb", Messages(1, 8));
        Export(EExportFormat::Eml, scratch / "in.msb", out);
        WriteBytes(scratch / "in.msb", Messages(1, 12));
        Export(EExportFormat::Eml, scratch / "in.msb", out, system);
    };
    TCutFileSystem whole(std::int64_t{1} << 40);
    update(&whole);
    ASSERT_GT(whole.Changes, 12);
    for (std::int64_t moment = 1; moment < whole.Changes; ++moment) {
        SCOPED_TRACE("cut after " + std::to_string(moment) + " of " +
                     std::to_string(whole.Changes));
        TCutFileSystem cut(moment);
        EXPECT_TRUE(test::FailureOf([&] { update(&cut); }));
        TArchiveResult again = Export(EExportFormat::Eml, scratch / "in.msb", out);
        EXPECT_EQ(again.Messages, 12);
        auto left = Snapshot(out);
        left.erase(".in.eml.catalogue");
        ExpectSameBytes(left, fresh);
    }
}

// An input whose last message no marker ends, as real ones often do, is up
// to date when unchanged, and once grown its export takes that message up
// again and appends the rest: the bytes of a fresh export, the earlier
// messages not written again.
TEST(ExportUpdate, AnInputWithoutItsLastMarkerIsTakenUp) {
    auto unended = [](EInputKind kind, int count) {
        std::string input;
        for (int n = 1; n <= count; ++n)
            input += kind == EInputKind::MessageBase ? Message(n) : Exported(n);
        std::size_t cut = kind == EInputKind::MessageBase
                              ? End.size()
                              : std::string("=-=-=-=-=-=-=-=-=-=-=-=\r").size();
        input.resize(input.size() - cut);
        return input;
    };
    for (EInputKind kind : {EInputKind::MessageBase, EInputKind::TextExport})
        for (EExportFormat format : {EExportFormat::Mbox, EExportFormat::Eml}) {
            SCOPED_TRACE(std::string(kind == EInputKind::MessageBase ? "base, " : "text, ") +
                         (format == EExportFormat::Mbox ? "mbox" : "eml"));
            TTempFolder scratch;
            std::string out = scratch / "out", input = scratch / "in";
            WriteBytes(input, unended(kind, 5));
            EXPECT_EQ(Export(format, input, out, nullptr, kind).Messages, 5);
            auto before = Snapshot(out);
            TArchiveResult same = Export(format, input, out, nullptr, kind);
            EXPECT_TRUE(same.UpToDate);
            WriteBytes(input, unended(kind, 12));
            TArchiveResult grown = Export(format, input, out, nullptr, kind);
            EXPECT_EQ(grown.Added, 7);
            EXPECT_EQ(grown.Messages, 12);
            WriteBytes(scratch / "fresh", unended(kind, 12));
            Export(format, scratch / "fresh", scratch / "anew", nullptr, kind);
            auto after = Snapshot(out), fresh = Snapshot(scratch / "anew");
            after.erase(".in.mbox.catalogue");
            after.erase(".in.eml.catalogue");
            fresh.erase(".in.mbox.catalogue");
            fresh.erase(".in.eml.catalogue");
            ExpectSameBytes(after, fresh);
            // The messages before the last one were left as they were.
            if (format == EExportFormat::Eml) {
                for (const auto& [name, file] : before)
                    if (name.starts_with("in/") && !name.starts_with("in/5")) {
                        EXPECT_TRUE(after.at("in/0" + name.substr(3)).Time == file.Time) << name;
                    }
            }
        }
}

// An mbox that changed since its export (a mail client compacted it, or
// took messages out) is never appended to at the place it had: the export
// is made anew, to the bytes of a fresh one.
TEST(ExportUpdate, AnMboxChangedSinceIsExportedAnew) {
    TTempFolder scratch;
    WriteBytes(scratch / "fresh.msb", Messages(1, 12));
    Export(EExportFormat::Mbox, scratch / "fresh.msb", scratch / "fresh");
    const std::string fresh = ReadBytes(scratch / "fresh/in.mbox");
    struct TCase {
        const char* Name;
        std::function<std::string(const std::string&)> Change;
    } cases[] = {
        {"Compacted",
         [](const std::string& mbox) { return mbox.substr(mbox.find("\nFrom ") + 1); }},
        {"SameSizeOtherBytes",
         [](const std::string& mbox) {
             std::string changed = mbox;
             changed[changed.size() - 10] ^= 1;
             return changed;
         }},
        {"Grown", [](const std::string& mbox) { return mbox + "From x\r\n\r\nmore\r\n\r\n"; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string out = scratch / c.Name;
        WriteBytes(scratch / "in.msb", Messages(1, 8));
        Export(EExportFormat::Mbox, scratch / "in.msb", out);
        WriteBytes(out + "/in.mbox", c.Change(ReadBytes(out + "/in.mbox")));
        WriteBytes(scratch / "in.msb", Messages(1, 12));
        TArchiveResult again = Export(EExportFormat::Mbox, scratch / "in.msb", out);
        EXPECT_EQ(again.Added, -1);
        EXPECT_EQ(ReadBytes(out + "/in.mbox"), fresh);
    }
}

}  // namespace
}  // namespace mailfolio::archive
