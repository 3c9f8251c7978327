/*
 * Passes the file layer's calls straight to POSIX, so results, short counts and errno reach
 * callers such as TLineFile unchanged.
 */
#include "file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mailfolio {

int TFileSystem::Open(int folder, const char* path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
}

ssize_t TFileSystem::Read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}

ssize_t TFileSystem::Write(int fd, const void* bytes, std::size_t size) {
    return ::write(fd, bytes, size);
}

int TFileSystem::Close(int fd) { return ::close(fd); }

int TFileSystem::Lock(int fd, int operation) { return ::flock(fd, operation); }

int TFileSystem::Status(int fd, struct stat* status) { return ::fstat(fd, status); }

int TFileSystem::Truncate(int fd) { return ::ftruncate(fd, 0); }

// The flags of 0 make fstatat follow links, so a link to a folder counts as one; a failed lookup
// gives false, whatever the reason.
bool TFileSystem::IsFolder(int folder, const char* path) {
    struct stat status;
    return ::fstatat(folder, path, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

int TFileSystem::StandardInput() { return STDIN_FILENO; }

// Built on the first call; callers share this one object and never own it.
TFileSystem& SystemFileSystem() {
    static TFileSystem system;
    return system;
}

}  // namespace mailfolio
