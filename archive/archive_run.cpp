#include "archive_run.h"

#include <map>
#include <optional>
#include <set>

#include "archive_page.h"
#include "attachment_name.h"

#include "convert/conversion_run.h"
#include "convert/pattern.h"
#include "convert/run_warnings.h"
#include "files/io_error.h"
#include "files/output_folder.h"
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
          System(system),
          Folder(options.OutputFolder, system),
          Input(options.BufferSize, system),
          Output(options.BufferSize, system),
          BodyEnd(RulesFor(kind).BodyEnd) {
        Input.AssignName(options.InputName);
        Kept = KeptFiles(system, options.KeptDescriptors);
    }

    TArchiveResult Run() {
        Input.OpenRead();
        if (auto input = Input.Identity()) Kept.push_back(*input);
        Folder.Lock();
        RemoveOldIndex();
        // A message is the stretch between two body-end lines; the marker lines
        // belong to none.
        while (!Input.AtEnd()) {
            std::string_view line = Input.ReadLine();
            ReadAny = true;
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
        return {Count, LeftoverWarnings()};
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
        std::set<std::string>& written = Written[Count];
        TAttachmentNames names;
        int k = 0;
        for (TAttachment* attachment : all) {
            TSavedName name = names.Next(attachment->Name, attachment->Type, ++k);
            WriteFile(folder, name.FileName, attachment->Bytes);
            written.insert(name.FileName);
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

    // What an earlier run left that this one did not write: pages past the
    // last, attachment folders of messages that now have none, and files in
    // the folders written.
    std::vector<std::string> LeftoverWarnings() {
        std::vector<std::string> warnings;
        if (Count == 0 && ReadAny) {
            std::string label = !Options.InputLabel.empty() ? Options.InputLabel
                                : Options.InputName.empty() ? std::string("-")
                                                            : Options.InputName;
            warnings.push_back(NoMessageWarning(label, Kind == EInputKind::MessageBase));
        }
        std::vector<TFolderEntry> entries;
        if (System.List(Folder.Descriptor(), ".", entries)) return warnings;
        std::set<int> pages;
        std::map<int, std::string> folders;  // the stale ones
        std::map<int, std::size_t> strays;   // files in folders this run wrote
        for (const TFolderEntry& entry : entries) {
            std::string_view name = entry.Name;
            if (!name.starts_with("File")) continue;
            bool page = !entry.IsFolder && name.ends_with(".htm");
            std::string_view digits = name.substr(4, name.size() - 4 - (page ? 4 : 0));
            int n = MessageNumber(digits);
            if (n == 0) continue;
            if (page) {
                pages.insert(n);
            } else if (entry.IsFolder && !Written.contains(n)) {
                folders[n] = entry.Name + "/";
            }
        }
        for (const auto& [n, names] : Written) {
            std::vector<TFolderEntry> inside;
            std::string folder = "File" + std::to_string(n);
            if (System.List(Folder.Descriptor(), folder.c_str(), inside)) continue;
            for (const TFolderEntry& entry : inside) {
                if (!names.contains(entry.Name)) ++strays[n];
            }
        }
        int last = Count;
        while (pages.contains(last + 1)) ++last;
        if (last > Count) warnings.push_back(EarlierPagesWarning(Count + 1, last));
        if (folders.size() == 1) {
            warnings.push_back("attachment folder " + folders.begin()->second +
                               " is from an earlier run and was left as it was");
        } else if (!folders.empty()) {
            std::vector<std::string> names;
            for (const auto& [n, name] : folders) names.push_back(name);
            warnings.push_back(std::to_string(folders.size()) + " attachment folders (" +
                               Some(names) +
                               ") are from an earlier run and were left as they were");
        }
        if (!strays.empty()) {
            std::size_t files = 0;
            std::vector<std::string> names;
            for (const auto& [n, count] : strays) {
                files += count;
                names.push_back("File" + std::to_string(n) + "/");
            }
            warnings.push_back(std::to_string(files) + (files == 1 ? " file" : " files") +
                               " from an earlier run " + (files == 1 ? "was" : "were") +
                               " left as " + (files == 1 ? "it was" : "they were") + " in " +
                               Some(names));
        }
        return warnings;
    }

    // The number n of "File<n>", else 0.
    static int MessageNumber(std::string_view digits) {
        if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + (c - '0');
        }
        return n;
    }

    // The first few of names, joined: "a, b, c, ...".
    static std::string Some(const std::vector<std::string>& names) {
        std::string joined;
        for (std::size_t i = 0; i < names.size() && i < 3; ++i)
            joined += (i ? ", " : "") + names[i];
        if (names.size() > 3) joined += ", ...";
        return joined;
    }

    // An index lists pages of one run: the old one goes before a page
    // changes, and the new one takes its name only once it is whole, so a
    // run that fails leaves none.
    void RemoveOldIndex() {
        int folder = Folder.Descriptor();
        if (!System.Exists(folder, IndexName) || System.IsFolder(folder, IndexName)) return;
        TFileError error = System.Unlink(folder, IndexName);
        if (error && !error.Is(TFileError::EKind::NotFound))
            throw Labelled(InOutError(error), IndexName);
    }

    void WriteIndex() {
        Output.AssignName(IndexDraft, Folder.Descriptor(), Folder.Label(IndexDraft));
        Output.OpenWrite(Kept);
        try {
            Index.Write([&](std::string_view piece) { Output.Write(piece); });
            Output.Close();
        } catch (...) {
            Output.Abandon();
            System.Unlink(Folder.Descriptor(), IndexDraft);
            throw;
        }
        if (TFileError error = System.Rename(Folder.Descriptor(), IndexDraft, IndexName)) {
            EInOutError failure = Labelled(InOutError(error), IndexName);
            System.Unlink(Folder.Descriptor(), IndexDraft);
            throw failure;
        }
    }

    EInOutError Labelled(EInOutError error, const char* name) const {
        error.File = Folder.Label(name);
        return error;
    }

    static constexpr const char* IndexName = "index.htm";
    static constexpr const char* IndexDraft = "index.htm.part";

    EInputKind Kind;
    const TArchiveOptions& Options;
    TFileSystem& System;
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
    bool ReadAny = false;  // the input had a line
    // The attachment folders written, each with the names of its files.
    std::map<int, std::set<std::string>> Written;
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

TArchiveResult RunArchive(EInputKind kind, const TArchiveOptions& options) {
    TFileSystem& system = options.FileSystem ? *options.FileSystem : SystemFileSystem();
    TArchiveRun run(kind, options, system);
    return run.Run();
}

}  // namespace mailfolio::archive
