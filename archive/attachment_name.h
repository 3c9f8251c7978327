#pragma once

#include <set>
#include <string>
#include <string_view>

namespace mailfolio::archive {

// The names given to one message's attachments, each safe as a file name of
// its own in the message's folder.
class TAttachmentNames {
  public:
    // A safe name for the k-th attachment (from 1) that the mail calls name:
    // its last path component, with "/", "\", control characters and a leading
    // "." replaced by "_", at most 200 bytes (cut on a character boundary,
    // keeping the extension), "attachment-<k>" when nothing is left, and
    // " (2)", " (3)", ... before the extension when an earlier one has it.
    std::string Next(std::string_view name, int k);

  private:
    std::set<std::string> Used;
};

}  // namespace mailfolio::archive
