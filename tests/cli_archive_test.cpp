// mailfolio-convert's archive mode: one input, a profile's tree, the update
// of either, exports, and what it says while it runs and when it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/cli_support.h"

namespace mailfolio {
namespace {

using namespace cli_test;

TEST(CliTest, ArchiveModeWritesPagesAndIndexAndReports) {
    TTempFolder folder;
    WriteBytes(folder / "mail.msb", Msb);
    // Without a folder named, the archive takes one of its own, named after
    // the input, in the current folder.
    TResult r = RunCli(folder, {"--archive", "--charset", "windows-1251", "mail.msb"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "Archive complete, 2 messages\n");
    EXPECT_FALSE(test::Exists(folder / "index.htm"));
    EXPECT_NE(ReadBytes(folder / "mail archive/File2.htm").find("<title>again</title>"),
              std::string::npos);
    // One input's archive stands alone: no way up.
    const std::string index = ReadBytes(folder / "mail archive/index.htm");
    EXPECT_EQ(index.find("all folders"), std::string::npos);
    EXPECT_NE(index.find("<h1><bdi>mail.msb</bdi>: 2 messages</h1>"), std::string::npos);
    TResult missing = RunCli(folder, {"--archive", "missing.txt"});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_EQ(missing.Err, "mailfolio-convert: missing.txt: File not found.\n");
    // What an earlier, longer run left is named, also when quiet.
    ::mkdir((folder / "other").c_str(), 0755);
    WriteBytes(folder / "other/mail.msb", Msb.substr(0, Msb.find("Subject: again")));
    TResult shorter =
        RunCli(folder, {"--archive", "-q", "--output-dir", "mail archive", "other/mail.msb"});
    EXPECT_EQ(shorter.Exit, 0);
    EXPECT_EQ(shorter.Out, "");
    EXPECT_NE(
        shorter.Err.find("mailfolio-convert: File2.htm is from an earlier run and was left as "
                         "it was\n"),
        std::string::npos)
        << shorter.Err;
    WriteBytes(folder / "none.msb", "no header line here\r\n");
    TResult none = RunCli(folder, {"--archive", "none.msb"});
    EXPECT_EQ(none.Err.rfind("mailfolio-convert: no message found in none.msb as a message base; "
                             "is it a text export? try --type txt\n",
                             0),
              0u)
        << none.Err;
    // A charset that cannot be read is refused before anything is written.
    TTempFolder empty;
    WriteBytes(empty / "mail.msb", Msb);
    TResult bogus = RunCli(empty, {"--archive", "--charset", "bogus-charset", "mail.msb"});
    EXPECT_EQ(bogus.Exit, 2);
    EXPECT_EQ(bogus.Err.rfind("mailfolio-convert: unknown charset 'bogus-charset'\n", 0), 0u);
    EXPECT_FALSE(test::Exists(empty / "File1.htm"));
}

// Every file under folder with its bytes, by its path within folder.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] =
                ReadBytes(entry.path().string());
    return files;
}

// A small mail profile: three folders, an empty base, a base another program
// holds locked, a text export, other files, and a link to a folder of mail
// elsewhere that is not gone into.
TEST(CliTest, ArchiveOfAProfileTree) {
    TTempFolder folder;
    std::string profile = folder / "profile";
    for (const char* sub : {"", "/Mail", "/Mail/Work", "/Other", "/../elsewhere"})
        ::mkdir((profile + sub).c_str(), 0755);
    WriteBytes(profile + "/Mail/Inbox.msb", Msb);
    WriteBytes(profile + "/Mail/Empty.msb", "");
    WriteBytes(profile + "/Mail/Work/Export.TXT", Txt);
    WriteBytes(profile + "/Mail/notes.doc", Msb);
    WriteBytes(profile + "/Other/Held.msb", Msb);
    WriteBytes(folder / "elsewhere/Far.msb", Msb);
    ASSERT_EQ(::symlink("../elsewhere", (profile + "/Linked").c_str()), 0);
    int held = ::open((profile + "/Other/Held.msb").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    TResult one = RunCli(folder, {"--archive", "--jobs", "1", "--output-dir", "one", "profile"});
    TResult two = RunCli(folder, {"--archive", "--jobs=2", "--output-dir", "two", "profile"});
    ::close(held);
    for (const TResult* r : {&one, &two}) {
        EXPECT_EQ(r->Exit, 1);
        EXPECT_EQ(r->Out, "Archive complete, 3 messages in 3 files\n");
        // The link to a folder is not gone into, and said so.
        EXPECT_EQ(r->Err,
                  "mailfolio-convert: profile/Linked: a link to a folder, not followed\n"
                  "mailfolio-convert: profile/Other/Held.msb: another program is using it.\n");
    }
    // The same bytes, however many workers.
    std::map<std::string, std::string> files = FilesUnder(folder / "one");
    EXPECT_EQ(files, FilesUnder(folder / "two"));
    EXPECT_NE(files.at("Mail/Inbox/File2.htm").find("more"), std::string::npos);
    EXPECT_TRUE(files.count("Mail/Work/Export/File1.htm"));
    EXPECT_TRUE(files.count("Mail/Empty/index.htm"));
    // Each archive's index leads back up to the tree's.
    EXPECT_NE(files.at("Mail/Inbox/index.htm")
                  .find("<nav><a href=\"../../index.htm\">all folders</a></nav>"),
              std::string::npos);
    EXPECT_NE(files.at("Mail/Work/Export/index.htm").find("<a href=\"../../../index.htm\">"),
              std::string::npos);
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(name.find("Linked"), std::string::npos) << name;
        EXPECT_EQ(name.find("notes"), std::string::npos) << name;
        EXPECT_FALSE(name.starts_with("Other/Held/File")) << name;
    }
    // The top index: a link to each archive's index, which is there, with its
    // count and dates; the failed input with its failure; its own search.
    const std::string& top = files.at("index.htm");
    EXPECT_NE(top.find("<h1><bdi>profile</bdi>: 3 messages in 3 files</h1>"), std::string::npos);
    std::vector<std::string> links;
    static const std::regex link("<a href=\"([^\"]+)\"");
    for (std::sregex_iterator at(top.begin(), top.end(), link), end; at != end; ++at)
        links.push_back((*at)[1]);
    EXPECT_EQ(links, (std::vector<std::string>{"Mail/Empty/index.htm", "Mail/Inbox/index.htm",
                                               "Mail/Work/Export/index.htm"}));
    for (const std::string& target : links) EXPECT_TRUE(files.count(target)) << target;
    EXPECT_NE(top.find("Inbox</a> 2 messages</li>"), std::string::npos) << top;
    EXPECT_NE(
        top.find("<li class=\"failed\"><bdi>profile/Other/Held.msb</bdi>: another program is using "
                 "it.</li>"),
        std::string::npos)
        << top;
    EXPECT_TRUE(files.count("search/search.js"));

    // A link planted where an archive's folder goes is not followed; the
    // others go on.
    ::mkdir((folder / "three").c_str(), 0755);
    ASSERT_EQ(::symlink("../elsewhere", (folder / "three/Other").c_str()), 0);
    TResult linked = RunCli(folder, {"--archive", "-q", "--output-dir", "three", "profile"});
    EXPECT_EQ(linked.Exit, 1);
    EXPECT_EQ(linked.Out, "");
    EXPECT_EQ(linked.Err,
              "mailfolio-convert: profile/Linked: a link to a folder, not followed\n"
              "mailfolio-convert: profile/Other/Held.msb: three/Other: File access denied.\n");
    EXPECT_TRUE(test::Exists(folder / "three/Mail/Inbox/File2.htm"));
    EXPECT_FALSE(test::Exists(folder / "elsewhere/Held"));
}

// Removes the folder name in at and all it holds, however deep, by
// descriptors: a path to its bottom may be too long for the system.
void RemoveDeep(int at, const char* name) {
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        ::unlinkat(at, name, 0);
        return;
    }
    std::vector<std::string> names;
    if (DIR* folder = ::fdopendir(::dup(fd))) {
        while (dirent* entry = ::readdir(folder))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(folder);
    }
    for (const std::string& child : names) RemoveDeep(fd, child.c_str());
    ::close(fd);
    ::unlinkat(at, name, AT_REMOVEDIR);
}

// What the walk cannot look at, a base deeper than a path can reach and a
// link to nothing among them, is a failed input, reported and listed.
// --no-originals reaches every worker of a tree: no archive saves a
// message's original; by default each does, beside its page.
TEST(CliTest, NoOriginalsReachesEveryWorker) {
    TTempFolder folder;
    ::mkdir((folder / "profile").c_str(), 0755);
    WriteBytes(folder / "profile/Inbox.msb", Msb);
    WriteBytes(folder / "profile/Sent.txt", Txt);
    for (bool none : {true, false}) {
        std::vector<std::string> args = {"--archive", "--jobs", "2", "-q", "--output-dir", "out"};
        if (none) args.push_back("--no-originals");
        args.push_back("profile");
        ASSERT_EQ(RunCli(folder, args).Exit, 0);
        int originals = 0, pages = 0;
        for (const auto& [name, bytes] : FilesUnder(folder / "out")) {
            if (name.ends_with("/original.eml")) ++originals;
            if (std::regex_search(name, std::regex("/File[0-9]+\\.htm$"))) ++pages;
        }
        EXPECT_GE(pages, 3);
        EXPECT_EQ(originals, none ? 0 : pages) << none;
    }
}

TEST(CliTest, TreeWalkReportsWhatItCannotRead) {
    TTempFolder folder;
    std::string profile = folder / "profile";
    ::mkdir(profile.c_str(), 0755);
    WriteBytes(profile + "/Inbox.msb", Msb);
    ASSERT_EQ(::symlink("nowhere.msb", (profile + "/Gone.msb").c_str()), 0);
    const std::string level(50, 'd');
    int at = ::open(profile.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::mkdirat(at, "Deep", 0755), 0);
    int fd = ::openat(at, "Deep", O_RDONLY | O_DIRECTORY);
    for (int depth = 0; depth < 100; ++depth) {  // 5,100 bytes: past PATH_MAX
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    int base = ::openat(fd, "Bottom.msb", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(base, Msb.data(), Msb.size()), static_cast<ssize_t>(Msb.size()));
    ::close(base);
    ::close(fd);

    TResult r = RunCli(folder, {"--archive", "--output-dir", "out", "profile"});
    RemoveDeep(at, "Deep");
    ::close(at);
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "Archive complete, 2 messages in 1 file\n");
    EXPECT_NE(r.Err.find("mailfolio-convert: profile/Gone.msb: No such file or directory.\n"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("/" + level + ": File name too long.\n"), std::string::npos) << r.Err;
    std::string top = ReadBytes(folder / "out/index.htm");
    EXPECT_NE(top.find("profile/Gone.msb</bdi>: No such file or directory.</li>"),
              std::string::npos);
    EXPECT_NE(top.find(": File name too long.</li>"), std::string::npos);
}

// A second run into a tree's folder, killed part way, leaves no top index
// that links an archive whose own index it had already removed.
TEST(CliTest, KilledTreeRunLeavesNoTopIndexThatLies) {
    TTempFolder folder;
    ::mkdir((folder / "profile").c_str(), 0755);
    std::string big;
    for (int i = 0; i < 20000; ++i) big += Msb;
    WriteBytes(folder / "profile/Big.msb", big);
    WriteBytes(folder / "profile/Small.msb", Msb);
    TResult first = RunCli(folder, {"--archive", "-q", "--output-dir", "out", "profile"});
    ASSERT_EQ(first.Exit, 0) << first.Err;
    ASSERT_TRUE(test::Exists(folder / "out/index.htm"));

    std::vector<std::string> args = {
        MAILFOLIO_CONVERT_BINARY, "--archive",    "--rebuild",       "-q", "--jobs", "1",
        "--output-dir",           folder / "out", folder / "profile"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    // Killed, with its worker, once the big archive's own index is gone.
    bool caught = false;
    for (int i = 0; i < 120000 && !caught; ++i) {
        caught = !test::Exists(folder / "out/Big/index.htm");
        if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(-pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(caught);
    if (test::Exists(folder / "out/index.htm")) {
        std::string top = ReadBytes(folder / "out/index.htm");
        EXPECT_EQ(top.find("Big/index.htm"), std::string::npos) << top;
    }
}

// Every file below folder and its bytes and modification time.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> Snapshot(
    const std::string& folder) {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = {ReadBytes(entry.path().string()),
                                            entry.last_write_time()};
    return files;
}

// The same files below made as below expected, with the same bytes.
void ExpectSameFiles(const std::string& made, const std::string& expected) {
    auto a = Snapshot(made), b = Snapshot(expected);
    ASSERT_EQ(a.size(), b.size());
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        EXPECT_EQ(x->first.substr(made.size()), y->first.substr(expected.size()));
        EXPECT_TRUE(x->second.first == y->second.first) << x->first;
    }
}

// A second run of the same input and settings finds the archive up to date
// and touches nothing; an input grown longer is taken up; any other change
// of the input, the settings, the zone or the archive itself archives it
// anew; each to the bytes of a fresh run.
TEST(CliTest, AnArchiveUpToDateIsLeftAsItIs) {
    const std::string zoned =
        "Subject: zoned\r\nDate: Mon, 3 Mar 2003 10:15:00 +0300\r\n"
        "Content-Transfer-Encoding: 7bit\r\nbody\r\n@\x04\x19\r\n";
    struct TCase {
        const char* Name;
        std::function<void(const TTempFolder&)> Change;
        std::vector<std::string> Options;
        const char* Zone;
        bool Kept;
        const char* Says = "Archive complete, ";
    } cases[] = {
        {"Unchanged", [](const TTempFolder&) {}, {}, "UTC", true},
        {"Grown",
         [&](const TTempFolder& f) { WriteBytes(f / "in.msb", Msb + zoned + Msb); },
         {},
         "UTC",
         false,
         "Archive updated, 2 new messages, 5 in all\n"},
        {"SameSizeOtherBytes",
         [&](const TTempFolder& f) {
             std::string changed = Msb + zoned;
             changed[10] = 'X';
             WriteBytes(f / "in.msb", changed);
         },
         {},
         "UTC",
         false},
        {"OtherSettings", [](const TTempFolder&) {}, {"--prefer-plain"}, "UTC", false},
        {"OtherCharset", [](const TTempFolder&) {}, {"--charset", "koi8-r"}, "UTC", false},
        {"OtherZone", [](const TTempFolder&) {}, {}, "XXX-2", false},
        {"Rebuild", [](const TTempFolder&) {}, {"--rebuild"}, "UTC", false},
        {"PageRemoved",
         [](const TTempFolder& f) { std::remove((f / "out/File2.htm").c_str()); },
         {},
         "UTC",
         false},
        {"CatalogueDamaged",
         [](const TTempFolder& f) {
             std::string bytes = ReadBytes(f / "out/catalogue");
             bytes[bytes.size() / 2] ^= 1;
             WriteBytes(f / "out/catalogue", bytes);
         },
         {},
         "UTC",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        WriteBytes(folder / "in.msb", Msb + zoned);
        std::optional<test::TTimeZone> utc(std::in_place, "UTC");
        TResult first = RunCli(folder, {"--archive", "--output-dir", "out", "in.msb"});
        ASSERT_EQ(first.Exit, 0) << first.Err;
        EXPECT_EQ(first.Out, "Archive complete, 3 messages\n");
        ASSERT_TRUE(test::Exists(folder / "out/catalogue"));
        c.Change(folder);
        auto before = Snapshot(folder / "out");
        utc.reset();
        test::TTimeZone zone(c.Zone);
        std::vector<std::string> args = {"--archive", "--output-dir", "out", "in.msb"};
        args.insert(args.begin() + 1, c.Options.begin(), c.Options.end());
        TResult second = RunCli(folder, args);
        ASSERT_EQ(second.Exit, 0) << second.Err;
        if (c.Kept) {
            EXPECT_EQ(second.Out, "Archive up to date, 3 messages\n");
            EXPECT_TRUE(Snapshot(folder / "out") == before);
            continue;
        }
        EXPECT_TRUE(second.Out.starts_with(c.Says)) << second.Out;
        // The bytes of a fresh run of the same input and settings.
        args[args.size() - 2] = "fresh";
        TResult fresh = RunCli(folder, args);
        ASSERT_EQ(fresh.Exit, 0) << fresh.Err;
        ExpectSameFiles(folder / "out", folder / "fresh");
    }
}

// A profile again: the input that did not change is not touched, the one
// that grew is taken up, a new one is archived; the whole as a fresh run
// makes it.
TEST(CliTest, AProfileTreeArchivedAgain) {
    TTempFolder folder;
    std::string profile = folder / "profile";
    ::mkdir(profile.c_str(), 0755);
    WriteBytes(profile + "/Same.msb", Msb);
    WriteBytes(profile + "/Grows.msb", Msb);
    TResult first = RunCli(folder, {"--archive", "--output-dir", "out", "profile"});
    ASSERT_EQ(first.Exit, 0) << first.Err;
    TResult unchanged = RunCli(folder, {"--archive", "--output-dir", "out", "profile"});
    EXPECT_EQ(unchanged.Out, "Archive up to date, 4 messages in 2 files\n");
    auto before = Snapshot(folder / "out");
    WriteBytes(profile + "/Grows.msb", Msb + Msb);
    WriteBytes(profile + "/New.txt", Txt);
    TResult again = RunCli(folder, {"--archive", "--jobs", "2", "--output-dir", "out", "profile"});
    ASSERT_EQ(again.Exit, 0) << again.Err;
    EXPECT_EQ(again.Out, "Archive updated, 3 new messages, 7 in all, in 3 files\n");
    auto after = Snapshot(folder / "out");
    for (const auto& [name, file] : before) {
        if (name.find("/out/Same/") != std::string::npos) {
            EXPECT_TRUE(after.at(name) == file) << name;
        }
    }
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "fresh", "profile"}).Exit, 0);
    ExpectSameFiles(folder / "out", folder / "fresh");
}

// An update that stops part way leaves the catalogue it began with and an
// index that says it is incomplete; the next run completes it.
TEST(CliTest, AnUpdateCutShortIsCompletedByTheNextRun) {
    TTempFolder folder;
    WriteBytes(folder / "in.msb", Msb);
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "out", "in.msb"}).Exit, 0);
    ASSERT_TRUE(test::Exists(folder / "out/catalogue"));
    WriteBytes(folder / "in.msb", Msb + Msb);
    // The fourth page cannot be written: a folder stands at its name.
    ::mkdir((folder / "out/File4.htm").c_str(), 0755);
    TResult cut = RunCli(folder, {"--archive", "-q", "--output-dir", "out", "in.msb"});
    EXPECT_EQ(cut.Exit, 1);
    EXPECT_TRUE(test::Exists(folder / "out/catalogue"));
    EXPECT_NE(ReadBytes(folder / "out/index.htm").find("This archive is incomplete"),
              std::string::npos);
    ::rmdir((folder / "out/File4.htm").c_str());
    TResult again = RunCli(folder, {"--archive", "--output-dir", "out", "in.msb"});
    EXPECT_EQ(again.Out, "Archive updated, 2 new messages, 4 in all\n");
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "fresh", "in.msb"}).Exit, 0);
    EXPECT_EQ(ReadBytes(folder / "out/index.htm"), ReadBytes(folder / "fresh/index.htm"));
    EXPECT_EQ(ReadBytes(folder / "out/File2.htm"), ReadBytes(folder / "fresh/File2.htm"));
}

// Folders of their own, none the tree's own and none twice in any case.
TEST(CliTest, NamedInputsOfATreeTakeFoldersOfTheirOwn) {
    TTempFolder folder;
    WriteBytes(folder / "a.msb", Msb);
    WriteBytes(folder / "A.txt", Txt);
    WriteBytes(folder / "search.msb", Msb);
    TResult r =
        RunCli(folder, {"--archive", "--output-dir", "out", "a.msb", "A.txt", "search.msb"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "Archive complete, 5 messages in 3 files\n");
    for (const char* index : {"out/A/index.htm", "out/a.msb/index.htm", "out/search.msb/index.htm",
                              "out/search/search.js"})
        EXPECT_TRUE(test::Exists(folder / index)) << index;
    // A pipe among them fails at once, the others go on.
    ASSERT_EQ(::mkfifo((folder / "pipe.msb").c_str(), 0644), 0);
    TResult pipe = RunCli(folder, {"--archive", "--output-dir", "piped", "a.msb", "pipe.msb"});
    EXPECT_EQ(pipe.Exit, 1);
    EXPECT_EQ(pipe.Err, "mailfolio-convert: pipe.msb: Not a regular file.\n");
    EXPECT_TRUE(test::Exists(folder / "piped/a/index.htm"));
}

// An input's name of dots ("...msb" is ".." and its extension) names a folder
// within the output folder, never the output folder itself or the one above:
// in a tree, a profile's walk and an export alike.
TEST(CliTest, InputsNamedOfDotsStayWithinTheOutputFolder) {
    TTempFolder folder;
    ::mkdir((folder / "mail").c_str(), 0755);
    ::mkdir((folder / "top").c_str(), 0755);
    for (const char* name : {"mail/...msb", "mail/..msb", "mail/a.msb"})
        WriteBytes(folder / name, Msb);
    auto nothingAbove = [&](const std::string& output) {
        for (const char* own : {"index.htm", "File1.htm", "catalogue", "search", "__", "_"})
            EXPECT_FALSE(test::Exists(folder / "top/" + own)) << output << ": " << own;
        EXPECT_FALSE(test::Exists(folder / "top/1 hi.eml")) << output;
    };
    TResult named = RunCli(folder, {"--archive", "-q", "--output-dir", "top/out", "mail/...msb",
                                    "mail/..msb", "mail/a.msb"});
    EXPECT_EQ(named.Exit, 0) << named.Err;
    for (const char* index : {"top/out/__/index.htm", "top/out/_/index.htm", "top/out/a/index.htm"})
        EXPECT_TRUE(test::Exists(folder / index)) << index;
    nothingAbove("named");
    TResult walked = RunCli(folder, {"--archive", "-q", "--output-dir", "top/walked", "mail"});
    EXPECT_EQ(walked.Exit, 0) << walked.Err;
    EXPECT_TRUE(test::Exists(folder / "top/walked/__/File2.htm"));
    nothingAbove("walked");
    for (const char* format : {"mbox", "eml"}) {
        std::string output = std::string("top/") + format;
        TResult exported =
            RunCli(folder, {"--export", format, "-q", "--output-dir", output, "mail/...msb"});
        EXPECT_EQ(exported.Exit, 0) << exported.Err;
        std::string made = output + (format == std::string("mbox") ? "/__.mbox" : "/__/1 hi.eml");
        EXPECT_TRUE(test::Exists(folder / made)) << made;
        nothingAbove(format);
    }
}

// An input that stands in the output folder under the name of one of the
// archive's own files is never removed or written: the run refuses and says so.
TEST(CliTest, AnInputNamedAsAnArchiveFileIsNeverTouched) {
    for (const char* name : {"catalogue", "index.htm", "File1.htm"}) {
        TTempFolder folder;
        WriteBytes(folder / name, Msb);
        TResult r = RunCli(folder, {"--archive", "--type", "msb", "--output-dir", ".", name});
        EXPECT_EQ(r.Exit, 1) << name;
        if (std::string(name) != "File1.htm") {
            EXPECT_EQ(r.Err, std::string("mailfolio-convert: ") + name +
                                 ": This is the input, which is never written.\n");
        }
        EXPECT_EQ(ReadBytes(folder / name), Msb) << name;
    }
}

// An archive's folder within the tree it archives, the current folder
// among them, is never read as mail: the second run finds the archive up to
// date, and the text attachments it saved are not archived as exports.
TEST(CliTest, AnArchiveInsideTheWalkedTreeIsNotWalked) {
    const std::string withText =
        "Subject: notes\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n--b\r\nContent-Type: text/plain; "
        "name=notes.txt\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\n" +
        Txt + "--b--\r\n@\x04\x19\r\n";
    struct TCase {
        const char* Name;
        std::string RunIn;
        std::vector<std::string> Args;
    } cases[] = {
        {"CurrentFolder", "mail", {"--archive", "."}},
        {"OutputWithin", "", {"--archive", "--output-dir", "mail/archive", "mail"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        ::mkdir((folder / "mail").c_str(), 0755);
        WriteBytes(folder / "mail/Inbox.msb", Msb + withText);
        TResult first = RunCliIn(folder, c.RunIn, c.Args);
        ASSERT_EQ(first.Exit, 0) << first.Err;
        EXPECT_EQ(first.Out, "Archive complete, 3 messages in 1 file\n");
        TResult second = RunCliIn(folder, c.RunIn, c.Args);
        EXPECT_EQ(second.Exit, 0) << second.Err;
        EXPECT_EQ(second.Out, "Archive up to date, 3 messages in 1 file\n");
        EXPECT_EQ(second.Err, "");
    }
    // Named, an archive is told of, not read.
    TTempFolder folder;
    WriteBytes(folder / "Inbox.msb", Msb);
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "out", "Inbox.msb"}).Exit, 0);
    TResult named = RunCli(folder, {"--archive", "--output-dir", "again", "out"});
    EXPECT_NE(named.Err.find("out: an archive or export that mailfolio wrote, not read as mail"),
              std::string::npos)
        << named.Err;
}

// A hard-link snapshot of an archive or an export (cp -al) keeps its bytes
// while the original is taken up: each file changed becomes one of its own.
TEST(CliTest, AHardLinkSnapshotKeepsItsBytes) {
    namespace fs = std::filesystem;
    for (std::vector<std::string> mode :
         {std::vector<std::string>{"--archive"}, {"--export", "mbox"}, {"--export", "eml"}}) {
        SCOPED_TRACE(mode.back());
        TTempFolder folder;
        WriteBytes(folder / "in.msb", Msb);
        auto run = [&](const std::string& output) {
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"-q", "--output-dir", output, "in.msb"});
            return RunCli(folder, args);
        };
        ASSERT_EQ(run("out").Exit, 0);
        for (const auto& entry : fs::recursive_directory_iterator(folder / "out")) {
            fs::path to =
                folder / ("snap/" + entry.path().lexically_relative(folder / "out").string());
            if (entry.is_directory())
                fs::create_directories(to);
            else {
                fs::create_directories(to.parent_path());
                fs::create_hard_link(entry.path(), to);
            }
        }
        auto before = Snapshot(folder / "snap");
        WriteBytes(folder / "in.msb", Msb + Msb);
        TResult grown = run("out");
        EXPECT_EQ(grown.Exit, 0) << grown.Err;
        auto after = Snapshot(folder / "snap");
        for (const auto& [name, file] : before)
            EXPECT_TRUE(after.at(name).first == file.first) << name;
        ASSERT_EQ(run("fresh").Exit, 0);
        ExpectSameFiles(folder / "out", folder / "fresh");
    }
}

// Whatever stands at the name of a catalogue or an index (a FIFO, a folder,
// a file of a gigabyte) holds no run up; a run made anew on request goes on
// whatever is there and says what was in the way.
TEST(CliTest, WhatStandsAtAnArchivesNamesHoldsNoRunUp) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Mode;
        const char* At;  // in the output folder
        std::function<void(const std::string&)> Plant;
        int Exit;          // of a run that takes the archive up
        const char* Says;  // in its standard error
    } cases[] = {
        {"FifoCatalogue",
         {"--archive"},
         "catalogue",
         [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         0,
         "in.msb: its catalogue was damaged; archived anew"},
        {"FifoIndex",
         {"--archive"},
         "index.htm",
         [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         0,
         ""},
        {"FifoExportCatalogue",
         {"--export", "mbox"},
         ".in.mbox.catalogue",
         [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         0,
         ""},
        {"HugeCatalogue",
         {"--archive"},
         "catalogue",
         [](const std::string& at) { std::filesystem::resize_file(at, std::uintmax_t{4} << 30); },
         0,
         "in.msb: its catalogue was damaged; archived anew"},
        {"HugeExportCatalogue",
         {"--export", "eml"},
         ".in.eml.catalogue",
         [](const std::string& at) { std::filesystem::resize_file(at, std::uintmax_t{4} << 30); },
         0,
         ""},
        {"FolderCatalogue",
         {"--archive"},
         "catalogue",
         [](const std::string& at) {
             std::filesystem::remove(at);
             std::filesystem::create_directories(at + "/inside");
         },
         1,
         "out/catalogue: A folder stands where the archive keeps this file; --rebuild moves it "
         "aside."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        WriteBytes(folder / "in.msb", Msb);
        auto run = [&](std::vector<std::string> extra) {
            std::vector<std::string> args = c.Mode;
            args.insert(args.end(), extra.begin(), extra.end());
            args.insert(args.end(), {"--output-dir", "out", "in.msb"});
            return RunPrepared(folder, args, [] {});
        };
        ASSERT_EQ(run({"-q"}).Exit, 0);
        std::string at = folder / ("out/" + std::string(c.At));
        if (std::string(c.Name).starts_with("Fifo")) std::filesystem::remove(at);
        c.Plant(at);
        TResult taken = run({});
        EXPECT_EQ(taken.Exit, c.Exit) << taken.Err;
        EXPECT_NE(taken.Err.find(c.Says), std::string::npos) << taken.Err;
        TResult rebuilt = run({"--rebuild"});
        EXPECT_EQ(rebuilt.Exit, 0) << rebuilt.Err;
        if (c.Exit != 0) {
            EXPECT_NE(
                rebuilt.Err.find("a folder stood in the way; moved to 'catalogue (in the way)'"),
                std::string::npos)
                << rebuilt.Err;
            EXPECT_TRUE(test::Exists(folder / "out/catalogue (in the way)/inside"));
        }
        EXPECT_EQ(run({}).Out.find("up to date") != std::string::npos, true);
    }
}

// In the archive's modes a failure says what stood in the way, not a code:
// another run holding the folder (given a few seconds to be gone first), a
// program holding the input, a link at one of the archive's names.
TEST(CliTest, FailuresSayWhatStoodInTheWay) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Mode;
        const char* Held;  // locked by another process; null: none
        const char* Link;  // a symbolic link at this name; null: none
        const char* Says;
    } cases[] = {
        {"FolderOfARun", {"--archive"}, "out", nullptr, "another run is using out.\n"},
        {"FolderOfAnExport", {"--export", "mbox"}, "out", nullptr, "another run is using out.\n"},
        {"Input", {"--archive"}, "in.msb", nullptr, "in.msb: another program is using it.\n"},
        {"LinkAtAPage",
         {"--archive"},
         nullptr,
         "out/File1.htm",
         "out/File1.htm: a symbolic link, which is never followed.\n"},
        {"LinkAtTheMbox",
         {"--export", "mbox"},
         nullptr,
         "out/in.mbox",
         "out/in.mbox: a symbolic link, which is never followed.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        WriteBytes(folder / "in.msb", Msb);
        WriteBytes(folder / "elsewhere", "kept");
        ::mkdir((folder / "out").c_str(), 0755);
        int held = -1;
        if (c.Held) {
            held = ::open((folder / c.Held).c_str(), O_RDONLY);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        if (c.Link) {
            ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), (folder / c.Link).c_str()), 0);
        }
        std::vector<std::string> args = c.Mode;
        args.insert(args.end(), {"--output-dir", "out", "in.msb"});
        TResult r = RunCli(folder, args);
        if (held >= 0) ::close(held);
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.Err, std::string("mailfolio-convert: ") + c.Says);
        EXPECT_EQ(ReadBytes(folder / "elsewhere"), "kept");
    }
}

// A tree run killed while its workers archive leaves no worker holding the
// folder: the next run, started at once, archives the tree.
TEST(CliTest, AKilledTreeRunHoldsTheNextOneUpNoLonger) {
    TTempFolder folder;
    ::mkdir((folder / "profile").c_str(), 0755);
    std::string big;
    for (int n = 0; n < 20000; ++n)
        big += "Subject: m" + std::to_string(n) + "\r\nContent-Transfer-Encoding: 7bit\r\n" +
               std::string(200, 'x') + "\r\n@\x04\x19\r\n";
    for (const char* name : {"A.msb", "B.msb", "C.msb", "D.msb"})
        WriteBytes(folder / ("profile/" + std::string(name)), big);
    std::string convert = MAILFOLIO_CONVERT_BINARY;
    pid_t run = ::fork();
    if (run == 0) {
        if (::chdir(folder.Path().c_str()) != 0) ::_exit(126);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(convert.c_str(), convert.c_str(), "--archive", "--jobs", "4", "--output-dir", "out",
                "profile", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Killed once its workers have begun: a page of theirs is there.
    for (int waited = 0; waited < 12000 && !test::Exists(folder / "out/A/File1.htm"); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    TResult again = RunCli(folder, {"--archive", "--jobs", "4", "--output-dir", "out", "profile"});
    EXPECT_EQ(again.Exit, 0) << again.Err;
    EXPECT_EQ(again.Err, "");
}

// The folders of a profile's archive take names that Windows keeps as they
// are, on every system: a device's name gets a '_' before it, a trailing dot
// or blank becomes '_', and no two inputs share a folder in any letter case.
TEST(CliTest, ArchiveFoldersTakeNamesEverySystemKeeps) {
    TTempFolder folder;
    std::string profile = folder / "profile";
    for (const char* sub : {"aux", "CON", "com1", "nul", "lpt9", "a.", "b ", "e ", "e", "Ok"}) {
        std::filesystem::create_directories(profile + "/" + sub);
        WriteBytes(profile + "/" + sub + "/In.msb", Msb);
    }
    for (const char* base : {"x.msb", "x..msb", "prn.msb", "Ok/nul.txt"})
        WriteBytes(profile + "/" + base, std::string(base).ends_with(".txt") ? Txt : Msb);
    TResult r = RunCli(folder, {"--archive", "-q", "--output-dir", "out", "profile"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    std::set<std::string> archives;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "out"))
        if (entry.path().filename() == "catalogue")
            archives.insert(entry.path().parent_path().lexically_relative(folder / "out").string());
    EXPECT_EQ(archives, (std::set<std::string>{"_aux/In", "_CON/In", "_com1/In", "_nul/In",
                                               "_lpt9/In", "a_/In", "b_/In", "e_/In", "e/In",
                                               "Ok/In", "Ok/_nul", "x", "x_", "_prn"}));
}

// A worker killed within an input fails that input alone, by the signal that
// ended it; the worker that takes its place archives the inputs after it.
TEST(CliTest, AWorkerKilledFailsOnlyItsInputAndSaysBySignal) {
    TTempFolder folder;
    std::string big;
    for (int n = 0; n < 20000; ++n)
        big += "Subject: m" + std::to_string(n) + "\r\nContent-Transfer-Encoding: 7bit\r\n" +
               std::string(400, 'x') + "\r\n@\x04\x19\r\n";
    WriteBytes(folder / "big.msb", big);
    WriteBytes(folder / "small.msb", Msb);
    WriteBytes(folder / "small2.msb", Msb);
    std::string convert = MAILFOLIO_CONVERT_BINARY, err = folder / "err";
    pid_t run = ::fork();
    if (run == 0) {
        if (::chdir(folder.Path().c_str()) != 0) ::_exit(126);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        ::execl(convert.c_str(), convert.c_str(), "--archive", "-q", "--jobs", "1", "--output-dir",
                "tree", "big.msb", "small.msb", "small2.msb", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the worker is within the big input, it is killed.
    bool killed = false;
    for (int waited = 0; waited < 12000 && !killed; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!test::Exists(folder / "tree/big/File100.htm")) continue;
        std::string children = ReadBytes("/proc/" + std::to_string(run) + "/task/" +
                                         std::to_string(run) + "/children");
        std::istringstream pids(children);
        for (pid_t worker; pids >> worker;) killed = ::kill(worker, SIGKILL) == 0 || killed;
    }
    int status = 0;
    ::waitpid(run, &status, 0);
    ASSERT_TRUE(killed) << "no worker was found within the big input";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(err),
              "mailfolio-convert: big.msb: the archive of this file ended by signal 9.\n");
    EXPECT_TRUE(test::Exists(folder / "tree/small/index.htm"));
    EXPECT_TRUE(test::Exists(folder / "tree/small2/index.htm"));
}

// Nothing to archive is no success: folders without mail fail and leave
// nothing behind; a file in which no message is found is archived, with the
// warning the pages' mode gives for it.
TEST(CliTest, NoMailIsSaidSo) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        int Exit;
        const char* Out;
        const char* Err;
    } cases[] = {
        {"EmptyFolder",
         {"--archive", "empty"},
         1,
         "",
         "mailfolio-convert: no *.msb, *.txt or *.mbox file to archive\n"},
        {"FolderWithoutMail",
         {"--export", "mbox", "other"},
         1,
         "",
         "mailfolio-convert: no *.msb, *.txt or *.mbox file to archive\n"},
        {"TextThatIsNoMail",
         {"--archive", "notes.txt"},
         0,
         "Archive complete, 1 message\n",
         "mailfolio-convert: no message found in notes.txt as a text export; is it a message "
         "base? try --type msb\n"},
        {"BaseThatIsNoMail",
         {"--archive", "--jobs", "4", "notes.msb"},
         0,
         "Archive complete, 0 messages\n",
         "mailfolio-convert: no message found in notes.msb as a message base; is it a text "
         "export? try --type txt\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        ::mkdir((folder / "empty").c_str(), 0755);
        ::mkdir((folder / "other").c_str(), 0755);
        WriteBytes(folder / "other/notes.doc", "notes");
        WriteBytes(folder / "notes.txt", "just some notes\r\nnothing more\r\n");
        WriteBytes(folder / "notes.msb", "just some notes\r\nnothing more\r\n");
        std::vector<std::string> args = c.Args;
        args.insert(args.end() - 1, {"--output-dir", "out"});
        TResult r = RunCli(folder, args);
        EXPECT_EQ(r.Exit, c.Exit);
        EXPECT_EQ(r.Out, c.Out);
        EXPECT_EQ(r.Err, c.Err);
        EXPECT_EQ(test::Exists(folder / "out"), c.Exit == 0);
    }
}

// One folder holds one archive: a run into a folder that holds another
// file's, or a profile's where one file's is to go (or the reverse), refuses
// and says so, and the folder is left as it was; --rebuild replaces another
// file's archive on request.
TEST(CliTest, OneFolderHoldsOneArchive) {
    struct TCase {
        const char* Name;
        const char* First;
        const char* Second;
        const char* Says;
    } cases[] = {
        {"AnotherFile", "one.msb", "two.msb",
         "mailfolio-convert: out holds the archive of one.msb; give this file a folder of its own, "
         "or --rebuild to archive it there instead.\n"},
        {"AProfileWhereAFileIs", "one.msb", "profile",
         "mailfolio-convert: out holds the archive of one file; a profile's archive needs a folder "
         "of its own.\n"},
        {"AFileWhereAProfileIs", "profile", "one.msb",
         "mailfolio-convert: out holds the archive of a profile; give this file a folder of its "
         "own.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        WriteBytes(folder / "one.msb", Msb);
        WriteBytes(folder / "two.msb", Msb);
        ::mkdir((folder / "profile").c_str(), 0755);
        WriteBytes(folder / "profile/Inbox.msb", Msb);
        ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "out", c.First}).Exit, 0);
        auto before = FilesUnder(folder / "out");
        TResult second = RunCli(folder, {"--archive", "--output-dir", "out", c.Second});
        EXPECT_EQ(second.Exit, 1);
        EXPECT_EQ(second.Err, c.Says);
        EXPECT_EQ(FilesUnder(folder / "out"), before);
    }
    TTempFolder folder;
    WriteBytes(folder / "one.msb", Msb);
    WriteBytes(folder / "two.msb", Msb);
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "out", "one.msb"}).Exit, 0);
    TResult rebuilt = RunCli(folder, {"--archive", "--rebuild", "--output-dir", "out", "two.msb"});
    EXPECT_EQ(rebuilt.Exit, 0) << rebuilt.Err;
    EXPECT_NE(ReadBytes(folder / "out/index.htm").find("<bdi>two.msb</bdi>"), std::string::npos);
}

// An input gone since the last run keeps its archive, and the run says so
// and lists it so in the profile's index.
TEST(CliTest, AnInputGoneSinceKeepsItsArchiveAndIsToldOf) {
    TTempFolder folder;
    std::filesystem::create_directories(folder / "profile/Old");
    WriteBytes(folder / "profile/Inbox.msb", Msb);
    WriteBytes(folder / "profile/Old/Sent.msb", Msb);
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "out", "profile"}).Exit, 0);
    std::filesystem::remove(folder / "profile/Old/Sent.msb");
    TResult r = RunCli(folder, {"--archive", "--output-dir", "out", "profile"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "Archive up to date, 2 messages in 1 file\n");
    EXPECT_EQ(r.Err,
              "mailfolio-convert: Old/Sent: gone since the last run; its archive kept in "
              "out/Old/Sent\n");
    EXPECT_TRUE(test::Exists(folder / "out/Old/Sent/File2.htm"));
    EXPECT_NE(ReadBytes(folder / "out/index.htm")
                  .find("<bdi>Old/Sent</bdi>: gone since the last run; its archive kept.</li>"),
              std::string::npos)
        << ReadBytes(folder / "out/index.htm");
}

// An mbox is archived and exported as a message base is: the mbox that a
// message base exports gives the same message pages, an mbox's .eml files
// are its messages' own bytes, a tree takes in its mbox files; the pages'
// mode, which reads the two kinds of its format alone, says so.
TEST(CliTest, AnMboxIsArchivedAndExportedAsAMessageBaseIs) {
    TTempFolder folder;
    // Records with text before their header among them, and one whose body
    // follows its header with no blank line.
    std::string base = ReadBytes(std::string(MAILFOLIO_TESTS) + "/fixtures/archive.msb") +
                       ReadBytes(std::string(MAILFOLIO_TESTS) + "/fixtures/html_mail.msb") + Msb;
    for (const char* day : {"3", "4"})
        base += std::string("From: Anna <anna@example.org>\r\nSubject: day ") + day +
                "\r\nDate: " + day +
                " Mar 2003 10:00:00 +0100\r\n\r\nFrom the start\r\n>From "
                "quoted\r\n" +
                std::string("@\x04\x19\x00\x00\x01\r\n", 8);
    WriteBytes(folder / "in.msb", base);
    ASSERT_EQ(RunCli(folder, {"--export", "mbox", "-q", "--output-dir", "x", "in.msb"}).Exit, 0);
    std::filesystem::create_directories(folder / "profile/Sub");
    std::filesystem::copy_file(folder / "x/in.mbox", folder / "profile/Sub/in.mbox");
    // As a mail client keeps its folders: an mbox of no extension, beside
    // the client's own index of it.
    std::filesystem::copy_file(folder / "x/in.mbox", folder / "profile/Local");
    WriteBytes(folder / "profile/Local.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->");
    // Its folder within Local, whose archive holds the folder's.
    std::filesystem::create_directories(folder / "profile/Local.sbd");
    std::filesystem::copy_file(folder / "x/in.mbox", folder / "profile/Local.sbd/Deep");
    WriteBytes(folder / "profile/Local.sbd/Deep.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->");
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "from-base", "in.msb"}).Exit, 0);
    TResult tree = RunCli(folder, {"--archive", "--output-dir", "from-mbox", "profile"});
    ASSERT_EQ(tree.Exit, 0) << tree.Err;
    EXPECT_EQ(tree.Out, "Archive complete, 39 messages in 3 files\n");
    EXPECT_NE(ReadBytes(folder / "from-mbox/index.htm").find("data-name=\"Local/Deep\""),
              std::string::npos);
    EXPECT_EQ(RunCli(folder, {"--archive", "--output-dir", "from-mbox", "profile"}).Out,
              "Archive up to date, 39 messages in 3 files\n");
    for (const char* archive : {"from-mbox/Sub/in/", "from-mbox/Local/", "from-mbox/Local/Deep/"})
        for (int n = 1; n <= 13; ++n) {
            std::string page = "File" + std::to_string(n) + ".htm";
            EXPECT_EQ(ReadBytes(folder / (archive + page)),
                      ReadBytes(folder / ("from-base/" + page)))
                << archive << page;
        }
    // Each .eml file is the message as the mbox holds it, unquoted.
    WriteBytes(folder / "two.mbox",
               "From a@x Mon Mar  3 10:00:00 2003\nSubject: one\n\n>From me\n\n"
               "From b@x Mon Mar  3 11:00:00 2003\nSubject: two\n\nbody\n");
    ASSERT_EQ(RunCli(folder, {"--export", "eml", "-q", "--output-dir", "eml", "two.mbox"}).Exit, 0);
    EXPECT_EQ(ReadBytes(folder / "eml/two/1 one.eml"), "Subject: one\n\nFrom me\n");
    EXPECT_EQ(ReadBytes(folder / "eml/two/2 two.eml"), "Subject: two\n\nbody\n");
    TResult pages = RunCli(folder, {"two.mbox"});
    EXPECT_EQ(pages.Exit, 2);
    EXPECT_EQ(pages.Err,
              "mailfolio-convert: two.mbox: an mbox is archived with --archive or "
              "exported with --export\n");
    EXPECT_FALSE(test::Exists(folder / "File1.htm"));
    // What is no mbox fails before anything is written: no folder is left.
    WriteBytes(folder / "bad.mbox", "Subject: no From line\n\nbody\n");
    TResult bad = RunCli(folder, {"--archive", "bad.mbox"});
    EXPECT_EQ(bad.Exit, 1);
    EXPECT_EQ(bad.Err,
              "mailfolio-convert: bad.mbox: not an mbox: it does not start with a From "
              "line.\n");
    EXPECT_FALSE(test::Exists(folder / "bad archive"));
}

// The standard input is archived whole whether it is a pipe or a file.
TEST(CliTest, StandardInputFromAFileIsArchivedWhole) {
    TTempFolder folder;
    WriteBytes(folder / "mail.msb", Msb);
    for (int jobs : {1, 4}) {
        std::string out = "out" + std::to_string(jobs);
        TResult r = RunCli(folder,
                           {"--archive", "--type", "msb", "--jobs", std::to_string(jobs),
                            "--output-dir", out, "-"},
                           folder / "mail.msb");
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(r.Out, "Archive complete, 2 messages\n") << jobs;
        EXPECT_TRUE(test::Exists(folder / (out + "/File2.htm"))) << jobs;
    }
}

// A mistyped input is missing, whatever its name ends in: not a usage error.
TEST(CliTest, AMistypedInputIsNotFound) {
    TTempFolder folder;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--archive", "Mial"},
                                                 {"--export", "mbox", "Mial"},
                                                 {"--archive", "Mial.msb"}}) {
        TResult r = RunCli(folder, args);
        EXPECT_EQ(r.Exit, 1) << args.back();
        EXPECT_EQ(r.Err, "mailfolio-convert: " + args.back() + ": File not found.\n");
    }
}

// An export of a tree mirrors it: one mbox, or one folder of .eml files, for
// each input, named after it.
TEST(CliTest, ExportOfATreeMirrorsIt) {
    TTempFolder folder;
    ::mkdir((folder / "profile").c_str(), 0755);
    ::mkdir((folder / "profile/Work").c_str(), 0755);
    WriteBytes(folder / "profile/Inbox.msb", Msb);
    WriteBytes(folder / "profile/Work/Export.txt", Txt);
    TResult mbox =
        RunCli(folder, {"--export", "mbox", "--jobs", "2", "--output-dir", "out", "profile"});
    EXPECT_EQ(mbox.Exit, 0) << mbox.Err;
    EXPECT_EQ(mbox.Out, "Export complete, 3 messages\n");
    std::string inbox = ReadBytes(folder / "out/Inbox.mbox");
    EXPECT_EQ(inbox.rfind("From MAILER-DAEMON ", 0), 0u);
    EXPECT_NE(inbox.find("\n\nFrom MAILER-DAEMON "), std::string::npos);
    EXPECT_EQ(inbox.find('\r'), std::string::npos);
    EXPECT_NE(ReadBytes(folder / "out/Work/Export.mbox").find("Subject: hi\n"), std::string::npos);
    // Again: nothing to do; then the inbox grown: only what it grew by.
    EXPECT_EQ(RunCli(folder, {"--export", "mbox", "--output-dir", "out", "profile"}).Out,
              "Export up to date, 3 messages\n");
    WriteBytes(folder / "profile/Inbox.msb", Msb + Msb);
    EXPECT_EQ(RunCli(folder, {"--export", "mbox", "--output-dir", "out", "profile"}).Out,
              "Export updated, 2 new messages, 5 in all\n");
    WriteBytes(folder / "profile/Inbox.msb", Msb);
    TResult eml = RunCli(folder, {"--export=eml", "--output-dir", "out", "profile"});
    EXPECT_EQ(eml.Exit, 0) << eml.Err;
    EXPECT_EQ(ReadBytes(folder / "out/Inbox/2 again.eml").rfind("Subject: again\r\n", 0), 0u);
    EXPECT_TRUE(test::Exists(folder / "out/Work/Export/1 hi.eml"));
    EXPECT_FALSE(test::Exists(folder / "out/index.htm"));

    // a.msb beside a folder a.mbox: the mbox takes the file's whole name.
    ::mkdir((folder / "clash").c_str(), 0755);
    ::mkdir((folder / "clash/a.mbox").c_str(), 0755);
    WriteBytes(folder / "clash/a.msb", Msb);
    WriteBytes(folder / "clash/a.mbox/x.msb", Msb);
    TResult clash = RunCli(folder, {"--export", "mbox", "--output-dir", "clashed", "clash"});
    EXPECT_EQ(clash.Exit, 0) << clash.Err;
    EXPECT_EQ(clash.Out, "Export complete, 4 messages\n");
    EXPECT_TRUE(test::Exists(folder / "clashed/a.msb.mbox"));
    EXPECT_TRUE(test::Exists(folder / "clashed/a.mbox/x.mbox"));

    // Nothing exported, each input held by another program: no word of
    // completion.
    int held[2] = {::open((folder / "clash/a.msb").c_str(), O_RDONLY),
                   ::open((folder / "clash/a.mbox/x.msb").c_str(), O_RDONLY)};
    for (int fd : held) ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    TResult none = RunCli(folder, {"--export", "mbox", "--output-dir", "none", "clash"});
    for (int fd : held) ::close(fd);
    EXPECT_EQ(none.Exit, 1);
    EXPECT_EQ(none.Out, "");
}

TEST(CliTest, PreferPlainReachesTheArchive) {
    TTempFolder folder;
    WriteBytes(folder / "alt.msb",
               "From: a@example.org\r\nSubject: alt\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n"
               "Content-Type: text/plain\r\n\r\nthe plain one\r\n--b\r\n"
               "Content-Type: text/html\r\n\r\n<p>the html one</p>\r\n--b--\r\n");
    for (bool plain : {false, true}) {
        std::vector<std::string> args = {"--archive", "-q", "alt.msb"};
        if (plain) args.insert(args.begin() + 1, "--prefer-plain");
        ASSERT_EQ(RunCli(folder, args).Exit, 0);
        std::string page = ReadBytes(folder / "alt archive/File1.htm");
        EXPECT_EQ(page.find("<pre>the plain one") != std::string::npos, plain);
        EXPECT_EQ(page.find("<p>the html one</p>") != std::string::npos, !plain);
    }
}

// Where the mail libraries abort or overflow their stack when an allocation
// fails, the run ends as any failure does.
TEST(CliTest, ArchiveOutOfMemoryIsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator needs more address space than the limit";
#endif
    TTempFolder folder;
    std::string fields = "Subject: many fields\r\n";
    while (fields.size() < 40'000'000) fields += "X-A: b\r\n";
    std::string base64 =
        "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
        "base64\r\n\r\n";
    while (base64.size() < 60'000'000) base64 += std::string(76, 'Q') + "\r\n";
    // With 64 threads asked for, the limit refuses most of their stacks: the
    // run goes on with those that started.
    const std::pair<std::string, const char*> runs[] = {
        {fields, nullptr}, {base64 + "--b--\r\n", nullptr}, {fields, "64"}};
    for (const auto& [mail, jobs] : runs) {
        WriteBytes(folder / "big.msb", mail);
        std::vector<std::string> args = {"--archive", "big.msb"};
        if (jobs) args = {"--archive", "--jobs", jobs, "big.msb"};
        TResult r = RunPrepared(folder, args, [] {
            struct rlimit limit {
                .rlim_cur = 120 << 20, .rlim_max = 120 << 20
            };
            ::setrlimit(RLIMIT_AS, &limit);
        });
        EXPECT_EQ(r.Exit, 1) << r.Err;
        EXPECT_EQ(r.Err, "mailfolio-convert: Out of memory.\n");
        EXPECT_FALSE(test::Exists(folder / "index.htm"));
    }
    // In a tree, told once, by the converter, of the worker's input; with
    // one worker, the inputs after it go to the worker that takes its place.
    WriteBytes(folder / "small.msb", Msb);
    WriteBytes(folder / "small2.msb", Msb);
    TResult tree = RunPrepared(
        folder,
        {"--archive", "--jobs", "1", "--output-dir", "tree", "big.msb", "small.msb", "small2.msb"},
        [] {
            struct rlimit limit {
                .rlim_cur = 120 << 20, .rlim_max = 120 << 20
            };
            ::setrlimit(RLIMIT_AS, &limit);
        });
    EXPECT_EQ(tree.Exit, 1);
    EXPECT_EQ(tree.Err, "mailfolio-convert: big.msb: Out of memory.\n");
    EXPECT_TRUE(test::Exists(folder / "tree/small/index.htm"));
    EXPECT_TRUE(test::Exists(folder / "tree/small2/index.htm"));
}

// An archive's progress line tells its rate and the time left.
TEST(CliTest, ArchiveProgressOnATerminal) {
    TTempFolder folder;
    // A run of a few seconds, long enough for the line; the sanitizers' build
    // is some ten times slower.
#if defined(__SANITIZE_ADDRESS__)
    const int copies = 3000;
#else
    const int copies = 20000;
#endif
    std::string big;
    for (int i = 0; i < copies; ++i) big += Msb;
    WriteBytes(folder / "big.msb", big);
    int terminal, side;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    std::string shown;
    std::thread reader([&] { shown = TerminalText(terminal); });
    TResult r = RunPrepared(folder, {"--archive", "big.msb"}, [&] { ::dup2(side, 2); });
    ::close(side);
    reader.join();
    ::close(terminal);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "Archive complete, " + std::to_string(2 * copies) + " messages\n");
    static const std::regex line(
        R"(\r[0-9.]+ of [0-9.]+ MB, [0-9,]+ messages, [0-9.]+ MB/s, [0-9]+ s left\x1B\[K)");
    EXPECT_TRUE(std::regex_search(shown, line)) << shown;
    EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
}

// A Maildir and a folder of .eml files are each one input: the same
// messages give the same pages as the message base they came from; a file
// in them that holds no mail fails the run by its name, and the rest is
// archived; a tree takes them in as folders of their own.
TEST(CliTest, AMaildirAndAFolderOfEmlFilesAreArchivedAsAMessageBaseIs) {
    TTempFolder folder;
    std::string base = ReadBytes(std::string(MAILFOLIO_TESTS) + "/fixtures/archive.msb") + Msb;
    WriteBytes(folder / "in.msb", base);
    ASSERT_EQ(RunCli(folder, {"--archive", "-q", "--output-dir", "from-base", "in.msb"}).Exit, 0);
    ASSERT_EQ(RunCli(folder, {"--export", "eml", "-q", "--output-dir", "x", "in.msb"}).Exit, 0);
    // Delivered in the message base's order, all seen: no flags to show.
    std::vector<std::filesystem::path> emls;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "x/in"))
        emls.push_back(entry.path());
    std::sort(emls.begin(), emls.end());
    ASSERT_GE(emls.size(), 3u);
    for (const char* sub : {"Mail/cur", "Mail/new", "Mail/tmp"})
        std::filesystem::create_directories(folder / sub);
    for (std::size_t i = 0; i < emls.size(); ++i)
        std::filesystem::copy_file(emls[i], folder / ("Mail/cur/" + std::to_string(1000000000 + i) +
                                                      ".M" + std::to_string(i) + ".host:2,S"));
    WriteBytes(folder / "Mail/tmp/1999999999.M0.host", "Subject: still arriving\r\n");
    TResult maildir = RunCli(folder, {"--archive", "Mail"});
    ASSERT_EQ(maildir.Exit, 0) << maildir.Err;
    EXPECT_EQ(maildir.Out, "Archive complete, " + std::to_string(emls.size()) + " messages\n");
    for (std::size_t n = 1; n <= emls.size(); ++n) {
        std::string page = "File" + std::to_string(n) + ".htm";
        EXPECT_EQ(ReadBytes(folder / ("Mail archive/" + page)),
                  ReadBytes(folder / ("from-base/" + page)))
            << page;
    }
    EXPECT_EQ(RunCli(folder, {"--archive", "Mail"}).Out,
              "Archive up to date, " + std::to_string(emls.size()) + " messages\n");
    // The .eml files in order of their dates: the same messages.
    WriteBytes(folder / "x/in/zz junk.eml", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
    TResult eml = RunCli(folder, {"--archive", "--output-dir", "from-eml", "x/in"});
    EXPECT_EQ(eml.Exit, 1);
    EXPECT_EQ(eml.Err,
              "mailfolio-convert: x/in/zz junk.eml: not a mail message: it does not start with a "
              "header field\n");
    auto titles = [&](const std::string& archive) {
        std::multiset<std::string> found;
        for (std::size_t n = 1; n <= emls.size(); ++n) {
            std::string page = ReadBytes(folder / (archive + "/File" + std::to_string(n) + ".htm"));
            std::size_t start = page.find("<title>"), end = page.find("</title>");
            found.insert(page.substr(start, end - start));
        }
        return found;
    };
    EXPECT_EQ(titles("from-eml"), titles("from-base"));
    EXPECT_FALSE(
        test::Exists(folder / ("from-eml/File" + std::to_string(emls.size() + 1) + ".htm")));
    // In a tree, each is a folder of its own; the pages' mode reads neither.
    std::filesystem::create_directories(folder / "profile");
    std::filesystem::rename(folder / "Mail", folder / "profile/Mail");
    std::filesystem::copy(folder / "x/in", folder / "profile/Saved");
    // A Maildir's folders (Maildir++) are archived within its archive.
    for (const char* sub : {"Mail/.Sent", "Mail/.Work.Projects"}) {
        for (const char* part : {"/cur", "/new", "/tmp"})
            std::filesystem::create_directories(folder / ("profile/" + std::string(sub) + part));
        WriteBytes(folder / ("profile/" + std::string(sub) + "/new/1000000000.M1.host"),
                   "Subject: filed\r\n\r\nbody\r\n");
    }
    TResult tree = RunCli(folder, {"--archive", "-q", "--output-dir", "tree", "profile"});
    EXPECT_EQ(tree.Exit, 1) << tree.Err;
    EXPECT_NE(tree.Err.find("profile/Saved/zz junk.eml: not a mail message"), std::string::npos);
    EXPECT_TRUE(test::Exists(folder / "tree/Mail/File1.htm"));
    EXPECT_TRUE(test::Exists(folder / "tree/Mail/Sent/File1.htm"));
    EXPECT_TRUE(test::Exists(folder / "tree/Mail/Work/Projects/File1.htm"));
    EXPECT_TRUE(test::Exists(folder / "tree/Saved/File1.htm"));
    // Named alone, such a Maildir is a tree of its folders.
    TResult alone = RunCli(folder, {"--archive", "--output-dir", "alone", "profile/Mail"});
    EXPECT_EQ(alone.Out,
              "Archive complete, " + std::to_string(emls.size() + 2) + " messages in 3 files\n")
        << alone.Err;
    EXPECT_TRUE(test::Exists(folder / "alone/Mail/Sent/File1.htm"));
    TResult pages = RunCli(folder, {"profile/Mail"});
    EXPECT_EQ(pages.Exit, 2);
    EXPECT_EQ(pages.Err,
              "mailfolio-convert: profile/Mail: a Maildir is archived with --archive or exported "
              "with --export\n");
}

// A folder named with a separator after it, or by "..", is the folder it
// names: archived, and its top index titled with its own name.
TEST(CliTest, AFolderNamedWithASlashAfterItIsTheFolder) {
    TTempFolder folder;
    std::filesystem::create_directories(folder / "fifty");
    std::filesystem::create_directories(folder / "work");
    WriteBytes(folder / "fifty/a.msb", Msb);
    int run = 0;
    for (const char* named : {"../fifty", "../fifty/", "../fifty//"}) {
        std::string out = "out" + std::to_string(++run);
        TResult r =
            RunCli(folder, {"--archive", "-q", "--output-dir", out, std::string("work/") + named});
        EXPECT_EQ(r.Exit, 0) << named << r.Err;
        EXPECT_NE(ReadBytes(folder / (out + "/index.htm")).find("<title>fifty \xE2\x80\x94"),
                  std::string::npos)
            << named;
    }
}

}  // namespace
}  // namespace mailfolio
