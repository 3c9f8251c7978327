#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace mailfolio {

// Which file a descriptor or a name stands for, whatever name reached it.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

inline TFileIdentity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// The system calls behind the file layer: one narrow seam, so that tests can
// inject a failing read, a full disk or a held lock without touching the logic.
// Each call behaves like its POSIX namesake (-1 with errno set on failure),
// except that an implementation never fails with EINTR, and Read waits for data
// on a descriptor that is set non-blocking instead of failing with EAGAIN.
class TFileSystem {
  public:
    virtual ~TFileSystem() = default;

    // openat.
    virtual int Open(int folder, const char* path, int flags, mode_t mode) = 0;
    virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t Write(int fd, const void* bytes, std::size_t size) = 0;
    // Releases the descriptor even when it reports a failure.
    virtual int Close(int fd) = 0;
    // flock.
    virtual int Lock(int fd, int operation) = 0;
    // fstat.
    virtual int Status(int fd, struct stat* status) = 0;
    // ftruncate to length 0.
    virtual int Truncate(int fd) = 0;
    // unlinkat of a file (not a folder).
    virtual int Unlink(int folder, const char* path) = 0;
    // mkdirat.
    virtual int MakeFolder(int folder, const char* path) = 0;
    // Clears O_NONBLOCK.
    virtual int SetBlocking(int fd) = 0;
    // Whether path, relative to folder, names an existing folder.
    virtual bool IsFolder(int folder, const char* path) = 0;
    // The descriptor that the empty file name reads; -1 when there is none.
    virtual int StandardInput() = 0;
};

// The process's real file system: the platform's implementation of the seam.
TFileSystem& SystemFileSystem();

}  // namespace mailfolio
