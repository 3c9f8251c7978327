// mailfolio-convert: converts a message base or a text export into pages
// File1.htm, File2.htm, ... without asking anything.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/platform.h"
#include "cli/progress_line.h"
#include "convert/conversion_run.h"
#include "convert/input_kind.h"
#include "convert/run_warnings.h"
#include "files/exception.h"
#include "files/output_folder.h"
#if MAILFOLIO_ARCHIVE
#include "cli/archive_mode.h"
#include "cli/archive_tree.h"
#endif

namespace {

using namespace mailfolio;

// Turns a command line into one run of the converter and an exit code. The arguments are gathered
// as text into a TCommand, which is then checked as a whole and completed with the input's kind or
// the tree's files, and last carried out as pages, an archive or an export. The order matters: the
// last step dereferences optionals and parses numbers that the check has already vouched for. The
// first two steps give an exit code when the run ends there and nothing when it goes on. A usage
// error gives 2 and a failure caught here gives 1.
constexpr const char* Usage =
    "usage: mailfolio-convert [--type msb|txt] [--output-dir DIR] INPUT\n"
    "       mailfolio-convert --archive [--type KIND] [--output-dir DIR]\n"
    "                         [--charset NAME] [--prefer-plain] [--no-originals]\n"
    "                         [--rebuild] [--jobs N] INPUT...\n"
    "       mailfolio-convert --export mbox|eml [--type KIND] [--output-dir DIR]\n"
    "                         [--charset NAME] [--rebuild] [--jobs N] INPUT...\n"
    "\n"
    "Converts a message base (msb) or a text export (txt) into the pages\n"
    "File1.htm, File2.htm, ... in DIR (default: the current directory).\n"
    "With --archive, writes a readable archive instead: decoded UTF-8 pages\n"
    "File1.htm, ..., one per message, their attachments in File1/, ..., and\n"
    "index.htm; they read an mbox too (*.mbox, *.mbx, or a file that begins\n"
    "with a From line), a Maildir (a folder with cur/ and new/) and a folder\n"
    "of .eml files. Several INPUTs, or a folder (every such file and folder of\n"
    "mail in it, at any depth), give each its archive's folder under DIR and\n"
    "DIR/index.htm over them all. With --export, writes the messages for\n"
    "another mail client: NAME.mbox (mboxrd), or the folder NAME/ of .eml\n"
    "files, for each input, NAME its file name without its extension\n"
    "(Inbox.msb gives Inbox.mbox).\n"
    "\n"
    "  --type msb|txt     the kind of INPUT; may be left out when INPUT ends in\n"
    "                     .msb or .txt, and decides whatever the extension;\n"
    "                     with --archive or --export also mbox, maildir, eml\n"
    "  --output-dir DIR   the folder for the pages, made when missing\n"
    "  --archive          write the readable archive\n"
    "  --export mbox|eml  write the messages as an mbox or as .eml files\n"
    "  --charset NAME     with --archive or --export: the charset of text\n"
    "                     that declares none (default: detected, else\n"
    "                     windows-1252)\n"
    "  --prefer-plain     with --archive: show the plain text of a mail that\n"
    "                     is also HTML (default: its HTML, made safe)\n"
    "  --no-originals     with --archive: save no message's original (.eml)\n"
    "                     beside its page\n"
    "  --rebuild          with --archive or --export: make anew the archive or\n"
    "                     export of an input (by default left as it is when\n"
    "                     up to date, added to when the input grew)\n"
    "  --jobs N           with --archive or --export: N files at once; the\n"
    "                     archive of one file reads its mail on N threads\n"
    "                     (default: the number of processors)\n"
    "  -q, --quiet        print neither progress nor the completion line\n"
    "  --help             show this text\n"
    "  --version          show the name and version\n"
    "\n"
    "INPUT - reads the standard input.\n";

// The default run's progress: bytes read, pages, MB/s and the time left.
class TRunProgress {
  public:
    // With shown false the calls to Update and Erase still come, so callers need no test of their
    // own; the flag goes to the line drawer.
    explicit TRunProgress(bool shown) : Line(shown) {}
    // Called as the run advances, perhaps far more often than a line is worth drawing; Due
    // decides, before any figure is worked out, whether this call draws.
    void Update(const TRunStats& stats, int pages) {
        if (!Line.Due()) return;
        // Copied once, so that the comparison, the subtraction and the printed figures below work
        // on the same two numbers.
        std::uint64_t bytesRead = stats.BytesRead, inputSize = stats.InputSize;
        // Bytes per second since the start, an average over the whole run: 50,000,000 bytes after
        // 10 seconds give 5,000,000, shown as 5.0 MB/s.
        double rate = static_cast<double>(bytesRead) / Line.Seconds();
        char line[160];
        if (inputSize > 0) {
            // The counts are unsigned, so the subtraction would wrap to a huge number if more was
            // read than the size told; then 0 is shown. With 50 of 200 MB read at 5 MB/s, 150 MB
            // are left, which makes 30 s.
            double left =
                bytesRead < inputSize ? static_cast<double>(inputSize - bytesRead) / rate : 0;
            std::snprintf(line, sizeof line, "%.1f of %.1f MB, %d pages, %.1f MB/s, %.0f s left",
                          static_cast<double>(bytesRead) / 1e6,
                          static_cast<double>(inputSize) / 1e6, pages, rate / 1e6, left);
        } else {
            // A size of 0 means that no total is known, so neither a share nor a time left can be
            // given.
            std::snprintf(line, sizeof line, "%.1f MB, %d pages, %.1f MB/s",
                          static_cast<double>(bytesRead) / 1e6, pages, rate / 1e6);
        }
        Line.Draw(line);
    }
    void Erase() { Line.Erase(); }

  private:
    TProgressLine Line;
};

// Answers the confirmation with yes, shows progress and prints the completion
// message (neither when quiet).
class TCommandLineDialog : public TRunDialog {
  public:
    // Progress needs both a run that is not quiet and a terminal on standard error; redirected to
    // a file, the redrawn line would only be clutter.
    explicit TCommandLineDialog(bool quiet)
        : Quiet(quiet), Line(!quiet && StandardErrorIsTerminal()) {}

    // The command line is itself the consent, and a question would hang a script, so both texts
    // are dropped.
    bool Confirm(std::string_view, std::string_view) override { return true; }
    void Progress(const TRunStats& stats, int pages) override { Line.Update(stats, pages); }
    // The progress line goes first, even when quiet, so that the message does not land behind its
    // remains. The text is written by its length because a string_view need not end in a null
    // character.
    void Inform(std::string_view text) override {
        Line.Erase();
        if (Quiet) return;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }

  private:
    bool Quiet;
    TRunProgress Line;
};

// Gives the exit code as well as printing, so that a check can end in one return statement; the
// int turns into the optional that ReadArguments and CheckCommand give.
int UsageError(const std::string& problem) {
    std::fprintf(stderr,
                 "mailfolio-convert: %s\nTry 'mailfolio-convert --help' for more information.\n",
                 problem.c_str());
    return 2;
}

// The line is put together first and written in one call, by length, so a percent sign in a file
// name is not taken for a format.
void Warn(const std::string& text) {
    std::string line = "mailfolio-convert: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// For failures of the work itself, which give 1, as against the 2 of UsageError; no hint at the
// help is printed, since the command line was understood.
int Fail(std::string_view message) {
    Warn(ErrorBoxText(message));
    return 1;
}

// Two quiet surprises of a run that succeeded get a word: an input in which no
// message was found, and pages of an earlier, longer run left in the folder.
void WarnAfterRun(const TRunOptions& options, const TRunStats& stats, const std::string& input,
                  EInputKind kind, int pages) {
    // An input of no bytes gets no warning: finding no message in it is no surprise.
    if (pages == 0 && stats.BytesRead > 0)
        Warn(NoMessageWarning(input, kind == EInputKind::MessageBase));
    // The pages are looked up relative to the opened folder, so its path is resolved once. An
    // empty output folder stands for the current one, which has to be opened as ".".
    TFileSystem& system = SystemFileSystem();
    std::string folder = options.OutputFolder.empty() ? "." : options.OutputFolder;
    TFileResult<int> opened =
        system.Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // The run has already succeeded, so a folder that cannot be opened costs no more than this
    // warning.
    if (opened.Error) return;
    int dir = opened.Value;
    // Counts on from the last page of this run until a name is missing. With 3 pages written and
    // File4.htm and File5.htm still there, last becomes 5 and the warning names 4 to 5; a
    // File7.htm after a missing File6.htm is not reached.
    int last = pages;
    while (system.Exists(dir, PageName(last + 1).c_str())) ++last;
    system.Close(dir);
    if (last > pages) Warn(EarlierPagesWarning(pages + 1, last));
}

// What a command line asks for.
struct TCommand {
    // Optional, because an option left out differs from one given an empty value: "--charset=" is
    // refused, while no charset at all is fine. Jobs stays text here; CheckCommand proves it a
    // number and RunCommand converts it.
    std::optional<std::string> Type, Input, Charset, Jobs, Export;
    std::vector<std::string> Inputs;  // all of them, Input the first
    std::string OutputFolder;
    // OutputGiven tells an explicit empty folder, which is an error, from none given, where the
    // default applies.
    bool OutputGiven = false, Archive = false, Quiet = false, PreferPlain = false, Rebuild = false;
    bool NoOriginals = false;
    // Stays at this default for a tree, whose files each carry a kind of their own.
    EInputKind Kind = EInputKind::MessageBase;  // once checked
#if MAILFOLIO_ARCHIVE
    bool Tree = false;               // once checked
    std::vector<TTreeInput> Files;   // of a tree, once checked
    // RunCommand prints these itself when the tree has no files, and otherwise hands them on to
    // the archive command.
    std::vector<std::string> Notes;  // of the tree's walk
#endif
};

// Reads the arguments into command; gives the exit code when the command line
// is answered by that alone (help, version, a usage error).
std::optional<int> ReadArguments(int argc, char** argv, TCommand& command) {
    // Arguments are taken from left to right: a repeated option keeps its last value, and help or
    // version answers at once, unless an unknown option before it has already ended the reading.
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
        } else if (arg == "--no-originals") {
            command.NoOriginals = true;
        } else if (arg == "--rebuild") {
            command.Rebuild = true;
        } else if (arg == "--type" || arg == "--output-dir" || arg == "--charset" ||
                   arg == "--jobs" || arg == "--export") {
            // Tested before any of the branches below steps i forward; past the last argument argv
            // holds a null pointer, from which no string may be made. The next argument is taken
            // as the value even when it begins with a dash.
            if (i + 1 >= argc) return UsageError("option '" + std::string(arg) + "' needs a value");
            if (arg == "--type") {
                command.Type = argv[++i];
            } else if (arg == "--export") {
                command.Export = argv[++i];
            } else if (arg == "--jobs") {
                command.Jobs = argv[++i];
            } else if (arg == "--charset") {
                command.Charset = argv[++i];
            } else {
                command.OutputFolder = argv[++i];
                command.OutputGiven = true;
            }
        } else if (arg.starts_with("--type=")) {
            // The number is the length of the prefix with its equals sign, here 7, so "--type=txt"
            // leaves "txt" and "--type=" leaves an empty value.
            command.Type = std::string(arg.substr(7));
        } else if (arg.starts_with("--export=")) {
            command.Export = std::string(arg.substr(9));
        } else if (arg.starts_with("--jobs=")) {
            command.Jobs = std::string(arg.substr(7));
        } else if (arg.starts_with("--charset=")) {
            command.Charset = std::string(arg.substr(10));
        } else if (arg.starts_with("--output-dir=")) {
            command.OutputFolder = std::string(arg.substr(13));
            command.OutputGiven = true;
        } else if (arg == "--") {
            while (++i < argc) command.Inputs.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is one character long and so falls through to the inputs, as the standard
            // input. A file whose name begins with a dash can be given after "--".
            return UsageError("unknown option '" + std::string(arg) + "'");
        } else {
            command.Inputs.push_back(std::string(arg));
        }
    }
    // Without inputs Input stays unset, which is what CheckCommand looks for.
    if (!command.Inputs.empty()) command.Input = command.Inputs.front();
    return std::nullopt;
}

// Checks that the options fit together and settles the kind of the input;
// gives the exit code of a usage error.
std::optional<int> CheckCommand(TCommand& command) {
    const std::optional<std::string>& charset = command.Charset;
    // Comes first because the checks below dereference Input without asking again.
    if (!command.Input) return UsageError("missing INPUT");
    if (command.Export) {
        if (command.Archive) return UsageError("--export and --archive exclude each other");
        // RunCommand relies on this: it takes whatever is not mbox for eml.
        if (*command.Export != "mbox" && *command.Export != "eml")
            return UsageError("--export takes mbox or eml, not '" + *command.Export + "'");
        if (command.PreferPlain) return UsageError("--prefer-plain goes with --archive");
        if (command.NoOriginals) return UsageError("--no-originals goes with --archive");
        // The files' names need the count first, read in a pass of its own.
        if (*command.Export == "eml" && *command.Input == "-")
            return UsageError("--export eml reads a named INPUT, not the standard input");
    }
    // What goes for the archive goes for an export too.
    const bool mail = command.Archive || command.Export.has_value();
    // Inputs[1] exists here, as there are at least two; it is named as the first one too many.
    if (command.Inputs.size() > 1 && !mail)
        return UsageError("expected one INPUT, not also '" + command.Inputs[1] + "'");
    if (command.Jobs && !mail) return UsageError("--jobs goes with --archive");
    if (command.Jobs) {
        char* end = nullptr;
        // The end pointer catches trailing text, as in "12x". A number too large for a long comes
        // back as the largest or smallest long, so the range test refuses it too.
        long jobs = std::strtol(command.Jobs->c_str(), &end, 10);
        if (command.Jobs->empty() || *end != '\0' || jobs < 1 || jobs > 256)
            return UsageError("--jobs takes a number from 1 to 256, not '" + *command.Jobs + "'");
    }
    if (command.OutputFolder.empty() && command.OutputGiven)
        return UsageError("--output-dir is empty");
    if (charset && !mail) return UsageError("--charset goes with --archive");
    if (charset && charset->empty()) return UsageError("--charset is empty");
    if (command.PreferPlain && !command.Archive)
        return UsageError("--prefer-plain goes with --archive");
    if (command.NoOriginals && !command.Archive)
        return UsageError("--no-originals goes with --archive");
    if (command.Rebuild && !mail) return UsageError("--rebuild goes with --archive");
#if MAILFOLIO_ARCHIVE
    // Three outcomes: no answer, when the question itself failed, gives 1 with the reason; a
    // charset that is not known gives 2; a known one goes on.
    if (charset) {
        std::string why;
        std::optional<bool> known = IsConvertible(*charset, why);
        if (!known) return Fail(why);
        if (!*known) return UsageError("unknown charset '" + *charset + "'");
    }
#endif
    // Must precede the tree walk and the look at the input's kind below, which take the inputs as
    // paths.
    for (const std::string& input : command.Inputs)
        if (input.empty()) return UsageError("INPUT is empty");
#if MAILFOLIO_ARCHIVE
    // An archive is a folder of many files: by default one of its own in the
    // current folder, not the current folder itself.
    if (command.Archive && !command.OutputGiven)
        command.OutputFolder = DefaultArchiveFolder(command.Inputs);
    if (mail && IsTree(command.Inputs)) {
        // An unknown type has to be refused here, since TreeInputs would see it as no type at all
        // and go by the extensions instead.
        if (command.Type && !KindNamed(*command.Type))
            return UsageError("--type takes msb or txt, not '" + *command.Type + "'");
        std::string problem;
        command.Tree = true;
        // The output folder is passed to be skipped, lest a second run take its own results for
        // inputs. The suffix is for mbox alone, because there the output's name is longer than the
        // input's folder name, which changes what clashes.
        command.Files = TreeInputs(
            command.Inputs, command.Type ? KindNamed(*command.Type) : std::nullopt,
            command.OutputFolder, command.Export == "mbox" ? std::string(".mbox") : std::string(),
            problem, command.Notes);
        // A tree leaves here with its files listed; the rest settles the kind of a single input.
        if (!problem.empty()) return UsageError(problem);
        return std::nullopt;
    }
#endif
    std::optional<EInputKind> kind =
        command.Type ? KindNamed(*command.Type) : KindOfFile(*command.Input);
#if MAILFOLIO_ARCHIVE
    // A folder of mail is known by what it holds, whatever its name.
    std::optional<EInputKind> folderKind =
        *command.Input == "-" ? std::nullopt : KindOfFolder(*command.Input);
    // A given type wins over what the folder holds; without one, the contents win over the
    // extension of the folder's name.
    if (folderKind && !command.Type) kind = folderKind;
    if (mail && kind && IsFolderKind(*kind) != IsFolderInput(*command.Input))
        return UsageError(
            IsFolderKind(*kind)
                ? "--type " + *command.Type + " takes a folder: '" + *command.Input + "'"
                : "--type " + *command.Type + " takes a file: '" + *command.Input + "'");
    // The last resort, once type, extension and folder contents have told nothing. The standard
    // input is left out, as it has no path to open for a look ahead.
    if (mail && !kind && !command.Type && *command.Input != "-")
        kind = KindOfContent(*command.Input);
    // A mistyped name, of a folder or a file, is missing whatever its extension.
    if (mail && !command.Type && !kind && *command.Input != "-" && !PathExists(*command.Input))
        return Fail(*command.Input + ": File not found");
#endif
    if (!command.Type && !kind)
        return UsageError("--type is needed when INPUT ends in neither .msb nor .txt");
    // Type is set whenever this is reached without a kind, because the check before it has taken
    // the case of neither; so the dereference holds.
    if (!kind) return UsageError("--type takes msb or txt, not '" + *command.Type + "'");
    // The pages' mode reads the two kinds of its format alone.
    if (!mail && !MakesPages(*kind)) {
        Warn(*command.Input + ": " + KindInWords(*kind) +
             " is archived with --archive or exported with --export");
        return 2;
    }
    command.Kind = *kind;
    return std::nullopt;
}

// Runs a checked command; gives the exit code.
int RunCommand(const TCommand& command) {
    TRunOptions options;
    // What the converter prints must not land in a page, nor a page in it.
    options.KeptDescriptors = {1, 2};
    options.OutputFolder = command.OutputFolder;
    // For the standard input InputName keeps its default.
    if (*command.Input != "-") options.InputName = *command.Input;
    // Folders that hold no input are no success, and are given no folder,
    // index or search of nothing.
    if ((command.Archive || command.Export) && command.Tree && command.Files.empty()) {
        // The notes come first because they may explain why nothing was found, such as a link to a
        // folder that was not followed.
        for (const std::string& note : command.Notes) Warn(note);
        Warn("no *.msb, *.txt or *.mbox file to archive");
        return 1;
    }
#if MAILFOLIO_ARCHIVE
    if (command.Archive) {
        // Asked before the output folder is made or written to, so a refusal leaves what stands
        // there as it was.
        std::string held = ArchiveHeld(command.OutputFolder, command.Tree);
        if (!held.empty()) {
            Warn(ErrorBoxText(held));
            return 1;
        }
    }
#endif
#if MAILFOLIO_ARCHIVE
    // An archive or export that fails at once (an input that is no mbox,
    // say) leaves no empty folder that it made.
    const bool made = (command.Archive || command.Export) && !command.OutputFolder.empty() &&
                      !PathExists(command.OutputFolder);
#endif
    try {
        // Stands inside the try, so that a folder that cannot be made is reported like any failure
        // of the run.
        MakeFolders(command.OutputFolder, SystemFileSystem());
        if (command.Archive || command.Export) {
#if MAILFOLIO_ARCHIVE
            // Designated initializers must follow the order in which the struct declares its
            // members. The job count can go through atoi since CheckCommand has held it to 1 to
            // 256; the default is raised to at least 1 because hardware_concurrency may give 0
            // when it cannot tell. Export becomes 0 for none, 1 for mbox and 2 for eml.
            TArchiveCommand archive{
                .Inputs = command.Inputs,
                .Tree = command.Tree,
                .Files = command.Files,
                .Notes = command.Notes,
                .Kind = command.Kind,
                .OutputFolder = command.OutputFolder,
                .Charset = command.Charset.value_or(""),
                .PreferPlain = command.PreferPlain,
                .NoOriginals = command.NoOriginals,
                .Quiet = command.Quiet,
                .Rebuild = command.Rebuild,
                .Jobs = command.Jobs
                            ? std::atoi(command.Jobs->c_str())
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                .Export = !command.Export             ? 0
                          : *command.Export == "mbox" ? 1
                                                      : 2};
            int failed = RunArchiveCommand(archive);
            // A folder that was there before the run stays, even when empty; one made by this run
            // goes if nothing was written into it.
            if (failed && made) RemoveIfEmpty(command.OutputFolder);
            if (failed) return failed;
#else
            return UsageError("this build has no archive mode");
#endif
        } else {
            TCommandLineDialog dialog(command.Quiet);
            TRunStats stats;
            // The run fills stats through this pointer, so stats is declared outside the call and
            // is still there for the warnings after it.
            options.Stats = &stats;
            std::optional<int> pages = RunConversion(RulesFor(command.Kind), options, dialog);
            // A run that gives no page count is treated as one of 0 pages, so the search for
            // earlier pages then starts at File1.htm.
            WarnAfterRun(options, stats, *command.Input, command.Kind, pages.value_or(0));
        }
    } catch (...) {
        return Fail(CurrentFailure().Named());
    }
    // Output to a file or pipe is buffered, so a full disk may show no sooner than this flush;
    // without it the run would report success for text that was lost.
    return std::fflush(stdout) == 0 ? 0 : Fail("I/O error writing the standard output");
}

}  // namespace

// The caller gets the exit code as a return value, so locals are destroyed in the usual way. Each
// step runs only when the one before it gave no code.
int mailfolio::Main(int argc, char** argv) {
    IgnoreFileSizeSignal();
#if MAILFOLIO_ARCHIVE && defined(_WIN32)
    // Started by a run of the archive as one of its workers.
    if (argc == 2 && std::string_view(argv[1]) == "--worker") return ServeAsWorker();
#endif
    TCommand command;
    if (std::optional<int> answered = ReadArguments(argc, argv, command)) return *answered;
    if (std::optional<int> wrong = CheckCommand(command)) return *wrong;
    return RunCommand(command);
}
