#include "archive_run.h"

#include <libxml/parser.h>

#include <memory>
#include <optional>

#include "archive_page.h"
#include "attachment_store.h"
#include "catalogue.h"
#include "convert/page_format.h"
#include "convert/run_warnings.h"
#include "files/io_error.h"
#include "files/run_files.h"
#include "gmime_shortcuts.h"
#include "leftovers.h"
#include "mail_date.h"
#include "message_framer.h"

namespace mailfolio::archive {

namespace {

constexpr const char* IndexName = "index.htm";
constexpr const char* IndexDraft = "index.htm.part";
constexpr const char* CatalogueDraft = "catalogue.part";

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
        Files.Open();
        if (!Options.Rebuild && !Options.InputName.empty()) {
            if (std::optional<TArchiveResult> kept = UpToDate()) return std::move(*kept);
        }
        // What the catalogue says goes before anything changes.
        RemoveFile(CatalogueName);
        RemoveOldIndex();
        std::unique_ptr<TMessageFramer> framer = MakeFramer(Kind, Files.Input());
        const TReadOptions reading(Options.Charset, Options.PreferPlain);
        while (framer->Next()) {
            Add(framer->Read(reading));
            if (Options.Progress) Options.Progress(Files.Input().BytesRead(), Count);
        }
        WriteIndex();
        std::uint64_t read = Files.Input().BytesRead();
        Files.Input().Close();
        WriteCatalogue(read);
        std::vector<std::string> warnings;
        if (Count == 0 && framer->ReadAny()) {
            std::string label = !Options.InputLabel.empty() ? Options.InputLabel
                                : Options.InputName.empty() ? std::string("-")
                                                            : Options.InputName;
            warnings.push_back(NoMessageWarning(label, Kind == EInputKind::MessageBase));
        }
        for (std::string& warning :
             LeftoverWarnings(Files.System(), Files.Folder(), Count, Attachments.Written()))
            warnings.push_back(std::move(warning));
        auto [first, last] = Index.DateRange();
        return {Count,
                std::move(warnings),
                std::move(first),
                std::move(last),
                static_cast<int>(Index.SearchShards()),
                Index.Zones()};
    }

  private:
    void Add(TMessageView view) {
        ++Count;
        std::vector<TSavedAttachment> saved = Attachments.Save(view, Count);
        TNavPlaces places = MessagePage(Html, view, Count, saved);
        WriteWholeFile(Files, Output, Files.Folder(), PageName(Count), Html.View());
        Index.Add(view, Count, places);
    }

    // The index's files go into the run's folder with the run's checks; the
    // pages' navigation is written into them in place.
    class TOutput : public TIndexOutput {
      public:
        explicit TOutput(TArchiveRun& run) : Run(run) {}
        void File(const std::string& name, std::string_view bytes) override {
            WriteWholeFile(Run.Files, Run.Output, Run.Files.Folder(), name, bytes);
        }
        void SearchFile(const std::string& name, std::string_view bytes) override {
            if (!Search) Search.emplace(Run.Files.Folder(), "search");
            WriteWholeFile(Run.Files, Run.Output, *Search, name, bytes);
        }
        void Navigation(int n, const TNavPlaces& places, std::string_view nav) override {
            Run.Files.Patch(Run.Output, Run.Files.Folder(), PageName(n));
            Run.Output.WriteAt(places.Top, nav);
            Run.Output.WriteAt(places.Bottom, nav);
            Run.Output.Close();
        }

      private:
        TArchiveRun& Run;
        std::optional<TOutputFolder> Search;
    };

    // An index lists pages of one run: the old one goes before a page
    // changes, and the new one takes its name only once it is whole, so a
    // run that fails leaves none.
    void RemoveOldIndex() { RemoveFile(IndexName); }

    void RemoveFile(const char* name) {
        TFileSystem& system = Files.System();
        int folder = Files.Folder().Descriptor();
        if (!system.Exists(folder, name) || system.IsFolder(folder, name)) return;
        TFileError error = system.Unlink(folder, name);
        if (error && !error.Is(TFileError::EKind::NotFound))
            throw Labelled(InOutError(error), name);
    }

    // The settings and input the catalogue must match.
    TCatalogue Settings() const {
        TCatalogue catalogue;
        catalogue.Program = MAILFOLIO_VERSION;
        catalogue.Kind = static_cast<int>(Kind);
        catalogue.Charset = Options.Charset;
        catalogue.PreferPlain = Options.PreferPlain;
        catalogue.UpIndex = Options.UpIndex;
        return catalogue;
    }

    // The hash of the input's first size bytes, read again by name; nothing
    // when it cannot be read or is shorter.
    std::optional<std::uint64_t> InputHash(std::uint64_t size) const {
        TFileSystem& system = Files.System();
        TFileResult<int> opened = system.Open(AT_FDCWD, Options.InputName.c_str(), O_RDONLY, 0);
        if (opened.Error) return std::nullopt;
        TContentHash hash;
        std::string buffer(1 << 16, '\0');
        std::uint64_t left = size;
        while (left > 0) {
            TFileResult<std::size_t> got =
                system.Read(opened.Value, buffer.data(),
                            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
            if (got.Error || got.Value == 0) break;
            hash.Add(std::string_view(buffer.data(), got.Value));
            left -= got.Value;
        }
        system.Close(opened.Value);
        if (left > 0) return std::nullopt;
        return hash.Value();
    }

    // The archive the folder holds, when its catalogue says it is of this
    // input (the same size and bytes) and settings, its pages are there,
    // and its dates still read as they were shown.
    std::optional<TArchiveResult> UpToDate() {
        TFileSystem& system = Files.System();
        int folder = Files.Folder().Descriptor();
        if (!system.Exists(folder, CatalogueName) || !system.Exists(folder, IndexName))
            return std::nullopt;
        std::string bytes;
        {
            TFileResult<int> opened = system.Open(folder, CatalogueName, O_RDONLY | O_NOFOLLOW, 0);
            if (opened.Error) return std::nullopt;
            char buffer[65536];
            for (;;) {
                TFileResult<std::size_t> got = system.Read(opened.Value, buffer, sizeof buffer);
                if (got.Error || got.Value == 0) break;
                bytes.append(buffer, got.Value);
                if (bytes.size() > (std::size_t{1} << 30)) break;
            }
            system.Close(opened.Value);
        }
        std::optional<TCatalogue> catalogue = ParseCatalogue(bytes);
        TCatalogue wanted = Settings();
        if (!catalogue || catalogue->Program != wanted.Program || catalogue->Kind != wanted.Kind ||
            catalogue->Charset != wanted.Charset || catalogue->PreferPlain != wanted.PreferPlain ||
            catalogue->UpIndex != wanted.UpIndex || catalogue->InputSize != Files.Input().Size())
            return std::nullopt;
        for (int n = 1; n <= catalogue->Messages; ++n)
            if (!system.Exists(folder, PageName(n).c_str())) return std::nullopt;
        for (const auto& [instant, offset] : catalogue->Shown) {
            std::optional<TLocalTime> local = LocalTime(instant);
            if (!local || local->Offset != offset) return std::nullopt;
        }
        if (InputHash(catalogue->InputSize) != catalogue->InputHash) return std::nullopt;
        TArchiveResult result;
        result.Messages = catalogue->Messages;
        result.FirstDate = catalogue->FirstDate;
        result.LastDate = catalogue->LastDate;
        result.SearchShards = catalogue->SearchShards;
        result.Zones = catalogue->Zones;
        result.UpToDate = true;
        return result;
    }

    // The catalogue of a named input that held read bytes: its name at the
    // end, once whole. None when the input no longer holds those bytes.
    void WriteCatalogue(std::uint64_t read) {
        if (Options.InputName.empty()) return;
        std::optional<std::uint64_t> hash = InputHash(read);
        if (!hash) return;
        TCatalogue catalogue = Settings();
        catalogue.InputSize = read;
        catalogue.InputHash = *hash;
        catalogue.Messages = Count;
        catalogue.SearchShards = static_cast<int>(Index.SearchShards());
        std::tie(catalogue.FirstDate, catalogue.LastDate) = Index.DateRange();
        catalogue.Zones = Index.Zones();
        catalogue.Shown = Index.ZonedDates();
        WriteWhole(CatalogueDraft, CatalogueName, CatalogueBytes(catalogue));
    }

    void WriteIndex() {
        TOutput output(*this);
        WriteWhole(IndexDraft, IndexName, Index.Write(InputTitle(), output, Options.UpIndex));
    }

    // A file that takes its name only once it is whole: written as draft,
    // then renamed.
    void WriteWhole(const char* draft, const char* name, std::string_view bytes) {
        TFileSystem& system = Files.System();
        int folder = Files.Folder().Descriptor();
        Files.Create(Output, Files.Folder(), draft);
        try {
            Output.Write(bytes);
            Output.Close();
        } catch (...) {
            Output.Abandon();
            system.Unlink(folder, draft);
            throw;
        }
        if (TFileError error = system.Rename(folder, draft, name)) {
            EInOutError failure = Labelled(InOutError(error), name);
            system.Unlink(folder, draft);
            throw failure;
        }
    }

    // The input's file name, as the index is titled.
    std::string InputTitle() const {
        const std::string& name = Options.InputName;
        if (name.empty()) return "standard input";
        std::size_t slash = name.find_last_of("/\\");
        return slash == std::string::npos ? name : name.substr(slash + 1);
    }

    EInOutError Labelled(EInOutError error, const char* name) const {
        error.File = Files.Folder().Label(name);
        return error;
    }

    EInputKind Kind;
    const TArchiveOptions& Options;
    TRunFiles Files;
    TLineFile Output;  // every file written, one after another, through one buffer
    int Count = 0;
    TAttachmentStore Attachments;
    TIndex Index;
    THtml Html;  // the page being written
};

}  // namespace

std::string ArchiveCompletionText(int messageCount, bool upToDate) {
    return (upToDate ? "Archive up to date, " : "Archive complete, ") +
           std::to_string(messageCount) + " messages";
}

TArchiveResult RunArchive(EInputKind kind, const TArchiveOptions& options) {
    // The libraries set up their tables once, before runs in other threads use them.
    static const bool ready = [] {
        InitialiseMime();
        xmlInitParser();
        return true;
    }();
    (void)ready;
    TFileSystem& system = options.FileSystem ? *options.FileSystem : SystemFileSystem();
    TArchiveRun run(kind, options, system);
    return run.Run();
}

}  // namespace mailfolio::archive
