/*
 * Turns the flat C requests of the module's callers into the C++ options of the archive code, runs
 * it, and flattens the results back into buffers the caller owns. A run goes either to RunExport
 * or to RunArchive, and both ways end in Answer, which writes the text and passes the exit value
 * through. Each entry's body stands in a try block with a catch-all, so a failure comes out as a
 * return value. No state is kept here between calls.
 */
#include "archive/archive_module.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "archive/archive_run.h"
#include "archive/export/mail_export.h"
#include "archive/read/charset.h"
#include "archive/render/tree_index.h"
#include "files/exception.h"

namespace {

// Copies message into text, cut to textSize; gives result.
int Answer(int result, const std::string& message, char* text, std::size_t textSize) {
    // With textSize 0 nothing is written; the subtraction below would otherwise wrap round to a
    // huge size. With 8, a message of 10 bytes gives 7 bytes and the ending zero at text[7].
    if (textSize > 0) {
        std::size_t size = std::min(message.size(), textSize - 1);
        std::memcpy(text, message.data(), size);
        text[size] = '\0';
    }
    return result;
}

// Size is deduced from the array itself, so the cut follows the field's declared length: a date of
// 10 bytes in a field of 16 has its zero at index 10.
template <std::size_t Size>
void CopyText(char (&to)[Size], const std::string& text) {
    std::size_t size = std::min(text.size(), Size - 1);
    std::memcpy(to, text.data(), size);
    to[size] = '\0';
}

// A std::string must not be made from null, so a null field counts as an empty one throughout.
std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

extern "C" int mailfolio_archive_run(const TMailfolioArchiveRequest* request,
                                     TMailfolioArchiveSummary* summary, char* text,
                                     std::size_t textSize) {
    using namespace mailfolio::archive;
    try {
        // NoOriginals and FolderHeld are turned round here: a request with both zero saves
        // originals and locks the folder. A negative KeptCount counts as 0, and Threads of 0
        // becomes 1.
        TArchiveOptions options{.InputName = Text(request->Input),
                                .OutputFolder = Text(request->Output),
                                .Charset = Text(request->Charset),
                                .PreferPlain = request->PreferPlain != 0,
                                .Originals = request->NoOriginals == 0,
                                .KeptDescriptors = std::vector<int>(
                                    request->Kept, request->Kept + std::max(request->KeptCount, 0)),
                                .InputLabel = Text(request->Label),
                                .LockFolder = request->FolderHeld == 0,
                                .Rebuild = request->Rebuild != 0,
                                .UpIndex = Text(request->UpIndex),
                                .Threads = std::clamp(request->Threads, 1, 256)};
        // The callback keeps the request's pointer, not a copy, so the request must stay alive
        // until the run returns.
        if (request->Progress) {
            options.Progress = [request](std::uint64_t bytes, int messages) {
                request->Progress(request->Context, bytes, messages);
            };
        }
        // Left unset when the caller gives none: RunArchive reads ahead on other threads only when
        // Stop is empty, so a wrapper always set would make each run serial.
        if (request->Stop)
            options.Stop = [request] { return request->Stop(request->Context) != 0; };
        auto kind = static_cast<mailfolio::EInputKind>(request->Kind);
        // Format 1 gives mbox; any other nonzero value gives .eml files.
        if (request->Format != 0) {
            TArchiveResult exported =
                RunExport(kind, request->Format == 1 ? EExportFormat::Mbox : EExportFormat::Eml,
                          Text(request->Name), options);
            // Filled by position, in the order the structure declares its fields: a field added or
            // moved there must be moved here too. An export has no dates or zones to tell.
            if (summary)
                *summary = {
                    exported.Messages, 1, "", "", {}, 0, exported.Added, exported.UpToDate ? 1 : 0,
                    exported.Failed};
            std::string answer = ExportCompletionText(exported);
            for (const std::string& warning : exported.Warnings) answer += "\n" + warning;
            return Answer(0, answer, text, textSize);
        }
        TArchiveResult result = RunArchive(kind, options);
        // Filled only after RunArchive has returned, so a run that throws leaves the caller's
        // summary as it was.
        if (summary) {
            summary->Messages = result.Messages;
            summary->SearchShards = result.SearchShards;
            summary->Added = result.Added;
            summary->UpToDate = result.UpToDate ? 1 : 0;
            summary->Failed = result.Failed;
            CopyText(summary->FirstDate, result.FirstDate);
            CopyText(summary->LastDate, result.LastDate);
            // ZoneCount is also the place of the next write, so it starts from 0 whatever the
            // caller left in it.
            summary->ZoneCount = 0;
            for (std::int32_t zone : result.Zones) {
                // Checked before the write: of five zones the first four are kept and the fifth is
                // dropped.
                if (summary->ZoneCount == static_cast<int>(std::size(summary->Zones))) break;
                summary->Zones[summary->ZoneCount++] = zone;
            }
        }
        // The completion line comes first, so that a short buffer loses the last warnings before
        // it.
        std::string answer = ArchiveCompletionText(result);
        for (const std::string& warning : result.Warnings) answer += "\n" + warning;
        // Files passed over do not change the 0 given here; the caller learns of them from
        // summary->Failed and the warnings.
        return Answer(0, answer, text, textSize);
    } catch (...) {
        // The converter shows "file: message", as for its own failures.
        return Answer(1, mailfolio::CurrentFailureInWords().Named(), text, textSize);
    }
}

extern "C" int mailfolio_archive_tree_index(const char* output, const char* title,
                                            const TMailfolioTreeEntry* entries, int count,
                                            const int* kept, int keptCount, char* text,
                                            std::size_t textSize) {
    using namespace mailfolio::archive;
    try {
        std::vector<TTreeEntry> tree;
        for (int i = 0; i < count; ++i) {
            const TMailfolioTreeEntry& entry = entries[i];
            TTreeEntry item{.Folder = Text(entry.Folder), .Input = Text(entry.Input)};
            // A failure outweighs a summary when an entry has both; with neither, the item keeps
            // its default values.
            if (entry.Failure) {
                item.Failure = entry.Failure;
            } else if (entry.Summary) {
                item.Messages = entry.Summary->Messages;
                item.SearchShards = entry.Summary->SearchShards;
                item.FirstDate = entry.Summary->FirstDate;
                item.LastDate = entry.Summary->LastDate;
                // The count comes from the caller, so it is held to the 4 places that Zones has;
                // the two must change together.
                item.Zones.assign(
                    entry.Summary->Zones,
                    entry.Summary->Zones + std::clamp(entry.Summary->ZoneCount, 0, 4));
            }
            tree.push_back(std::move(item));
        }
        WriteTreeIndex(Text(output), Text(title), tree,
                       std::vector<int>(kept, kept + std::max(keptCount, 0)),
                       mailfolio::SystemFileSystem());
        // The empty message still ends text with a zero at its start, so nothing from an earlier
        // call is read as a failure.
        return Answer(0, "", text, textSize);
    } catch (...) {
        return Answer(1, mailfolio::CurrentFailure().Named(), text, textSize);
    }
}

// Has C linkage from its declaration in the header, which must therefore be included first. Null
// gives 0, and so does a lookup that throws, as there is no buffer to tell the failure in.
int mailfolio_archive_knows_charset(const char* charset) {
    try {
        return charset && mailfolio::archive::IsKnownCharset(charset) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
