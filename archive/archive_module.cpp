#include "archive_module.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "archive_run.h"
#include "files/exception.h"

namespace {

// Copies message into text, cut to textSize; gives result.
int Answer(int result, const std::string& message, char* text, std::size_t textSize) {
    if (textSize > 0) {
        std::size_t size = std::min(message.size(), textSize - 1);
        std::memcpy(text, message.data(), size);
        text[size] = '\0';
    }
    return result;
}

}  // namespace

extern "C" int mailfolio_archive_run(int kind, const char* input, const char* output,
                                     const char* charset, int preferPlain, const int* kept,
                                     int keptCount, char* text, std::size_t textSize) {
    using namespace mailfolio::archive;
    try {
        TArchiveOptions options{.InputName = input,
                                .OutputFolder = output,
                                .Charset = charset,
                                .PreferPlain = preferPlain != 0,
                                .KeptDescriptors = std::vector<int>(kept, kept + keptCount)};
        TArchiveResult result = RunArchive(static_cast<mailfolio::EInputKind>(kind), options);
        std::string answer = ArchiveCompletionText(result.Messages);
        for (const std::string& warning : result.Warnings) answer += "\n" + warning;
        return Answer(0, answer, text, textSize);
    } catch (...) {
        // The converter shows "file: message", as for its own failures.
        return Answer(1, mailfolio::CurrentFailure().Named(), text, textSize);
    }
}
