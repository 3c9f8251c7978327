#pragma once

#include <string>
#include <string_view>

namespace mailfolio {

// Whether Windows takes name for a device: its part before the first dot,
// without trailing blanks, is CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9
// in any letter case.
bool IsDeviceName(std::string_view name);

// A single name as every system takes it and none changes: the characters
// that Windows refuses (controls, : * ? " < > | and both slashes) and a
// leading dot made '_', as are the trailing dots and blanks that it drops,
// and a device's name ("aux", "CON", "nul.txt") given a '_' before it. What
// holds no such thing is given back as it is.
std::string PortableName(std::string_view name);

}  // namespace mailfolio
