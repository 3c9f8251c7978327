#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mailfolio::archive {

// Text in UTF-16 (unit 2) or UTF-32 (unit 4) as UTF-8, the same on every
// system. Each bad unit (a lone surrogate, a value beyond U+10FFFF, a unit
// cut off at the end) is one replacement character, and the units after it
// keep their alignment.
std::string UnitsToUtf8(std::string_view bytes, std::size_t unit, bool little);

}  // namespace mailfolio::archive
