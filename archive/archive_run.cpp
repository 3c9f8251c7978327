#include "archive_run.h"

#include <optional>

#include "archive_page.h"
#include "attachment_name.h"
#include "convert/conversion_run.h"
#include "convert/message_base.h"
#include "convert/output_folder.h"
#include "convert/pattern.h"
#include "convert/text_export.h"
#include "mime_message.h"
#include "text_export_message.h"

namespace mailfolio::archive {

namespace {

// "Name: value": a field name of printable ASCII without a colon, then a colon.
bool IsHeaderLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
    return i > 0 && i < line.size() && line[i] == ':';
}

// Lines that each end in CR, holding nothing but blanks.
bool AllEmpty(std::string_view lines) {
    return lines.find_first_not_of(" \r") == std::string::npos;
}

class TArchiveRun {
  public:
    TArchiveRun(EInputKind kind, const TArchiveOptions& options, TFileSystem& system)
        : Kind(kind),
          Options(options),
          Folder(options.OutputFolder, system),
          Input(options.BufferSize, system),
          Output(options.BufferSize, system),
          BodyEnd(kind == EInputKind::MessageBase ? MessageBaseRules().BodyEnd
                                                  : TextExportRules().BodyEnd) {
        Input.AssignName(options.InputName);
        Kept = KeptFiles(system, options.KeptDescriptors);
    }

    int Run() {
        Input.OpenRead();
        if (auto input = Input.Identity()) Kept.push_back(*input);
        Folder.Lock();
        // A message is the stretch between two body-end lines; the marker lines
        // belong to none.
        while (!Input.AtEnd()) {
            std::string_view line = Input.ReadLine();
            if (BodyEnd.FoundIn(line)) {
                EndStretch();
            } else if (Kind == EInputKind::TextExport) {
                Stretch.append(line);
                Stretch += '\r';
            } else if (InMessage || IsHeaderLine(line)) {
                // The record's own text before the first header line is no part of it.
                InMessage = true;
                AddMessageLine(line);
            }
        }
        EndStretch();
        WritePending(false);
        WriteIndex();
        Input.Close();
        return Count;
    }

  private:
    // A record's body may follow its header lines with no empty line between:
    // one is put there, or the parser would read the body's first lines, up to
    // an empty one, as broken header lines and lose them.
    void AddMessageLine(std::string_view line) {
        if (InHeader && !IsHeaderLine(line) && !line.starts_with(' ') && !line.starts_with('\t')) {
            InHeader = false;
            if (!line.empty()) Raw.Append("\r\n");
        }
        Raw.Append(line);
        Raw.Append("\r\n");
    }

    void EndStretch() {
        std::optional<TMessageView> view;
        if (Kind == EInputKind::MessageBase && InMessage) {
            view = ReadMimeMessage(Raw, Options.Charset);
        } else if (Kind == EInputKind::TextExport && !AllEmpty(Stretch)) {
            view = ReadTextExportMessage(Stretch, Options.Charset);
        }
        Raw.Clear();
        Stretch.clear();
        InMessage = false;
        InHeader = true;
        if (!view) return;
        WritePending(true);
        ++Count;
        Index.Add(*view, Count);
        PendingSaved = SaveAttachments(*view);
        PendingView = std::move(*view);
    }

    // The page waits until it is known whether a message follows it.
    void WritePending(bool hasNext) {
        if (!PendingView) return;
        MessagePage(Html, *PendingView, Count, hasNext, PendingSaved);
        WriteFile(Folder, PageName(Count), Html.View());
        PendingView.reset();
        PendingSaved.clear();
    }

    // Saves the attachments of view and of its nested messages, and lets go
    // of their bytes.
    std::vector<TSavedAttachment> SaveAttachments(TMessageView& view) {
        std::vector<TAttachment*> all;
        Gather(view, all);
        std::vector<TSavedAttachment> saved;
        if (all.empty()) return saved;
        TOutputFolder folder(Folder, "File" + std::to_string(Count));
        TAttachmentNames names;
        int k = 0;
        for (TAttachment* attachment : all) {
            TSavedName name = names.Next(attachment->Name, attachment->Type, ++k);
            WriteFile(folder, name.FileName, attachment->Bytes);
            saved.push_back({name.Shown, name.FileName, name.AsText, attachment->Type,
                             attachment->Bytes.size()});
            std::string().swap(attachment->Bytes);
        }
        return saved;
    }

    static void Gather(TMessageView& view, std::vector<TAttachment*>& all) {
        for (TAttachment& attachment : view.Attachments) all.push_back(&attachment);
        for (TMessageView& nested : view.Nested) Gather(nested, all);
    }

    void WriteFile(const TOutputFolder& folder, const std::string& name, std::string_view bytes) {
        Output.AssignName(name, folder.Descriptor(), folder.Label(name));
        Output.OpenWrite(Kept);
        Output.Write(bytes);
        Output.Close();
    }

    void WriteIndex() {
        Output.AssignName("index.htm", Folder.Descriptor(), Folder.Label("index.htm"));
        Output.OpenWrite(Kept);
        Index.Write([&](std::string_view piece) { Output.Write(piece); });
        Output.Close();
    }

    EInputKind Kind;
    const TArchiveOptions& Options;
    TOutputFolder Folder;
    TLineFile Input;
    TLineFile Output;  // every file written, one after another, through one buffer
    const TPattern BodyEnd;
    std::vector<TFileIdentity> Kept;

    TMessageBytes Raw;       // the message base message under way
    bool InMessage = false;  // its first header line has been read
    bool InHeader = true;    // and no line after its header block yet
    std::string Stretch;     // the text export message under way, its lines ending in CR
    int Count = 0;
    TIndex Index;
    // The last message, its page not yet written; its attachments are saved.
    std::optional<TMessageView> PendingView;
    std::vector<TSavedAttachment> PendingSaved;
    THtml Html;  // the page being written
};

}  // namespace

std::string ArchiveCompletionText(int messageCount) {
    return "Archive complete, " + std::to_string(messageCount) + " messages";
}

int RunArchive(EInputKind kind, const TArchiveOptions& options) {
    TFileSystem& system = options.FileSystem ? *options.FileSystem : SystemFileSystem();
    TArchiveRun run(kind, options, system);
    return run.Run();
}

}  // namespace mailfolio::archive
