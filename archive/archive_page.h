#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html.h"
#include "message_view.h"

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

// The page of the n-th message: title, navigation, heading, header block, body,
// attachments (saved holds them in the order of view's attachments, those of
// nested messages after their parent's), nested messages. hasNext says whether
// a message follows. UTF-8 throughout; every text of the mail escaped. It is
// made in html, whose room serves page after page.
void MessagePage(THtml& html, const TMessageView& view, int n, bool hasNext,
                 const std::vector<TSavedAttachment>& saved);

// What index.htm lists: a few hundred bytes a message, in one pool of text,
// so that an archive of many messages keeps no small allocation per message.
class TIndex {
  public:
    // Adds the n-th message: its date, its sender and subject cut short.
    void Add(const TMessageView& view, int n);

    // index.htm of the archive of input name, handed to write piece by piece:
    // the name and the count, then a row per message, oldest first, undated
    // ones last in input order.
    void Write(std::string_view name, const std::function<void(std::string_view)>& write);

  private:
    struct TEntry {
        int Number;
        bool Dated;
        std::int64_t SortKey;
        std::size_t Offset;  // date shown, sender and subject, in Pool
        std::uint16_t DateSize, SenderSize, SubjectSize;
    };
    std::vector<TEntry> Entries;
    std::string Pool;
};

}  // namespace mailfolio::archive
