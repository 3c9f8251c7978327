#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mailfolio::archive {

// A part that is kept as a file beside the page.
struct TAttachment {
    std::string Name;            // as the mail gives it, UTF-8; made safe when saved
    std::string Type;            // "application/pdf"
    std::string Bytes;           // decoded
    std::string ContentId = {};  // without its angle brackets; empty: none
    std::string Location = {};   // its Content-Location; empty: none
    bool Inline = false;         // the mail asks for it to be shown in line
};

// When a message was written.
struct TMessageDate {
    std::string Shown;         // "YYYY-MM-DD HH:MM" in the message's own offset
    std::int64_t SortKey = 0;  // seconds since 1970 in UTC
    bool Zoned = true;         // written with its offset; else a local time of no stated zone
    int Offset = 0;            // seconds east of UTC it was written in; 0 when not zoned
};

// How messages are read.
struct TReadOptions {
    TReadOptions(std::string charset = {}, bool preferPlain = false)
        : Charset(std::move(charset)), PreferPlain(preferPlain) {}
    TReadOptions(const char* charset) : Charset(charset) {}
    std::string Charset;       // for text that declares none; empty: detected
    bool PreferPlain = false;  // the plain alternative shown over the HTML one
};

// A message as a person reads it, every text in UTF-8.
struct TMessageView {
    std::vector<std::pair<std::string, std::string>> Headers;  // label, value, in order shown
    std::string Subject;                                       // empty when it has none
    std::string Sender;                                        // the sender's name, else address
    std::string SenderAddress;  // the first sender's address as parsed; empty: none
    std::optional<TMessageDate> Date;
    std::string MessageId;                // without its angle brackets; empty: none
    std::vector<std::string> References;  // what it replies to, oldest first
    std::vector<std::string> Labels;      // a Takeout's, each as it is named
    std::string ThreadId;                 // a Takeout's X-GM-THRID; empty: none
    std::string Html;      // the HTML body as the mail gives it, in UTF-8; empty: none
    std::string HtmlText;  // Html's text as a reader sees it, made once where it is read
    std::string Body;      // text lines, each ending in LF, CR LF or a lone CR; after Html
    std::vector<TAttachment> Attachments;
    std::vector<TMessageView> Nested;  // attached messages, shown within this one
};

}  // namespace mailfolio::archive
