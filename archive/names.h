#pragma once

#include <string>
#include <string_view>

// The names of the files that an archive or an export makes.

namespace mailfolio::archive {

// text as a file name's part: "/" and "\", control characters (C1 ones
// too), bidirectional controls, the characters Windows refuses in a name
// (":*?\"<>|") and a leading "." each made "_".
std::string SafeFileName(std::string_view text);

// name's last path component (after the last "/" or "\") made safe as a
// file name of its own: control characters (C1 ones too), bidirectional
// controls and the characters Windows refuses in a name made "_", as are a
// leading "." and trailing dots and blanks; "_" before a name that Windows
// takes for a device ("CON", "nul.txt").
std::string SafeBaseName(std::string_view name);

}  // namespace mailfolio::archive
