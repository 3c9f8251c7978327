#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace mailfolio {

// The system calls behind the file layer, as one narrow seam so that tests can
// inject a failing read, a full disk or a held lock. Each call behaves like its
// POSIX namesake: -1 with errno set on failure.
class TFileSystem {
  public:
    virtual ~TFileSystem() = default;

    virtual int Open(int folder, const char* path, int flags, mode_t mode);
    virtual ssize_t Read(int fd, void* buffer, std::size_t size);
    virtual ssize_t Write(int fd, const void* bytes, std::size_t size);
    virtual int Close(int fd);
    virtual int Lock(int fd, int operation);
    virtual int Status(int fd, struct stat* status);
    virtual int Truncate(int fd);
    // Whether path, relative to folder, names an existing folder.
    virtual bool IsFolder(int folder, const char* path);
    // The descriptor that the empty file name reads.
    virtual int StandardInput();
};

// The real system calls.
TFileSystem& SystemFileSystem();

}  // namespace mailfolio
