#pragma once

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace mailfolio::test {

// Files in memory: one input, read from Input, one output folder, and the files
// that a run writes into it and its subfolders, by their paths relative to it
// ("File1.htm", "File1/a.pdf"). Every file is a regular file of its own.
class TMemoryFileSystem : public TFileSystem {
  public:
    static constexpr int FolderFd = 50;
    static constexpr int InputFd = 100;

    std::string_view Input;
    std::map<std::string, std::string> Pages;
    std::set<std::string> Folders;  // made by MakeFolder

    int Open(int folder, const char* name, int flags, mode_t) override {
        auto parent = FolderPaths.find(folder);
        if (flags & O_DIRECTORY) {
            // The first folder opened from outside is the output folder.
            if (parent == FolderPaths.end()) return FolderFd;
            std::string path = parent->second + name;
            if (!Folders.contains(path)) return Fail(ENOENT);
            FolderPaths[NextFolderFd] = path + "/";
            return NextFolderFd++;
        }
        if ((flags & O_ACCMODE) == O_RDONLY) {
            Position = 0;
            return InputFd;
        }
        std::string path = (parent == FolderPaths.end() ? std::string() : parent->second) + name;
        if (Folders.contains(path)) return Fail(EISDIR);
        bool exists = Pages.contains(path);
        if ((flags & O_CREAT) && (flags & O_EXCL) && exists) return Fail(EEXIST);
        if (!(flags & O_CREAT) && !exists) return Fail(ENOENT);
        int fd = NextPageFd++;
        Names[fd] = path;
        Pages[path];
        return fd;
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
        if (fd != InputFd) return Fail(EBADF);
        std::size_t n = std::min(size, Input.size() - Position);
        std::memcpy(buffer, Input.data() + Position, n);
        Position += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t Write(int fd, const void* bytes, std::size_t size) override {
        auto name = Names.find(fd);
        if (name == Names.end()) return Fail(EBADF);
        Pages[name->second].append(static_cast<const char*>(bytes), size);
        return static_cast<ssize_t>(size);
    }
    int Close(int fd) override {
        if (fd != FolderFd && FolderPaths.erase(fd)) return 0;
        return fd == InputFd || fd == FolderFd || Names.erase(fd) ? 0 : Fail(EBADF);
    }
    int Lock(int, int) override { return 0; }
    int Status(int fd, TFileStatus* status) override {
        auto name = Names.find(fd);
        if (name == Names.end() && fd != InputFd) return Fail(EBADF);
        *status = {};
        status->Kind = TFileStatus::EKind::Regular;
        // The input is inode 1; a page's inode follows from its place among the names.
        status->Identity = {1, name == Names.end()
                                   ? 1
                                   : 2 + static_cast<std::uint64_t>(std::distance(
                                             Pages.begin(), Pages.find(name->second)))};
        status->Size = name == Names.end() ? Input.size() : Pages[name->second].size();
        return 0;
    }
    int Truncate(int fd) override {
        auto name = Names.find(fd);
        if (name == Names.end()) return Fail(EBADF);
        Pages[name->second].clear();
        return 0;
    }
    int Unlink(int folder, const char* name) override {
        return Pages.erase(PathOf(folder, name)) ? 0 : Fail(ENOENT);
    }
    int MakeFolder(int folder, const char* name) override {
        std::string path = PathOf(folder, name);
        if (Pages.contains(path) || Folders.contains(path)) return Fail(EEXIST);
        Folders.insert(path);
        return 0;
    }
    int Rename(int folder, const char* from, const char* to) override {
        auto page = Pages.find(PathOf(folder, from));
        if (page == Pages.end()) return Fail(ENOENT);
        std::string bytes = std::move(page->second);
        Pages.erase(page);
        Pages[PathOf(folder, to)] = std::move(bytes);
        return 0;
    }
    int List(int folder, const char* name, std::vector<TFolderEntry>& entries) override {
        std::string path = PathOf(folder, name);
        std::string prefix = path == "." ? std::string() : path + "/";
        auto direct = [&](const std::string& other) {
            return other.starts_with(prefix) && other.size() > prefix.size() &&
                   other.find('/', prefix.size()) == std::string::npos;
        };
        for (const auto& [page, bytes] : Pages) {
            if (direct(page)) entries.push_back({page.substr(prefix.size()), false});
        }
        for (const std::string& made : Folders) {
            if (direct(made)) entries.push_back({made.substr(prefix.size()), true});
        }
        return 0;
    }
    int SetBlocking(int) override { return 0; }
    // Anything but a page counts as a folder.
    bool IsFolder(int folder, const char* name) override {
        return !Pages.contains(PathOf(folder, name));
    }
    bool Exists(int folder, const char* name) override {
        std::string path = PathOf(folder, name);
        return Pages.contains(path) || Folders.contains(path);
    }
    int StandardInput() override { return InputFd; }

  private:
    std::string PathOf(int folder, const char* name) const {
        auto parent = FolderPaths.find(folder);
        return (parent == FolderPaths.end() ? std::string() : parent->second) + name;
    }
    static int Fail(int err) {
        errno = err;
        return -1;
    }

    std::size_t Position = 0;
    int NextPageFd = 200;
    int NextFolderFd = 60;
    std::map<int, std::string> FolderPaths{{FolderFd, ""}};
    std::map<int, std::string> Names;
};

}  // namespace mailfolio::test
