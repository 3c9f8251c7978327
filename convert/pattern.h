#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mailfolio {

// A fixed pattern that is searched for in many lines. It looks for the byte of
// the pattern that is least likely in mail text with memchr, and compares the
// rest around each hit: markers such as "@" 4 25 or "Content-Type: application"
// hold a rare byte, which makes the scan of a line a single memchr pass.
class TPattern {
  public:
    explicit TPattern(std::string_view pattern);

    // Whether the pattern occurs in text (PositionOf gives more than 0); an
    // empty pattern occurs nowhere.
    bool FoundIn(std::string_view text) const;
    // Where the pattern first occurs in text; npos when it does not.
    std::size_t PositionIn(std::string_view text) const;

    // The byte that every search looks for first.
    char AnchorByte() const { return Text.empty() ? '\0' : Text[Anchor]; }

  private:
    std::string_view Text;
    std::size_t Anchor = 0;  // offset of the rarest byte within Text
};

// Whether a byte occurs in lines that are read one after another out of one
// buffer: one memchr over the rest of the buffer serves every line up to the
// next hit, instead of one memchr per line.
class TByteAhead {
  public:
    explicit TByteAhead(char byte) : Byte(byte) {}

    // Whether the byte occurs in line. window is the buffer that line may lie
    // in and generation the buffer's count of refills (TLineFile::Window and
    // Generation); a line elsewhere is searched on its own.
    bool In(std::string_view line, std::string_view window, std::uint64_t generation);

  private:
    char Byte;
    std::uint64_t Generation = ~std::uint64_t{0};
    const char* From = nullptr;  // searched from here to the window's end
    const char* Hit = nullptr;   // the first hit from From on; null: none
};

}  // namespace mailfolio
