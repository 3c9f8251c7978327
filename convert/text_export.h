#pragma once

#include <string_view>

#include "reading_rules.h"

namespace mailfolio {

// 80 "-": a line of a text export that begins with it ends the header.
inline constexpr std::string_view TextExportHeaderEnd =
    "----------------------------------------"
    "----------------------------------------";

// 23 bytes, "=" and "-" in turn: a line that contains it ends a body.
inline constexpr std::string_view TextExportBodyEnd = "=-=-=-=-=-=-=-=-=-=-=-=";

const TReadingRules& TextExportRules();

}  // namespace mailfolio
