#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/page/nav_places.h"
#include "files/line_file.h"
#include "files/run_files.h"

namespace mailfolio::archive {

// Writes the n-th page's navigation into both its rooms, through page.
void PatchNavigation(const TRunFiles& files, TLineFile& page, int n, const TNavPlaces& places,
                     std::string_view nav);

// Navigation written into pages on several threads, each with a file of its
// own: patching every page at the end was a tenth of a run of small
// messages, all of it on one thread. The first failure is raised by Finish
// (or by a later Patch); the rest are dropped with the run.
class TPagePatcher {
  public:
    TPagePatcher(int threads, const TRunFiles& files, std::size_t bufferSize);
    ~TPagePatcher();
    TPagePatcher(const TPagePatcher&) = delete;
    TPagePatcher& operator=(const TPagePatcher&) = delete;

    void Patch(int n, const TNavPlaces& places, std::string_view nav);
    // Waits for every page queued to be patched.
    void Finish();

  private:
    struct TJob {
        int Number;
        TNavPlaces Places;
        std::string Nav;
    };

    void Work();

    static constexpr std::size_t MaxQueued = 4096;

    const TRunFiles& Files;
    const std::size_t BufferSize;
    std::deque<TJob> Jobs;
    int Busy = 0;  // jobs taken and not done yet
    bool Quit = false;
    std::exception_ptr Failure;
    std::mutex Mutex;
    std::condition_variable Queued, Room;
    std::vector<std::thread> Workers;
};

}  // namespace mailfolio::archive
