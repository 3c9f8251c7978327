/*
 * Runs each worker as a fork of the converter, tied to it by two pipes. Start forks and keeps the
 * writing end for jobs and the reading end for reports; Send and Finish work on the first, and
 * Wait polls the second and turns what it reads into events. The end of a report pipe tells Wait
 * that a worker is gone, so it reaps the process and reports how it ended. A worker's number is
 * its index in Workers, so entries stay in place and are marked with -1.
 */
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/out_of_memory.h"
#include "cli/worker_pool.h"

namespace mailfolio {

namespace {

class TPosixWorkerPool : public TWorkerPool {
  public:
    // A fork inherits the ignored signal, so in the workers too a write to a closed pipe fails
    // with an error instead of killing the process.
    explicit TPosixWorkerPool(TServe serve) : Serve(std::move(serve)) {
        // A worker that is gone must not take the converter with it.
        ::signal(SIGPIPE, SIG_IGN);
    }

    // Both pipes are closed before the wait: a worker reading jobs then sees their end, and one
    // blocked on a full report pipe has its write fail instead of holding up the wait.
    ~TPosixWorkerPool() override {
        for (TWorker& worker : Workers) {
            if (worker.Pid < 0) continue;
            CloseAll(worker);
            Reap(worker);
        }
    }

    std::optional<std::size_t> Start(std::string& why) override {
        int jobs[2] = {-1, -1}, reports[2] = {-1, -1};
        // Text still in the buffers would be copied into the child by the fork and could come out
        // twice.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t parent = ::getpid();
        pid_t pid = -1;
        if (::pipe(jobs) != 0 || ::pipe(reports) != 0 || (pid = ::fork()) < 0) {
            why = std::strerror(errno);
            for (int end : {jobs[0], jobs[1], reports[0], reports[1]})
                if (end >= 0) ::close(end);
            return std::nullopt;
        }
        if (pid == 0) {
            // The converter tells of a worker that ran out of memory, by its
            // exit code: the worker itself says nothing.
            EndRunWhenOutOfMemory("");
            // A worker ends with the converter, and holds nothing of its
            // own: a folder's lock that it shared would outlive a converter
            // that was killed and hold the next run up.
#ifdef __linux__
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers only a parent that dies after the request; one that died
            // before it shows as a changed parent id.
            if (::getppid() != parent) ::_exit(2);
#endif
            // This also drops inherited ends of the pipes to this and earlier workers. A copy of a
            // job pipe's writing end kept here would hide the end of the jobs from its reader.
            CloseAllBut(jobs[0], reports[1]);
            ::_exit(Serve(jobs[0], reports[1]));
        }
        ::close(jobs[0]);
        ::close(reports[1]);
        Workers.push_back({pid, jobs[1], reports[0]});
        return Workers.size() - 1;
    }

    bool Send(std::size_t worker, const std::string& bytes) override {
        TWorker& it = Workers[worker];
        return it.Jobs >= 0 && WriteAll(it.Jobs, bytes.data(), bytes.size());
    }

    void Finish(std::size_t worker) override {
        TWorker& it = Workers[worker];
        if (it.Jobs >= 0) ::close(it.Jobs);
        it.Jobs = -1;
    }

    std::vector<TEvent> Wait(int milliseconds) override {
        std::vector<pollfd> polled;
        std::vector<std::size_t> polledWorkers;
        for (std::size_t i = 0; i < Workers.size(); ++i) {
            if (Workers[i].Reports < 0) continue;
            polled.push_back({Workers[i].Reports, POLLIN, 0});
            polledWorkers.push_back(i);
        }
        std::vector<TEvent> events;
        if (polled.empty()) return events;
        if (::poll(polled.data(), polled.size(), milliseconds) < 0) return events;
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            TWorker& worker = Workers[polledWorkers[k]];
            char bytes[8192];
            // One read for each ready worker: a report longer than 8192 bytes comes as several
            // events, so the caller has to join the pieces.
            ssize_t got = ::read(worker.Reports, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) continue;
            TEvent event;
            event.Worker = polledWorkers[k];
            if (got > 0) {
                event.Bytes.assign(bytes, static_cast<std::size_t>(got));
            } else {
                CloseAll(worker);
                event.Ended = true;
                event.How = Reap(worker);
            }
            events.push_back(std::move(event));
        }
        return events;
    }

  private:
    struct TWorker {
        pid_t Pid = -1;
        int Jobs = -1, Reports = -1;
    };

    // Closes every descriptor but the standard ones and the two given.
    static void CloseAllBut(int a, int b) {
        // In rising order one pass closes the gaps: to keep 5 and 8, it closes 3 to 4, then 6 to
        // 7, then 9 and up.
        if (a > b) std::swap(a, b);
        unsigned from = 3;
        for (int keep : {a, b}) {
            if (static_cast<unsigned>(keep) > from)
                CloseRange(from, static_cast<unsigned>(keep) - 1);
            from = std::max(from, static_cast<unsigned>(keep) + 1);
        }
        CloseRange(from, ~0u);
    }

    static void CloseRange(unsigned first, unsigned last) {
        if (::close_range(first, last, 0) == 0) return;
        // Without the call, the descriptors a process can have.
        long most = ::sysconf(_SC_OPEN_MAX);
        // A limit of 1024 closes up to 1023; an unknown limit, or one of 1048576 or more, counts
        // as 65536, which bounds the loop.
        unsigned end = most > 0 && most < (1L << 20) ? static_cast<unsigned>(most) : 1u << 16;
        for (unsigned fd = first; fd <= last && fd < end; ++fd) ::close(static_cast<int>(fd));
    }

    static void CloseAll(TWorker& worker) {
        for (int* end : {&worker.Jobs, &worker.Reports}) {
            if (*end >= 0) ::close(*end);
            *end = -1;
        }
    }

    static std::string Reap(TWorker& worker) {
        int status = 0;
        while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
        }
        worker.Pid = -1;
        if (WIFEXITED(status)) {
            int code = WEXITSTATUS(status);
            return code == 0   ? std::string()
                   : code == 1 ? std::string("out of memory")
                               : "exit code " + std::to_string(code);
        }
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "an unknown end";
    }

    TServe Serve;
    std::vector<TWorker> Workers;
};

}  // namespace

std::unique_ptr<TWorkerPool> MakeWorkerPool(TServe serve) {
    return std::make_unique<TPosixWorkerPool>(std::move(serve));
}

}  // namespace mailfolio
