/*
 * Reads messages on worker threads and hands them back in the order they came. The run calls
 * Submit, Take and Release, while each worker claims the next submitted slot, fills it outside the
 * lock and marks it finished. Submitted, Next and Taken only grow, and their remainder by the
 * ring's size picks the slot. A slot thus belongs to one side at a time: to the run until Submit
 * counts it, to a worker until Finished is set, then to the run until Release.
 */
#include "archive/read_ahead.h"

#include <algorithm>

#include "archive/catalogue/catalogue.h"
#include "archive/read/charset.h"
#include "archive/read/message_framer.h"
#include "archive/read/text_export_message.h"
#include "archive/render/index_parts.h"
#include "archive/worker_threads.h"
#include "convert/page_format.h"

namespace mailfolio::archive {

void FillPlannedNavigation(THtml& html, const TNavPlaces& places, int n,
                           const TNavigationPlan* plan) {
    if (!plan) return;
    std::string nav = plan->Of(n);
    if (nav.empty()) return;
    html.Overwrite(places.Top, nav);
    html.Overwrite(places.Bottom, nav);
}

TReadAhead::TReadAhead(int threads, EInputKind kind, const TReadOptions& reading,
                       const TRunFiles* pages, std::size_t bufferSize, const TNavigationPlan* plan)
    : Kind(kind),
      Reading(reading),
      Pages(pages),
      Plan(plan),
      BufferSize(bufferSize),
      Slots(static_cast<std::size_t>(std::min(threads, MaxThreads)) * 4),
      Finished(Slots.size()) {
    // Four slots to a worker: 8 threads give 32 slots, and 200 are held to 64 with 256 slots.
    StartWorkers(Workers, Slots.size() / 4, [this] { Work(); });
    // A worker reads Count only after a Submit, whose lock makes this value visible to it.
    Count = Workers.size();
}

TReadAhead::~TReadAhead() {
    {
        // Set under the lock, so that no worker misses it between its test and its wait.
        std::lock_guard lock(Mutex);
        Quit = true;
    }
    Handed.notify_all();
    for (std::thread& worker : Workers) worker.join();
}

void TReadAhead::Submit(std::string_view raw, int n, std::string_view note,
                        std::optional<std::string_view> original) {
    // Filled without the lock: no worker looks at the slot before Submitted goes up below.
    TSlot& slot = Slots[Submitted % Slots.size()];
    slot.Raw.assign(raw);
    slot.Note.assign(note);
    slot.Number = n;
    slot.HasOriginal = original.has_value();
    slot.OriginalIsRaw =
        original && original->data() == raw.data() && original->size() == raw.size();
    if (original && !slot.OriginalIsRaw)
        slot.Original.assign(*original);
    else
        slot.Original.clear();
    // Release takes off the same sizes, so both strings must keep theirs until then.
    Pending += raw.size() + slot.Original.size();
    {
        std::lock_guard lock(Mutex);
        ++Submitted;
    }
    Handed.notify_one();
}

TReadAhead::TSlot& TReadAhead::Take() {
    std::size_t at = Taken % Slots.size();
    std::unique_lock lock(Mutex);
    // Waits for the oldest message even when later ones are read. A second Take before Release
    // would wait for good, as the flag is cleared while Taken stands still.
    Ready.wait(lock, [&] { return Finished[at] != 0; });
    --Backlog;
    Finished[at] = 0;
    return Slots[at];
}

void TReadAhead::Release() {
    TSlot& slot = Slots[Taken % Slots.size()];
    Pending -= slot.Raw.size() + slot.Original.size();
    // What a large message took is given back at once: kept in every slot,
    // a few large messages held many times the memory one run needs.
    if (slot.Raw.capacity() > MaxKeptBytes) std::string().swap(slot.Raw);
    if (slot.Original.capacity() > MaxKeptBytes) std::string().swap(slot.Original);
    slot.View = {};
    slot.Page.Release(MaxKeptBytes);
    if (slot.Words.Text.capacity() > MaxKeptBytes) slot.Words = {};
    slot.Saved.clear();
    std::lock_guard lock(Mutex);
    ++Taken;
}

void TReadAhead::Read(std::optional<TLineFile>& output) {
    for (;;) {
        std::size_t at = 0;
        {
            std::unique_lock lock(Mutex);
            Handed.wait(lock, [&] { return Quit || Next < Submitted; });
            if (Quit) return;
            at = Next++ % Slots.size();
        }
        TSlot& slot = Slots[at];
        try {
            slot.Failure = nullptr;
            slot.View = ReadFramedMessage(Kind, slot.Raw, Reading, slot.Note);
            slot.Key = HashOf(slot.Raw);
            TSearchIndex::Gather(slot.View, slot.Words);
            slot.SnippetText = listing::SnippetTextOf(slot.View);
            slot.Saved = TAttachmentStore::Names(slot.View);
            slot.Places =
                MessagePage(slot.Page, slot.View, slot.Number, slot.Saved, slot.HasOriginal);
            FillPlannedNavigation(slot.Page, slot.Places, slot.Number, Plan);
            slot.PageWritten = false;
            // Backlog is read without the lock; a value just out of date only changes which side
            // writes this page.
            if (output && Backlog >= Count) {
                WriteWholeFile(*Pages, *output, Pages->Folder(), PageName(slot.Number),
                               slot.Page.View());
                slot.PageWritten = true;
            }
        } catch (...) {
            // Kept in the slot for the run: an exception leaving the thread would end the program,
            // and the slot must still be marked finished or Take would wait for good.
            slot.Failure = std::current_exception();
            // A file left open by the failure is let go.
            if (output) output.emplace(BufferSize, Pages->System());
        }
        {
            std::lock_guard lock(Mutex);
            Finished[at] = 1;
            ++Backlog;
        }
        Ready.notify_one();
    }
}

void TReadAhead::Work() {
    std::optional<TLineFile> output;
    if (Pages) output.emplace(BufferSize, Pages->System());
    Read(output);
    output.reset();
    ReleaseThreadFolds();
}

}  // namespace mailfolio::archive
