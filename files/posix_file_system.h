#pragma once

#include "file_system.h"

namespace mailfolio {

// The file seam on POSIX: the system calls themselves, retried when a signal
// interrupts them, their errno made into the error table's code.
class TPosixFileSystem : public TFileSystem {
  public:
    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override;
    TFileResult<std::size_t> Read(int fd, void* buffer, std::size_t size) override;
    TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) override;
    TFileResult<std::size_t> WriteAt(int fd, const void* bytes, std::size_t size,
                                     std::uint64_t offset) override;
    TFileError Close(int fd) override;
    TFileError Lock(int fd, int operation) override;
    TFileResult<TFileStatus> Status(int fd) override;
    TFileError Truncate(int fd, std::uint64_t length) override;
    TFileError Unlink(int folder, const char* path) override;
    TFileError MakeFolder(int folder, const char* path) override;
    TFileError RemoveFolder(int folder, const char* path) override;
    TFileError Rename(int folder, const char* from, const char* to) override;
    TFileError List(int folder, const char* path, std::vector<TFolderEntry>& entries) override;
    TFileError SetBlocking(int fd) override;
    bool IsFolder(int folder, const char* path) override;
    bool Exists(int folder, const char* path) override;
    int StandardInput() override;
    bool SharedByThreads() const override { return true; }
    TFileError ListEach(
        int folder, const char* path,
        const std::function<void(std::string_view name, bool isFolder)>& each) override;
};

// The error for a POSIX error number: those with a meaning in the table take
// its code, any other number E is "I/O error E" without a look-up, since errno
// values collide with the table's codes (EIO is 5).
TFileError PosixError(int err);

}  // namespace mailfolio
