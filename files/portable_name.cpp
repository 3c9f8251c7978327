/*
 * Rewrites a name byte by byte into one that can stand as a single file name, with the device
 * check as the last step.
 */
#include "portable_name.h"

namespace mailfolio {

bool IsDeviceName(std::string_view name) {
    // Without a dot, find gives npos and the whole name is the stem.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

std::string PortableName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text survives.
        if (byte < 0x20 || byte == 0x7F ||
            std::string_view(":*?\"<>|/\\").find(c) != std::string_view::npos)
            c = '_';
    }
    if (!safe.empty() && safe[0] == '.') safe[0] = '_';
    for (std::size_t end = safe.size(); end > 0 && (safe[end - 1] == '.' || safe[end - 1] == ' ');
         --end)
        safe[end - 1] = '_';
    // Checked after the replacements: "aux." is already "aux_" and needs no prefix, while
    // "nul.txt" becomes "_nul.txt".
    if (IsDeviceName(safe)) safe = "_" + safe;
    return safe;
}

}  // namespace mailfolio
