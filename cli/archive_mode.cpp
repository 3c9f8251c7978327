#include "cli/archive_mode.h"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/module_loader.h"
#include "cli/archive_tree.h"
#include "cli/out_of_memory.h"
#include "cli/platform.h"
#include "cli/progress_line.h"
#include "files/exception.h"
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
    std::atomic<std::uint64_t> Bytes = 0;
    std::atomic<int> Messages = 0;
    bool Done = false;  // archived; else failed
    TMailfolioArchiveSummary Summary{};
    std::string Text;  // the completion line and warnings, or the failure
};

void Progress(void* context, std::uint64_t bytes, int messages) {
    auto* job = static_cast<TJob*>(context);
    job->Bytes.store(bytes, std::memory_order_relaxed);
    job->Messages.store(messages, std::memory_order_relaxed);
}

// Runs the jobs on workers threads, the largest inputs first; the calling
// thread draws the progress line and hands each finished job to finished as
// it ends.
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

    std::mutex lock;
    std::condition_variable changed;
    std::deque<TJob*> ended;
    std::size_t next = 0;
    auto work = [&] {
        for (;;) {
            TJob* job;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (next == order.size()) return;
                job = order[next++];
            }
            TMailfolioArchiveRequest request{
                .Kind = static_cast<int>(job->Input.Kind),
                .Input = job->Input.Path.c_str(),
                .Output = job->Output.c_str(),
                .Charset = command.Charset.c_str(),
                .PreferPlain = command.PreferPlain ? 1 : 0,
                .Kept = Kept,
                .KeptCount = 2,
                .Label = job->Label.c_str(),
                .Progress = &Progress,
                .Context = job,
            };
            char text[4096] = "";
            job->Done = module.Run(&request, &job->Summary, text, sizeof text) == 0;
            job->Text = text;
            std::lock_guard<std::mutex> hold(lock);
            ended.push_back(job);
            changed.notify_one();
        }
    };
    std::vector<std::thread> threads;
    int count = std::max(1, std::min<int>(workers, static_cast<int>(order.size())));
    for (int i = 0; i < count; ++i) threads.emplace_back(work);

    TProgressLine line(!command.Quiet && StandardErrorIsTerminal());
    std::size_t done = 0;
    while (done < order.size()) {
        std::deque<TJob*> now;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return !ended.empty(); });
            now.swap(ended);
        }
        for (TJob* job : now) {
            line.Erase();
            finished(*job);
            ++done;
        }
        if (done < order.size() && line.Due()) {
            std::uint64_t bytes = 0;
            long messages = 0;
            for (const TJob* job : order) {
                bytes += job->Bytes.load(std::memory_order_relaxed);
                messages += job->Messages.load(std::memory_order_relaxed);
            }
            char text[160];
            if (total > 0)
                std::snprintf(text, sizeof text, "%.1f of %.1f MB, %ld messages, %zu of %zu files",
                              static_cast<double>(bytes) / 1e6, static_cast<double>(total) / 1e6,
                              messages, done, order.size());
            else
                std::snprintf(text, sizeof text, "%.1f MB, %ld messages",
                              static_cast<double>(bytes) / 1e6, messages);
            line.Draw(text);
        }
    }
    for (std::thread& thread : threads) thread.join();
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

int RunOne(const TArchiveModule& module, const TArchiveCommand& command) {
    std::vector<std::unique_ptr<TJob>> jobs;
    auto job = std::make_unique<TJob>();
    const std::string& input = command.Inputs.front();
    job->Input = {input == "-" ? std::string() : input, {}, command.Kind, 0, {}};
    struct stat status {};
    if (input != "-" && ::stat(input.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        job->Input.Size = static_cast<std::uint64_t>(status.st_size);
    job->Output = command.OutputFolder;
    jobs.push_back(std::move(job));
    bool failed = false;
    RunJobs(module, jobs, 1, command, [&](TJob& ended) {
        if (ended.Done) {
            PrintAnswer(ended.Text, command.Quiet);
        } else {
            Warn(ErrorBoxText(ended.Text));
            failed = true;
        }
    });
    return failed ? 1 : 0;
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
    std::vector<TTreeInput> inputs = command.Files;
    if (inputs.empty()) Warn("no *.msb or *.txt file to archive");
    std::vector<std::unique_ptr<TJob>> jobs;
    for (TTreeInput& input : inputs) {
        auto job = std::make_unique<TJob>();
        job->Label = input.Path;
        job->Output = top.Label(input.Folder);
        job->Input = std::move(input);
        if (job->Input.Failure.empty()) {
            // Each folder on the way made here, never through a link.
            try {
                std::unique_ptr<TOutputFolder> folder;
                std::string_view rest = job->Input.Folder;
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
