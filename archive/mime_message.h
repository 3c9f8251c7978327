#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "message_view.h"

typedef struct _GByteArray GByteArray;

namespace mailfolio::archive {

// The bytes of one message as they are read, kept where the MIME parser reads
// them without a copy; one buffer serves message after message.
class TMessageBytes {
  public:
    TMessageBytes();
    ~TMessageBytes();
    TMessageBytes(const TMessageBytes&) = delete;
    TMessageBytes& operator=(const TMessageBytes&) = delete;

    void Append(std::string_view bytes);
    void Clear();
    std::string_view View() const;
    GByteArray* Array() const { return Bytes; }

  private:
    GByteArray* Bytes;
};

// Parses one whole mail message (headers and body, any MIME structure, broken
// ones included) and gives what a person reads of it: decoded headers, the
// text body (the plain alternative, else the HTML one as text), attachments
// decoded, attached messages nested. Text that declares no charset is read as
// userCharset when given, else as detected, else as windows-1252.
TMessageView ReadMimeMessage(const TMessageBytes& bytes, const std::string& userCharset);
TMessageView ReadMimeMessage(std::string_view bytes, const std::string& userCharset);

// The first sender's name, else address, of an address list in UTF-8; the text
// itself when it is no address list.
std::string SenderOf(const std::string& addresses);

// A date as mail writes it ("Mon, 3 Mar 2003 10:15:00 +0300"), or nothing.
std::optional<TMessageDate> ParseMailDate(const std::string& text);

}  // namespace mailfolio::archive
