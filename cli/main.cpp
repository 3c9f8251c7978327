// mailfolio-convert: converts a message base or a text export into pages
// File1.htm, File2.htm, ... without asking anything.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/platform.h"
#include "convert/conversion_run.h"
#include "convert/input_kind.h"
#include "convert/run_warnings.h"
#include "files/exception.h"
#if MAILFOLIO_ARCHIVE
#include <dlfcn.h>

#include <iconv.h>
#include "cli/out_of_memory.h"

#include "archive/archive_module.h"
#endif

namespace {

using namespace mailfolio;

constexpr const char* Usage =
    "usage: mailfolio-convert [--type msb|txt] [--output-dir DIR] INPUT\n"
    "       mailfolio-convert --archive [--type msb|txt] [--output-dir DIR]\n"
    "                         [--charset NAME] [--prefer-plain] INPUT\n"
    "\n"
    "Converts a message base (msb) or a text export (txt) into the pages\n"
    "File1.htm, File2.htm, ... in DIR (default: the current directory).\n"
    "With --archive, writes a readable archive instead: decoded UTF-8 pages\n"
    "File1.htm, ..., one per message, their attachments in File1/, ..., and\n"
    "index.htm.\n"
    "\n"
    "  --type msb|txt     the kind of INPUT; may be left out when INPUT ends in\n"
    "                     .msb or .txt, and decides whatever the extension\n"
    "  --output-dir DIR   an existing folder for the pages\n"
    "  --archive          write the readable archive\n"
    "  --charset NAME     with --archive: the charset of text that declares\n"
    "                     none (default: detected, else windows-1252)\n"
    "  --prefer-plain     with --archive: show the plain text of a mail that\n"
    "                     is also HTML (default: its HTML, made safe)\n"
    "  -q, --quiet        print neither progress nor the completion line\n"
    "  --help             show this text\n"
    "  --version          show the name and version\n"
    "\n"
    "INPUT - reads the standard input.\n";

using TClock = std::chrono::steady_clock;

// One line on a terminal that tells how far a run is: redrawn at most ten times
// a second once the run has lasted half a second, and erased at the end.
class TProgressLine {
  public:
    explicit TProgressLine(bool shown) : Shown(shown), Start(TClock::now()) {}
    ~TProgressLine() { Erase(); }

    void Update(const TRunStats& stats, int pages) {
        if (!Shown) return;
        std::uint64_t bytesRead = stats.BytesRead, inputSize = stats.InputSize;
        TClock::time_point now = TClock::now();
        if (now - Start < std::chrono::milliseconds(500) ||
            now - LastDrawn < std::chrono::milliseconds(100))
            return;
        LastDrawn = now;
        double seconds = std::chrono::duration<double>(now - Start).count();
        double rate = static_cast<double>(bytesRead) / seconds;
        char line[160];
        int size;
        if (inputSize > 0) {
            double left =
                bytesRead < inputSize ? static_cast<double>(inputSize - bytesRead) / rate : 0;
            size = std::snprintf(line, sizeof line,
                                 "\r%.1f of %.1f MB, %d pages, %.1f MB/s, %.0f s left\033[K",
                                 static_cast<double>(bytesRead) / 1e6,
                                 static_cast<double>(inputSize) / 1e6, pages, rate / 1e6, left);
        } else {
            size = std::snprintf(line, sizeof line, "\r%.1f MB, %d pages, %.1f MB/s\033[K",
                                 static_cast<double>(bytesRead) / 1e6, pages, rate / 1e6);
        }
        std::fwrite(line, 1, static_cast<std::size_t>(size), stderr);
        std::fflush(stderr);
        Drawn = true;
    }

    void Erase() {
        if (!Drawn) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        Drawn = false;
    }

  private:
    bool Shown;
    TClock::time_point Start;
    TClock::time_point LastDrawn{};
    bool Drawn = false;
};

// Answers the confirmation with yes, shows progress and prints the completion
// message (neither when quiet).
class TCommandLineDialog : public TRunDialog {
  public:
    explicit TCommandLineDialog(bool quiet)
        : Quiet(quiet), Line(!quiet && StandardErrorIsTerminal()) {}

    bool Confirm(std::string_view, std::string_view) override { return true; }
    void Progress(const TRunStats& stats, int pages) override { Line.Update(stats, pages); }
    void Inform(std::string_view text) override {
        Line.Erase();
        if (Quiet) return;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }

  private:
    bool Quiet;
    TProgressLine Line;
};

int UsageError(const std::string& problem) {
    std::fprintf(stderr,
                 "mailfolio-convert: %s\nTry 'mailfolio-convert --help' for more information.\n",
                 problem.c_str());
    return 2;
}

void Warn(const std::string& text) {
    std::string line = "mailfolio-convert: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int Fail(std::string_view message) {
    Warn(ErrorBoxText(message));
    return 1;
}

// Two quiet surprises of a run that succeeded get a word: an input in which no
// message was found, and pages of an earlier, longer run left in the folder.
void WarnAfterRun(const TRunOptions& options, const TRunStats& stats, const std::string& input,
                  EInputKind kind, int pages) {
    if (pages == 0 && stats.BytesRead > 0)
        Warn(NoMessageWarning(input, kind == EInputKind::MessageBase));
    TFileSystem& system = SystemFileSystem();
    std::string folder = options.OutputFolder.empty() ? "." : options.OutputFolder;
    TFileResult<int> opened =
        system.Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (opened.Error) return;
    int dir = opened.Value;
    int last = pages;
    while (system.Exists(dir, PageName(last + 1).c_str())) ++last;
    system.Close(dir);
    if (last > pages) Warn(EarlierPagesWarning(pages + 1, last));
}

#if MAILFOLIO_ARCHIVE
// The archive module's entry: beside this program (a build folder), else where
// it is installed. Null, with the reason in why, when neither loads.
TMailfolioArchiveRun LoadArchive(std::string& why) {
    std::string self(4096, '\0');
    ssize_t size = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string candidates[] = {
        folder + "mailfolio-archive.so",
        folder + MAILFOLIO_MODULE_FROM_BIN "/mailfolio-archive.so",
        MAILFOLIO_MODULE_DIR "/mailfolio-archive.so",
    };
    for (const std::string& path : candidates) {
        if (path.empty() || path[0] != '/') continue;
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (void* entry = ::dlsym(module, MailfolioArchiveEntry))
                return reinterpret_cast<TMailfolioArchiveRun>(entry);
        }
        const char* error = ::dlerror();
        // A module that is there but fails to load says more than one that is not.
        if (why.empty() || why.find("No such file") != std::string::npos)
            why = error ? error : path + ": no archive entry";
    }
    why = "the archive mode cannot be loaded: " + why;
    return nullptr;
}

// Whether the system's converter reads text in charset, as the archive will.
bool IsConvertible(const std::string& charset) {
    iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv_close(converter);
    return true;
}

int RunArchiveMode(EInputKind kind, const TRunOptions& options, const std::string& charset,
                   bool preferPlain, bool quiet) {
    std::string why;
    TMailfolioArchiveRun run = LoadArchive(why);
    if (!run) return Fail(why);
    // The mail libraries abort, or worse, when an allocation fails.
    EndRunWhenOutOfMemory("mailfolio-convert: Out of memory.\n");
    char text[4096] = "";
    if (run(static_cast<int>(kind), options.InputName.c_str(), options.OutputFolder.c_str(),
            charset.c_str(), preferPlain ? 1 : 0, options.KeptDescriptors.data(),
            static_cast<int>(options.KeptDescriptors.size()), text, sizeof text) != 0)
        return Fail(text);
    std::string_view answer = text;
    std::size_t end = answer.find('\n');
    if (!quiet) std::printf("%s\n", std::string(answer.substr(0, end)).c_str());
    while (end != std::string_view::npos) {
        answer.remove_prefix(end + 1);
        end = answer.find('\n');
        Warn(std::string(answer.substr(0, end)));
    }
    return 0;
}
#endif

// What a command line asks for.
struct TCommand {
    std::optional<std::string> Type, Input, Charset;
    std::string OutputFolder;
    bool OutputGiven = false, Archive = false, Quiet = false, PreferPlain = false;
    EInputKind Kind = EInputKind::MessageBase;  // once checked
};

// Reads the arguments into command; gives the exit code when the command line
// is answered by that alone (help, version, a usage error).
std::optional<int> ReadArguments(int argc, char** argv, TCommand& command) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs("mailfolio-convert " MAILFOLIO_VERSION "\n", stdout);
            return 0;
        }
        if (arg == "--quiet" || arg == "-q") {
            command.Quiet = true;
        } else if (arg == "--archive") {
            command.Archive = true;
        } else if (arg == "--prefer-plain") {
            command.PreferPlain = true;
        } else if (arg == "--type" || arg == "--output-dir" || arg == "--charset") {
            if (i + 1 >= argc) return UsageError("option '" + std::string(arg) + "' needs a value");
            if (arg == "--type") {
                command.Type = argv[++i];
            } else if (arg == "--charset") {
                command.Charset = argv[++i];
            } else {
                command.OutputFolder = argv[++i];
                command.OutputGiven = true;
            }
        } else if (arg.starts_with("--type=")) {
            command.Type = std::string(arg.substr(7));
        } else if (arg.starts_with("--charset=")) {
            command.Charset = std::string(arg.substr(10));
        } else if (arg.starts_with("--output-dir=")) {
            command.OutputFolder = std::string(arg.substr(13));
            command.OutputGiven = true;
        } else if (arg == "--") {
            if (i + 2 != argc || command.Input) return UsageError("expected one INPUT");
            command.Input = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + std::string(arg) + "'");
        } else {
            if (command.Input)
                return UsageError("expected one INPUT, not also '" + std::string(arg) + "'");
            command.Input = std::string(arg);
        }
    }
    return std::nullopt;
}

// Checks that the options fit together and settles the kind of the input;
// gives the exit code of a usage error.
std::optional<int> CheckCommand(TCommand& command) {
    const std::optional<std::string>& charset = command.Charset;
    if (!command.Input) return UsageError("missing INPUT");
    if (command.OutputFolder.empty() && command.OutputGiven)
        return UsageError("--output-dir is empty");
    if (charset && !command.Archive) return UsageError("--charset goes with --archive");
    if (charset && charset->empty()) return UsageError("--charset is empty");
    if (command.PreferPlain && !command.Archive)
        return UsageError("--prefer-plain goes with --archive");
#if MAILFOLIO_ARCHIVE
    if (charset && !IsConvertible(*charset))
        return UsageError("unknown charset '" + *charset + "'");
#endif
    if (command.Input->empty()) return UsageError("INPUT is empty");
    std::optional<EInputKind> kind =
        command.Type ? KindNamed(*command.Type) : KindOfFile(*command.Input);
    if (!command.Type && !kind)
        return UsageError("--type is needed when INPUT ends in neither .msb nor .txt");
    if (!kind) return UsageError("--type takes msb or txt, not '" + *command.Type + "'");
    command.Kind = *kind;
    return std::nullopt;
}

// Runs a checked command; gives the exit code.
int RunCommand(const TCommand& command) {
    TRunOptions options;
    // What the converter prints must not land in a page, nor a page in it.
    options.KeptDescriptors = {1, 2};
    options.OutputFolder = command.OutputFolder;
    if (*command.Input != "-") options.InputName = *command.Input;
    try {
        if (command.Archive) {
#if MAILFOLIO_ARCHIVE
            int failed = RunArchiveMode(command.Kind, options, command.Charset.value_or(""),
                                        command.PreferPlain, command.Quiet);
            if (failed) return failed;
#else
            return UsageError("this build has no archive mode");
#endif
        } else {
            TCommandLineDialog dialog(command.Quiet);
            TRunStats stats;
            options.Stats = &stats;
            std::optional<int> pages = RunConversion(RulesFor(command.Kind), options, dialog);
            WarnAfterRun(options, stats, *command.Input, command.Kind, pages.value_or(0));
        }
    } catch (...) {
        return Fail(CurrentFailure().Named());
    }
    return std::fflush(stdout) == 0 ? 0 : Fail("I/O error writing the standard output");
}

}  // namespace

int mailfolio::Main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    TCommand command;
    if (std::optional<int> answered = ReadArguments(argc, argv, command)) return *answered;
    if (std::optional<int> wrong = CheckCommand(command)) return *wrong;
    return RunCommand(command);
}
