#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// The HTML that the archive writes: THtml, the room a page is made in, and
// the one escaping of text that every text from a mail goes through.

namespace mailfolio::archive {

// Text made safe to stand in HTML, in an element or a quoted attribute: "&",
// "<", ">", '"' and "'" as entities, a NUL byte as U+FFFD, each ill-formed
// UTF-8 sequence as U+FFFD. Every text from a mail goes through here on its
// way to a page.
std::string EscapeHtml(std::string_view text);
// The same, appended to out.
void AppendEscaped(std::string& out, std::string_view text);

// How lines are marked: a line passes when its first Reach bytes (all of it
// when shorter) hold the byte Needs and pass Marked, and is then wrapped in
// Open and Close.
struct TLineMark {
    bool (*Marked)(std::string_view first);
    std::size_t Reach;
    char Needs;
    std::string_view Open, Close;
    // When given, what opens a marked line, from its first bytes (up to
    // Reach of them); else Open.
    std::string_view (*OpenFor)(std::string_view first) = nullptr;
};

// The HTML of a page as it is made: bytes appended in place, neither zeroed
// first nor checked piece by piece as a string's would be, in room that
// serves page after page.
class THtml {
  public:
    THtml& operator+=(std::string_view piece) {
        std::memcpy(Room(piece.size()), piece.data(), piece.size());
        Size += piece.size();
        return *this;
    }
    THtml& operator+=(char c) {
        *Room(1) = c;
        ++Size;
        return *this;
    }
    // text escaped as EscapeHtml does it.
    void AppendEscaped(std::string_view text);
    // text as the lines of a <pre>: escaped, every line end (LF, CR LF or a
    // lone CR) written as LF, the lines that mark passes marked.
    void AppendLines(std::string_view text, const TLineMark& mark);
    void Clear() { Size = 0; }
    // Empties it, and gives its room back when that is more than most bytes.
    void Release(std::size_t most) {
        Size = 0;
        if (Capacity > most) {
            Data.reset();
            Capacity = 0;
        }
    }
    // Writes bytes over those from offset at on, which must be there.
    void Overwrite(std::size_t at, std::string_view bytes) {
        if (at > Size || bytes.size() > Size - at) throw std::out_of_range("THtml::Overwrite");
        std::memcpy(Data.get() + at, bytes.data(), bytes.size());
    }
    std::string_view View() const { return {Data.get(), Size}; }

  private:
    char* Room(std::size_t more) {
        if (Capacity - Size < more) Grow(more);
        return Data.get() + Size;
    }
    void Grow(std::size_t more);

    std::unique_ptr<char[]> Data;
    std::size_t Size = 0;
    std::size_t Capacity = 0;
};

// A file name as one segment of a relative link: every byte but letters,
// digits and "-._~" percent-encoded.
std::string LinkSegment(std::string_view name);

}  // namespace mailfolio::archive
