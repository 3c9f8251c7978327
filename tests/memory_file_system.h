/*
 * Keeps a run's files in maps, so that tests can hand it any input and look at all it wrote
 * without touching a disk. Open gives out descriptor numbers and notes in private maps what each
 * stands for: a folder, a reading position in Input or a page's path. The other calls look the
 * number up there and answer EBADF for one they do not know. Pages and Folders are public, and
 * hold the result after the run.
 */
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
#include "files/posix_file_system.h"

namespace mailfolio::test {

// Files in memory: one input, read from Input, one output folder, and the files
// that a run writes into it and its subfolders, by their paths relative to it
// ("File1.htm", "File1/a.pdf"). Every file is a regular file of its own.
class TMemoryFileSystem : public TFileSystem {
  public:
    static constexpr int FolderFd = 50;
    static constexpr int InputFd = 100;

    // A view, so the bytes must outlive the run.
    std::string_view Input;
    std::map<std::string, std::string> Pages;
    std::set<std::string> Folders;  // made by MakeFolder

    // Handles three kinds of opening in turn: folders, reading and writing. A reading one succeeds
    // whatever the name, since there is one input to read.
    TFileResult<int> Open(int folder, const char* name, int flags, mode_t) override {
        auto parent = FolderPaths.find(folder);
        if (flags & O_DIRECTORY) {
            // The first folder opened from outside is the output folder.
            if (parent == FolderPaths.end()) return {FolderFd, {}};
            std::string path = parent->second + name;
            if (!Folders.contains(path)) return {-1, Fail(ENOENT)};
            // The stored path ends in "/", so a name can be put straight behind it: "File1"
            // becomes "File1/", and "a.pdf" opened in it becomes "File1/a.pdf".
            FolderPaths[NextFolderFd] = path + "/";
            return {NextFolderFd++, {}};
        }
        std::string path = (parent == FolderPaths.end() ? std::string() : parent->second) + name;
        if ((flags & O_ACCMODE) == O_RDONLY) {
            // Each opening reads the input from its start, on its own; one of
            // a page's name is that page by its identity.
            int fd = Positions.contains(InputFd) ? NextInputFd++ : InputFd;
            Positions[fd] = 0;
            // Status then reports the page's identity and size for this descriptor, which lets a
            // run notice that input and output are the same file; Read still delivers Input.
            if (Pages.contains(path)) ReadNames[fd] = path;
            return {fd, {}};
        }
        if (Folders.contains(path)) return {-1, Fail(EISDIR)};
        bool exists = Pages.contains(path);
        // As in POSIX, O_EXCL counts together with O_CREAT, and an opening without O_CREAT needs
        // the page to exist.
        if ((flags & O_CREAT) && (flags & O_EXCL) && exists) return {-1, Fail(EEXIST)};
        if (!(flags & O_CREAT) && !exists) return {-1, Fail(ENOENT)};
        int fd = NextPageFd++;
        Names[fd] = path;
        // Makes an empty page if there is none. An existing one keeps its bytes until Truncate
        // cuts them.
        Pages[path];
        return {fd, {}};
    }
    TFileResult<std::size_t> Read(int fd, void* buffer, std::size_t size) override {
        // InputFd is accepted without an opening, because StandardInput hands it out directly; its
        // position then starts at 0.
        if (fd != InputFd && !Positions.contains(fd)) return {0, Fail(EBADF)};
        std::size_t& position = Positions[fd];
        // At the end n is 0, which callers take as end of file. The position does not pass the
        // input's size, so the subtraction cannot wrap.
        std::size_t n = std::min(size, Input.size() - position);
        std::memcpy(buffer, Input.data() + position, n);
        position += n;
        return {n, {}};
    }
    // Bytes go to the end of the page; no writing position is kept per descriptor.
    TFileResult<std::size_t> Write(int fd, const void* bytes, std::size_t size) override {
        auto name = Names.find(fd);
        if (name == Names.end()) return {0, Fail(EBADF)};
        Pages[name->second].append(static_cast<const char*>(bytes), size);
        return {size, {}};
    }
    TFileResult<std::size_t> WriteAt(int fd, const void* bytes, std::size_t size,
                                     std::uint64_t offset) override {
        auto name = Names.find(fd);
        if (name == Names.end()) return {0, Fail(EBADF)};
        std::string& page = Pages[name->second];
        // A gap is filled with NUL bytes, as pwrite does: 2 bytes at offset 5 of a page of 3 make
        // it 7 long, with bytes 3 and 4 NUL.
        if (page.size() < offset + size) page.resize(offset + size);
        page.replace(offset, size, static_cast<const char*>(bytes), size);
        return {size, {}};
    }
    TFileError Close(int fd) override {
        // The output folder's entry stays, so closing it succeeds each time and its number remains
        // valid.
        if (fd != FolderFd && FolderPaths.erase(fd)) return {};
        // A reading descriptor may be in both maps. InputFd is given out again after closing, and
        // a name left here would make the next opening pass for that page.
        ReadNames.erase(fd);
        if (Positions.erase(fd) || fd == InputFd) return {};
        return fd == FolderFd || Names.erase(fd) ? TFileError{} : Fail(EBADF);
    }
    TFileError Lock(int, int) override { return {}; }
    // With no path found, the descriptor is the input. Pages "File1.htm" and "index.htm" get
    // inodes 2 and 3; adding or removing a page that sorts earlier shifts the numbers, so
    // identities compare only while the set of pages is unchanged.
    TFileResult<TFileStatus> Status(int fd) override {
        const std::string* path = nullptr;
        if (auto name = Names.find(fd); name != Names.end()) path = &name->second;
        if (auto read = ReadNames.find(fd); read != ReadNames.end()) path = &read->second;
        if (!path && fd != InputFd && !Positions.contains(fd)) return {{}, Fail(EBADF)};
        TFileStatus status;
        status.Kind = TFileStatus::EKind::Regular;
        // The input is inode 1; a page's inode follows from its place among the names.
        status.Identity = {1, !path ? 1
                                    : 2 + static_cast<std::uint64_t>(
                                              std::distance(Pages.begin(), Pages.find(*path)))};
        status.Size = !path ? Input.size() : Pages[*path].size();
        return {status, {}};
    }
    TFileError Truncate(int fd, std::uint64_t length) override {
        auto name = Names.find(fd);
        if (name == Names.end()) return Fail(EBADF);
        Pages[name->second].resize(static_cast<std::size_t>(length));
        return {};
    }
    TFileError Unlink(int folder, const char* name) override {
        return Pages.erase(PathOf(folder, name)) ? TFileError{} : Fail(ENOENT);
    }
    TFileError MakeFolder(int folder, const char* name) override {
        std::string path = PathOf(folder, name);
        if (Pages.contains(path) || Folders.contains(path)) return Fail(EEXIST);
        Folders.insert(path);
        return {};
    }
    TFileError RemoveFolder(int folder, const char* name) override {
        return Folders.erase(PathOf(folder, name)) ? TFileError{} : Fail(ENOENT);
    }
    // The bytes are taken out before the old entry is erased. A page already under the new name is
    // replaced, as rename does.
    TFileError Rename(int folder, const char* from, const char* to) override {
        auto page = Pages.find(PathOf(folder, from));
        if (page == Pages.end()) return Fail(ENOENT);
        std::string bytes = std::move(page->second);
        Pages.erase(page);
        Pages[PathOf(folder, to)] = std::move(bytes);
        return {};
    }
    TFileError List(int folder, const char* name, std::vector<TFolderEntry>& entries) override {
        std::string path = PathOf(folder, name);
        // Listing "File1" uses the prefix "File1/", which takes "File1/a.pdf" and leaves out
        // "File1.htm". For "." the prefix is empty, and names without a "/" are direct entries.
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
        return {};
    }
    TFileError SetBlocking(int) override { return {}; }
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
    // A descriptor that is not a known folder counts as the output folder, so the name is used as
    // it is.
    std::string PathOf(int folder, const char* name) const {
        auto parent = FolderPaths.find(folder);
        return (parent == FolderPaths.end() ? std::string() : parent->second) + name;
    }
    // Goes through the same translation of errno values as the POSIX file system, so callers see
    // the same errors from both.
    static TFileError Fail(int err) { return PosixError(err); }

    std::map<int, std::size_t> Positions;  // of the input, by each descriptor open on it
    int NextInputFd = 1000000000;
    int NextPageFd = 200;
    int NextFolderFd = 60;
    std::map<int, std::string> FolderPaths{{FolderFd, ""}};
    // Descriptors open for writing. Write, WriteAt and Truncate look here alone, so a reading
    // descriptor gets EBADF from them.
    std::map<int, std::string> Names;
    std::map<int, std::string> ReadNames;  // read-only openings of a page's name
};

}  // namespace mailfolio::test
