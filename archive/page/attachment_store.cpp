/*
 * Saves a message's attachments in two passes: Names picks the file names, then Write puts out the
 * bytes and records each file in Folders. Both flatten the view through Gather and pair entries by
 * position, so the view's lists must not change in between.
 */
#include "archive/page/attachment_store.h"

#include "archive/names.h"
#include "archive/page/attachment_name.h"

namespace mailfolio::archive {

namespace {

// Parents come before nested messages, depth first: A and B with C nested gives A, B, C. The
// pointers hold only while the view's vectors stay put.
void Gather(TMessageView& view, std::vector<TAttachment*>& all) {
    for (TAttachment& attachment : view.Attachments) all.push_back(&attachment);
    for (TMessageView& nested : view.Nested) Gather(nested, all);
}

}  // namespace

std::vector<TSavedAttachment> TAttachmentStore::Save(TMessageView& view, int n) {
    std::vector<TSavedAttachment> saved = Names(view);
    Write(view, n, saved);
    return saved;
}

std::vector<TSavedAttachment> TAttachmentStore::Names(TMessageView& view) {
    std::vector<TAttachment*> all;
    Gather(view, all);
    std::vector<TSavedAttachment> saved;
    TAttachmentNames names;
    // Reserved before the first Next, so an attachment of that name gets a suffix instead of
    // colliding with WriteOriginal's file.
    names.Reserve(OriginalFileName);
    int k = 0;
    for (TAttachment* attachment : all) {
        TSavedName name = names.Next(attachment->Name, attachment->Type, ++k);
        // The size is read here because Write empties Bytes; ContentId and Location are moved out
        // of the view, so a second call cannot rely on them.
        saved.push_back({name.Shown, name.FileName, name.AsText, attachment->Type,
                         attachment->Bytes.size(), std::move(attachment->ContentId),
                         std::move(attachment->Location), attachment->Inline});
    }
    return saved;
}

void TAttachmentStore::Write(TMessageView& view, int n,
                             const std::vector<TSavedAttachment>& saved) {
    std::vector<TAttachment*> all;
    Gather(view, all);
    // Without attachments, Folders gets no entry for n.
    if (all.empty()) return;
    TOutputFolder folder(Files.Folder(), AttachmentFolderName(n));
    std::set<std::string>& written = Folders[n];
    for (std::size_t k = 0; k < all.size() && k < saved.size(); ++k) {
        WriteWholeFile(Files, Output, folder, saved[k].FileName, all[k]->Bytes);
        written.insert(saved[k].FileName);
        // Swapping with an empty string gives the memory back at once, where clear() would usually
        // keep the capacity.
        std::string().swap(all[k]->Bytes);
    }
}

void TAttachmentStore::WriteOriginal(int n, std::string_view bytes) {
    TOutputFolder folder(Files.Folder(), AttachmentFolderName(n));
    const std::string name(OriginalFileName);
    WriteWholeFile(Files, Output, folder, name, bytes);
    Folders[n].insert(name);
}

}  // namespace mailfolio::archive
