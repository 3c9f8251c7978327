#include "cli/archive_mode.h"

#include <iconv.h>
#include <sys/stat.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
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
#include "files/exception.h"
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
        .Kept = Kept,
        .KeptCount = 2,
        .Label = job.Label.c_str(),
        .Progress = nullptr,
        .Context = nullptr,
        .Format = command.Export,
        .Name = job.Name.c_str(),
        // The exports of a tree share folders, which the converter holds.
        .FolderHeld = command.Tree && command.Export != 0 ? 1 : 0,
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

bool WriteAll(int fd, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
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

// A worker process: archives the jobs whose indexes in order come through
// jobs, one after another, reporting each to reports, until jobs ends.
[[noreturn]] void Serve(const TArchiveModule& module, const std::vector<TJob*>& order,
                        const TArchiveCommand& command, int jobs, int reports) {
    for (;;) {
        std::uint32_t index;
        std::size_t got = 0;
        while (got < sizeof index) {
            ssize_t n = ::read(jobs, reinterpret_cast<char*>(&index) + got, sizeof index - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(0);
            got += static_cast<std::size_t>(n);
        }
        if (index >= order.size() || !Work(module, *order[index], command, reports)) ::_exit(1);
#if defined(__GLIBC__)
        // What a large input took goes back, not kept for the next one.
        ::malloc_trim(0);
#endif
    }
}

// A worker under way: its process, the pipe its jobs go through, what came
// through its pipe of reports so far, and its job.
struct TWorker {
    pid_t Pid = -1;
    int Jobs = -1;
    int Fd = -1;
    TJob* Job = nullptr;  // the job it is on; null between jobs
    std::string Received;
    bool Reported = false;
};

// Takes the whole reports out of worker's bytes.
void TakeReports(TWorker& worker) {
    for (;;) {
        if (worker.Received.size() < sizeof(TReport)) return;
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

// What a worker that ended without the report of its job ended of; empty
// when it was between jobs.
std::string EndOf(TWorker& worker) {
    int status = 0;
    while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!worker.Job || worker.Reported) return {};
    std::string name = worker.Job->Label;
    // A worker that runs out of memory says so on the standard error and ends with 1.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return name + ": Out of memory";
    if (WIFSIGNALED(status))
        return name + ": the archive of this file ended by signal " +
               std::to_string(WTERMSIG(status));
    return name + ": the archive of this file ended unfinished";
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
    // A worker that is gone must not take the converter with it.
    ::signal(SIGPIPE, SIG_IGN);

    TProgressLine line(!command.Quiet && StandardErrorIsTerminal());
    std::vector<TWorker> running;
    std::size_t next = 0, done = 0;
    auto fail = [&](TJob& job, const std::string& why) {
        job.Text = job.Label + ": " + why;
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
        auto index = static_cast<std::uint32_t>(next);
        if (next < order.size() && WriteAll(worker.Jobs, &index, sizeof index)) {
            worker.Job = order[next++];
            return;
        }
        ::close(worker.Jobs);
        worker.Jobs = -1;
    };
    auto start = [&]() {
        int jobEnds[2] = {-1, -1}, reportEnds[2] = {-1, -1};
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = -1;
        if (::pipe(jobEnds) != 0 || ::pipe(reportEnds) != 0 || (pid = ::fork()) < 0) {
            std::string why = std::strerror(errno);
            for (int end : {jobEnds[0], jobEnds[1], reportEnds[0], reportEnds[1]})
                if (end >= 0) ::close(end);
            // No worker at all: the next job fails with the reason.
            if (running.empty() && next < order.size()) fail(*order[next++], why);
            return false;
        }
        if (pid == 0) {
            // The converter tells of a worker that ran out of memory, by its
            // exit code: the worker itself says nothing.
            EndRunWhenOutOfMemory("");
            ::close(jobEnds[1]);
            ::close(reportEnds[0]);
            for (const TWorker& other : running) {
                ::close(other.Fd);
                if (other.Jobs >= 0) ::close(other.Jobs);
            }
            Serve(module, order, command, jobEnds[0], reportEnds[1]);
        }
        ::close(jobEnds[0]);
        ::close(reportEnds[1]);
        TWorker worker;
        worker.Pid = pid;
        worker.Jobs = jobEnds[1];
        worker.Fd = reportEnds[0];
        running.push_back(std::move(worker));
        assign(running.back());
        return true;
    };
    while (done < order.size()) {
        while (next < order.size() && static_cast<int>(running.size()) < std::max(workers, 1) &&
               start()) {
        }
        if (running.empty()) continue;
        std::vector<pollfd> polled;
        for (const TWorker& worker : running) polled.push_back({worker.Fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) break;
        for (std::size_t i = running.size(); i-- > 0;) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            TWorker& worker = running[i];
            char bytes[8192];
            ssize_t got = ::read(worker.Fd, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                worker.Received.append(bytes, static_cast<std::size_t>(got));
                TakeReports(worker);
                if (worker.Reported) {
                    line.Erase();
                    finished(*worker.Job);
                    ++done;
                    assign(worker);
                }
                continue;
            }
            ::close(worker.Fd);
            if (worker.Jobs >= 0) ::close(worker.Jobs);
            std::string ended = EndOf(worker);
            if (!ended.empty()) {
                worker.Job->Text = ended;
                line.Erase();
                finished(*worker.Job);
                ++done;
            }
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (done < order.size() && line.Due()) {
            std::uint64_t bytes = 0;
            long messages = 0;
            for (const TJob* job : order) {
                bytes += job->Bytes;
                messages += job->Messages;
            }
            char text[160];
            std::snprintf(text, sizeof text, "%.1f of %.1f MB, %ld messages, %zu of %zu files",
                          static_cast<double>(bytes) / 1e6, static_cast<double>(total) / 1e6,
                          messages, done, order.size());
            line.Draw(text);
        }
    }
    // The workers whose jobs ran out end as their pipes close.
    for (TWorker& worker : running) {
        ::close(worker.Fd);
        if (worker.Jobs >= 0) ::close(worker.Jobs);
        EndOf(worker);
    }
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
    struct stat status {};
    if (input != "-" && ::stat(input.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        job.Input.Size = static_cast<std::uint64_t>(status.st_size);
    job.Output = command.OutputFolder;
    job.Name = input == "-" ? std::string("stdin") : ArchiveName(input);
    struct TContext {
        TProgressLine Line;
        std::uint64_t Total;
    } context{TProgressLine(!command.Quiet && StandardErrorIsTerminal()), job.Input.Size};
    TMailfolioArchiveRequest request = RequestFor(job, command);
    request.Context = &context;
    request.Progress = [](void* data, std::uint64_t bytes, int messages) {
        auto* state = static_cast<TContext*>(data);
        if (!state->Line.Due()) return;
        char text[160];
        if (state->Total > 0)
            std::snprintf(text, sizeof text, "%.1f of %.1f MB, %d messages",
                          static_cast<double>(bytes) / 1e6, static_cast<double>(state->Total) / 1e6,
                          messages);
        else
            std::snprintf(text, sizeof text, "%.1f MB, %d messages",
                          static_cast<double>(bytes) / 1e6, messages);
        state->Line.Draw(text);
    };
    char text[4096] = "";
    int failed = module.Run(&request, &job.Summary, text, sizeof text);
    context.Line.Erase();
    if (failed) {
        Warn(ErrorBoxText(text));
        return 1;
    }
    PrintAnswer(text, command.Quiet);
    return 0;
}

// The tree's title: the one folder's name, else the output folder's.
std::string TreeTitle(const TArchiveCommand& command) {
    std::string path = command.Inputs.size() == 1 ? command.Inputs[0] : command.OutputFolder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() || name == "." || name == ".." ? std::string("Mail") : name;
}

int RunTree(const TArchiveModule& module, const TArchiveCommand& command) {
    TFileSystem& system = SystemFileSystem();
    const std::string& output = command.OutputFolder;
    // The tree's folder is this run's alone, as a one-input archive's is.
    TOutputFolder top(output, system);
    top.Lock();
    // The top index of an earlier run lists archives that this one is about
    // to replace: it goes first, so that a run cut short leaves none that lies.
    if (command.Export == 0 && system.Exists(top.Descriptor(), "index.htm") &&
        !system.IsFolder(top.Descriptor(), "index.htm")) {
        TFileError error = system.Unlink(top.Descriptor(), "index.htm");
        if (error && !error.Is(TFileError::EKind::NotFound)) {
            EInOutError failure = InOutError(error);
            failure.File = top.Label("index.htm");
            throw failure;
        }
    }
    std::vector<TTreeInput> inputs = command.Files;
    if (inputs.empty()) Warn("no *.msb or *.txt file to archive");
    std::vector<std::unique_ptr<TJob>> jobs;
    for (TTreeInput& input : inputs) {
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
        job->Output =
            folders.empty() ? (output.empty() ? std::string(".") : output) : top.Label(folders);
        job->Input = std::move(input);
        if (job->Input.Failure.empty()) {
            // Each folder on the way made here, never through a link.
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
        jobs.push_back(std::move(job));
    }
    int failed = 0;
    for (const auto& job : jobs) {
        if (job->Input.Failure.empty()) continue;
        Warn(job->Label + ": " + ErrorBoxText(job->Input.Failure));
        ++failed;
    }
    RunJobs(module, jobs, command.Jobs, command, [&](TJob& ended) {
        if (ended.Done) {
            PrintAnswer(ended.Text, true);
        } else {
            Warn(ErrorBoxText(ended.Text));
            ++failed;
        }
    });
    std::vector<TMailfolioTreeEntry> entries;
    std::vector<std::string> failures;
    failures.reserve(jobs.size());
    long messages = 0;
    int archived = 0;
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
    if (command.Export != 0) {
        // Every input failed: nothing was exported to tell of.
        if (!command.Quiet && (archived > 0 || failed == 0))
            std::printf("Export complete, %ld messages\n", messages);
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
        std::printf("Archive complete, %ld messages in %d files\n", messages, archived);
    return failed > 0 ? 1 : 0;
}

}  // namespace

bool IsConvertible(const std::string& charset) {
    iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv_close(converter);
    return true;
}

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
