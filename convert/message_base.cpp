#include "message_base.h"

namespace mailfolio {

const std::array<std::string_view, 10> SkipPrefixes = {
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

const TReadingRules& MessageBaseRules() {
    static const TReadingRules rules{
        .HeaderEnd = "Content-Transfer-Encoding:",
        .SubjectPrefix = "Subject:",
        .DatePrefix = "Date:",
        .BodyEnd = MessageBaseBodyEnd,
        .SkipPrefixes = SkipPrefixes,
        .AttachmentText = AttachmentText,
    };
    return rules;
}

}  // namespace mailfolio
