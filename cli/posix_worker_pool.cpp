/*
 * Runs each worker as a forked child that takes jobs from one pipe and answers through another,
 * with no threads of its own. Start makes the pipes and forks, Send writes to a child, and Wait
 * polls the report pipes together, turning the end of one into an Ended event with the child's
 * status from Reap. They share Workers, where a worker's number is its index and -1 marks a
 * descriptor already closed or a child already reaped.
 */
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/out_of_memory.h"
#include "cli/worker_pool.h"

namespace mailfolio {

namespace {

class TPosixWorkerPool : public TWorkerPool {
  public:
    explicit TPosixWorkerPool(TServe serve) : Serve(std::move(serve)) {
        // A worker that is gone must not take the converter with it.
        ::signal(SIGPIPE, SIG_IGN);
    }

    // A worker that Wait saw end is already reaped and is skipped. The pipes close before the
    // wait, since a worker blocked on reading jobs or on writing to a full pipe would otherwise
    // keep waitpid from returning.
    ~TPosixWorkerPool() override {
        for (TWorker& worker : Workers) {
            if (worker.Pid < 0) continue;
            CloseAll(worker);
            Reap(worker);
        }
    }

    std::optional<std::size_t> Start(std::string& why) override {
        int jobs[2] = {-1, -1}, reports[2] = {-1, -1};
        // The fork copies unwritten stdio buffers, so text left in them could come out twice.
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = -1;
        // The chain stops at the first failure, so errno tells of that call, and ends not yet
        // opened stay -1 for the clean-up below.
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
            ::close(jobs[1]);
            ::close(reports[0]);
            // The child inherits the converter's ends of the other workers' pipes. Holding another
            // worker's Jobs open here would keep that worker from seeing the end of its jobs after
            // Finish.
            for (const TWorker& other : Workers) {
                if (other.Reports >= 0) ::close(other.Reports);
                if (other.Jobs >= 0) ::close(other.Jobs);
            }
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

    // Reports stays open, so what the worker still sends, and its end, reach Wait.
    void Finish(std::size_t worker) override {
        TWorker& it = Workers[worker];
        if (it.Jobs >= 0) ::close(it.Jobs);
        it.Jobs = -1;
    }

    std::vector<TEvent> Wait(int milliseconds) override {
        std::vector<pollfd> polled;
        // Runs parallel to polled: entry k there belongs to worker polledWorkers[k], as ended
        // workers are left out.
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
            // A pipe closed with nothing left in it may show POLLHUP without POLLIN, and that is
            // how an end is noticed.
            if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            TWorker& worker = Workers[polledWorkers[k]];
            // One read for each ready worker in a call: of 20000 waiting bytes at most 8192 come
            // now, and the rest stays in the pipe for later calls.
            char bytes[8192];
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
        // Keeps the destructor from waiting for this process again.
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
