// mailfolio-convert's default mode and its options: pages by the input's
// kind, standard input and output, usage errors and failures, progress.

#include <gtest/gtest.h>

#include "tests/cli_support.h"

namespace mailfolio {
namespace {

using namespace cli_test;

// No --type is given and the extension is in capitals, so the kind has to be found from the name
// without regard to letter case. Msb holds two messages, and "more" must turn up in the second
// page.
TEST(CliTest, ConvertsByExtensionIntoCurrentFolder) {
    TTempFolder folder;
    WriteBytes(folder / "mail.MSB", Msb);
    TResult r = RunCli(folder, {"mail.MSB"});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "Process complete, created 2 files\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(ReadBytes(folder / "File2.htm").find("more"), std::string::npos);
}

// The name says message base and the contents are a text export. One created page shows that
// --type won: QuietSurprisesGetAWord gives the same bytes without the option and gets 0 pages.
TEST(CliTest, TypeOptionDecidesWhateverTheExtension) {
    TTempFolder folder;
    WriteBytes(folder / "export.msb", Txt);
    ::mkdir((folder / "pages").c_str(), 0755);
    TResult r = RunCli(folder, {"--type", "txt", "--output-dir", "pages", "export.msb"});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "Process complete, created 1 files\n");
    EXPECT_TRUE(test::Exists(folder / "pages/File1.htm"));
    EXPECT_FALSE(test::Exists(folder / "File1.htm"));
}

// Neither a nor c exists beforehand, so the parent folders have to be made as well. The archive
// run also takes a folder name with a slash at its end.
TEST(CliTest, MissingOutputFoldersAreMadeInBothModes) {
    TTempFolder folder;
    WriteBytes(folder / "mail.msb", Msb);
    TResult pages = RunCli(folder, {"--output-dir", "a/b", "mail.msb"});
    EXPECT_EQ(pages.Exit, 0) << pages.Err;
    EXPECT_TRUE(test::Exists(folder / "a/b/File2.htm"));
    TResult archive = RunCli(folder, {"--archive", "--output-dir", "c/d/", "mail.msb"});
    EXPECT_EQ(archive.Exit, 0) << archive.Err;
    EXPECT_TRUE(test::Exists(folder / "c/d/index.htm"));
}

// These runs succeed with exit code 0, so the remarks go to standard error and leave the count
// line on standard output as it is.
TEST(CliTest, QuietSurprisesGetAWord) {
    TTempFolder folder;
    WriteBytes(folder / "export.msb", Txt);  // a text export, taken as a message base
    WriteBytes(folder / "mail.msb", Msb);
    TResult none = RunCli(folder, {"export.msb"});
    EXPECT_EQ(none.Exit, 0);
    EXPECT_EQ(none.Out, "Process complete, created 0 files\n");
    EXPECT_EQ(none.Err,
              "mailfolio-convert: no message found in export.msb as a message base; is it a text "
              "export? try --type txt\n");
    // Five old pages meet an input of two messages: File1.htm and File2.htm are replaced, and 3 to
    // 5 remain, which is the range the remark has to name.
    for (int n = 1; n <= 5; ++n) WriteBytes(folder / ("File" + std::to_string(n) + ".htm"), "old");
    TResult left = RunCli(folder, {"mail.msb"});
    EXPECT_EQ(left.Exit, 0);
    EXPECT_EQ(left.Err,
              "mailfolio-convert: File3.htm to File5.htm are from an earlier run and were left "
              "as they were\n");
    EXPECT_EQ(ReadBytes(folder / "File3.htm"), "old");
    // File3.htm to File5.htm are still there for this run; what is checked is that -q drops the
    // count line and keeps the exit code.
    TResult quiet = RunCli(folder, {"-q", "mail.msb"});
    EXPECT_EQ(quiet.Exit, 0);
    EXPECT_EQ(quiet.Out, "");
}

// Standard input has no extension to go by, so the kind comes from --type, written here in its
// form with an equals sign.
TEST(CliTest, DashReadsStandardInput) {
    TTempFolder folder;
    WriteBytes(folder / "piped", Msb);
    TResult r = RunCli(folder, {"--type=msb", "-"}, folder / "piped");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "Process complete, created 2 files\n");
}

TEST(CliTest, PipeDeliveringOneByteAtATimeGivesSamePages) {
    TTempFolder folder, piped;
    // Line ends and the body-end marker arrive split across reads.
    std::string input =
        Msb + "Subject: x\r\nContent-Transfer-Encoding: 7bit\r\n\r\n\r\r\n> q\r\nend\x1a";
    WriteBytes(folder / "mail.msb", input);
    // This run reads the same bytes from a plain file and supplies the reference pages. It must
    // succeed, or the comparison below would have nothing to compare with.
    ASSERT_EQ(RunCli(folder, {"mail.msb"}).Exit, 0);
    TResult r = RunCli(piped, {"--type", "msb", "-"}, "", &input);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "Process complete, created 3 files\n");
    // The pages are compared byte for byte, so a "\r\n" that was cut between two reads and taken
    // as two line ends would show up as a difference.
    for (const char* page : {"File1.htm", "File2.htm", "File3.htm"}) {
        EXPECT_EQ(ReadBytes(piped / page), ReadBytes(folder / page)) << page;
    }
}

TEST(CliTest, FailuresExitOneWithMessageAndPeriod) {
    TTempFolder folder;
    WriteBytes(folder / "mail.msb", Msb);
    struct {
        std::vector<std::string> Args;
        // The whole of standard error is compared, so the name in the message counts too: for
        // mail.msb/pages it is mail.msb, the part of the path that is not a folder.
        std::string Err;
    } cases[] = {
        {{"missing.msb"}, "mailfolio-convert: missing.msb: File not found.\n"},
        {{"--output-dir", "mail.msb", "mail.msb"}, "mailfolio-convert: mail.msb: Not a folder.\n"},
        {{"--archive", "--output-dir", "mail.msb/pages", "mail.msb"},
         "mailfolio-convert: mail.msb: Not a folder.\n"},
        {{"--type", "txt", "."}, "mailfolio-convert: .: File access denied.\n"},
        // The input through another name of it, and a page in its place.
        {{"--type", "msb", "/dev/stdin"}, "mailfolio-convert: File1.htm: I/O error 32.\n"},
    };
    // This file serves as standard input in each case. The last case reads it through /dev/stdin
    // while its first page would have the same name, so opening that page has to be refused.
    WriteBytes(folder / "File1.htm", Msb);
    for (const auto& c : cases) {
        TResult r = RunCli(folder, c.Args, folder / "File1.htm");
        EXPECT_EQ(r.Exit, 1) << c.Args.back();
        EXPECT_EQ(r.Err, c.Err);
        EXPECT_EQ(r.Out, "");
    }
    // An unchanged File1.htm shows that the refusal came before the page was truncated, not after.
    EXPECT_EQ(ReadBytes(folder / "File1.htm"), Msb);
}

// The options that --help lists are the ones the man page describes.
TEST(CliTest, ManPageDescribesEveryOptionOfHelp) {
    TTempFolder folder;
    TResult help = RunCli(folder, {"--help"});
    ASSERT_EQ(help.Exit, 0);
    // Group 2 is the option itself. It must follow a line start, a blank or a comma, so
    // "--output-dir" gives one match and its "-dir" none. Capitals and "=" end a match:
    // "--type=msb" gives "--type".
    const std::regex option(R"((^|[ ,])(--?[a-z][a-z-]*))");
    std::set<std::string> helped, described;
    std::istringstream lines(help.Out);
    for (std::string line; std::getline(lines, line);) {
        // An option's line starts with exactly two blanks and a dash; deeper continuation lines of
        // the description are passed over.
        if (!line.starts_with("  -")) continue;
        // The search starts after the indent, so the names end at the next double blank, where the
        // description begins. Without one, find gives npos and substr keeps the whole line.
        std::string names = line.substr(0, line.find("  ", 2));
        for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it)
            helped.insert((*it)[2]);
    }
    // The man page's options: the tags of its paragraphs under OPTIONS.
    std::string page = ReadBytes(MAILFOLIO_DOCS "/mailfolio-convert.1");
    // Starting at from + 1 steps past the heading just found. If OPTIONS is the last section, to
    // is npos and the length below is cut to what the page has.
    std::size_t from = page.find(".SH OPTIONS"), to = page.find(".SH", from + 1);
    // This has to come before substr, which throws when its start is npos.
    ASSERT_NE(from, std::string::npos);
    std::istringstream manLines(page.substr(from, to - from));
    bool tag = false;
    for (std::string line; std::getline(manLines, line);) {
        if (tag) {
            // Manual page source writes an option's dash as "\-". Turning it into "-" lets the
            // same pattern serve both texts.
            std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it)
                described.insert((*it)[2]);
        }
        // Set at the end of the loop, so the flag holds for exactly the next line: the one after
        // .TP carries the tag, the lines after that are description.
        tag = line == ".TP";
    }
    EXPECT_EQ(helped, described);
    // Two empty sets would compare equal, so this makes sure that the patterns found a long and a
    // short option.
    EXPECT_TRUE(helped.contains("--jobs") && helped.contains("-q")) << help.Out;
}

TEST(CliTest, UsageErrorsExitTwo) {
    TTempFolder folder;
    WriteBytes(folder / "mail.eml", Msb);
    // a.msb is not created. The mistake has to be reported as a usage error with exit code 2,
    // while a missing input alone ends the default mode with 1, as
    // FailuresExitOneWithMessageAndPeriod shows.
    std::vector<std::vector<std::string>> cases = {{},
                                                   {""},
                                                   {"mail.eml"},
                                                   {"--type", "pst", "mail.eml"},
                                                   {"--archive", "--type", "maildir", "mail.eml"},
                                                   {"--type"},
                                                   {"--output-dir", "", "a.msb"},
                                                   {"--output-dir=", "a.msb"},
                                                   {"--charset", "koi8-r", "a.msb"},
                                                   {"--archive", "--charset=", "a.msb"},
                                                   {"--prefer-plain", "a.msb"},
                                                   {"--bogus", "a.msb"},
                                                   {"a.msb", "b.msb"},
                                                   {"--jobs", "2", "a.msb"},
                                                   {"--archive", "--jobs", "0", "a.msb"},
                                                   {"--archive", "--jobs=x", "a.msb"},
                                                   {"--archive", "-", "mail.eml"},
                                                   {"--archive", "mail.eml", "missing.msb"},
                                                   {"--archive", "mail.eml", "."},
                                                   {"--export", "maildir", "a.msb"},
                                                   {"--export", "mbox", "--archive", "a.msb"},
                                                   {"--export", "eml", "-"},
                                                   {"--export=mbox", "--prefer-plain", "a.msb"}};
    for (const auto& args : cases) {
        TResult r = RunCli(folder, args);
        EXPECT_EQ(r.Exit, 2) << testing::PrintToString(args);
        EXPECT_TRUE(r.Err.starts_with("mailfolio-convert: ")) << r.Err;
        EXPECT_TRUE(r.Err.ends_with("\nTry 'mailfolio-convert --help' for more information.\n"))
            << r.Err;
        // A mistake gets its own message and the hint; the usage text is kept for --help.
        EXPECT_EQ(r.Err.find("usage:"), std::string::npos);
    }
    // The problem is named.
    EXPECT_EQ(RunCli(folder, {"--bogus", "a.msb"}).Err,
              "mailfolio-convert: unknown option '--bogus'\n"
              "Try 'mailfolio-convert --help' for more information.\n");
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(RunCli(folder, {"--type", "pst", "mail.eml"})
                  .Err.rfind("mailfolio-convert: --type takes msb or txt, not 'pst'\n", 0),
              0u);
    TResult help = RunCli(folder, {"--help"});
    EXPECT_EQ(help.Exit, 0);
    EXPECT_EQ(help.Out.rfind("usage: mailfolio-convert", 0), 0u);
    TResult version = RunCli(folder, {"--version"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, "mailfolio-convert " MAILFOLIO_VERSION "\n");
}

// Puts the file in place of descriptor fd. It is meant for the callbacks of RunPrepared, so that
// the converter starts with the descriptor already changed. The mode 0644 matters only when flags
// has O_CREAT.
void Redirect(int fd, const std::string& path, int flags) {
    int opened = ::open(path.c_str(), flags, 0644);
    ::dup2(opened, fd);
    ::close(opened);
}

// With "-" the command line holds no name for the input, so the clash with the first page can be
// seen only from the open descriptor.
TEST(CliTest, StandardInputThatIsAPageIsNeverWritten) {
    TTempFolder folder;
    WriteBytes(folder / "File1.htm", Msb);
    TResult r = RunPrepared(folder, {"--type", "msb", "-"},
                            [&] { Redirect(0, folder / "File1.htm", O_RDONLY); });
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Err, "mailfolio-convert: File1.htm: I/O error 32.\n");
    EXPECT_EQ(ReadBytes(folder / "File1.htm"), Msb);
}

TEST(CliTest, StandardOutputThatIsAPageIsNeverWritten) {
    TTempFolder folder;
    WriteBytes(folder / "mail.msb", Msb);
    TResult r = RunPrepared(folder, {"mail.msb"}, [&] {
        // O_TRUNC empties File2.htm before the converter starts. The run then finishes File1.htm
        // and must refuse the second page, since that file is its own standard output.
        Redirect(1, folder / "File2.htm", O_WRONLY | O_CREAT | O_TRUNC);
    });
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Err, "mailfolio-convert: File2.htm: I/O error 32.\n");
    // Still empty: neither page text nor a count line went into it.
    EXPECT_EQ(ReadBytes(folder / "File2.htm"), "");
    EXPECT_NE(ReadBytes(folder / "File1.htm").find("body"), std::string::npos);
}

TEST(CliTest, PageOverTheFileSizeLimitFailsWithItsCode) {
    TTempFolder folder;
    WriteBytes(folder / "mail.msb", Msb);
    TResult r = RunPrepared(folder, {"mail.msb"}, [] {
        // Both limits are 100 bytes, less than the first page needs. Going over sends SIGXFSZ,
        // which ends a process by default, so an exit code of 1 with a message requires that the
        // signal does not kill the run. On Linux, 27 is EFBIG.
        struct rlimit limit {
            .rlim_cur = 100, .rlim_max = 100
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Err, "mailfolio-convert: File1.htm: I/O error 27.\n");
    EXPECT_EQ(r.Out, "");
}

TEST(CliTest, NonBlockingStandardInputIsWaitedOn) {
    TTempFolder folder;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The writer sets the pipe non-blocking, as some programs do, and is slow.
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    // For the first 200 milliseconds the pipe is empty but still has a writer, so a read gives
    // EAGAIN. The run must take that neither as the end of the input nor as a failure.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(::write(ends[1], Msb.data(), Msb.size()), static_cast<ssize_t>(Msb.size()));
        ::close(ends[1]);
    });
    // The non-blocking flag belongs to the open pipe and so survives dup2. The converter's side
    // must close its copy of the writing end, or it would keep its own input from ever ending.
    TResult r = RunPrepared(folder, {"--type", "msb", "-"}, [&] {
        ::dup2(ends[0], 0);
        ::close(ends[1]);
    });
    ::close(ends[0]);
    writer.join();
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "Process complete, created 2 files\n");
}

TEST(CliTest, ProgressOnATerminal) {
    TTempFolder folder;
    int terminal, side;
    // The terminal end is read by the test, and side is what the converter gets as standard error.
    // Standard output stays captured, so the count line can be checked apart from the progress.
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        // Thirty messages over about a second and a half.
        for (int n = 0; n < 15; ++n) {
            EXPECT_EQ(::write(ends[1], Msb.data(), Msb.size()), static_cast<ssize_t>(Msb.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(ends[1]);
    });
    std::string shown;
    // The terminal is read while the run is going, so that progress text cannot fill its buffer
    // and stall the converter.
    std::thread reader([&] { shown = TerminalText(terminal); });
    TResult r = RunPrepared(folder, {"--type", "msb", "-"}, [&] {
        ::dup2(ends[0], 0);
        ::close(ends[1]);
        ::dup2(side, 2);
    });
    ::close(ends[0]);
    // The order matters: reading a pseudoterminal ends when the last copy of side is closed, so
    // side is closed before the reader is joined. The string shown may be looked at only after
    // that join.
    writer.join();
    ::close(side);
    reader.join();
    ::close(terminal);
    EXPECT_EQ(r.Exit, 0);
    // Fifteen writes of two messages each make 30 pages.
    EXPECT_EQ(r.Out, "Process complete, created 30 files\n");
    EXPECT_NE(shown.find(" pages, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MB/s"), std::string::npos) << shown;
    EXPECT_TRUE(shown.starts_with("\r")) << shown;
    // A return and "erase to end of line" come last, so the progress line is gone from the screen
    // when the run ends.
    EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
}

}  // namespace
}  // namespace mailfolio
