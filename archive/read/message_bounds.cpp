/*
 * Finds where a message holds more header fields, parts or multiparts than the MIME reader is to
 * be given, and makes the shortened text. One pass goes from header block to header block by way
 * of the lines that begin with "--" and only notes offsets; a second step copies the message with
 * them applied. The offsets count in the message as it came, so both steps need the same bytes.
 */
#include "archive/read/message_bounds.h"

#include <strings.h>

#include <cstring>

namespace mailfolio::archive {

// Takes off one CR at most. For a last line without LF, next is text.size(), which ends a loop
// over the lines; at must not lie past the end of text, or substr throws.
std::string_view LineAt(std::string_view text, std::size_t at, std::size_t& next) {
    std::size_t end = text.find('\n', at);
    next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

class TBoundsFinder {
  public:
    explicit TBoundsFinder(std::string_view message) : Message(message) {}

    TMessageBounds Find() {
        std::size_t at = HeaderBlock(0);
        while (at < Message.size() && Bounds.RestAt == std::string_view::npos) {
            // The next line that begins with "--", from at on.
            std::size_t line = Message.substr(at, 2) == "--" ? at : Message.find("\n--", at);
            if (line == std::string_view::npos) break;
            if (line != at) ++line;
            if (++Parts > MaxParts) {
                Bounds.RestAt = line;
                break;
            }
            std::size_t next;
            LineAt(Message, line, next);
            at = HeaderBlock(next);
        }
        return Bounds;
    }

  private:
    // Reads the header block that may begin at at (those of attached messages
    // after it too), notes where it must end early or where the message must
    // be cut, and gives where its body begins.
    std::size_t HeaderBlock(std::size_t at) {
        for (;;) {
            std::size_t start = at;
            bool attached = false;
            bool multipart = false;
            bool any = false;
            while (at < Message.size()) {
                std::size_t next;
                std::string_view line = LineAt(Message, at, next);
                bool continued = !line.empty() && (line[0] == ' ' || line[0] == '\t');
                if (line.empty() || (!continued && !IsHeaderField(line))) break;
                if (!continued) {
                    // Fields stays above the limit once past it, so each later block is ended as
                    // well, at its first field. Continuation lines are not counted.
                    if (++Fields > MaxHeaderFields) {
                        Bounds.HeaderEnds.push_back(at);
                        return at;
                    }
                    if (StartsWithIgnoringCase(line, "Content-Type:")) {
                        std::string_view value = line.substr(13);
                        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
                        attached = StartsWithIgnoringCase(value, "message/rfc822");
                        multipart = StartsWithIgnoringCase(value, "multipart/");
                    }
                }
                any = true;
                at = next;
            }
            // The cut falls at the start of this block, so a "--" line before it is still kept;
            // giving the message's size as the body's start ends the loop in Find.
            if (multipart && ++Multiparts > MaxMultiparts) {
                Bounds.RestAt = start;
                return Message.size();
            }
            // A block ended by a line that is no field has no empty line to pass: its body begins
            // with that very line.
            if (at < Message.size()) {
                std::size_t next;
                if (LineAt(Message, at, next).empty()) at = next;
            }
            // An attached message's own header block follows its part's.
            if (!(any && attached)) return at;
        }
    }

    std::string_view Message;
    TMessageBounds Bounds;
    std::size_t Fields = 0, Parts = 0, Multiparts = 0;
};

}  // namespace

// The scan stops at the first blank, control or non-ASCII byte, so "Subject: x" is a field, but
// "Subject : x" and ": x" are not.
bool IsHeaderField(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
    return i > 0 && i < line.size() && line[i] == ':';
}

bool IsStrayFromLine(std::string_view line) {
    return line.starts_with("From ") && !IsHeaderField(line);
}

TMessageBounds FindBounds(std::string_view message) { return TBoundsFinder(message).Find(); }

std::string Bounded(std::string_view message, const TMessageBounds& bounds) {
    std::string_view kept = message.substr(0, std::min(bounds.RestAt, message.size()));
    std::string bounded;
    bounded.reserve(kept.size() + 2 * bounds.HeaderEnds.size() + 2);
    std::size_t from = 0;
    // Needs the offsets in rising order, as FindBounds gives them. "A: 1\r\nB: 2\r\n" with an end
    // at 6 becomes "A: 1\r\n\r\nB: 2\r\n", which leaves B to the body.
    for (std::size_t end : bounds.HeaderEnds) {
        if (end > kept.size()) break;
        bounded.append(kept.substr(from, end - from));
        bounded += "\r\n";
        from = end;
    }
    bounded.append(kept.substr(from));
    return bounded;
}

}  // namespace mailfolio::archive
