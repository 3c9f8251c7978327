#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/read/message_view.h"
#include "convert/input_kind.h"
#include "files/line_file.h"

namespace mailfolio::archive {

// Hands out an input's messages one at a time, each read whole and in one
// pass: the stretch between two body-end marker lines (which belong to no
// message), by one kind's framing.
class TMessageFramer {
  public:
    virtual ~TMessageFramer() = default;

    // Reads the next message; false at the end of the input. Stretches that
    // hold no message are passed over.
    virtual bool Next() = 0;
    // The message read last, as a person reads it, read as options say.
    virtual TMessageView Read(const TReadOptions& options) = 0;
    // The message read last as a mail message (RFC 5322), valid until the
    // next Next: a message base's record as the framer was made to give it,
    // a text export's rebuilt with each line ending in CR LF.
    virtual std::string_view Mail(const TReadOptions& options) = 0;
    // The bytes of the input the message read last was made of.
    virtual std::string_view Raw() = 0;
    // Whether the input had any line.
    bool ReadAny() const { return AnyLine; }
    // What the input's store tells of the message read last beside its
    // bytes (a Maildir's flags); empty for most kinds.
    virtual std::string_view Note() const { return {}; }

    // A file of the input passed over, and why: one that holds no mail is
    // a failure of the run, one gone before it was read is not.
    struct TPassedOver {
        std::string Text;
        bool Failed = false;
    };
    const std::vector<TPassedOver>& PassedOver() const { return Passed; }
    // The bytes of mail read so far, where they are not the input's own
    // (a folder's input is its listing).
    virtual std::optional<std::uint64_t> MailBytesRead() const { return std::nullopt; }

    // A place where reading can be taken up again in the same input grown
    // longer: an offset at which no message is under way and which more
    // bytes after it could not move, and the messages before it.
    struct TResumePoint {
        std::uint64_t Offset = 0;
        int Messages = 0;
    };
    // The last such place reached so far (the input's start at first).
    TResumePoint ResumePoint() const { return Point; }
    // Takes up reading at point, reached by an earlier framer of the same
    // bytes: the input, open and not read yet, goes on from there.
    virtual void Resume(const TResumePoint& point) = 0;

  protected:
    void Pass(std::string text, bool failed) { Passed.push_back({std::move(text), failed}); }

    bool AnyLine = false;
    std::vector<TPassedOver> Passed;
    TResumePoint Point;
};

// The framer of a kind over an input open for reading (a folder's listing,
// named as the folder, for a folder's kind). With framed, a
// message base's Mail is its record's bytes exactly as the input holds them
// (from its first line that is not empty); else the lines that the reader
// parses, from its first header line, each ending in CR LF. With originals,
// a message base's Mail is as framed gives it, and the rest as without.
std::unique_ptr<TMessageFramer> MakeFramer(EInputKind kind, TLineFile& input, bool framed = false,
                                           bool originals = false);

// A message of a kind read from the bytes its framer gave as Raw, and the
// Note it gave with them.
TMessageView ReadFramedMessage(EInputKind kind, std::string_view raw, const TReadOptions& options,
                               std::string_view note = {});

// mail with every line ending in CR LF: itself when it is so already, as a
// message base's records and rebuilt exports are, else made so in out.
std::string_view AsCrLfLines(std::string_view mail, std::string& out);

// The message that framer read last as its .eml file holds it: its Mail, a
// text export's made of CR LF lines; valid until the next Next, or until
// scratch changes.
std::string_view OriginalMail(TMessageFramer& framer, EInputKind kind, const TReadOptions& options,
                              std::string& scratch);

}  // namespace mailfolio::archive
