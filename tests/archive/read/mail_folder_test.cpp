// Reading a Maildir and a folder of .eml files: the order of their messages,
// a Maildir's flags, the files passed over, and the archive of one as its
// files come and go.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_run.h"
#include "archive/read/mail_folder.h"
#include "archive/read/message_framer.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

std::string Mail(const std::string& subject, const std::string& date = {}) {
    return "Subject: " + subject + "\n" + (date.empty() ? "" : "Date: " + date + "\n") +
           "\nbody of " + subject + "\n";
}

// What a folder's framer hands out: each message's subject line and note,
// and the files passed over.
struct TRead {
    std::vector<std::string> Messages;
    std::vector<TMessageFramer::TPassedOver> Passed;
};
TRead ReadFolder(EInputKind kind, const std::string& folder,
                 const std::function<void()>& afterListing = {}) {
    std::unique_ptr<TFileSystem> listed = ListedFolderSystem(kind, folder, SystemFileSystem());
    if (afterListing) afterListing();
    TLineFile listing(7, *listed);  // a small buffer: lines across refills
    listing.AssignName(folder);
    listing.OpenRead();
    std::unique_ptr<TMessageFramer> framer = MakeFramer(kind, listing);
    TRead read;
    while (framer->Next()) {
        std::string_view mail = framer->Mail({});
        read.Messages.push_back(std::string(mail.substr(0, mail.find('\n'))) + " [" +
                                std::string(framer->Note()) + "]");
    }
    read.Passed = framer->PassedOver();
    return read;
}

// Where a Maildir's flags begin in its names: ':' cannot stand in a name on
// Windows, whose mail clients use '!'.
#ifdef _WIN32
#define INFO "!2,"
#else
#define INFO ":2,"
#endif

void MakeMaildir(const std::string& at) {
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(at + "/" + sub);
}

// In order of delivery: the time a name begins with, then the name; new/
// and cur/ together, tmp/ and dot files passed over; the flags as the name
// ends in them, "N" for what is still new.
TEST(MailFolderTest, AMaildirsMessagesComeInOrderOfDelivery) {
    TTempFolder folder;
    const std::string maildir = folder / "Mail";
    MakeMaildir(maildir);
    WriteBytes(maildir + "/cur/1200000000.M2.host" INFO "RS", Mail("third"));
    WriteBytes(maildir + "/new/1100000000.M9.host", Mail("first"));
    WriteBytes(maildir + "/cur/1100000000.Mz.host!2,FS", Mail("second"));
    WriteBytes(maildir + "/cur/.hidden", Mail("hidden"));
    WriteBytes(maildir + "/tmp/1000000000.M1.host", Mail("arriving"));
    TRead read = ReadFolder(EInputKind::Maildir, maildir);
    EXPECT_EQ(read.Messages, (std::vector<std::string>{"Subject: first [N]", "Subject: second [FS]",
                                                       "Subject: third [RS]"}));
    EXPECT_TRUE(read.Passed.empty());
}

TEST(MailFolderTest, AMaildirsFlagsInWords) {
    struct TCase {
        const char* Flags;
        const char* Words;
    } cases[] = {{"N", "Unread"},
                 {"", "Unread"},
                 {"S", ""},
                 {"RS", "Replied"},
                 {"FPS", "Forwarded, Flagged"},
                 {"DF", "Unread, Flagged, Draft"}};
    for (const TCase& c : cases) EXPECT_EQ(MaildirFlagsInWords(c.Flags), c.Words) << c.Flags;
}

// .eml and .msg files in order of their Date fields, then their names; an
// undated one first; other files are none of the folder's mail.
TEST(MailFolderTest, EmlFilesComeInOrderOfTheirDates) {
    TTempFolder folder;
    WriteBytes(folder / "a.eml", Mail("march", "Mon, 3 Mar 2003 10:00:00 +0000"));
    WriteBytes(folder / "b.EML", Mail("january", "Wed, 1 Jan 2003 10:00:00 +0000"));
    WriteBytes(folder / "c.msg", Mail("also january", "Wed, 1 Jan 2003 10:00:00 +0000"));
    WriteBytes(folder / "d.eml", Mail("undated"));
    WriteBytes(folder / "notes.txt", Mail("no mail"));
    TRead read = ReadFolder(EInputKind::EmlFolder, folder.Path());
    EXPECT_EQ(read.Messages,
              (std::vector<std::string>{"Subject: undated []", "Subject: january []",
                                        "Subject: also january []", "Subject: march []"}));
}

// What holds no mail fails by its name; a file moved away since the folder
// was listed is passed over without failing.
TEST(MailFolderTest, FilesThatAreNoMailOrGoneArePassedOver) {
    TTempFolder folder;
    WriteBytes(folder / "good.eml", Mail("good"));
    WriteBytes(folder / "junk.eml", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    WriteBytes(folder / "outlook.msg", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10));
    WriteBytes(folder / "moved.eml", Mail("moved"));
    TRead read =
        ReadFolder(EInputKind::EmlFolder, folder.Path(), [&] { fs::remove(folder / "moved.eml"); });
    EXPECT_EQ(read.Messages, (std::vector<std::string>{"Subject: good []"}));
    ASSERT_EQ(read.Passed.size(), 3u);
    const std::string at = folder.Path() + "/";
    EXPECT_EQ(read.Passed[0].Text, at + "junk.eml: not a mail message: it does not start with a "
                                        "header field");
    EXPECT_TRUE(read.Passed[0].Failed);
    EXPECT_EQ(read.Passed[1].Text,
              at + "moved.eml: gone before it was read (moved by a mail client?); passed over");
    EXPECT_FALSE(read.Passed[1].Failed);
    EXPECT_EQ(read.Passed[2].Text,
              at + "outlook.msg: an Outlook message of its own format, not mail as text; not read");
    EXPECT_TRUE(read.Passed[2].Failed);
}

// Every file of the archive in out, as in fresh.
void ExpectSameArchive(const fs::path& out, const fs::path& fresh) {
    for (const auto& entry : fs::recursive_directory_iterator(fresh)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().lexically_relative(fresh).string();
        EXPECT_EQ(ReadBytes((out / name).string()), ReadBytes(entry.path().string())) << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(out))
        EXPECT_TRUE(fs::exists(fresh / entry.path().lexically_relative(out))) << entry.path();
}

// Mail delivered since is added to the archive; a message read, moved or
// deleted since makes it anew: either way, the bytes of a fresh archive.
TEST(MailFolderTest, AnArchiveOfAMaildirFollowsItsFiles) {
    TTempFolder folder;
    const std::string maildir = folder / "Mail";
    MakeMaildir(maildir);
    // Message 3 has an attachment, which moves with it when one before it goes.
    auto deliver = [&](int n) {
        std::string number = std::to_string(n);
        std::string body = n != 3 ? "\nbody " + number + "\n"
                                  : "MIME-Version: 1.0\nContent-Type: multipart/mixed; "
                                    "boundary=b\n\n--b\n\nbody\n--b\nContent-Type: "
                                    "text/plain\nContent-Disposition: attachment; "
                                    "filename=a.txt\n\nattached\n--b--\n";
        WriteBytes(maildir + "/new/" + std::to_string(1100000000 + n) + ".M.host",
                   "Subject: message " + number + "\nMessage-ID: <m" + number + "@x>\n" + body);
    };
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        fs::remove_all(maildir);
        fs::remove_all(folder / "out");
        MakeMaildir(maildir);
        for (int n = 1; n <= 5; ++n) deliver(n);
        TArchiveOptions options{
            .InputName = maildir, .OutputFolder = folder / "out", .Threads = threads};
        fs::create_directories(folder / "out");
        options.Rebuild = true;
        EXPECT_EQ(RunArchive(EInputKind::Maildir, options).Messages, 5);
        options.Rebuild = false;
        EXPECT_TRUE(RunArchive(EInputKind::Maildir, options).UpToDate);
        auto fresh = [&] {
            fs::remove_all(folder / "fresh");
            fs::create_directories(folder / "fresh");
            RunArchive(EInputKind::Maildir,
                       {.InputName = maildir, .OutputFolder = folder / "fresh"});
            ExpectSameArchive(folder / "out", folder / "fresh");
        };
        for (int n = 6; n <= 8; ++n) deliver(n);
        TArchiveResult grown = RunArchive(EInputKind::Maildir, options);
        EXPECT_EQ(grown.Messages, 8);
        EXPECT_EQ(grown.Added, 3);
        EXPECT_TRUE(grown.Warnings.empty());
        fresh();
        fs::rename(maildir + "/new/1100000002.M.host", maildir + "/cur/1100000002.M.host" INFO "S");
        fs::remove(maildir + "/new/1100000001.M.host");
        ASSERT_TRUE(fs::exists(folder / "out/File3/a.txt"));
        TArchiveResult changed = RunArchive(EInputKind::Maildir, options);
        EXPECT_EQ(changed.Messages, 7);
        EXPECT_TRUE(changed.Warnings.empty());
        fresh();
    }
}

}  // namespace
}  // namespace mailfolio::archive
