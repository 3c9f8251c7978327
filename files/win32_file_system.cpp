/*
 * Serves POSIX-style file calls with Win32 handles, kept in a table whose slots stand for
 * descriptors. Open turns a UTF-8 name into a long full path, opens a handle and files it in a
 * slot; later calls look the handle up by descriptor, and Close frees the slot for reuse. Names
 * relative to a folder go through FullPath, which joins them to the path stored when that folder
 * was opened. Guard covers the table but not the work on a handle, so a descriptor must not be
 * closed while another thread still uses it.
 */
#include "win32_file_system.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <limits>

#include "io_error.h"

namespace mailfolio {

namespace {

// Added to a slot's index to make its descriptor: slot 0 is descriptor 3, slot 4 is descriptor 7.
constexpr int FirstFd = 3;

using EKind = TFileError::EKind;

// The error for a system error code: the table's codes are the system's own.
TFileError Fail(DWORD error) {
    int code = static_cast<int>(error);
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return {EKind::Exists, code};
        case ERROR_FILE_NOT_FOUND:
            return {EKind::NotFound, code};
        // Windows has two codes for a full disk; both leave here as ERROR_DISK_FULL, so callers
        // need to know only one.
        case ERROR_HANDLE_DISK_FULL:
            return {EKind::Other, ERROR_DISK_FULL};
        case ERROR_CANT_RESOLVE_FILENAME:
            return {EKind::Link, code};
        default:
            return {EKind::Other, code};
    }
}

// Has to be called straight after the call that failed, since a later system call on the thread
// may replace the error code.
TFileError FailLast() { return Fail(GetLastError()); }

// Gives an empty string for text that is not valid UTF-8, which FullPath then refuses. The length
// -1 makes the count include the terminating null: "ab" gives 3, and the last resize brings it
// back to 2.
std::wstring Wide(const char* text) {
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension: devices,
// not files, wherever they stand.
bool IsReservedName(const std::wstring& path) {
    // Only the last part of the path counts, up to its first dot and in upper case:
    // "out\com1.tar.gz" becomes "com1", then "COM1", and is reserved.
    std::size_t start = path.find_last_of(L"\\/");
    std::wstring name = path.substr(start == std::wstring::npos ? 0 : start + 1);
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && (name.back() == L' ')) name.pop_back();
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" ||
        name == L"CONOUT$")
        return true;
    // The length test lets longer names pass: "COM10" and "COMET" are ordinary files, and so is
    // "COM0", whose digit is out of range.
    return name.size() == 4 && (name.starts_with(L"COM") || name.starts_with(L"LPT")) &&
           name[3] >= L'1' && name[3] <= L'9';
}

// The long form of a full path: "\\?\C:\..." or "\\?\UNC\server\...", so that
// paths longer than 259 characters work.
std::wstring LongForm(const std::wstring& full) {
    if (full.starts_with(L"\\\\?\\")) return full;
    // A network path loses its two leading backslashes before the prefix goes on:
    // "\\server\share\a" becomes "\\?\UNC\server\share\a".
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

TWin32FileSystem::TWin32FileSystem() = default;

// Closes what was left open, without taking Guard, so no other thread may still be using the
// object.
TWin32FileSystem::~TWin32FileSystem() {
    for (TEntry& entry : Entries) {
        if (entry.Lock) CloseHandle(entry.Lock);
        if (entry.Handle) CloseHandle(entry.Handle);
    }
}

// The lock is held for the lookup alone. The pointer stays good after it because a deque does not
// move its elements when one is added at the end.
TWin32FileSystem::TEntry* TWin32FileSystem::Find(int fd) {
    std::lock_guard lock(Guard);
    std::size_t index = static_cast<std::size_t>(fd - FirstFd);
    // The test for a low fd must stay: for those the subtraction above wraps round to a huge
    // index. A closed slot has a null Handle and counts as no descriptor.
    if (fd < FirstFd || index >= Entries.size() || !Entries[index].Handle) return nullptr;
    return &Entries[index];
}

TFileError TWin32FileSystem::FullPath(int folder, const char* path, std::wstring& full) {
    std::wstring name = Wide(path);
    // "Invalid filename", clearly, instead of a device.
    if (name.empty() || IsReservedName(name)) return Fail(ERROR_PATH_NOT_FOUND);
    std::wstring joined = name;
    if (folder != AT_FDCWD) {
        TEntry* entry = Find(folder);
        if (!entry) return Fail(ERROR_INVALID_HANDLE);
        // The stored folder path is already in long form, which LongForm recognises by its prefix
        // and returns unchanged.
        joined = entry->Path + L"\\" + name;
    }
    // The first call returns the size needed with the terminating null, the second the length
    // without it, so the resize after it trims the null away.
    DWORD size = GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
    if (size == 0) return FailLast();
    full.assign(size, L'\0');
    size = GetFullPathNameW(joined.c_str(), size, full.data(), nullptr);
    full.resize(size);
    // The prefix goes on last: Windows takes a path with it literally, so "." and ".." parts and
    // forward slashes must have been resolved by GetFullPathNameW before.
    full = LongForm(full);
    return {};
}

TFileResult<int> TWin32FileSystem::Open(int folder, const char* path, int flags, mode_t) {
    std::wstring full;
    if (TFileError error = FullPath(folder, path, full)) return {-1, error};
    bool directory = flags & O_DIRECTORY;
    bool reading = (flags & O_ACCMODE) == O_RDONLY;
    DWORD access = reading ? GENERIC_READ : GENERIC_WRITE;
    // An input may be read by others but not changed; a page is no one else's.
    DWORD share = directory ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                  : reading ? FILE_SHARE_READ
                            : 0;
    // O_EXCL counts only together with O_CREAT and makes an existing file an error. Without it
    // OPEN_ALWAYS opens an existing file with its content kept, as O_TRUNC is not looked at here.
    DWORD disposition = (flags & O_CREAT) && (flags & O_EXCL) ? CREATE_NEW
                        : (flags & O_CREAT)                   ? OPEN_ALWAYS
                                                              : OPEN_EXISTING;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    // A file made with a name that begins with a dot is hidden, as POSIX
    // shows it (an export's catalogue, which mail clients would list).
    std::string_view name = path;
    if (std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if ((flags & O_CREAT) && !directory && name.starts_with('.'))
        attributes = FILE_ATTRIBUTE_HIDDEN;
    // CreateFileW opens a folder only with this flag.
    if (directory) attributes |= FILE_FLAG_BACKUP_SEMANTICS;
    // Opens the link itself and not its target, so that the attributes read below show the reparse
    // point and the open can be refused.
    if (flags & O_NOFOLLOW) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle =
        CreateFileW(full.c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {-1, FailLast()};
    BY_HANDLE_FILE_INFORMATION info;
    // info is filled only when known is true, so the tests below check known before they read it.
    // A pipe or device leaves it false and is refused only when a folder was asked for.
    bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (flags & O_NOFOLLOW)) {
        // A link or junction at a page name is never followed.
        CloseHandle(handle);
        return {-1, Fail(ERROR_CANT_RESOLVE_FILENAME)};
    }
    if (directory && !(known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(handle);
        return {-1, Fail(ERROR_PATH_NOT_FOUND)};
    }
    // Taken only now, so that a slow CreateFileW does not hold up other threads. The lowest free
    // slot is used again before the table grows.
    std::lock_guard lock(Guard);
    std::size_t slot = 0;
    while (slot < Entries.size() && Entries[slot].Handle) ++slot;
    if (slot == Entries.size()) Entries.emplace_back();
    // The path is kept for folders alone: FullPath joins names to it, and Lock takes an empty one
    // as the sign of a file.
    Entries[slot] = {handle, directory ? full : std::wstring(), nullptr};
    return {FirstFd + static_cast<int>(slot), {}};
}

void* TWin32FileSystem::HandleOf(int fd) {
    HANDLE handle = nullptr;
    if (fd >= 0 && fd < FirstFd) {
        DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
        handle = GetStdHandle(which);
    } else if (TEntry* entry = Find(fd)) {
        handle = entry->Handle;
    }
    // GetStdHandle may give null or INVALID_HANDLE_VALUE; callers have to test for null only.
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

TFileResult<std::size_t> TWin32FileSystem::Read(int fd, void* buffer, std::size_t size) {
    HANDLE handle = HandleOf(fd);
    if (!handle) return {0, Fail(ERROR_INVALID_HANDLE)};
    DWORD read = 0;
    // ReadFile takes a 32-bit count, so the request is capped first: a plain cast would turn
    // 0x100000000 into 0, and a read of 0 bytes looks like the end of the input.
    DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle, buffer, want, &read, nullptr)) {
        DWORD error = GetLastError();
        // The writer of a pipe has closed it: the end of the input.
        if (error == ERROR_BROKEN_PIPE) return {0, {}};
        return {0, Fail(error)};
    }
    return {read, {}};
}

// Takes descriptors from the table only: 0, 1 and 2 fail with ERROR_INVALID_HANDLE here, though
// Read and Status accept them. A large request is capped, so the caller must go on from the
// returned count.
TFileResult<std::size_t> TWin32FileSystem::Write(int fd, const void* bytes, std::size_t size) {
    TEntry* entry = Find(fd);
    if (!entry) return {0, Fail(ERROR_INVALID_HANDLE)};
    DWORD written = 0;
    DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!WriteFile(entry->Handle, bytes, want, &written, nullptr)) return {0, FailLast()};
    return {written, {}};
}

TFileResult<std::size_t> TWin32FileSystem::WriteAt(int fd, const void* bytes, std::size_t size,
                                                   std::uint64_t offset) {
    TEntry* entry = Find(fd);
    if (!entry) return {0, Fail(ERROR_INVALID_HANDLE)};
    // The offset of a synchronous handle's write moves its position: put back.
    LARGE_INTEGER here{}, none{};
    if (!SetFilePointerEx(entry->Handle, none, &here, FILE_CURRENT)) return {0, FailLast()};
    OVERLAPPED at{};
    // The offset is passed in two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    BOOL wrote = WriteFile(entry->Handle, bytes, want, &written, &at);
    // Saved before the position is put back, since that call may overwrite the error of the write.
    DWORD error = GetLastError();
    SetFilePointerEx(entry->Handle, here, nullptr, FILE_BEGIN);
    if (!wrote) return {0, Fail(error)};
    return {written, {}};
}

TFileError TWin32FileSystem::Close(int fd) {
    TEntry* entry = Find(fd);
    if (!entry) return Fail(ERROR_INVALID_HANDLE);
    if (entry->Lock) CloseHandle(entry->Lock);
    BOOL closed = CloseHandle(entry->Handle);
    DWORD error = GetLastError();
    {
        // The slot is cleared only after its handles are closed, and even when closing failed, so
        // the descriptor is gone either way.
        std::lock_guard lock(Guard);
        *entry = {};
    }
    return closed ? TFileError{} : Fail(error);
}

TFileError TWin32FileSystem::Lock(int fd, int operation) {
    TEntry* entry = Find(fd);
    // Files need no lock here: their share modes keep runs and programs apart.
    if (!entry || entry->Path.empty()) return {};
    if (operation & LOCK_UN) {
        if (entry->Lock) CloseHandle(entry->Lock);
        entry->Lock = nullptr;
        return {};
    }
    // The folder is already held through this descriptor; a second handle would be refused by the
    // first one's share mode.
    if (entry->Lock) return {};
    // A folder is held for one run by a second handle that asks to add files
    // and lets no one else ask the same: a second run's handle is refused.
    HANDLE lock =
        CreateFileW(entry->Path.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Busy tells the caller that someone else holds the folder, apart from failures such as a
        // denied access.
        if (error == ERROR_SHARING_VIOLATION) return {EKind::Busy, ERROR_SHARING_VIOLATION};
        return Fail(error);
    }
    entry->Lock = lock;
    return {};
}

TFileResult<TFileStatus> TWin32FileSystem::Status(int fd) {
    HANDLE handle = HandleOf(fd);
    if (!handle) return {{}, Fail(ERROR_INVALID_HANDLE)};
    TFileStatus status;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        status.Kind = TFileStatus::EKind::Other;  // a pipe or a console
        return {status, {}};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return {{}, FailLast()};
    // The folder attribute is tested first, so a junction, which has both attributes, counts as a
    // Folder and a link to a file as Other.
    status.Kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? TFileStatus::EKind::Folder
                  : info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT
                      ? TFileStatus::EKind::Other
                      : TFileStatus::EKind::Regular;
    status.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.Links = info.nNumberOfLinks;
    // FILETIME counts 100 ns from 1601.
    const std::uint64_t written =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    // Shifts the origin to 1970 and drops to whole seconds: 116444736010000000 gives 1. The signed
    // type lets earlier times come out negative.
    status.Modified = (static_cast<std::int64_t>(written) - 116444736000000000LL) / 10000000;
    // Volume and file index together name the file itself, so two hard links to it give the same
    // Identity; TRunFiles relies on this to recognise its input.
    status.Identity = {
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return {status, {}};
}

TFileError TWin32FileSystem::Truncate(int fd, std::uint64_t length) {
    TEntry* entry = Find(fd);
    if (!entry) return Fail(ERROR_INVALID_HANDLE);
    // LONGLONG is signed, so a greater length would turn negative in the cast below.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()))
        return Fail(ERROR_INVALID_PARAMETER);
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(length);
    // SetEndOfFile cuts or extends at the current position, so the position moves first. It stays
    // at length afterwards, and the next Write goes on from there.
    if (!SetFilePointerEx(entry->Handle, start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(entry->Handle))
        return FailLast();
    return {};
}

TFileError TWin32FileSystem::Unlink(int folder, const char* path) {
    std::wstring full;
    if (TFileError error = FullPath(folder, path, full)) return error;
    return DeleteFileW(full.c_str()) ? TFileError{} : FailLast();
}

TFileError TWin32FileSystem::List(int folder, const char* path,
                                  std::vector<TFolderEntry>& entries) {
    return ListEach(folder, path, [&](std::string_view name, bool isFolder) {
        entries.push_back({std::string(name), isFolder});
    });
}

TFileError TWin32FileSystem::ListEach(
    int folder, const char* path,
    const std::function<void(std::string_view name, bool isFolder)>& each) {
    std::wstring full;
    if (TFileError error = FullPath(folder, path, full)) return error;
    DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast();
    // Never through a link or junction, as openat with O_NOFOLLOW.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Fail(ERROR_DIRECTORY);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((full + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return FailLast();
    do {
        std::wstring_view wide = found.cFileName;
        // In a do-while loop, continue goes to the condition, so the search still moves on to the
        // next entry.
        if (wide == L"." || wide == L"..") continue;
        // The length is given without the terminating null, so size is exactly the bytes of the
        // UTF-8 name.
        int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
        std::string name(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(),
                            size, nullptr, nullptr);
        // The name lives for this pass only; a callback that needs it longer must copy it, as List
        // does.
        each(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may change it. The loop also ends when FindNextFileW fails, and
    // only ERROR_NO_MORE_FILES means that the folder was listed to its end.
    DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? TFileError{} : Fail(error);
}

TFileError TWin32FileSystem::Rename(int folder, const char* from, const char* to) {
    std::wstring source, target;
    if (TFileError error = FullPath(folder, from, source)) return error;
    if (TFileError error = FullPath(folder, to, target)) return error;
    // The flag lets an existing target file be replaced, as POSIX rename does; without it the move
    // would fail.
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? TFileError{}
                                                                                  : FailLast();
}

TFileError TWin32FileSystem::MakeFolder(int folder, const char* path) {
    std::wstring full;
    if (TFileError error = FullPath(folder, path, full)) return error;
    return CreateDirectoryW(full.c_str(), nullptr) ? TFileError{} : FailLast();
}

TFileError TWin32FileSystem::RemoveFolder(int folder, const char* path) {
    std::wstring full;
    if (TFileError error = FullPath(folder, path, full)) return error;
    return RemoveDirectoryW(full.c_str()) ? TFileError{} : FailLast();
}

// Nothing to switch: Open ignores O_NONBLOCK and makes synchronous handles, whose reads already
// wait.
TFileError TWin32FileSystem::SetBlocking(int) { return {}; }

bool TWin32FileSystem::IsFolder(int folder, const char* path) {
    std::wstring full;
    if (FullPath(folder, path, full)) return false;
    DWORD attributes = GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name that FullPath refuses, or whose attributes cannot be read, counts as absent. A link
// counts by itself, even when its target is gone.
bool TWin32FileSystem::Exists(int folder, const char* path) {
    std::wstring full;
    return !FullPath(folder, path, full) &&
           GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// HandleOf maps 0 to the standard input's handle. It has no slot in the table, so Close refuses
// it.
int TWin32FileSystem::StandardInput() { return 0; }

void IgnoreFileSizeSignal() {}

TFileSystem& SystemFileSystem() {
    // Made on the first call and shared by all callers, so a descriptor from one is valid for the
    // others.
    static TWin32FileSystem system;
    return system;
}

}  // namespace mailfolio
