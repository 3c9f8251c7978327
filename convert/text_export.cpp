/*
 * Holds the one constant rule set for text exports; its empty SkipPrefixes and AttachmentText mean
 * that no body line is dropped or stops the body early.
 */
#include "text_export.h"

namespace mailfolio {

namespace {

constexpr TReadingRules Rules{
    // 80 "-".
    .HeaderEnd =
        "----------------------------------------"
        "----------------------------------------",
    .SubjectPrefix = " Subject:",
    .DatePrefix = "    Date:",
    // 23 bytes, "=" and "-" in turn.
    .BodyEnd = "=-=-=-=-=-=-=-=-=-=-=-=",
    .SkipPrefixes = {},
    .AttachmentText = {},
};

}  // namespace

const TReadingRules& TextExportRules() { return Rules; }

}  // namespace mailfolio
