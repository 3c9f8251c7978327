#pragma once

#include <span>
#include <string_view>

namespace mailfolio {

// What a kind of input supplies to the conversion run: where a header ends,
// which header lines carry the subject and the date, what ends a body, and the
// further body steps (lines dropped by prefix, and a text that stops a body).
struct TReadingRules {
    std::string_view HeaderEnd;      // a line that begins with it ends the header
    std::string_view SubjectPrefix;  // a header line that begins with it carries the subject
    std::string_view DatePrefix;     // ... the date
    std::string_view BodyEnd;        // a line that contains it ends the body
    std::span<const std::string_view> SkipPrefixes;  // body lines that begin with one are dropped
    std::string_view AttachmentText;  // a body line that contains it stops the body; empty: none
};

}  // namespace mailfolio
