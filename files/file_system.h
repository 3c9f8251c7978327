#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_flags.h"

namespace mailfolio {

// Which file a descriptor or a name stands for, whatever name reached it.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// What the file layer needs to know of an open file.
struct TFileStatus {
    enum class EKind { Regular, Folder, Other };  // Other: FIFO, device, socket, ...
    EKind Kind = EKind::Other;
    std::uint64_t Size = 0;   // bytes, for a regular file
    std::uint64_t Links = 1;  // names the file has
    TFileIdentity Identity;
};

// A name in a folder.
struct TFolderEntry {
    std::string Name;
    bool IsFolder = false;
};

// The system calls behind the file layer: one narrow seam, so that tests can
// inject a failing read, a full disk or a held lock without touching the logic.
// Each call behaves like its POSIX namesake (-1 with errno set on failure; the
// flags are those of file_flags.h), except that an implementation never fails
// with EINTR, and Read waits for data on a descriptor that is set non-blocking
// instead of failing with EAGAIN.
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
    virtual int Status(int fd, TFileStatus* status) = 0;
    // ftruncate to length 0.
    virtual int Truncate(int fd) = 0;
    // unlinkat of a file (not a folder).
    virtual int Unlink(int folder, const char* path) = 0;
    // mkdirat.
    virtual int MakeFolder(int folder, const char* path) = 0;
    // renameat within one folder: to is replaced (a link at to, not its target).
    virtual int Rename(int folder, const char* from, const char* to) = 0;
    // Clears O_NONBLOCK.
    virtual int SetBlocking(int fd) = 0;
    // Whether path, relative to folder, names an existing folder.
    virtual bool IsFolder(int folder, const char* path) = 0;
    // The names in the folder path, relative to folder, never through a link;
    // "." and ".." are left out.
    virtual int List(int folder, const char* path, std::vector<TFolderEntry>& entries) = 0;
    // Whether path, relative to folder, names anything, a link included.
    virtual bool Exists(int folder, const char* path) = 0;
    // The descriptor that the empty file name reads; -1 when there is none.
    virtual int StandardInput() = 0;
};

// The process's real file system: the platform's implementation of the seam.
TFileSystem& SystemFileSystem();

}  // namespace mailfolio
