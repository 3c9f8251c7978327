#include "archive/archive_run.h"

#include <libxml/parser.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "archive/catalogue/catalogue.h"
#include "archive/catalogue/record_io.h"
#include "archive/leftovers.h"
#include "archive/names.h"
#include "archive/page/archive_page.h"
#include "archive/page/attachment_store.h"
#include "archive/page_patcher.h"
#include "archive/read/charset.h"
#include "archive/read/gmime_shortcuts.h"
#include "archive/read/mail_date.h"
#include "archive/read/mail_folder.h"
#include "archive/read/message_framer.h"
#include "archive/read/message_keys.h"
#include "archive/read/mime_message.h"
#include "archive/read/text_export_message.h"
#include "archive/read_ahead.h"
#include "archive/render/archive_index.h"
#include "convert/page_format.h"
#include "convert/run_warnings.h"
#include "convert/text.h"
#include "files/io_error.h"
#include "files/run_files.h"

namespace mailfolio::archive {

namespace {

// One archive run: messages read one at a time by the kind's framer, each
// handed to the writers (its page, its attachments, its index entry); at the
// end, the files made of all of them.
class TArchiveRun {
  public:
    TArchiveRun(EInputKind kind, const TArchiveOptions& options, TFileSystem& system)
        : Kind(kind),
          Options(options),
          Files(options.InputName, options.OutputFolder, options.KeptDescriptors,
                options.BufferSize, system),
          Output(options.BufferSize, system),
          Attachments(Files, Output) {}

    TArchiveResult Run() {
        Files.Open(false);
        Files.Folder().LockWaiting();
        Index.SpillExcerptsTo(Files, Files.Folder(), ExcerptsDraftName, Options.ExcerptsHeld);
        Index.SpillTextsTo(Files, Files.Folder(), TextsDraftName, Options.ExcerptsHeld);
        // What the run reads is what its catalogue tells of.
        Files.Input().ObserveReads([this](std::string_view bytes) {
            std::uint64_t start = Fetched;
            Fetched += bytes.size();
            if (Fetched <= SkipHash) return;
            if (start < SkipHash) bytes.remove_prefix(static_cast<std::size_t>(SkipHash - start));
            Read.Add(bytes);
        });
        std::vector<std::string> warnings;
        std::optional<TCatalogue> old;
        if (!Options.InputName.empty() && !Options.Rebuild) {
            bool damaged = false;
            old = ReadCatalogue(damaged);
            if (damaged) warnings.push_back(Label() + ": its catalogue was damaged; archived anew");
        }
        // Another file's archive is not overwritten by this one's unasked:
        // two archives in one folder would be a mix of both.
        if (old && old->Title != InputTitle())
            throw EInOutError(Files.Folder().Shown() + " holds the archive of " + old->Title +
                                  "; give this file a folder of its own, or --rebuild to archive "
                                  "it there instead",
                              AccessDenied);
        bool trusted = false;
        if (old && !Options.Rebuild) {
            const EState state = Compare(*old);
            if (state == EState::UpToDate) return UpToDateResult(*old);
            // A folder's messages that went or moved leave no page nor
            // attachment of theirs behind: made anew, the archive is the
            // one a fresh run makes.
            if (state == EState::Changed && IsFolderKind(Kind)) ClearMessages(old->Messages);
            if (!TakesUp(state, *old, warnings)) {
                // Made anew, the archive's own index files of before that
                // this run does not write go (a thread that is no more).
                for (const auto& [name, hash] : old->Files) Earlier.push_back(name);
                old.reset();
            }
            trusted = old && state == EState::Grown;
        } else {
            old.reset();
        }
        if (!old) {
            // What the catalogue says goes before anything changes.
            for (const char* name : {CatalogueName, IndexName}) {
                ClearTheWay(name, warnings);
                RemoveFile(name);
            }
        }
        const TReadOptions reading(Options.Charset, Options.PreferPlain);
        // A fresh archive of a named file gets each page's navigation
        // planned from a first look at the headers, and so is written once.
        // The standard input is read once, even when it is a file: a second
        // look would start where the first ended.
        // A folder's messages would all be opened twice: its pages'
        // navigation is written once they are.
        if (!old && !Options.InputName.empty() && Files.Input().Size() > 0 && !IsFolderKind(Kind))
            Plan = PlanNavigation(reading);
        bool stopped = false;
        if (Options.Threads > 1 && !Options.Stop)
            ReadAhead(reading);
        else
            stopped = ReadSerially(reading);
        return Finish(old ? &*old : nullptr, trusted, stopped, std::move(warnings));
    }

  private:
    // The messages read on other threads and written here, in order.
    void ReadAhead(const TReadOptions& reading) {
        TReadAhead ahead(Options.Threads, Kind, reading,
                         Files.System().SharedByThreads() ? &Files : nullptr, Options.BufferSize,
                         Plan ? &*Plan : nullptr);
        auto write = [&] {
            TReadAhead::TSlot& slot = ahead.Take();
            if (slot.Failure) std::rethrow_exception(slot.Failure);
            ++Count;
            Attachments.Write(slot.View, Count, slot.Saved);
            if (slot.HasOriginal) Attachments.WriteOriginal(Count, slot.OriginalBytes());
            if (!slot.PageWritten)
                WriteWholeFile(Files, Output, Files.Folder(), PageName(Count), slot.Page.View());
            if (!slot.View.Headers.empty()) ++Headed;
            Index.Add(slot.View, Count, slot.Places, slot.Key, &slot.Words, Largest(slot.Saved),
                      &slot.SnippetText);
            ahead.Release();
            if (Options.Progress) Options.Progress(MailRead(), Count);
        };
        int framed = Count;
        while (Framer->Next()) {
            const std::size_t size = Framer->Raw().size();
            // A large message is read here, once those before it are
            // written: on another thread it costs the same time and, in that
            // thread's own heap, its memory once more.
            if (size > TReadAhead::LargeBytes) {
                while (!ahead.Empty()) write();
                ++framed;
                Add(reading);
                if (Options.Progress) Options.Progress(MailRead(), Count);
                continue;
            }
            while (ahead.Full(size)) write();
            ahead.Submit(Framer->Raw(), ++framed, Framer->Note(), Original(reading));
        }
        while (!ahead.Empty()) write();
    }

    // The messages read and written here, one at a time; true when Stop
    // ended the reading.
    bool ReadSerially(const TReadOptions& reading) {
        while (Framer->Next()) {
            Add(reading);
            if (Options.Progress) Options.Progress(MailRead(), Count);
            if (Options.Stop && Options.Stop()) return true;
        }
        return false;
    }

    // Writes the index, the navigation and the catalogue, the index's name
    // last, and tells what the run did; old: the archive taken up, or null.
    TArchiveResult Finish(const TCatalogue* old, bool trusted, bool stopped,
                          std::vector<std::string> warnings) {
        const int kept = old ? old->ResumeMessages : 0;
        TOutput output(*this, old, kept, trusted);
        std::string index = Index.Write(InputTitle(), output, Options.UpIndex,
                                        static_cast<std::size_t>(std::max(1, Options.Threads)));
        // Stopped, the index says it holds part of the input.
        if (stopped) index = WithNote(index, StoppedNote(Count));
        output.FinishNavigation();
        if (old || !Earlier.empty()) output.RemoveStale();
        std::uint64_t read = Files.Input().BytesRead();
        std::optional<std::uint64_t> hash = Read.Value();
        if (stopped) {
            // What follows the last message read is left for the next run.
            read = Framer->ResumePoint().Offset;
            hash = HashOfFile(Files.System(), AT_FDCWD, Options.InputName.c_str(), read);
        }
        Files.Input().Close();
        output.Record(IndexName, index);
        WriteCatalogue(read, hash, output);
        WriteWhole(IndexDraftName, IndexName, index);
        // No message, or none with a header: most likely the other kind of
        // input, as the pages' mode warns.
        if ((Count == 0 && Framer->ReadAny()) || (!old && Count > 0 && Headed == 0))
            warnings.push_back(!MakesPages(Kind)
                                   ? "no message found in " + Label() + " as " + KindInWords(Kind)
                                   : NoMessageWarning(Label(), Kind == EInputKind::MessageBase));
        int failed = 0;
        for (const TMessageFramer::TPassedOver& passed : Framer->PassedOver()) {
            warnings.push_back(passed.Text);
            if (passed.Failed) ++failed;
        }
        for (std::string& warning :
             LeftoverWarnings(Files.System(), Files.Folder(), Count, kept, Attachments.Written()))
            warnings.push_back(std::move(warning));
        auto [first, last] = Index.DateRange();
        TArchiveResult result{Count,
                              std::move(warnings),
                              std::move(first),
                              std::move(last),
                              static_cast<int>(Index.SearchShards()),
                              Index.Zones()};
        if (old) result.Added = std::max(0, Count - old->Messages);
        result.Stopped = stopped;
        result.Failed = failed;
        return result;
    }

    // The bytes of the largest of a message's attachments as saved.
    static std::uint64_t Largest(const std::vector<TSavedAttachment>& saved) {
        std::uint64_t largest = 0;
        for (const TSavedAttachment& file : saved)
            largest = std::max<std::uint64_t>(largest, file.Size);
        return largest;
    }

    // The message the framer read last, as the run saves its original; none
    // when it saves none.
    std::optional<std::string_view> Original(const TReadOptions& reading) {
        if (!Options.Originals) return std::nullopt;
        return OriginalMail(*Framer, Kind, reading, OriginalScratch);
    }

    // Reads, saves and indexes the message the framer read last.
    void Add(const TReadOptions& reading) {
        TMessageView view = Framer->Read(reading);
        const std::uint64_t key = HashOf(Framer->Raw());
        ++Count;
        std::vector<TSavedAttachment> saved = Attachments.Save(view, Count);
        if (std::optional<std::string_view> original = Original(reading))
            Attachments.WriteOriginal(Count, *original);
        TNavPlaces places = MessagePage(Html, view, Count, saved, Options.Originals);
        FillPlannedNavigation(Html, places, Count, Plan ? &*Plan : nullptr);
        WriteWholeFile(Files, Output, Files.Folder(), PageName(Count), Html.View());
        if (!view.Headers.empty()) ++Headed;
        Index.Add(view, Count, places, key, nullptr, Largest(saved));
    }

    // The index's files go into the run's folder with the run's checks; the
    // pages' navigation is written into them in place. Taking up an archive
    // whose files are as its catalogue says, what did not change is not
    // written again: a file whose bytes are the same, the navigation of a
    // page kept whose links are the same.
    class TOutput : public TIndexOutput {
      public:
        TOutput(TArchiveRun& run, const TCatalogue* old, int kept, bool trusted)
            : Run(run), Old(trusted ? old : nullptr), Kept(kept) {
            if (old)
                for (const auto& [name, hash] : old->Files) OldFiles.emplace(name, hash);
            if (run.Options.Threads > 1 && run.Files.System().SharedByThreads())
                Patcher.emplace(std::min(run.Options.Threads, MaxPatchers), run.Files,
                                run.Options.BufferSize);
        }
        // Every page's navigation is in it.
        void FinishNavigation() {
            if (Patcher) Patcher->Finish();
        }
        void File(const std::string& name, std::string_view bytes) override {
            if (Record(name, bytes) && Run.Files.System().Exists(Folder(), name.c_str())) return;
            WriteWholeFile(Run.Files, Run.Output, Run.Files.Folder(), name, bytes);
        }
        void SearchFile(const std::string& name, std::string_view bytes) override {
            if (!Search) Search.emplace(Run.Files.Folder(), SearchFolderName);
            if (Record("search/" + name, bytes) &&
                Run.Files.System().Exists(Search->Descriptor(), name.c_str()))
                return;
            if (name.starts_with("text-")) {
                // The texts of messages taken up are read back from it by the
                // next run: a run cut short leaves it whole, old or new.
                const std::string draft = name + ".part";
                Run.Files.Create(Run.Output, *Search, draft.c_str());
                WriteThroughDraft(Run.Files.System(), *Search, draft.c_str(), name.c_str(), [&] {
                    try {
                        Run.Output.Write(bytes);
                        Run.Output.Close();
                    } catch (...) {
                        Run.Output.Abandon();
                        throw;
                    }
                });
                return;
            }
            WriteWholeFile(Run.Files, Run.Output, *Search, name, bytes);
        }
        bool KeepsSearchFile(const std::string& name) override {
            auto found = OldFiles.find("search/" + name);
            if (!Old || found == OldFiles.end()) return false;
            if (!Search) Search.emplace(Run.Files.Folder(), SearchFolderName);
            if (!Run.Files.System().Exists(Search->Descriptor(), name.c_str())) return false;
            Files.emplace_back(found->first, found->second);
            return true;
        }
        std::optional<std::string> OldSearchFile(const std::string& name) override {
            // Asked only when messages were taken up, trusted or not.
            if (!Search) Search.emplace(Run.Files.Folder(), SearchFolderName);
            return ReadSmallFile(Run.Files.System(), Search->Descriptor(), name.c_str(),
                                 std::uint64_t{1} << 30);
        }
        bool KeepsFile(const std::string& name, std::string_view head) override {
            auto found = OldFiles.find(name);
            if (!Old || found == OldFiles.end() ||
                !FileBegins(Run.Files.System(), Folder(), name.c_str(), head))
                return false;
            Files.emplace_back(found->first, found->second);
            return true;
        }
        std::optional<std::string> PageBytes(int n) override {
            // A page is its message's text and a little more: a few times
            // the largest message that mail carries is no page.
            return Run.ReadWhole(PageName(n).c_str(), std::uint64_t{1} << 30);
        }
        void Navigation(int n, const TNavPlaces& places, std::string_view nav) override {
            std::uint64_t hash = HashOf(nav);
            Hashes.push_back(hash);
            if (Old && n <= Kept && Old->Navigation[n - 1] == hash) return;
            // A page written with the navigation planned keeps it.
            if (Run.Plan && Run.Plan->Of(n) == nav) return;
            if (Patcher) {
                Patcher->Patch(n, places, nav);
                return;
            }
            PatchNavigation(Run.Files, Run.Output, n, places, nav);
        }
        // Notes a file's hash; whether the archive taken up holds it already.
        bool Record(const std::string& name, std::string_view bytes) {
            std::uint64_t hash = HashOf(bytes);
            Files.emplace_back(name, hash);
            auto found = OldFiles.find(name);
            return Old && found != OldFiles.end() && found->second == hash;
        }
        // Removes the files of the index taken up that this one has not.
        void RemoveStale() {
            std::set<std::string> now;
            for (const auto& [name, hash] : Files) now.insert(name);
            std::vector<std::string> stale = Run.Earlier;
            for (const auto& [name, hash] : OldFiles) stale.push_back(name);
            for (const std::string& name : stale) {
                if (now.contains(name) || name == IndexName) continue;
                if (name.starts_with("search/")) {
                    if (!Search) Search.emplace(Run.Files.Folder(), SearchFolderName);
                    Run.RemoveFile(*Search, name.substr(7).c_str());
                } else {
                    Run.RemoveFile(Run.Files.Folder(), name.c_str());
                }
            }
        }
        std::vector<std::pair<std::string, std::uint64_t>> Files;
        std::vector<std::uint64_t> Hashes;  // of each page's navigation

      private:
        int Folder() const { return Run.Files.Folder().Descriptor(); }
        TArchiveRun& Run;
        const TCatalogue* Old;  // when its files are as it says
        int Kept;
        std::map<std::string, std::uint64_t> OldFiles;
        std::optional<TOutputFolder> Search;
        static constexpr int MaxPatchers = 8;
        std::optional<TPagePatcher> Patcher;
    };

    // The navigation of the input's messages as their header lines alone
    // place them: one pass over the input before the run reads it.
    TNavigationPlan PlanNavigation(const TReadOptions& reading) {
        TLineFile input(Options.BufferSize, Files.System());
        input.AssignName(Options.InputName);
        input.OpenRead();
        std::unique_ptr<TMessageFramer> framer = MakeFramer(Kind, input);
        TIndex keys;
        int n = 0;
        while (framer->Next())
            keys.AddKeys(Kind == EInputKind::TextExport ? ReadTextExportKeys(framer->Raw(), reading)
                                                        : ReadMessageKeys(framer->Raw(), reading),
                         ++n);
        input.Close();
        return keys.PlanNavigation();
    }

    void RemoveFile(const char* name) { RemoveFile(Files.Folder(), name); }

    // Removes the pages and attachment folders of an archive's messages
    // 1 to count, as its catalogue counts them.
    void ClearMessages(int count) {
        TFileSystem& system = Files.System();
        const int folder = Files.Folder().Descriptor();
        for (int n = 1; n <= count; ++n) {
            RemoveFile(PageName(n).c_str());
            const std::string name = AttachmentFolderName(n);
            if (!system.IsFolder(folder, name.c_str())) continue;
            TOutputFolder attachments(Files.Folder(), name);
            std::vector<TFolderEntry> entries;
            if (system.List(folder, name.c_str(), entries)) continue;
            for (const TFolderEntry& entry : entries)
                if (!entry.IsFolder) RemoveFile(attachments, entry.Name.c_str());
            system.RemoveFolder(folder, name.c_str());
        }
    }

    // A folder that stands at one of the archive's own names would fail the
    // run at its end: it fails it at once, or, when the archive is made anew
    // on request, is moved aside, and the warnings say where.
    void ClearTheWay(const char* name, std::vector<std::string>& warnings) {
        TFileSystem& system = Files.System();
        const int folder = Files.Folder().Descriptor();
        if (!system.Exists(folder, name) || !system.IsFolder(folder, name)) return;
        const std::string label = Files.Folder().Label(name);
        if (!Options.Rebuild)
            throw EInOutError(
                "A folder stands where the archive keeps this file; --rebuild moves it "
                "aside",
                AccessDenied, label);
        std::string aside = std::string(name) + " (in the way)";
        for (int k = 2; system.Exists(folder, aside.c_str()); ++k)
            aside = std::string(name) + " (in the way " + std::to_string(k) + ")";
        if (TFileError error = system.Rename(folder, name, aside.c_str())) {
            EInOutError failure = InOutError(error);
            failure.File = label;
            throw failure;
        }
        warnings.push_back(label + ": a folder stood in the way; moved to '" + aside + "'");
    }
    void RemoveFile(const TOutputFolder& folder, const char* name) { Files.Remove(folder, name); }

    // The settings and input the catalogue must match.
    TCatalogue Settings() const {
        TCatalogue catalogue;
        catalogue.Program = MAILFOLIO_VERSION;
        catalogue.Kind = static_cast<int>(Kind);
        catalogue.Charset = Options.Charset;
        catalogue.PreferPlain = Options.PreferPlain;
        catalogue.Originals = Options.Originals;
        catalogue.UpIndex = Options.UpIndex;
        catalogue.Title = InputTitle();
        return catalogue;
    }

    // Whether the input begins with the bytes the catalogue tells of, read
    // again by name; the hash of those up to where reading is taken up is
    // kept, for the run to go on with from there.
    bool SameStart(const TCatalogue& old) {
        TFileSystem& system = Files.System();
        TFileResult<int> opened = system.Open(AT_FDCWD, Options.InputName.c_str(), O_RDONLY, 0);
        if (opened.Error) return false;
        TContentHash hash;
        std::string buffer(1 << 16, '\0');
        std::uint64_t at = 0;
        while (at < old.InputSize) {
            std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(old.InputSize - at, buffer.size()));
            TFileResult<std::size_t> got = system.Read(opened.Value, buffer.data(), want);
            if (got.Error || got.Value == 0) break;
            std::string_view piece(buffer.data(), got.Value);
            if (at <= old.ResumeAt && old.ResumeAt < at + piece.size()) {
                std::size_t before = static_cast<std::size_t>(old.ResumeAt - at);
                hash.Add(piece.substr(0, before));
                AtResume = hash;
                piece.remove_prefix(before);
                at += before;
            }
            hash.Add(piece);
            at += piece.size();
        }
        system.Close(opened.Value);
        if (at == old.ResumeAt) AtResume = hash;
        return at == old.InputSize && hash.Value() == old.InputHash;
    }

    std::optional<std::string> ReadWhole(const char* name, std::uint64_t most,
                                         std::string_view head = {}) const {
        return ReadSmallFile(Files.System(), Files.Folder().Descriptor(), name, most, head);
    }

    // The folder's catalogue; none, with damaged set, when there is one that
    // cannot be read as a catalogue of this version.
    std::optional<TCatalogue> ReadCatalogue(bool& damaged) {
        std::optional<std::string> bytes =
            ReadWhole(CatalogueName, CatalogueLimit(Files.Input().Size()), CatalogueMagic);
        if (!bytes) {
            damaged = Files.System().Exists(Files.Folder().Descriptor(), CatalogueName);
            return std::nullopt;
        }
        // An archive of another version is made anew, as one of other
        // settings is: nothing of it was damaged.
        if (IsOtherCatalogueVersion(*bytes)) return std::nullopt;
        std::optional<TCatalogue> catalogue = ParseCatalogue(std::move(*bytes));
        damaged = !catalogue;
        return catalogue;
    }

    // What the folder's archive is to this run.
    enum class EState {
        UpToDate,  // of this input and settings, whole: nothing to do
        Grown,     // of the input before it grew longer, whole
        Touched,   // of this input, or of it before it grew, but its files changed since
        Changed,   // of another input under this name, or of this one changed
        Other,     // made with other settings or by another version, or not whole
    };

    EState Compare(const TCatalogue& old) {
        if (State) return *State;
        State = Judge(old);
        return *State;
    }

    // Whether the run takes up the archive of old, which the folder holds in
    // that state (neither up to date nor another's): else it archives anew,
    // with a warning where the input is no longer the one it was made of.
    bool TakesUp(EState state, TCatalogue& old, std::vector<std::string>& warnings) {
        switch (state) {
            case EState::Grown:
            case EState::Touched:
                return TakeUp(old);
            case EState::Changed:
                // A folder's files come and go as its mail client moves them.
                if (IsFolderKind(Kind)) return false;
                warnings.push_back(Label() +
                                   ": not the input its archive was made of, nor that input "
                                   "grown longer: archived anew");
                return false;
            case EState::UpToDate:
            case EState::Other:
                break;
        }
        return false;
    }

    // An archive is of this input when the bytes it was made of begin the
    // input; its pages all there and its dates shown as they are now.
    EState Judge(const TCatalogue& old) {
        TCatalogue wanted = Settings();
        if (old.Program != wanted.Program || old.Kind != wanted.Kind ||
            old.Charset != wanted.Charset || old.PreferPlain != wanted.PreferPlain ||
            old.Originals != wanted.Originals || old.UpIndex != wanted.UpIndex ||
            old.Title != wanted.Title)
            return EState::Other;
        TFileSystem& system = Files.System();
        std::vector<bool> pages(static_cast<std::size_t>(old.Messages) + 1);
        auto page = [&](std::string_view name, bool isFolder) {
            int n = isFolder ? 0 : MessageNumberOf(name, false);
            if (n >= 1 && n <= old.Messages) pages[static_cast<std::size_t>(n)] = true;
        };
        if (system.ListEach(Files.Folder().Descriptor(), ".", page)) return EState::Other;
        if (std::count(pages.begin() + 1, pages.end(), true) != old.Messages) return EState::Other;
        for (const auto& [instant, offset] : old.Shown) {
            std::optional<TLocalTime> local = LocalTime(instant);
            if (!local || local->Offset != offset) return EState::Other;
        }
        std::uint64_t size = Files.Input().Size();
        if (size < old.InputSize || !SameStart(old)) return EState::Changed;
        std::optional<std::string> index = ReadWhole(IndexName, std::size_t{1} << 28);
        bool whole = false;
        for (const auto& [name, hash] : old.Files)
            if (name == IndexName) whole = index && HashOf(*index) == hash;
        if (whole) OldIndex = std::move(*index);
        if (!whole) return EState::Touched;
        return size == old.InputSize ? EState::UpToDate : EState::Grown;
    }

    // The result of a run that found the archive up to date.
    static TArchiveResult UpToDateResult(const TCatalogue& old) {
        TArchiveResult result;
        result.Messages = old.Messages;
        result.FirstDate = old.FirstDate;
        result.LastDate = old.LastDate;
        result.SearchShards = old.SearchShards;
        result.Zones = old.Zones;
        result.UpToDate = true;
        result.Added = 0;
        return result;
    }

    // Takes up the archive the catalogue tells of, its index marked
    // incomplete until the run ends, reading on where the run that made it
    // could have been taken up; false, with nothing changed, when its
    // catalogue cannot be taken up.
    bool TakeUp(TCatalogue& old) {
        TRecordReader in(old.IndexState);
        if (!Index.Load(in, old.ResumeMessages) || !in.AtEnd()) {
            Index = TIndex();
            Index.SpillExcerptsTo(Files, Files.Folder(), ExcerptsDraftName, Options.ExcerptsHeld);
            Index.SpillTextsTo(Files, Files.Folder(), TextsDraftName, Options.ExcerptsHeld);
            return false;
        }
        // The index holds it now.
        std::string().swap(old.IndexState);
        WriteWhole(IndexDraftName, IndexName, MarkedIncomplete());
        // The bytes before the place taken up are those hashed already.
        Read = *AtResume;
        SkipHash = old.ResumeAt;
        Framer->Resume({old.ResumeAt, old.ResumeMessages});
        Count = old.ResumeMessages;
        return true;
    }

    // index.htm as it was, saying that the archive is incomplete; made anew
    // when it was not as the catalogue says.
    std::string MarkedIncomplete() {
        if (OldIndex.find("</h1>\n") == std::string::npos)
            return Index.IncompleteEntryPage(InputTitle(), Options.UpIndex);
        return WithNote(OldIndex, IncompleteNote);
    }

    // The catalogue of a named input of which the run read size bytes of
    // that hash: its name once whole.
    void WriteCatalogue(std::uint64_t size, std::optional<std::uint64_t> hash,
                        const TOutput& output) {
        if (Options.InputName.empty() || !hash) return;
        TCatalogue catalogue = Settings();
        catalogue.InputSize = size;
        catalogue.InputHash = *hash;
        TMessageFramer::TResumePoint resume = Framer->ResumePoint();
        catalogue.ResumeAt = resume.Offset;
        catalogue.ResumeMessages = resume.Messages;
        catalogue.Messages = Count;
        catalogue.SearchShards = static_cast<int>(Index.SearchShards());
        std::tie(catalogue.FirstDate, catalogue.LastDate) = Index.DateRange();
        catalogue.Zones = Index.Zones();
        catalogue.Shown = Index.ZonedDates();
        catalogue.Files = output.Files;
        catalogue.Navigation = output.Hashes;
        catalogue.Senders = Index.Senders();
        catalogue.Newest = Index.Newest();
        // Written as it is made, with its checksum after it: the catalogue of
        // a large archive is the largest thing the run would hold.
        WriteWhole(CatalogueDraftName, CatalogueName, [&] {
            TContentHash sum;
            TRecordWriter out;
            out.Spill = [&](std::string_view bytes) {
                sum.Add(bytes);
                Output.Write(bytes);
            };
            CatalogueHead(catalogue, out);
            Index.Save(out);
            out.Spill = nullptr;
            sum.Add(out.Out);
            out.Number(sum.Value());
            Output.Write(out.Out);
        });
    }

    // A file that takes its name only once it is whole: written as draft,
    // then renamed.
    void WriteWhole(const char* draft, const char* name, std::string_view bytes) {
        WriteWhole(draft, name, [&] { Output.Write(bytes); });
    }
    // The same, its bytes written into Output by write.
    void WriteWhole(const char* draft, const char* name, const std::function<void()>& write) {
        // A draft that could not be created is no draft of this run's.
        Files.Create(Output, Files.Folder(), draft);
        WriteThroughDraft(Files.System(), Files.Folder(), draft, name, [&] {
            try {
                write();
                Output.Close();
            } catch (...) {
                Output.Abandon();
                throw;
            }
        });
    }

    // The bytes of mail read so far, as progress tells them.
    std::uint64_t MailRead() { return Framer->MailBytesRead().value_or(Files.Input().BytesRead()); }

    std::string Label() const {
        return !Options.InputLabel.empty() ? Options.InputLabel
               : Options.InputName.empty() ? std::string("-")
                                           : Options.InputName;
    }

    // The input's file name, as the index is titled.
    std::string InputTitle() const {
        const std::string& name = Options.InputName;
        if (name.empty()) return "standard input";
        std::size_t slash = name.find_last_of("/\\");
        return slash == std::string::npos ? name : name.substr(slash + 1);
    }

    EInputKind Kind;
    const TArchiveOptions& Options;
    TRunFiles Files;
    TLineFile Output;  // every file written, one after another, through one buffer
    int Count = 0;
    int Headed = 0;  // of the messages written, those with a header
    TAttachmentStore Attachments;
    TIndex Index;
    std::unique_ptr<TMessageFramer> Framer =
        MakeFramer(Kind, Files.Input(), false, Options.Originals);
    std::optional<EState> State;          // of the folder's archive, once judged
    std::optional<TNavigationPlan> Plan;  // of a fresh archive's navigation
    TContentHash Read;                    // of the input's bytes read
    std::uint64_t Fetched = 0;            // the input's bytes read so far
    std::uint64_t SkipHash = 0;           // the bytes at its start whose hash Read began with
    // What judging the folder's archive found: its index as it was, and the
    // hash of the input up to where it is taken up.
    std::string OldIndex;
    std::optional<TContentHash> AtResume;
    THtml Html;                   // the page being written
    std::string OriginalScratch;  // a message's original, where it is made
    // The index files of the archive that this run makes anew in its place.
    std::vector<std::string> Earlier;
};

}  // namespace

TArchiveResult RunArchive(EInputKind kind, const TArchiveOptions& options) {
    // The libraries set up their tables once, before runs in other threads use them.
    static const bool ready = [] {
        InitialiseMime();
        xmlInitParser();
        return true;
    }();
    (void)ready;
    TFileSystem& system = options.FileSystem ? *options.FileSystem : SystemFileSystem();
    // What the run's thread kept for it goes with the run.
    struct TRelease {
        ~TRelease() { ReleaseThreadFolds(); }
    } release;
    // A folder is read as its listing, which stands for it as one file does.
    std::unique_ptr<TFileSystem> listed = ListedFolderSystem(kind, options.InputName, system);
    TArchiveRun run(kind, options, listed ? *listed : system);
    return run.Run();
}

}  // namespace mailfolio::archive
