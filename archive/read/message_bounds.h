#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mailfolio::archive {

// The MIME reader keeps an object for every header field and every part, some
// hundred bytes each: a message of millions of tiny fields or parts would need
// many times its size. These bounds keep what it is given small, and lose
// nothing of the message.
inline constexpr std::size_t MaxHeaderFields = 10000;  // in all header blocks together
inline constexpr std::size_t MaxParts = 4000;          // boundary lines
inline constexpr std::size_t MaxMultiparts = 200;      // multipart header blocks

// The line of text that starts at at, without its line end (LF, or CR LF),
// and in next where the line after it begins.
std::string_view LineAt(std::string_view text, std::size_t at, std::size_t& next);

// Whether a line begins a header field, "Name: value": a name of printable
// ASCII without a colon, then a colon.
bool IsHeaderField(std::string_view line);

// Whether a line among header fields is an mbox's "From " line, which a
// mail list's passing leaves there: no field, and no end of the fields.
bool IsStrayFromLine(std::string_view line);

// Where a message has to be cut to stay within the bounds.
struct TMessageBounds {
    // Offsets of lines at which a header block is ended early (an empty line
    // goes before each): the fields from there on are read as body text.
    std::vector<std::size_t> HeaderEnds;
    // Where the message is cut: the bytes from there on are kept whole, as one
    // further attachment; npos when nothing is cut.
    std::size_t RestAt = std::string_view::npos;

    bool None() const { return HeaderEnds.empty() && RestAt == std::string_view::npos; }
};

// Finds the bounds of a message by one look at its header blocks (the top
// one, those after lines that begin with "--", and those of attached
// messages) and one search for "--" lines through the rest.
TMessageBounds FindBounds(std::string_view message);

// The message as the reader gets it: an empty line before each of
// bounds.HeaderEnds, and nothing from bounds.RestAt on.
std::string Bounded(std::string_view message, const TMessageBounds& bounds);

}  // namespace mailfolio::archive
