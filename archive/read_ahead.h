#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/catalogue/search_index.h"
#include "archive/page/archive_page.h"
#include "archive/page/attachment_store.h"
#include "archive/read/mime_message.h"
#include "archive/render/archive_index.h"
#include "convert/input_kind.h"
#include "files/line_file.h"
#include "files/run_files.h"

namespace mailfolio::archive {

// Writes the n-th page's navigation as plan has it into both its rooms of
// html, when plan has it.
void FillPlannedNavigation(THtml& html, const TNavPlaces& places, int n,
                           const TNavigationPlan* plan);

// Messages read on other threads while the run writes the ones before them:
// a ring of slots, each holding a message's bytes as framed and its number,
// then, once a worker has read it, its view, its words, its key, the names
// of its attachments and its page. The run takes them back in input order
// and writes them, so that it writes what it would make itself. Where the
// file system lets threads at it together, each worker writes the pages it
// made itself while the run is busy: creating a file is most of what a small
// message costs, and one thread creating them all held the others up; while
// the run waits for the workers, it writes them itself.
class TReadAhead {
  public:
    struct TSlot {
        std::string Raw;
        std::string Note;  // the framer's, of the message
        // Its original, when the run saves originals: Raw itself, or its own.
        bool HasOriginal = false, OriginalIsRaw = false;
        std::string Original;
        std::string_view OriginalBytes() const { return OriginalIsRaw ? Raw : Original; }
        int Number = 0;
        TMessageView View;
        TMessageWords Words;
        std::string SnippetText;  // see SnippetTextOf
        std::uint64_t Key = 0;
        std::vector<TSavedAttachment> Saved;
        THtml Page;
        TNavPlaces Places;
        bool PageWritten = false;
        std::exception_ptr Failure;
    };

    // pages: the run's files, for the workers to write pages into; null
    // when the run writes them.
    // plan: the pages' navigation as planned, or null.
    TReadAhead(int threads, EInputKind kind, const TReadOptions& reading, const TRunFiles* pages,
               std::size_t bufferSize, const TNavigationPlan* plan);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // Whether a message of that many bytes has to wait for those before it
    // to be written: all slots are taken, or, but for a lone one, the bytes
    // under way would be more than a few large messages take.
    bool Full(std::size_t bytes) const {
        return Submitted - Taken == Slots.size() ||
               (Submitted != Taken && Pending + bytes > MaxPendingBytes);
    }
    bool Empty() const { return Submitted == Taken; }
    // Hands the bytes of the n-th message, and its framer's Note, over to
    // be read, with its original when the run saves originals (its bytes are
    // copied unless they are raw's own); not when Full.
    void Submit(std::string_view raw, int n, std::string_view note = {},
                std::optional<std::string_view> original = std::nullopt);
    // The oldest message handed over, once read; it stays until Release.
    TSlot& Take();
    void Release();

    // A message larger than this is best read by the run itself.
    static constexpr std::size_t LargeBytes = std::size_t{2} << 20;

  private:
    void Read(std::optional<TLineFile>& output);
    void Work();

    static constexpr int MaxThreads = 64;
    // The bytes under way: a message takes several times its bytes while it
    // is read, so this bounds what the threads cost over one to a few
    // megabytes, and small messages still fill the ring.
    static constexpr std::size_t MaxPendingBytes = std::size_t{8} << 20;
    static constexpr std::size_t MaxKeptBytes = std::size_t{4} << 20;  // of a slot between messages

    const EInputKind Kind;
    const TReadOptions& Reading;
    const TRunFiles* const Pages;
    const TNavigationPlan* const Plan;
    const std::size_t BufferSize;
    std::size_t Count = 0;    // of the workers
    std::size_t Pending = 0;  // bytes of the messages handed over and not written yet
    std::vector<TSlot> Slots;
    std::vector<char> Finished;  // by slot: read, not taken yet
    // Messages handed over, given to a worker, and taken back, since the start.
    std::size_t Submitted = 0, Next = 0, Taken = 0;
    bool Quit = false;
    // Messages read and not taken yet: as many as there are workers, and the
    // run is behind them.
    std::atomic<std::size_t> Backlog = 0;
    std::mutex Mutex;
    std::condition_variable Handed, Ready;
    std::vector<std::thread> Workers;
};

}  // namespace mailfolio::archive
