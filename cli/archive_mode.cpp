#include "cli/archive_mode.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/module_loader.h"
#include "cli/archive_tree.h"
#include "cli/out_of_memory.h"
#include "cli/platform.h"
#include "cli/progress_line.h"
#include "cli/worker_pool.h"
#include "convert/text.h"
#include "files/exception.h"
#include "files/file_flags.h"
#include "files/file_system.h"
#include "files/io_error.h"
#include "files/output_folder.h"

namespace mailfolio {

namespace {

void Warn(const std::string& text) {
    std::string line = "mailfolio-convert: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// What the converter prints must not land in a file of the archive.
const int Kept[] = {1, 2};

// One input to archive and how far it is.
struct TJob {
    TTreeInput Input;
    std::string Output;  // its archive's folder
    std::string Label;   // the input as messages name it
    std::string Name;    // of its mbox or folder of .eml files, in Output
    std::string Up;      // the href from its archive's index to the tree's
    std::uint64_t Bytes = 0;
    long Messages = 0;
    bool Done = false;  // archived; else failed
    TMailfolioArchiveSummary Summary{};
    std::string Text;  // the completion line and warnings, or the failure
};

TMailfolioArchiveRequest RequestFor(const TJob& job, const TArchiveCommand& command) {
    return {
        .Kind = static_cast<int>(job.Input.Kind),
        .Input = job.Input.Path.c_str(),
        .Output = job.Output.c_str(),
        .Charset = command.Charset.c_str(),
        .PreferPlain = command.PreferPlain ? 1 : 0,
        .NoOriginals = command.NoOriginals ? 1 : 0,
        .Kept = Kept,
        .KeptCount = 2,
        .Label = job.Label.c_str(),
        .Progress = nullptr,
        .Context = nullptr,
        .Format = command.Export,
        .Name = job.Name.c_str(),
        // The exports of a tree share folders, which the converter holds.
        .FolderHeld = command.Tree && command.Export != 0 ? 1 : 0,
        .Rebuild = command.Rebuild ? 1 : 0,
        .UpIndex = job.Up.c_str(),
        .Stop = nullptr,
        .Threads = 1,
    };
}

// What a worker tells the converter through its pipe.
struct TReport {
    enum EKind : int { Progress, Done, Failed } Kind;
    std::uint64_t Bytes;
    int Messages;
    TMailfolioArchiveSummary Summary;
    std::uint32_t TextSize;  // the text's bytes follow
};

// A worker's jobs come as records of strings, each its length and its bytes:
// first the command's settings, then one record for each job.
void PutField(std::string& record, const std::string& field) {
    auto size = static_cast<std::uint32_t>(field.size());
    record.append(reinterpret_cast<const char*>(&size), sizeof size);
    record += field;
}

bool GetField(int fd, std::string& field) {
    std::uint32_t size = 0;
    if (!ReadExactly(fd, &size, sizeof size)) return false;
    field.assign(size, '\0');
    return size == 0 || ReadExactly(fd, field.data(), size);
}

std::string SettingsRecord(const TArchiveCommand& command) {
    std::string record;
    PutField(record, command.Charset);
    PutField(record, command.PreferPlain ? "1" : "0");
    PutField(record, command.NoOriginals ? "1" : "0");
    PutField(record, std::to_string(command.Export));
    PutField(record, command.Tree ? "1" : "0");
    PutField(record, command.Rebuild ? "1" : "0");
    return record;
}

std::string JobRecord(const TJob& job) {
    std::string record;
    PutField(record, std::to_string(static_cast<int>(job.Input.Kind)));
    PutField(record, job.Input.Path);
    PutField(record, job.Output);
    PutField(record, job.Label);
    PutField(record, job.Name);
    PutField(record, job.Up);
    return record;
}

// In a worker: archives the job and reports to fd; false when the report
// could not be sent.
bool Work(const TArchiveModule& module, const TJob& job, const TArchiveCommand& command, int fd) {
    struct TContext {
        int Fd;
        std::chrono::steady_clock::time_point Last;
    } context{fd, {}};
    TMailfolioArchiveRequest request = RequestFor(job, command);
    request.Context = &context;
    request.Progress = [](void* data, std::uint64_t bytes, int messages) {
        auto* state = static_cast<TContext*>(data);
        auto now = std::chrono::steady_clock::now();
        if (now - state->Last < std::chrono::milliseconds(50)) return;
        state->Last = now;
        TReport report{TReport::Progress, bytes, messages, {}, 0};
        WriteAll(state->Fd, &report, sizeof report);
    };
    TReport report{};
    char text[4096] = "";
    report.Kind = module.Run(&request, &report.Summary, text, sizeof text) == 0 ? TReport::Done
                                                                                : TReport::Failed;
    report.TextSize = static_cast<std::uint32_t>(std::strlen(text));
    return WriteAll(fd, &report, sizeof report) && WriteAll(fd, text, report.TextSize);
}

// A worker: reads the settings, then archives the jobs that come through
// jobs one after another, reporting each to reports, until jobs ends; gives
// its exit code.
int Serve(const TArchiveModule& module, int jobs, int reports) {
    TArchiveCommand command;
    std::string preferPlain, noOriginals, format, tree, rebuild;
    if (!GetField(jobs, command.Charset) || !GetField(jobs, preferPlain) ||
        !GetField(jobs, noOriginals) || !GetField(jobs, format) || !GetField(jobs, tree) ||
        !GetField(jobs, rebuild))
        return 0;
    command.Rebuild = rebuild == "1";
    command.PreferPlain = preferPlain == "1";
    command.NoOriginals = noOriginals == "1";
    command.Export = std::atoi(format.c_str());
    command.Tree = tree == "1";
    for (;;) {
        TJob job;
        std::string kind;
        if (!GetField(jobs, kind)) return 0;
        if (!GetField(jobs, job.Input.Path) || !GetField(jobs, job.Output) ||
            !GetField(jobs, job.Label) || !GetField(jobs, job.Name) || !GetField(jobs, job.Up))
            return 2;
        job.Input.Kind = static_cast<EInputKind>(std::atoi(kind.c_str()));
        if (!Work(module, job, command, reports)) return 2;
#if defined(__GLIBC__)
        // What a large input took goes back, not kept for the next one.
        ::malloc_trim(0);
#endif
    }
}

// A worker under way: what came through its pipe of reports so far, and its
// job.
struct TWorker {
    std::size_t Number = 0;
    TJob* Job = nullptr;  // the job it is on; null between jobs
    std::string Received;
    bool Reported = false;
};

// Takes the whole reports out of worker's bytes.
void TakeReports(TWorker& worker) {
    for (;;) {
        if (!worker.Job || worker.Received.size() < sizeof(TReport)) return;
        TReport report;
        std::memcpy(&report, worker.Received.data(), sizeof report);
        if (report.Kind == TReport::Progress) {
            worker.Job->Bytes = report.Bytes;
            worker.Job->Messages = report.Messages;
            worker.Received.erase(0, sizeof report);
            continue;
        }
        if (worker.Received.size() < sizeof report + report.TextSize) return;
        worker.Job->Done = report.Kind == TReport::Done;
        worker.Job->Summary = report.Summary;
        worker.Job->Text = worker.Received.substr(sizeof report, report.TextSize);
        worker.Job->Messages = report.Summary.Messages;
        worker.Job->Bytes = worker.Job->Input.Size;
        worker.Reported = true;
        worker.Received.clear();
        return;
    }
}

// What a worker that ended without the report of its job tells of it.
std::string EndOf(const TJob& job, const std::string& how) {
    // A worker that runs out of memory ends with 1 and says nothing.
    if (how == "out of memory") return job.Label + ": Out of memory";
    if (how.starts_with("signal ") || how.starts_with("exception "))
        return job.Label + ": the archive of this file ended by " + how;
    return job.Label + ": the archive of this file ended unfinished";
}

// Archives the jobs in at most workers processes, each taking one job after
// another, the largest inputs first, so that one input that fails, whatever
// the way, takes none of the others with it: a worker that ends within a job
// fails that job alone, and another takes its place. Draws the progress line,
// and hands each job to finished as it ends.
template <class TFinished>
void RunJobs(const TArchiveModule& module, std::vector<std::unique_ptr<TJob>>& jobs, int workers,
             const TArchiveCommand& command, TFinished finished) {
    std::vector<TJob*> order;
    for (auto& job : jobs)
        if (job->Input.Failure.empty()) order.push_back(job.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const TJob* a, const TJob* b) { return a->Input.Size > b->Input.Size; });
    std::uint64_t total = 0;
    for (const TJob* job : order) total += job->Input.Size;

    std::unique_ptr<TWorkerPool> pool =
        MakeWorkerPool([&module](int from, int to) { return Serve(module, from, to); });
    std::string settings = SettingsRecord(command);
    TProgressLine line(!command.Quiet && StandardErrorIsTerminal());
    std::vector<TWorker> running;
    std::size_t next = 0, done = 0;
    auto end = [&](TJob& job) {
        line.Erase();
        finished(job);
        ++done;
    };
    // Gives worker the next job, or, with none left, the end of its jobs.
    auto assign = [&](TWorker& worker) {
        worker.Job = nullptr;
        worker.Reported = false;
        worker.Received.clear();
        // A worker that cannot take it is gone: the job waits for the one
        // that takes its place.
        if (next < order.size() && pool->Send(worker.Number, JobRecord(*order[next]))) {
            worker.Job = order[next++];
            return;
        }
        pool->Finish(worker.Number);
    };
    auto start = [&]() {
        std::string why;
        std::optional<std::size_t> number = pool->Start(why);
        if (!number || !pool->Send(*number, settings)) {
            if (number) pool->Finish(*number);
            // No worker at all: the next job fails with the reason.
            if (running.empty() && next < order.size()) {
                TJob& job = *order[next++];
                job.Text = job.Label + ": " + (why.empty() ? "no worker could start" : why);
                end(job);
            }
            return false;
        }
        running.push_back({*number, nullptr, {}, false});
        assign(running.back());
        return true;
    };
    while (done < order.size()) {
        while (next < order.size() && static_cast<int>(running.size()) < std::max(workers, 1) &&
               start()) {
        }
        if (running.empty()) continue;
        for (TWorkerPool::TEvent& event : pool->Wait(100)) {
            auto it = std::find_if(running.begin(), running.end(), [&](const TWorker& worker) {
                return worker.Number == event.Worker;
            });
            if (it == running.end()) continue;
            TWorker& worker = *it;
            if (!event.Ended) {
                worker.Received += event.Bytes;
                TakeReports(worker);
                if (worker.Reported) {
                    end(*worker.Job);
                    assign(worker);
                }
                continue;
            }
            if (worker.Job && !worker.Reported) {
                worker.Job->Text = EndOf(*worker.Job, event.How);
                end(*worker.Job);
            }
            running.erase(it);
        }
        if (done < order.size() && line.Due()) {
            std::uint64_t bytes = 0;
            long messages = 0;
            for (const TJob* job : order) {
                bytes += job->Bytes;
                messages += job->Messages;
            }
            line.Draw(ArchiveProgressText(bytes, total, messages, line.Seconds()) + ", " +
                      std::to_string(done) + " of " + std::to_string(order.size()) + " files");
        }
    }
    // The workers whose jobs ran out end as their pipes close.
    for (TWorker& worker : running) pool->Finish(worker.Number);
}

// The size of a regular file, else 0.
std::uint64_t RegularFileSize(const std::string& path) {
    TFileSystem& system = SystemFileSystem();
    TFileResult<int> opened = system.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (opened.Error) return 0;
    TFileResult<TFileStatus> status = system.Status(opened.Value);
    system.Close(opened.Value);
    return !status.Error && status.Value.Kind == TFileStatus::EKind::Regular ? status.Value.Size
                                                                             : 0;
}

// The completion line and the warnings that a run gave in text.
void PrintAnswer(const std::string& text, bool quiet) {
    std::string_view answer = text;
    std::size_t end = answer.find('\n');
    if (!quiet) std::printf("%s\n", std::string(answer.substr(0, end)).c_str());
    while (end != std::string_view::npos) {
        answer.remove_prefix(end + 1);
        end = answer.find('\n');
        Warn(std::string(answer.substr(0, end)));
    }
}

// One input, straight into the output folder, in this process.
int RunOne(const TArchiveModule& module, const TArchiveCommand& command) {
    TJob job;
    const std::string& input = command.Inputs.front();
    job.Input = {input == "-" ? std::string() : input, {}, command.Kind, 0, {}};
    if (input != "-")
        job.Input.Size = IsFolderKind(command.Kind) ? FolderMailBytes(input, command.Kind)
                                                    : RegularFileSize(input);
    job.Output = command.OutputFolder;
    job.Name = input == "-" ? std::string("stdin") : ArchiveName(input);
    struct TContext {
        TProgressLine Line;
        std::uint64_t Total;
    } context{TProgressLine(!command.Quiet && StandardErrorIsTerminal()), job.Input.Size};
    TMailfolioArchiveRequest request = RequestFor(job, command);
    // A lone input takes every worker as a thread of its own run.
    request.Threads = command.Jobs;
    request.Context = &context;
    request.Progress = [](void* data, std::uint64_t bytes, int messages) {
        auto* state = static_cast<TContext*>(data);
        if (!state->Line.Due()) return;
        state->Line.Draw(ArchiveProgressText(bytes, state->Total, messages, state->Line.Seconds()));
    };
    char text[4096] = "";
    int failed = module.Run(&request, &job.Summary, text, sizeof text);
    context.Line.Erase();
    if (failed) {
        Warn(ErrorBoxText(text));
        return 1;
    }
    PrintAnswer(text, command.Quiet);
    // Files of a folder that hold no mail: the rest is archived, the run failed.
    return job.Summary.Failed > 0 ? 1 : 0;
}

// The tree's title: the one folder's name, else the output folder's.
std::string TreeTitle(const TArchiveCommand& command) {
    std::string path = command.Inputs.size() == 1 ? command.Inputs[0] : command.OutputFolder;
#ifdef _WIN32
    // "C:\Users\me\Mail", "..\fifty\": Windows' paths part names at either.
    constexpr const char* Separators = "/\\";
#else
    constexpr const char* Separators = "/";
#endif
    while (path.size() > 1 && std::strchr(Separators, path.back())) path.pop_back();
    std::size_t slash = path.find_last_of(Separators);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() || name == "." || name == ".." ? std::string("Mail") : name;
}

// What a tree's run did (what: "Archive" or "Export"): "Archive complete,
// <m> messages in <k> files"; "Archive up to date, ..." when every archive
// was; "Archive updated, <n> new messages, <m> in all, in <k> files" when it
// took up any. An export's says nothing of files.
std::string TreeCompletionText(const std::string& what,
                               const std::vector<std::unique_ptr<TJob>>& jobs, long messages,
                               int archived) {
    long added = 0;
    bool takenUp = false, allUpToDate = archived > 0;
    for (const auto& job : jobs) {
        if (!job->Done) continue;
        const TMailfolioArchiveSummary& summary = job->Summary;
        takenUp = takenUp || summary.Added >= 0;
        allUpToDate = allUpToDate && summary.UpToDate != 0;
        added += summary.Added >= 0 ? summary.Added : summary.Messages;
    }
    std::string files = what == "Export" ? ""
                        : archived == 1  ? " in 1 file"
                                         : " in " + std::to_string(archived) + " files";
    std::string counted = std::to_string(messages) + (messages == 1 ? " message" : " messages");
    if (allUpToDate) return what + " up to date, " + counted + files;
    if (takenUp)
        return what + " updated, " + GroupedNumber(static_cast<std::size_t>(added)) +
               (added == 1 ? " new message, " : " new messages, ") +
               GroupedNumber(static_cast<std::size_t>(messages)) + " in all" +
               (files.empty() ? "" : "," + files);
    return what + " complete, " + counted + files;
}

// The top index of an earlier run lists archives that this one is about to
// replace: it goes first, so that a run cut short leaves none that lies.
void RemoveTreeIndex(TFileSystem& system, const TOutputFolder& top) {
    if (!system.Exists(top.Descriptor(), MAILFOLIO_INDEX_NAME) ||
        system.IsFolder(top.Descriptor(), MAILFOLIO_INDEX_NAME))
        return;
    TFileError error = system.Unlink(top.Descriptor(), MAILFOLIO_INDEX_NAME);
    if (error && !error.Is(TFileError::EKind::NotFound)) {
        EInOutError failure = InOutError(error);
        failure.File = top.Label(MAILFOLIO_INDEX_NAME);
        throw failure;
    }
}

// The job of one input of the tree, its output folder made on the way (never
// through a link); a folder that cannot be made is the input's failure.
std::unique_ptr<TJob> TreeJob(const TArchiveCommand& command, const TOutputFolder& top,
                              TTreeInput input) {
    auto job = std::make_unique<TJob>();
    job->Label = input.Path;
    // An archive is its folder; an export is a file or folder named for
    // the input in the folder above.
    std::string folders = input.Folder;
    if (command.Export != 0) {
        std::size_t slash = folders.rfind('/');
        job->Name = slash == std::string::npos ? folders : folders.substr(slash + 1);
        folders = slash == std::string::npos ? std::string() : folders.substr(0, slash);
    }
    const std::string& output = command.OutputFolder;
    job->Output =
        folders.empty() ? (output.empty() ? std::string(".") : output) : top.Label(folders);
    // An archive's index links the tree's, in the folder that many up.
    if (command.Export == 0) {
        for (char c : input.Folder + "/")
            if (c == '/') job->Up += "../";
        job->Up += MAILFOLIO_INDEX_NAME;
    }
    job->Input = std::move(input);
    if (job->Input.Failure.empty()) {
        try {
            std::unique_ptr<TOutputFolder> folder;
            std::string_view rest = folders;
            while (!rest.empty()) {
                std::size_t slash = rest.find('/');
                std::string name(rest.substr(0, slash));
                folder = folder ? std::make_unique<TOutputFolder>(*folder, name)
                                : std::make_unique<TOutputFolder>(top, name);
                rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
            }
        } catch (...) {
            job->Input.Failure = CurrentFailure().Named();
        }
    }
    return job;
}

// What the tree's index lists: each input's folder, with its summary or its
// failure (whose texts failures holds); messages and archived count those done.
std::vector<TMailfolioTreeEntry> TreeEntries(const std::vector<std::unique_ptr<TJob>>& jobs,
                                             std::vector<std::string>& failures, long& messages,
                                             int& archived) {
    std::vector<TMailfolioTreeEntry> entries;
    failures.reserve(jobs.size());
    for (const auto& job : jobs) {
        const char* failure = nullptr;
        if (!job->Input.Failure.empty()) {
            failures.push_back(ErrorBoxText(job->Input.Failure));
            failure = failures.back().c_str();
        } else if (!job->Done) {
            // The failure names its file; the index names the input beside it.
            std::string text = job->Text;
            if (text.starts_with(job->Label + ": ")) text = text.substr(job->Label.size() + 2);
            failures.push_back(ErrorBoxText(text));
            failure = failures.back().c_str();
        } else {
            messages += job->Summary.Messages;
            ++archived;
        }
        entries.push_back({job->Input.Folder.c_str(), job->Label.c_str(), failure, &job->Summary});
    }
    return entries;
}

int RunTree(const TArchiveModule& module, const TArchiveCommand& command) {
    TFileSystem& system = SystemFileSystem();
    const std::string& output = command.OutputFolder;
    // The tree's folder is this run's alone, as a one-input archive's is.
    TOutputFolder top(output, system);
    top.LockWaiting();
    if (command.Export == 0) RemoveTreeIndex(system, top);
    for (const std::string& note : command.Notes) Warn(note);
    std::vector<std::unique_ptr<TJob>> jobs;
    for (const TTreeInput& input : command.Files) jobs.push_back(TreeJob(command, top, input));
    int failed = 0;
    for (const auto& job : jobs) {
        if (job->Input.Failure.empty()) continue;
        Warn(job->Label + ": " + ErrorBoxText(job->Input.Failure));
        ++failed;
    }
    RunJobs(module, jobs, command.Jobs, command, [&](TJob& ended) {
        if (ended.Done) {
            PrintAnswer(ended.Text, true);
            if (ended.Summary.Failed > 0) ++failed;
        } else {
            Warn(ErrorBoxText(ended.Text));
            ++failed;
        }
    });
    std::vector<std::string> failures;
    long messages = 0;
    int archived = 0;
    std::vector<TMailfolioTreeEntry> entries = TreeEntries(jobs, failures, messages, archived);
    // The archives of inputs gone since an earlier run are kept, and said
    // so, here and in the index.
    std::vector<std::string> folders;
    for (const auto& job : jobs) folders.push_back(job->Input.Folder);
    std::vector<TGoneArchive> gone;
    if (command.Export == 0) gone = GoneArchives(output, folders);
    const std::string goneText = "gone since the last run; its archive kept";
    const std::string goneEntry = ErrorBoxText(goneText);
    for (const TGoneArchive& archive : gone) {
        std::string at = output.empty() ? archive.Folder : output + "/" + archive.Folder;
        Warn(archive.Folder + ": " + goneText + " in " + at);
        entries.push_back(
            {archive.Folder.c_str(), archive.Folder.c_str(), goneEntry.c_str(), nullptr});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TMailfolioTreeEntry& a, const TMailfolioTreeEntry& b) {
                         return std::string_view(a.Folder) < std::string_view(b.Folder);
                     });
    if (command.Export != 0) {
        // Every input failed: nothing was exported to tell of.
        if (!command.Quiet && (archived > 0 || failed == 0))
            std::printf("%s\n", TreeCompletionText("Export", jobs, messages, archived).c_str());
        return failed > 0 ? 1 : 0;
    }
    char text[4096] = "";
    std::string title = TreeTitle(command);
    if (module.TreeIndex(output.c_str(), title.c_str(), entries.data(),
                         static_cast<int>(entries.size()), Kept, 2, text, sizeof text) != 0) {
        Warn(ErrorBoxText(text));
        return 1;
    }
    if (!command.Quiet)
        std::printf("%s\n", TreeCompletionText("Archive", jobs, messages, archived).c_str());
    return failed > 0 ? 1 : 0;
}

}  // namespace

std::optional<bool> IsConvertible(const std::string& charset, std::string& why) {
    std::optional<TArchiveModule> module = LoadArchiveModule(why);
    if (!module) return std::nullopt;
    return module->KnowsCharset(charset.c_str()) != 0;
}

#if defined(_WIN32)
int ServeAsWorker() {
    std::string why;
    std::optional<TArchiveModule> module = LoadArchiveModule(why);
    if (!module) return 2;
    EndRunWhenOutOfMemory("");
    return Serve(*module, 0, 1);
}
#endif

int RunArchiveCommand(const TArchiveCommand& command) {
    std::string why;
    std::optional<TArchiveModule> module = LoadArchiveModule(why);
    if (!module) {
        Warn(why);
        return 1;
    }
    // The mail libraries abort, or worse, when an allocation fails.
    EndRunWhenOutOfMemory("mailfolio-convert: Out of memory.\n");
    try {
        return command.Tree ? RunTree(*module, command) : RunOne(*module, command);
    } catch (...) {
        Warn(ErrorBoxText(CurrentFailure().Named()));
        return 1;
    }
}

}  // namespace mailfolio
