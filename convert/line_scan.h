#pragma once

#include <cstddef>
#include <string_view>

namespace mailfolio {

// What one pass over a line that stands in the read buffer finds: where it
// ends, whether it holds a "<" or one of two rare bytes, and whether it is set
// as a quote (IsQuoted).
struct TLineScan {
    const char* End = nullptr;  // the CR that ends the line; null when none before the bytes end
    bool LessThan = false;      // a "<" in the line
    bool Rare = false;          // one of the two rare bytes in the line
    bool Quoted = false;
};

// Scans the line that begins at from, up to end at most.
TLineScan ScanLine(const char* from, const char* end, char rare, char otherRare);

}  // namespace mailfolio
