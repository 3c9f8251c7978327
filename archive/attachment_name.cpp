#include "attachment_name.h"

namespace mailfolio::archive {

namespace {

constexpr std::size_t MaxBytes = 200;

// The longest prefix of text of at most size bytes that ends on a UTF-8
// character boundary.
std::string_view Cut(std::string_view text, std::size_t size) {
    if (text.size() <= size) return text;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

// name with a suffix inserted before its extension, within MaxBytes.
std::string WithSuffix(const std::string& name, const std::string& suffix) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) dot = name.size();
    std::string extension = name.substr(dot);
    std::string stem = name.substr(0, dot);
    std::size_t room = MaxBytes - extension.size() - suffix.size();
    return std::string(Cut(stem, room)) + suffix + extension;
}

}  // namespace

std::string TAttachmentNames::Next(std::string_view name, int k) {
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string safe;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        safe += byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    if (!safe.empty() && safe[0] == '.') safe[0] = '_';
    if (safe.empty()) safe = "attachment-" + std::to_string(k);
    safe = WithSuffix(safe, "");
    std::string unique = safe;
    for (int copy = 2; Used.contains(unique); ++copy) {
        unique = WithSuffix(safe, " (" + std::to_string(copy) + ")");
    }
    Used.insert(unique);
    return unique;
}

}  // namespace mailfolio::archive
