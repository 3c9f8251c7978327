#include "message_base.h"

#include <array>
#include <string_view>

namespace mailfolio {

namespace {

// Body lines that begin with one of these are dropped, checked in this order.
constexpr std::array<std::string_view, 10> SkipPrefixes = {
    "Message-Id:",
    "Return-Path:",
    "X-Orcpt:",
    "Status:",
    "X-BAT-FILES:",
    "X-UIDL:",
    "-----=_NextPart",
    "------=_NextPart",
    "Content-Type: text/plain;",
    "Content-Transfer-Encoding:",
};

constexpr TReadingRules Rules{
    .HeaderEnd = "Content-Transfer-Encoding:",
    .SubjectPrefix = "Subject:",
    .DatePrefix = "Date:",
    // "@", then bytes 4 and 25.
    .BodyEnd = "@\x04\x19",
    .SkipPrefixes = SkipPrefixes,
    .AttachmentText = "Content-Type: application",
};

}  // namespace

const TReadingRules& MessageBaseRules() { return Rules; }

}  // namespace mailfolio
