#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "archive/read/message_view.h"

typedef struct _GByteArray GByteArray;

namespace mailfolio::archive {

// The bytes of one message as they are read, in one buffer that serves
// message after message and that the MIME parser reads without a copy.
class TMessageBytes {
  public:
    TMessageBytes() = default;
    ~TMessageBytes();
    TMessageBytes(const TMessageBytes&) = delete;
    TMessageBytes& operator=(const TMessageBytes&) = delete;

    void Append(std::string_view bytes) {
        if (Capacity - Size < bytes.size()) Grow(bytes.size());
        if (!bytes.empty()) std::memcpy(Data + Size, bytes.data(), bytes.size());
        Size += bytes.size();
    }
    void Clear() { Size = 0; }
    std::string_view View() const { return {Data, Size}; }

    // The bytes as a GLib byte array for the parser, until given back.
    GByteArray* Lend();
    void GiveBack(GByteArray* array);

  private:
    void Grow(std::size_t more);

    char* Data = nullptr;  // GLib's memory, so that a byte array can hold it
    std::size_t Size = 0;
    std::size_t Capacity = 0;
};

// A message base record gathered line by line into the bytes of one mail
// message: from its first "Name: value" line on (the record's own text before
// it is no part of the message), each line ending in CR LF. A record's body may
// follow its header lines with no empty line between: one is put there, or the
// parser would read the body's first lines, up to an empty one, as broken
// header lines and lose them.
class TRecordMessage {
  public:
    void Add(std::string_view line);
    bool Started() const { return InMessage; }
    // Whether its header block is over: a line added now is a body line.
    bool InBody() const { return InMessage && !InHeader; }
    // Body lines, each with its CR LF, as they stand.
    void AddBody(std::string_view lines) { Raw.Append(lines); }
    TMessageBytes& Bytes() { return Raw; }
    void Clear() {
        Raw.Clear();
        InMessage = false;
        InHeader = true;
    }

  private:
    TMessageBytes Raw;
    bool InMessage = false;  // its first header line has been added
    bool InHeader = true;    // and no line after its header block yet
};

// Parses one whole mail message (headers and body, any MIME structure, broken
// ones included) and gives what a person reads of it: decoded headers, the
// body (the HTML alternative, else the plain one, or the other way round as
// options say), attachments decoded, attached messages nested. Text that
// declares no charset is read as the options' charset when given, else as
// detected, else as windows-1252.
TMessageView ReadMimeMessage(TMessageBytes& bytes, const TReadOptions& options);
TMessageView ReadMimeMessage(std::string_view bytes, const TReadOptions& options);

// Sets view's Sender to the first sender's name, else address, of an address
// list in UTF-8 (the text itself when it is no address list), and its
// SenderAddress to that sender's address as parsed (empty when none).
void ReadSender(const std::string& addresses, TMessageView& view);

}  // namespace mailfolio::archive
