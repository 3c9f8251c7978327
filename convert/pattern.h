#pragma once

#include <cstddef>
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

  private:
    std::string_view Text;
    std::size_t Anchor = 0;  // offset of the rarest byte within Text
};

}  // namespace mailfolio
