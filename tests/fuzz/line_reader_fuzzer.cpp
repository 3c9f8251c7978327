// Reads arbitrary bytes as lines with read buffers of several sizes: the lines
// must be the same for every size and match a plain split by the line rules.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/line_file.h"
#include "tests/memory_file_system.h"
#include "tests/oracles.h"

namespace {

using namespace mailfolio;

std::vector<std::string> Read(std::string_view bytes, std::size_t bufferSize) {
    test::TMemoryFileSystem system;
    system.Input = bytes;
    TLineFile file(bufferSize, system);
    file.AssignName("input");
    file.OpenRead();
    bool viewsHeld;
    std::vector<std::string> lines = oracle::ReadAllLines(file, viewsHeld);
    if (!viewsHeld) std::abort();
    if (!file.ReadLine().empty()) std::abort();
    file.Close();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> expected = oracle::SplitLines(bytes);
    for (std::size_t bufferSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, TLineFile::DefaultBufferSize}) {
        if (Read(bytes, bufferSize) != expected) std::abort();
    }
    return 0;
}
