#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/output_folder.h"

namespace mailfolio::archive {

// What an earlier run left in folder that this one, which made count pages
// (the first kept of them an earlier run's, taken up) and wrote the
// attachment folders written (by message number, with their files), did not
// write: pages past the last, attachment folders of messages past kept that
// now have none, and files in the folders written. One warning for each kind
// of leftover; none when the folder cannot be listed.
std::vector<std::string> LeftoverWarnings(TFileSystem& system, const TOutputFolder& folder,
                                          int count, int kept,
                                          const std::map<int, std::set<std::string>>& written);

}  // namespace mailfolio::archive
