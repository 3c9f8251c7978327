/*
 * Forwards file-system calls to the object that SystemFileSystem() gives, so a test double derived
 * from this class replaces single calls while the rest still reach the real disk. With only Rename
 * overridden to return error 112, for example, a draft is still really created, written and
 * removed, and a test can look for it on disk. Each method forwards separately, so overriding one
 * changes no other.
 */
#pragma once

#include "files/file_system.h"

namespace mailfolio::test {

// The system's own calls, each passed on as it is: a test's file system
// overrides those it watches or breaks.
class TSystemCalls : public TFileSystem {
  public:
    TFileResult<int> Open(int folder, const char* path, int flags, mode_t mode) override {
        return System.Open(folder, path, flags, mode);
    }
    TFileResult<std::size_t> Read(int fd, void* buffer, std::size_t size) override {
        return System.Read(fd, buffer, size);
    }
    TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) override {
        return System.Write(fd, bytes, size);
    }
    // Does not pass through Write: a double that counts or fails writes must override both to see
    // them all.
    TFileResult<std::size_t> WriteAt(int fd, const void* bytes, std::size_t size,
                                     std::uint64_t offset) override {
        return System.WriteAt(fd, bytes, size, offset);
    }
    TFileError Close(int fd) override { return System.Close(fd); }
    TFileError Lock(int fd, int operation) override { return System.Lock(fd, operation); }
    TFileResult<TFileStatus> Status(int fd) override { return System.Status(fd); }
    TFileError Truncate(int fd, std::uint64_t length) override {
        return System.Truncate(fd, length);
    }
    TFileError Unlink(int folder, const char* path) override { return System.Unlink(folder, path); }
    TFileError RemoveFolder(int folder, const char* path) override {
        return System.RemoveFolder(folder, path);
    }
    TFileError MakeFolder(int folder, const char* path) override {
        return System.MakeFolder(folder, path);
    }
    TFileError Rename(int folder, const char* from, const char* to) override {
        return System.Rename(folder, from, to);
    }
    TFileError List(int folder, const char* path, std::vector<TFolderEntry>& entries) override {
        return System.List(folder, path, entries);
    }
    // The callback is handed on unwrapped; a double that hides or alters entries has to wrap it
    // here and edit the vector in List too.
    TFileError ListEach(
        int folder, const char* path,
        const std::function<void(std::string_view name, bool isFolder)>& each) override {
        return System.ListEach(folder, path, each);
    }
    TFileError SetBlocking(int fd) override { return System.SetBlocking(fd); }
    bool IsFolder(int folder, const char* path) override { return System.IsFolder(folder, path); }
    bool Exists(int folder, const char* path) override { return System.Exists(folder, path); }
    int StandardInput() override { return System.StandardInput(); }

  protected:
    // Held by reference and not owned, so it must outlive this object. Protected so that an
    // override can still make the real call; calls System makes on itself do not come back to the
    // overrides.
    TFileSystem& System = SystemFileSystem();
};

}  // namespace mailfolio::test
