#include "posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace mailfolio {

namespace {

// Repeats call while a signal interrupts it, so that no caller sees EINTR.
template <class TCall>
auto Retrying(TCall call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace

int TPosixFileSystem::Open(int folder, const char* path, int flags, mode_t mode) {
    return Retrying([&] { return ::openat(folder, path, flags, mode); });
}

ssize_t TPosixFileSystem::Read(int fd, void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = Retrying([&] { return ::read(fd, buffer, size); });
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
        // A standard input that its writer set non-blocking: wait for data.
        struct pollfd ready {
            .fd = fd, .events = POLLIN, .revents = 0
        };
        if (Retrying([&] { return ::poll(&ready, 1, -1); }) < 0) return -1;
    }
}

ssize_t TPosixFileSystem::Write(int fd, const void* bytes, std::size_t size) {
    return Retrying([&] { return ::write(fd, bytes, size); });
}

// Linux releases the descriptor even when close reports EINTR, so it is never
// retried, and EINTR is no failure of the data.
int TPosixFileSystem::Close(int fd) { return ::close(fd) < 0 && errno != EINTR ? -1 : 0; }

int TPosixFileSystem::Lock(int fd, int operation) {
    return Retrying([&] { return ::flock(fd, operation); });
}

int TPosixFileSystem::Status(int fd, TFileStatus* status) {
    struct stat file;
    if (::fstat(fd, &file) < 0) return -1;
    status->Kind = S_ISREG(file.st_mode)   ? TFileStatus::EKind::Regular
                   : S_ISDIR(file.st_mode) ? TFileStatus::EKind::Folder
                                           : TFileStatus::EKind::Other;
    status->Size = static_cast<std::uint64_t>(file.st_size);
    status->Links = file.st_nlink;
    status->Identity = {static_cast<std::uint64_t>(file.st_dev),
                        static_cast<std::uint64_t>(file.st_ino)};
    return 0;
}

int TPosixFileSystem::Truncate(int fd) {
    return Retrying([&] { return ::ftruncate(fd, 0); });
}

int TPosixFileSystem::Unlink(int folder, const char* path) { return ::unlinkat(folder, path, 0); }

int TPosixFileSystem::List(int folder, const char* path, std::vector<TFolderEntry>& entries) {
    int fd = ::openat(folder, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            isFolder = ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(status.st_mode);
        }
        entries.push_back({std::string(name), isFolder});
        errno = 0;
    }
    int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0 ? 0 : -1;
}

int TPosixFileSystem::Rename(int folder, const char* from, const char* to) {
    return ::renameat(folder, from, folder, to);
}

int TPosixFileSystem::MakeFolder(int folder, const char* path) {
    return ::mkdirat(folder, path, 0777);
}

int TPosixFileSystem::SetBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool TPosixFileSystem::IsFolder(int folder, const char* path) {
    struct stat status;
    return ::fstatat(folder, path, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

bool TPosixFileSystem::Exists(int folder, const char* path) {
    struct stat status;
    return ::fstatat(folder, path, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int TPosixFileSystem::StandardInput() { return STDIN_FILENO; }

TFileSystem& SystemFileSystem() {
    static TPosixFileSystem system;
    return system;
}

}  // namespace mailfolio
