/*
 * Queues navigation texts and has worker threads write them into pages. Patch adds a job, a worker
 * in Work takes it and calls PatchNavigation, and Finish waits until the queue is empty and no job
 * is under way. Mutex guards Jobs, Busy, Quit and Failure; Queued wakes the workers, Room the
 * callers.
 */
#include "archive/page_patcher.h"

#include "archive/worker_threads.h"
#include "convert/page_format.h"

namespace mailfolio::archive {

void PatchNavigation(const TRunFiles& files, TLineFile& page, int n, const TNavPlaces& places,
                     std::string_view nav) {
    files.Patch(page, files.Folder(), PageName(n));
    page.WriteAt(places.Top, nav);
    page.WriteAt(places.Bottom, nav);
    page.Close();
}

TPagePatcher::TPagePatcher(int threads, const TRunFiles& files, std::size_t bufferSize)
    : Files(files), BufferSize(bufferSize) {
    StartWorkers(Workers, static_cast<std::size_t>(threads), [this] { Work(); });
}

// Workers test Quit before the queue, so jobs still waiting are dropped; call Finish first to have
// them written.
TPagePatcher::~TPagePatcher() {
    {
        std::lock_guard lock(Mutex);
        Quit = true;
    }
    Queued.notify_all();
    for (std::thread& worker : Workers) worker.join();
}

void TPagePatcher::Patch(int n, const TNavPlaces& places, std::string_view nav) {
    std::unique_lock lock(Mutex);
    Room.wait(lock, [&] { return Jobs.size() < MaxQueued || Failure; });
    if (Failure) std::rethrow_exception(Failure);
    // The text is copied because the caller's view may end before a worker gets to the job.
    Jobs.push_back({n, places, std::string(nav)});
    lock.unlock();
    Queued.notify_one();
}

void TPagePatcher::Finish() {
    std::unique_lock lock(Mutex);
    Room.wait(lock, [&] { return (Jobs.empty() && Busy == 0) || Failure; });
    if (Failure) std::rethrow_exception(Failure);
}

void TPagePatcher::Work() {
    TLineFile page(BufferSize, Files.System());
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(Mutex);
            Queued.wait(lock, [&] { return Quit || !Jobs.empty(); });
            if (Quit) return;
            job = std::move(Jobs.front());
            Jobs.pop_front();
            // Counted under the same lock as the pop, so Finish can't find the queue empty while
            // this job is still unwritten.
            ++Busy;
        }
        Room.notify_all();
        try {
            PatchNavigation(Files, page, job.Number, job.Places, job.Nav);
        } catch (...) {
            page.Abandon();
            std::lock_guard lock(Mutex);
            if (!Failure) Failure = std::current_exception();
        }
        {
            std::lock_guard lock(Mutex);
            --Busy;
        }
        Room.notify_all();
    }
}

}  // namespace mailfolio::archive
