// Reads arbitrary bytes as lines with read buffers of several sizes: the lines
// must be the same for every size and match a plain split by the line rules.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/line_file.h"
#include "tests/memory_file_system.h"

namespace {

using namespace mailfolio;

// The line rules without buffers: a final byte 26 is dropped; a line ends at
// byte 13, with a byte 10 right after it.
std::vector<std::string> Split(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == 26) bytes.remove_suffix(1);
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t cr = bytes.find('\r', i);
        if (cr == std::string_view::npos) {
            lines.emplace_back(bytes.substr(i));
            break;
        }
        lines.emplace_back(bytes.substr(i, cr - i));
        i = cr + 1;
        if (i < bytes.size() && bytes[i] == '\n') ++i;
    }
    return lines;
}

std::vector<std::string> Read(std::string_view bytes, std::size_t bufferSize) {
    test::TMemoryFileSystem system;
    system.Input = bytes;
    TLineFile file(bufferSize, system);
    file.AssignName("input");
    file.OpenRead();
    std::vector<std::string> lines;
    while (!file.AtEnd()) {
        std::string_view line = file.ReadLine();
        std::string copy(line);
        bool atEnd = file.AtEnd();  // may refill; the line must stay as it was
        if (copy != line) std::abort();
        lines.push_back(std::move(copy));
        if (atEnd) break;
    }
    if (!file.ReadLine().empty()) std::abort();
    file.Close();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> expected = Split(bytes);
    for (std::size_t bufferSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, TLineFile::DefaultBufferSize}) {
        if (Read(bytes, bufferSize) != expected) std::abort();
    }
    return 0;
}
