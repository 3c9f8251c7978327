/*
 * Serves one name from a byte string in memory and hands the rest to the wrapped system. Open
 * gives that name a descriptor number of its own and keeps a read position for it in Offsets;
 * calls that take a descriptor look there to tell a listing from a real file. Calls by path other
 * than Open go straight to the system, even for that name. Bytes never changes, so Mutex guards
 * only Offsets and NextOwn.
 */
#include "listed_input.h"

#include <algorithm>
#include <cstring>

#include "file_flags.h"
#include "io_error.h"

namespace mailfolio {

namespace {

// The false marks AccessDenied as one of the program's codes rather than an errno value, as in
// PosixError.
TFileError Denied() { return {TFileError::EKind::Other, AccessDenied, false}; }

}  // namespace

TListedInputSystem::TListedInputSystem(TFileSystem& system, std::string name, std::string bytes,
                                       TFileIdentity identity)
    : System(system), Name(std::move(name)), Bytes(std::move(bytes)), Identity(identity) {}

// Takes Mutex itself, which is not recursive, so code that already holds the lock must not call
// it.
bool TListedInputSystem::Own(int fd) {
    std::lock_guard lock(Mutex);
    return Offsets.contains(fd);
}

TFileResult<int> TListedInputSystem::Open(int folder, const char* path, int flags, mode_t mode) {
    // An exact match: "./" before the name, or a folder descriptor, leads to the system's own
    // file.
    if (folder != AT_FDCWD || Name != path) return System.Open(folder, path, flags, mode);
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0) return {-1, Denied()};
    std::lock_guard lock(Mutex);
    // Numbers are not reused: two opens get 1073741824 and 1073741825 and read independently, each
    // from offset 0.
    const int fd = NextOwn++;
    Offsets.emplace(fd, 0);
    return {fd, {}};
}

TFileResult<std::size_t> TListedInputSystem::Read(int fd, void* buffer, std::size_t size) {
    {
        std::lock_guard lock(Mutex);
        auto found = Offsets.find(fd);
        if (found != Offsets.end()) {
            // The offset never passes the size, so the difference cannot wrap. Ten bytes read four
            // at a time give 4, 4, 2 and then 0, the end of the file.
            const std::size_t count = std::min(size, Bytes.size() - found->second);
            std::memcpy(buffer, Bytes.data() + found->second, count);
            found->second += count;
            return {count, {}};
        }
    }
    // Reached with the lock released: a system read may wait for data and would hold up other
    // threads meanwhile.
    return System.Read(fd, buffer, size);
}

TFileResult<std::size_t> TListedInputSystem::Write(int fd, const void* bytes, std::size_t size) {
    if (Own(fd)) return {0, Denied()};
    return System.Write(fd, bytes, size);
}

TFileResult<std::size_t> TListedInputSystem::WriteAt(int fd, const void* bytes, std::size_t size,
                                                     std::uint64_t offset) {
    if (Own(fd)) return {0, Denied()};
    return System.WriteAt(fd, bytes, size, offset);
}

TFileError TListedInputSystem::Close(int fd) {
    {
        std::lock_guard lock(Mutex);
        if (Offsets.erase(fd) > 0) return {};
    }
    return System.Close(fd);
}

TFileError TListedInputSystem::Lock(int fd, int operation) {
    if (Own(fd)) return {};
    return System.Lock(fd, operation);
}

TFileResult<TFileStatus> TListedInputSystem::Status(int fd) {
    if (Own(fd)) {
        TFileStatus status;
        // Regular, so that a reader can take Size as the length of the input.
        status.Kind = TFileStatus::EKind::Regular;
        status.Size = Bytes.size();
        status.Identity = Identity;
        return {status, {}};
    }
    return System.Status(fd);
}

TFileError TListedInputSystem::Truncate(int fd, std::uint64_t length) {
    if (Own(fd)) return Denied();
    return System.Truncate(fd, length);
}

TFileError TListedInputSystem::Unlink(int folder, const char* path) {
    return System.Unlink(folder, path);
}

TFileError TListedInputSystem::MakeFolder(int folder, const char* path) {
    return System.MakeFolder(folder, path);
}

TFileError TListedInputSystem::RemoveFolder(int folder, const char* path) {
    return System.RemoveFolder(folder, path);
}

TFileError TListedInputSystem::Rename(int folder, const char* from, const char* to) {
    return System.Rename(folder, from, to);
}

TFileError TListedInputSystem::List(int folder, const char* path,
                                    std::vector<TFolderEntry>& entries) {
    return System.List(folder, path, entries);
}

TFileError TListedInputSystem::ListEach(
    int folder, const char* path,
    const std::function<void(std::string_view name, bool isFolder)>& each) {
    return System.ListEach(folder, path, each);
}

TFileError TListedInputSystem::SetBlocking(int fd) {
    if (Own(fd)) return {};
    return System.SetBlocking(fd);
}

bool TListedInputSystem::IsFolder(int folder, const char* path) {
    return System.IsFolder(folder, path);
}

bool TListedInputSystem::Exists(int folder, const char* path) {
    return System.Exists(folder, path);
}

int TListedInputSystem::StandardInput() { return System.StandardInput(); }

bool TListedInputSystem::SharedByThreads() const { return System.SharedByThreads(); }

}  // namespace mailfolio
