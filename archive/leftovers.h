#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/output_folder.h"

namespace mailfolio::archive {

// What an earlier run left in folder that this one, which wrote count pages
// and the attachment folders written (by message number, with their files),
// did not write: pages past the last, attachment folders of messages that now
// have none, and files in the folders written. One warning for each kind of
// leftover; none when the folder cannot be listed.
std::vector<std::string> LeftoverWarnings(TFileSystem& system, const TOutputFolder& folder,
                                          int count,
                                          const std::map<int, std::set<std::string>>& written);

}  // namespace mailfolio::archive
