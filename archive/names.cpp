#include "archive/names.h"

#include "archive/read/utf8.h"

namespace mailfolio::archive {

namespace {

// The characters that reorder the text around them: a name holding one can
// show another extension than it has.
bool IsBidiControl(gunichar c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Whether Windows takes name for a device: its part before the first dot,
// without trailing blanks, is CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9
// in any letter case.
bool IsDeviceName(std::string_view name) {
    std::string stem = Lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string SafeBaseName(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string safe =
        EachCharacter(name, [](gunichar c, std::string_view bytes, std::string& out) {
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsBidiControl(c) ||
                (c < 0x80 &&
                 std::string_view(":*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos))
                out += '_';
            else
                out += bytes;
        });
    if (!safe.empty() && safe[0] == '.') safe[0] = '_';
    // Windows drops a trailing dot or blank from a name, and takes a device's
    // name ("CON", "nul.txt", "COM1.pdf") for the device.
    for (std::size_t end = safe.size(); end > 0 && (safe[end - 1] == '.' || safe[end - 1] == ' ');
         --end)
        safe[end - 1] = '_';
    if (IsDeviceName(safe)) safe = "_" + safe;
    return safe;
}

std::string SafeFileName(std::string_view text) {
    std::string flat(text);
    for (char& c : flat)
        if (c == '/' || c == '\\') c = '_';
    return SafeBaseName(flat);
}

}  // namespace mailfolio::archive
