/*
 * Writes a message's attachments, with those of messages nested in it, into one folder File<n> and
 * returns a record of each. Save consumes the view: bytes, content ids and locations are gone from
 * it afterwards.
 */
#include "attachment_store.h"

#include "attachment_name.h"

namespace mailfolio::archive {

namespace {

// Outer attachments come before nested ones, depth first. The pointers hold only while the view's
// vectors stay unchanged.
void Gather(TMessageView& view, std::vector<TAttachment*>& all) {
    for (TAttachment& attachment : view.Attachments) all.push_back(&attachment);
    for (TMessageView& nested : view.Nested) Gather(nested, all);
}

}  // namespace

void WriteWholeFile(const TRunFiles& files, TLineFile& output, const TOutputFolder& folder,
                    const std::string& name, std::string_view bytes) {
    files.Create(output, folder, name);
    output.Write(bytes);
    output.Close();
}

std::vector<TSavedAttachment> TAttachmentStore::Save(TMessageView& view, int n) {
    std::vector<TAttachment*> all;
    Gather(view, all);
    std::vector<TSavedAttachment> saved;
    // Returning here leaves no entry for n in Folders.
    if (all.empty()) return saved;
    TOutputFolder folder(Files.Folder(), "File" + std::to_string(n));
    std::set<std::string>& written = Folders[n];
    TAttachmentNames names;
    int k = 0;
    for (TAttachment* attachment : all) {
        TSavedName name = names.Next(attachment->Name, attachment->Type, ++k);
        WriteWholeFile(Files, Output, folder, name.FileName, attachment->Bytes);
        written.insert(name.FileName);
        saved.push_back({name.Shown, name.FileName, name.AsText, attachment->Type,
                         attachment->Bytes.size(), std::move(attachment->ContentId),
                         std::move(attachment->Location), attachment->Inline});
        // Swapping with a temporary frees the buffer now, so written attachments don't pile up in
        // memory; the size was taken above.
        std::string().swap(attachment->Bytes);
    }
    return saved;
}

}  // namespace mailfolio::archive
