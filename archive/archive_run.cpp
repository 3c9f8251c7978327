#include "archive_run.h"

#include <libxml/parser.h>

#include <memory>
#include <optional>

#include "archive_page.h"
#include "attachment_store.h"
#include "convert/page_format.h"
#include "convert/run_warnings.h"
#include "files/io_error.h"
#include "files/run_files.h"
#include "gmime_shortcuts.h"
#include "leftovers.h"
#include "message_framer.h"

namespace mailfolio::archive {

namespace {

constexpr const char* IndexName = "index.htm";
constexpr const char* IndexDraft = "index.htm.part";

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
        RemoveOldIndex();
        std::unique_ptr<TMessageFramer> framer = MakeFramer(Kind, Files.Input());
        const TReadOptions reading(Options.Charset, Options.PreferPlain);
        while (framer->Next()) {
            Add(framer->Read(reading));
            if (Options.Progress) Options.Progress(Files.Input().BytesRead(), Count);
        }
        WriteIndex();
        Files.Input().Close();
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
    void RemoveOldIndex() {
        TFileSystem& system = Files.System();
        int folder = Files.Folder().Descriptor();
        if (!system.Exists(folder, IndexName) || system.IsFolder(folder, IndexName)) return;
        TFileError error = system.Unlink(folder, IndexName);
        if (error && !error.Is(TFileError::EKind::NotFound))
            throw Labelled(InOutError(error), IndexName);
    }

    void WriteIndex() {
        TFileSystem& system = Files.System();
        int folder = Files.Folder().Descriptor();
        TOutput output(*this);
        std::string entry = Index.Write(InputTitle(), output);
        Files.Create(Output, Files.Folder(), IndexDraft);
        try {
            Output.Write(entry);
            Output.Close();
        } catch (...) {
            Output.Abandon();
            system.Unlink(folder, IndexDraft);
            throw;
        }
        if (TFileError error = system.Rename(folder, IndexDraft, IndexName)) {
            EInOutError failure = Labelled(InOutError(error), IndexName);
            system.Unlink(folder, IndexDraft);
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

std::string ArchiveCompletionText(int messageCount) {
    return "Archive complete, " + std::to_string(messageCount) + " messages";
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
