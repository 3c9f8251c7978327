#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file_error.h"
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
    std::uint64_t Size = 0;     // bytes, for a regular file
    std::uint64_t Links = 1;    // names the file has
    std::int64_t Modified = 0;  // last written, in seconds since 1970 (UTC)
    TFileIdentity Identity;
};

// A name in a folder.
struct TFolderEntry {
    std::string Name;
    bool IsFolder = false;
};

// The system calls behind the file layer: one narrow seam, so that tests can
// inject a failing read, a full disk or a held lock without touching the logic.
// Each call does what its POSIX namesake does (the flags are those of
// file_flags.h) and gives its error as a value, which the implementation made
// out of its own system's error; an implementation never fails with an
// interrupted call, and Read waits for data on a descriptor that is set
// non-blocking instead of failing.
class TFileSystem {
  public:
    virtual ~TFileSystem() = default;

    // openat: the new descriptor.
    virtual TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) = 0;
    // The bytes read; 0 at the end.
    virtual TFileResult<std::size_t> Read(int fd, void* buffer, std::size_t size) = 0;
    // The bytes written.
    virtual TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) = 0;
    // pwrite: the bytes written at offset, the file's position left as it is.
    virtual TFileResult<std::size_t> WriteAt(int fd, const void* bytes, std::size_t size,
                                             std::uint64_t offset) = 0;
    // Releases the descriptor even when it reports a failure.
    virtual TFileError Close(int fd) = 0;
    // flock: Busy while another holds the lock.
    virtual TFileError Lock(int fd, int operation) = 0;
    // fstat.
    virtual TFileResult<TFileStatus> Status(int fd) = 0;
    // ftruncate.
    virtual TFileError Truncate(int fd, std::uint64_t length) = 0;
    // unlinkat of a file (not a folder).
    virtual TFileError Unlink(int folder, const char* path) = 0;
    // mkdirat.
    virtual TFileError MakeFolder(int folder, const char* path) = 0;
    // unlinkat of an empty folder.
    virtual TFileError RemoveFolder(int folder, const char* path) = 0;
    // renameat within one folder: to is replaced (a link at to, not its target).
    virtual TFileError Rename(int folder, const char* from, const char* to) = 0;
    // The names in the folder path, relative to folder, never through a link;
    // "." and ".." are left out.
    virtual TFileError List(int folder, const char* path, std::vector<TFolderEntry>& entries) = 0;
    // The same names, each given to each as it is read, none kept: a folder
    // of a million pages is listed without a list of a million names.
    // Stops at the first failure, after the names read before it.
    virtual TFileError ListEach(
        int folder, const char* path,
        const std::function<void(std::string_view name, bool isFolder)>& each) {
        std::vector<TFolderEntry> entries;
        TFileError error = List(folder, path, entries);
        for (const TFolderEntry& entry : entries) each(entry.Name, entry.IsFolder);
        return error;
    }
    // Clears O_NONBLOCK.
    virtual TFileError SetBlocking(int fd) = 0;
    // Whether path, relative to folder, names an existing folder.
    virtual bool IsFolder(int folder, const char* path) = 0;
    // Whether path, relative to folder, names anything, a link included.
    virtual bool Exists(int folder, const char* path) = 0;
    // The descriptor that the empty file name reads; -1 when there is none.
    virtual int StandardInput() = 0;
    // Whether threads may call it at once, each with descriptors of its own.
    virtual bool SharedByThreads() const { return false; }
};

// A file over the file-size limit then fails like any write instead of ending
// the process (POSIX's SIGXFSZ; nothing to do elsewhere).
void IgnoreFileSizeSignal();

// The process's real file system: the platform's implementation of the seam.
TFileSystem& SystemFileSystem();

}  // namespace mailfolio
