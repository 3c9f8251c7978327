#include "text_export.h"

namespace mailfolio {

const TReadingRules& TextExportRules() {
    static const TReadingRules rules{
        .HeaderEnd = TextExportHeaderEnd,
        .SubjectPrefix = " Subject:",
        .DatePrefix = "    Date:",
        .BodyEnd = TextExportBodyEnd,
        .SkipPrefixes = {},
        .AttachmentText = {},
    };
    return rules;
}

}  // namespace mailfolio
