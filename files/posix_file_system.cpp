/*
 * Carries out file operations through POSIX calls and returns failures as values instead of
 * raising them. Retrying repeats a call that a signal interrupted, and PosixError, often by way of
 * Done, turns errno into a TFileError. Since errno holds only the latest failure, it has to be
 * read before another call can change it.
 */
#include "posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>

#include "io_error.h"

namespace mailfolio {

namespace {

using EKind = TFileError::EKind;

// Repeats call while a signal interrupts it, so that no caller sees EINTR.
template <class TCall>
auto Retrying(TCall call) {
    // Expects a call that returns a negative value on failure; errno is left as the call set it,
    // for the caller to read.
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

TFileError Done(int result) { return result < 0 ? PosixError(errno) : TFileError{}; }

}  // namespace

TFileResult<int> TPosixFileSystem::Open(int folder, const char* path, int flags, mode_t mode) {
    int fd = Retrying([&] { return ::openat(folder, path, flags, mode); });
    if (fd >= 0) return {fd, {}};
    // PosixError files EOPNOTSUPP under Other; the kind is changed below to the one that ENXIO and
    // ENODEV get, and the code stays.
    TFileError error = PosixError(errno);
    // Opening a socket.
    if (errno == EOPNOTSUPP) error.Kind = EKind::NoDevice;
    return {-1, error};
}

TFileResult<std::size_t> TPosixFileSystem::Read(int fd, void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = Retrying([&] { return ::read(fd, buffer, size); });
        if (n >= 0) return {static_cast<std::size_t>(n), {}};
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, PosixError(errno)};
        // A standard input that its writer set non-blocking: wait for data.
        struct pollfd ready {
            .fd = fd, .events = POLLIN, .revents = 0
        };
        // Waits without a time limit. A hangup also ends the wait, and the next read then reports
        // the end or the error.
        if (Retrying([&] { return ::poll(&ready, 1, -1); }) < 0) return {0, PosixError(errno)};
    }
}

TFileResult<std::size_t> TPosixFileSystem::Write(int fd, const void* bytes, std::size_t size) {
    // The count may be less than size, so a caller has to go on with the rest.
    ssize_t n = Retrying([&] { return ::write(fd, bytes, size); });
    if (n < 0) return {0, PosixError(errno)};
    return {static_cast<std::size_t>(n), {}};
}

TFileResult<std::size_t> TPosixFileSystem::WriteAt(int fd, const void* bytes, std::size_t size,
                                                   std::uint64_t offset) {
    // Leaves the descriptor's own file position where it was.
    ssize_t n = Retrying([&] { return ::pwrite(fd, bytes, size, static_cast<off_t>(offset)); });
    if (n < 0) return {0, PosixError(errno)};
    return {static_cast<std::size_t>(n), {}};
}

// Linux releases the descriptor even when close reports EINTR, so it is never
// retried, and EINTR is no failure of the data.
TFileError TPosixFileSystem::Close(int fd) {
    return ::close(fd) < 0 && errno != EINTR ? PosixError(errno) : TFileError{};
}

TFileError TPosixFileSystem::Lock(int fd, int operation) {
    if (Retrying([&] { return ::flock(fd, operation); }) == 0) return {};
    // Handled before PosixError, which would give this errno the kind Other, and LockWaiting
    // retries only on Busy.
    if (errno == EWOULDBLOCK) return {EKind::Busy, SharingViolation, false};
    TFileError error = PosixError(errno);
    // The file system has no locks to give; the kind lets a caller go on without one, as
    // TOutputFolder::Lock does.
    if (errno == ENOLCK || errno == EOPNOTSUPP) error.Kind = EKind::Unsupported;
    return error;
}

TFileResult<TFileStatus> TPosixFileSystem::Status(int fd) {
    struct stat file;
    if (::fstat(fd, &file) < 0) return {{}, PosixError(errno)};
    TFileStatus status;
    status.Kind = S_ISREG(file.st_mode)   ? TFileStatus::EKind::Regular
                  : S_ISDIR(file.st_mode) ? TFileStatus::EKind::Folder
                                          : TFileStatus::EKind::Other;
    status.Size = static_cast<std::uint64_t>(file.st_size);
    status.Links = file.st_nlink;
    status.Modified = static_cast<std::int64_t>(file.st_mtime);
    // Inode numbers repeat across devices, so only the pair identifies a file. All hard links to
    // one file share it.
    status.Identity = {static_cast<std::uint64_t>(file.st_dev),
                       static_cast<std::uint64_t>(file.st_ino)};
    return {status, {}};
}

TFileError TPosixFileSystem::Truncate(int fd, std::uint64_t length) {
    // off_t is signed: a larger length would turn negative in the cast.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return PosixError(EFBIG);
    return Done(Retrying([&] { return ::ftruncate(fd, static_cast<off_t>(length)); }));
}

TFileError TPosixFileSystem::Unlink(int folder, const char* path) {
    return Done(::unlinkat(folder, path, 0));
}

TFileError TPosixFileSystem::List(int folder, const char* path,
                                  std::vector<TFolderEntry>& entries) {
    return ListEach(folder, path, [&](std::string_view name, bool isFolder) {
        // Adds to what entries already holds; after a failure, the names read so far stay in it.
        entries.push_back({std::string(name), isFolder});
    });
}

TFileError TPosixFileSystem::ListEach(
    int folder, const char* path,
    const std::function<void(std::string_view name, bool isFolder)>& each) {
    int fd = Retrying(
        [&] { return ::openat(folder, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) return PosixError(errno);
    // On success dir owns fd, and closedir closes both; on failure fd must be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        TFileError error = PosixError(errno);
        ::close(fd);
        return error;
    }
    // readdir returns null both at the end and on failure; only an errno still at 0 tells the end.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Points into the directory entry, which the next readdir may overwrite, so each must copy
        // a name it keeps.
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave the type unknown. The lookup does not follow links, so a link to
        // a folder counts as no folder either way.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            isFolder = ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(status.st_mode);
        }
        each(name, isFolder);
        // The callback or fstatat may have set errno, which would pass for a readdir failure at
        // the end.
        errno = 0;
    }
    int err = errno;
    ::closedir(dir);
    return err == 0 ? TFileError{} : PosixError(err);
}

TFileError TPosixFileSystem::Rename(int folder, const char* from, const char* to) {
    return Done(::renameat(folder, from, folder, to));
}

TFileError TPosixFileSystem::MakeFolder(int folder, const char* path) {
    // The process's umask cuts this down: 022 leaves 0755.
    return Done(::mkdirat(folder, path, 0777));
}

TFileError TPosixFileSystem::RemoveFolder(int folder, const char* path) {
    return Done(::unlinkat(folder, path, AT_REMOVEDIR));
}

TFileError TPosixFileSystem::SetBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return PosixError(errno);
    // The flag belongs to the open file description, so other processes sharing it see the change
    // as well.
    return Done(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
}

bool TPosixFileSystem::IsFolder(int folder, const char* path) {
    struct stat status;
    // Follows links, so a link to a folder is a folder; any failure to look counts as no.
    return ::fstatat(folder, path, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

bool TPosixFileSystem::Exists(int folder, const char* path) {
    struct stat status;
    return ::fstatat(folder, path, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int TPosixFileSystem::StandardInput() { return STDIN_FILENO; }

// By default this signal ends the process when a write passes the file size limit; ignored, the
// write fails with EFBIG instead.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

TFileSystem& SystemFileSystem() {
    // Built on first use, once even when threads race for it, and shared by all callers.
    static TPosixFileSystem system;
    return system;
}

}  // namespace mailfolio
