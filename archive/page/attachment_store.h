#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/read/message_view.h"
#include "files/line_file.h"
#include "files/run_files.h"

namespace mailfolio::archive {

// An attachment as saved beside its page.
struct TSavedAttachment {
    std::string Shown;     // its own name, made safe
    std::string FileName;  // the file within the message's folder
    bool AsText = false;   // saved with ".txt" after its name, to open inert
    std::string Type;
    std::size_t Size = 0;
    std::string ContentId, Location;  // as the mail names it for its HTML
    bool Inline = false;              // the mail asks for it to be shown in line
};

// Saves each message's attachments, those of its nested messages too, in the
// folder File<n>/ of the run's folder, under names of TAttachmentNames, with
// the run's checks.
class TAttachmentStore {
  public:
    TAttachmentStore(const TRunFiles& files, TLineFile& output) : Files(files), Output(output) {}

    // Saves the attachments of the n-th message and lets go of their bytes;
    // gives them as saved, in the order that MessagePage lists them.
    std::vector<TSavedAttachment> Save(TMessageView& view, int n);
    // The same in two steps: the names they are saved under, which needs
    // nothing of the run (any thread may ask), then the files.
    static std::vector<TSavedAttachment> Names(TMessageView& view);
    void Write(TMessageView& view, int n, const std::vector<TSavedAttachment>& saved);
    // Saves the n-th message's original bytes in its folder.
    void WriteOriginal(int n, std::string_view bytes);

    // The folders written, by message number, each with the names of its files.
    const std::map<int, std::set<std::string>>& Written() const { return Folders; }

  private:
    const TRunFiles& Files;
    TLineFile& Output;
    std::map<int, std::set<std::string>> Folders;
};

}  // namespace mailfolio::archive
