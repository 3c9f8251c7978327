/*
 * Runs workers as new processes of the same program, with pipes as their standard input and
 * output. Start creates the process and a reader thread for it; that thread turns the worker's
 * output, and then its exit code, into events that Post puts in one queue. Wait empties the queue
 * on the caller's side, while Send and Finish write to and close the job pipe. Mutex guards only
 * Events: the threads know their worker by number and do not touch Workers, which belongs to the
 * calling side.
 */
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "cli/worker_pool.h"

namespace mailfolio {

namespace {

std::string SystemMessage(DWORD code) {
    char text[64];
    std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
    return text;
}

// How a worker's exit code reads: a crash is an exception's code.
std::string ExitOf(DWORD code) {
    if (code == 0) return {};
    if (code == 1) return "out of memory";
    char text[64];
    // Codes from 0xC0000000 up are the system's error statuses, so 0xC00000FD reads as an
    // exception in hexadecimal, while 7 reads as "exit code 7".
    if (code >= 0xC0000000u)
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    else
        std::snprintf(text, sizeof text, "exit code %lu", static_cast<unsigned long>(code));
    return text;
}

class TWin32WorkerPool : public TWorkerPool {
  public:
    // Closing the job pipes gives the workers the end of their input; as each one exits, its
    // reader sees the report pipe end and returns. The joins must come before the members go,
    // since the readers still use Mutex, Arrived and Events, and destroying a thread that is still
    // joinable ends the program.
    ~TWin32WorkerPool() override {
        for (auto& worker : Workers) {
            if (worker->Jobs) CloseHandle(worker->Jobs);
            worker->Jobs = nullptr;
        }
        for (auto& worker : Workers)
            if (worker->Reader.joinable()) worker->Reader.join();
    }

    std::optional<std::size_t> Start(std::string& why) override {
        wchar_t self[32768];
        DWORD length = GetModuleFileNameW(nullptr, self, 32768);
        // A length equal to the buffer's size means that the path was cut off.
        if (length == 0 || length >= 32768) {
            why = SystemMessage(GetLastError());
            return std::nullopt;
        }
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE jobRead = nullptr, jobWrite = nullptr, reportRead = nullptr, reportWrite = nullptr;
        auto closeAll = [&] {
            for (HANDLE handle : {jobRead, jobWrite, reportRead, reportWrite})
                if (handle) CloseHandle(handle);
        };
        // Only the worker's own ends go to it; the converter's stay here.
        if (!CreatePipe(&jobRead, &jobWrite, &inherited, 0) ||
            !CreatePipe(&reportRead, &reportWrite, &inherited, 0) ||
            !SetHandleInformation(jobWrite, HANDLE_FLAG_INHERIT, 0) ||
            !SetHandleInformation(reportRead, HANDLE_FLAG_INHERIT, 0)) {
            why = SystemMessage(GetLastError());
            closeAll();
            return std::nullopt;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = jobRead;
        startup.hStdOutput = reportWrite;
        startup.hStdError = ErrorHandle();
        std::wstring line = L"\"" + std::wstring(self, length) + L"\" --worker";
        PROCESS_INFORMATION process{};
        std::fflush(stdout);
        std::fflush(stderr);
        // Started held, so that it is among the workers that end with the
        // converter before it runs.
        BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                      nullptr, nullptr, &startup, &process);
        // Read at once, because the calls that follow may overwrite the last error.
        DWORD error = GetLastError();
        if (started) {
            if (HANDLE group = Group()) AssignProcessToJobObject(group, process.hProcess);
            ResumeThread(process.hThread);
        }
        // The worker has its own copies of these ends by now. If the converter kept the writing
        // end of the reports, the reader thread would never see the pipe end. Clearing both
        // variables keeps closeAll from closing them a second time.
        CloseHandle(jobRead);
        CloseHandle(reportWrite);
        jobRead = reportWrite = nullptr;
        if (!started) {
            why = SystemMessage(error);
            closeAll();
            return std::nullopt;
        }
        CloseHandle(process.hThread);
        std::size_t number = Workers.size();
        auto worker = std::make_unique<TWorker>();
        worker->Jobs = jobWrite;
        // The thread takes over the report pipe and the process handle, and Read closes both. It
        // holds a pointer to the pool, so the pool must outlive it; the number is passed by value,
        // as the worker is added to Workers only after the thread has started.
        worker->Reader = std::thread([this, number, reportRead, hProcess = process.hProcess] {
            Read(number, reportRead, hProcess);
        });
        Workers.push_back(std::move(worker));
        return number;
    }

    bool Send(std::size_t worker, const std::string& bytes) override {
        HANDLE jobs = Workers[worker]->Jobs;
        const char* at = bytes.data();
        std::size_t left = bytes.size();
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        // After Finish the handle is null, and the result is false even for empty bytes.
        while (jobs && left > 0) {
            DWORD written = 0;
            if (!WriteFile(jobs, at, static_cast<DWORD>(left), &written, nullptr) || written == 0)
                return false;
            at += written;
            left -= written;
        }
        return jobs != nullptr;
    }

    void Finish(std::size_t worker) override {
        HANDLE& jobs = Workers[worker]->Jobs;
        if (jobs) CloseHandle(jobs);
        jobs = nullptr;
    }

    std::vector<TEvent> Wait(int milliseconds) override {
        std::unique_lock<std::mutex> lock(Mutex);
        // The condition is checked under the lock, so events that came before the call are
        // returned at once. When the time runs out the result is empty; otherwise it holds all
        // that has queued up, which may be several events of one worker.
        Arrived.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [this] { return !Events.empty(); });
        std::vector<TEvent> events(std::make_move_iterator(Events.begin()),
                                   std::make_move_iterator(Events.end()));
        Events.clear();
        return events;
    }

  private:
    struct TWorker {
        HANDLE Jobs = nullptr;
        std::thread Reader;
    };

    // The workers as one group that ends when the converter does, killed or
    // not, so that none is left writing into a folder with no run behind it.
    HANDLE Group() {
        if (GroupMade) return GroupHandle;
        // Set before the attempt, so a failure is remembered too: later calls return null, and
        // Start then runs its workers without a group.
        GroupMade = true;
        GroupHandle = CreateJobObjectW(nullptr, nullptr);
        if (!GroupHandle) return nullptr;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(GroupHandle, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(GroupHandle);
            GroupHandle = nullptr;
        }
        return GroupHandle;
    }

    // The converter's standard error, as a handle a worker can inherit.
    HANDLE ErrorHandle() {
        // Duplicated once and shared by the workers started later; without a standard error it
        // stays null.
        if (!Error) {
            HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
            if (own && own != INVALID_HANDLE_VALUE)
                DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &Error, 0, TRUE,
                                DUPLICATE_SAME_ACCESS);
        }
        return Error;
    }

    // On a thread of its own: what the worker sends, then how it ended.
    void Read(std::size_t worker, HANDLE reports, HANDLE process) {
        for (;;) {
            char bytes[8192];
            DWORD got = 0;
            if (!ReadFile(reports, bytes, sizeof bytes, &got, nullptr) || got == 0) break;
            Post({worker, std::string(bytes, got), false, {}});
        }
        CloseHandle(reports);
        // The pipe can end a little before the process does, and the exit code is final only after
        // this wait. Since the same thread posts the bytes and the end, the end is queued last.
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        if (!GetExitCodeProcess(process, &code)) code = GetLastError();
        CloseHandle(process);
        Post({worker, {}, true, ExitOf(code)});
    }

    void Post(TEvent event) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Events.push_back(std::move(event));
        }
        Arrived.notify_one();
    }

    std::vector<std::unique_ptr<TWorker>> Workers;
    HANDLE Error = nullptr;
    HANDLE GroupHandle = nullptr;  // kept open for the converter's life
    bool GroupMade = false;
    std::mutex Mutex;
    std::condition_variable Arrived;
    std::deque<TEvent> Events;
};

}  // namespace

// The function given is not used: a newly created process shares no memory with this one, so the
// worker finds its task through the "--worker" argument instead.
std::unique_ptr<TWorkerPool> MakeWorkerPool(TServe) { return std::make_unique<TWin32WorkerPool>(); }

}  // namespace mailfolio
