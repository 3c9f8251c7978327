#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mailfolio {

// Worker processes of the converter, each with a pipe that takes its jobs and
// a pipe that brings back its reports, so that an input that fails in any way
// (a crash, memory run out) takes no other input with it. One interface, as
// the file layer has one: a POSIX form (fork) and a Win32 one (the converter
// started again as "mailfolio-convert --worker", its pipes as its standard
// input and output).
class TWorkerPool {
  public:
    // What a worker told, or that it is gone.
    struct TEvent {
        std::size_t Worker = 0;  // as Start gave it
        std::string Bytes;       // what came through its pipe of reports
        bool Ended = false;      // it is gone: its pipe of reports is closed
        // How it ended: empty for exit code 0, "out of memory" for exit code 1
        // (a worker's way of saying so), else "signal 11", "exception
        // 0xC0000005" or "exit code 3".
        std::string How;
    };

    virtual ~TWorkerPool() = default;
    // Starts a worker; its number, or nothing with the reason in why.
    virtual std::optional<std::size_t> Start(std::string& why) = 0;
    // Sends bytes to the worker's pipe of jobs; false when it is gone.
    virtual bool Send(std::size_t worker, const std::string& bytes) = 0;
    // Closes the worker's pipe of jobs, which ends it once its job is done.
    virtual void Finish(std::size_t worker) = 0;
    // What the workers told within milliseconds; a gone worker's end comes
    // after all it sent, once, and its number is not given again.
    virtual std::vector<TEvent> Wait(int milliseconds) = 0;
};

// What a worker runs: reads its jobs from the descriptor jobs and writes its
// reports to reports, until jobs ends; gives its exit code.
using TServe = std::function<int(int jobs, int reports)>;

// The platform's pool. On POSIX a worker is a fork that runs serve; on
// Windows it is this program started again with "--worker", whose main runs
// serve over its standard input and output (see ServeAsWorker).
std::unique_ptr<TWorkerPool> MakeWorkerPool(TServe serve);

// Reads exactly size bytes; false at the end or on a failure.
bool ReadExactly(int fd, void* bytes, std::size_t size);
// Writes all size bytes; false on a failure.
bool WriteAll(int fd, const void* bytes, std::size_t size);

}  // namespace mailfolio
