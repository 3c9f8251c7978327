#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/file_system.h"
#include "convert/line_file.h"

namespace mailfolio::archive {

enum class EInputKind { MessageBase, TextExport };

struct TArchiveOptions {
    std::string InputName = {};         // empty: the standard input
    std::string OutputFolder = {};      // empty: the current directory
    std::string Charset = {};           // for text that declares none; empty: detected
    TFileSystem* FileSystem = nullptr;  // null: the real system calls
    std::size_t BufferSize = TLineFile::DefaultBufferSize;
    std::vector<int> KeptDescriptors = {};  // as for a conversion run
};

// "Archive complete, <count> messages".
std::string ArchiveCompletionText(int messageCount);

// Reads the input once and writes the archive into the output folder: File<n>.htm
// for the n-th message, its attachments in File<n>/, and index.htm. Takes the
// folder for itself and writes every file with the same checks as a conversion
// run. Gives the number of messages; a failure raises EInOutError, and what was
// finished before stays.
int RunArchive(EInputKind kind, const TArchiveOptions& options);

}  // namespace mailfolio::archive
