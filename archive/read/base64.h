#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// The bytes that base64 text stands for, as mail decoders read it: bytes that
// are no base64 letter (line ends, blanks, stray punctuation) are skipped, a
// "=" ends a group, and a last group cut short gives the bytes it holds.
// Four letters at a time where it can, for parts of many megabytes.
std::string DecodeBase64(std::string_view text);

// bytes in base64, in one line, padded with "=".
std::string EncodeBase64(std::string_view bytes);

}  // namespace mailfolio::archive
