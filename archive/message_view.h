#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mailfolio::archive {

// A part that is kept as a file beside the page.
struct TAttachment {
    std::string Name;   // as the mail gives it, UTF-8; made safe when saved
    std::string Type;   // "application/pdf"
    std::string Bytes;  // decoded
};

// When a message was written.
struct TMessageDate {
    std::string Shown;         // "YYYY-MM-DD HH:MM" in the message's own offset
    std::int64_t SortKey = 0;  // seconds since 1970 in UTC
    bool Zoned = true;         // written with its offset; else a local time of no stated zone
};

// A message as a person reads it, every text in UTF-8.
struct TMessageView {
    std::vector<std::pair<std::string, std::string>> Headers;  // label, value, in order shown
    std::string Subject;                                       // empty when it has none
    std::string Sender;                                        // the sender's name, else address
    std::optional<TMessageDate> Date;
    std::string Body;  // text lines, each ending in LF, CR LF or a lone CR
    std::vector<TAttachment> Attachments;
    std::vector<TMessageView> Nested;  // attached messages, shown within this one
};

}  // namespace mailfolio::archive
