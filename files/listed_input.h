#pragma once

#include <map>
#include <mutex>
#include <string>

#include "file_system.h"

namespace mailfolio {

// The system's files as they are, but for one name, which reads bytes given
// instead of a file's: a folder's listing stands for the folder, so that a
// run reads, hashes and takes up the listing as it does one file. Opening
// that name for writing fails as a folder's would; every other call goes to
// system.
class TListedInputSystem : public TFileSystem {
  public:
    // name as a run opens it, relative to the current folder; identity: what
    // the listing's Status gives (the folder's own, so that no file of a run
    // can be taken for it).
    TListedInputSystem(TFileSystem& system, std::string name, std::string bytes,
                       TFileIdentity identity);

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
    TFileError ListEach(
        int folder, const char* path,
        const std::function<void(std::string_view name, bool isFolder)>& each) override;
    TFileError SetBlocking(int fd) override;
    bool IsFolder(int folder, const char* path) override;
    bool Exists(int folder, const char* path) override;
    int StandardInput() override;
    bool SharedByThreads() const override;

  private:
    // Descriptors of the listing: far above any the system gives.
    static constexpr int FirstOwn = 1 << 30;
    bool Own(int fd);

    TFileSystem& System;
    const std::string Name;
    const std::string Bytes;
    const TFileIdentity Identity;
    std::mutex Mutex;
    int NextOwn = FirstOwn;
    std::map<int, std::size_t> Offsets;  // of each open listing
};

}  // namespace mailfolio
