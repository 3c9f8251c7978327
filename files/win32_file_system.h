#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "file_system.h"

namespace mailfolio {

// The file seam on Win32: CreateFileW, ReadFile, WriteFile and CloseHandle
// behind the same calls as POSIX's, with names in UTF-8 turned into long
// UTF-16 paths. The system's share modes stand in for locks: an input is
// opened shared for reading only and a page with no sharing, so a clash is the
// system's own sharing violation (32). A failure's code is the system's own
// error code, which the error table's codes are.
class TWin32FileSystem : public TFileSystem {
  public:
    TWin32FileSystem();
    ~TWin32FileSystem() override;

    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override;
    TFileResult<std::size_t> Read(int fd, void* buffer, std::size_t size) override;
    TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) override;
    TFileResult<std::size_t> WriteAt(int fd, const void* bytes, std::size_t size,
                                     std::uint64_t offset) override;
    TFileError Close(int fd) override;
    TFileError Lock(int fd, int operation) override;
    TFileResult<TFileStatus> Status(int fd) override;
    TFileError Truncate(int fd, std::uint64_t length) override;
    TFileError Unlink(int folder, const char* path) override;
    TFileError MakeFolder(int folder, const char* path) override;
    TFileError RemoveFolder(int folder, const char* path) override;
    TFileError Rename(int folder, const char* from, const char* to) override;
    TFileError List(int folder, const char* path, std::vector<TFolderEntry>& entries) override;
    TFileError SetBlocking(int fd) override;
    bool IsFolder(int folder, const char* path) override;
    bool Exists(int folder, const char* path) override;
    int StandardInput() override;
    bool SharedByThreads() const override { return true; }
    TFileError ListEach(
        int folder, const char* path,
        const std::function<void(std::string_view name, bool isFolder)>& each) override;

  private:
    struct TEntry {
        void* Handle = nullptr;  // null: a free slot
        std::wstring Path;       // the full path of a folder
        void* Lock = nullptr;    // a folder's second handle that holds it for one run
    };
    TEntry* Find(int fd);
    // The system handle behind a descriptor, the standard ones included; null
    // when there is none.
    void* HandleOf(int fd);
    // The long UTF-16 form of path relative to folder.
    TFileError FullPath(int folder, const char* path, std::wstring& full);

    // Descriptors 3 on; 0, 1 and 2 are the standard handles. Threads open and
    // close their own files at once: the table is theirs under Guard, and an
    // entry stays where it is while others are added.
    std::deque<TEntry> Entries;
    std::mutex Guard;
};

}  // namespace mailfolio
