#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mailfolio {

// What one pass over a line that stands in the read buffer finds: where it
// ends, where its "<" stand, whether it holds one of two rare bytes, and
// whether it is set as a quote (IsQuoted).
struct TLineScan {
    const char* End = nullptr;  // the CR that ends the line; null when none before the bytes end
    // Where the line's first "<" stand, as offsets in it, as many as fit; when
    // LessThans is more, the rest are after the last of them.
    std::array<std::uint32_t, 8> LessThanAt{};
    std::size_t LessThans = 0;
    bool Rare = false;  // one of the two rare bytes in the line
    bool Quoted = false;
};

// Scans the line that begins at from, up to end at most.
TLineScan ScanLine(const char* from, const char* end, char rare, char otherRare);

}  // namespace mailfolio
