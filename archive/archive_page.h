#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message_view.h"

namespace mailfolio::archive {

// An attachment as saved beside its page.
struct TSavedAttachment {
    std::string FileName;  // safe name within the message's folder
    std::string Type;
    std::size_t Size = 0;
};

// What the index keeps of a message.
struct TIndexEntry {
    int Number = 0;
    std::optional<TMessageDate> Date;
    std::string Sender;   // cut to a short length
    std::string Subject;  // cut to a short length
};

// The page of the n-th message: title, navigation, heading, header block, body,
// attachments (saved holds them in the order of view's attachments, those of
// nested messages after their parent's), nested messages. hasNext says whether
// a message follows. UTF-8 throughout; every text of the mail escaped.
std::string MessagePage(const TMessageView& view, int n, bool hasNext,
                        const std::vector<TSavedAttachment>& saved);

// index.htm, handed to write piece by piece: a row per message, oldest first,
// undated ones last in input order. Sorts entries.
void WriteIndexPage(std::vector<TIndexEntry>& entries,
                    const std::function<void(std::string_view)>& write);

// The entry that the index keeps for a message.
TIndexEntry IndexEntryOf(const TMessageView& view, int n);

}  // namespace mailfolio::archive
