#pragma once

#include "file_system.h"

namespace mailfolio {

// The real system calls of a POSIX system.
class TPosixFileSystem : public TFileSystem {
  public:
    int Open(int folder, const char* path, int flags, mode_t mode) override;
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    ssize_t Write(int fd, const void* bytes, std::size_t size) override;
    int Close(int fd) override;
    int Lock(int fd, int operation) override;
    int Status(int fd, TFileStatus* status) override;
    int Truncate(int fd) override;
    int Unlink(int folder, const char* path) override;
    int MakeFolder(int folder, const char* path) override;
    int Rename(int folder, const char* from, const char* to) override;
    int List(int folder, const char* path, std::vector<TFolderEntry>& entries) override;
    int SetBlocking(int fd) override;
    bool IsFolder(int folder, const char* path) override;
    bool Exists(int folder, const char* path) override;
    int StandardInput() override;
};

}  // namespace mailfolio
