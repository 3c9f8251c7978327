#pragma once

#include <array>
#include <string_view>

#include "reading_rules.h"

namespace mailfolio {

// Body lines of a message base that begin with one of these are dropped,
// checked in this order.
extern const std::array<std::string_view, 10> SkipPrefixes;

// A body line of a message base that contains this ends the body.
inline constexpr std::string_view AttachmentText = "Content-Type: application";

// "@", then bytes 4 and 25: the end of a message's body in a message base.
inline constexpr std::string_view MessageBaseBodyEnd = "@\x04\x19";

const TReadingRules& MessageBaseRules();

}  // namespace mailfolio
