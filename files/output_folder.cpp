/*
 * Keeps a folder open by descriptor, so that names in it are resolved from that descriptor and not
 * by walking the path again. The constructors open it, the lock is taken on the same descriptor,
 * and the destructor closes it. Path serves only to word failures once the folder is open.
 * MakeFolders works on plain paths and needs no open folder; WriteThroughDraft needs one, since
 * draft and final name must lie in the same folder.
 */
#include "output_folder.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "io_error.h"

namespace mailfolio {

TOutputFolder::TOutputFolder(const std::string& path, TFileSystem& system)
    : System(system), Path(path.empty() ? "." : path) {
    // c_str() ends at the first zero byte, so the system would open a shorter path than the one
    // given.
    if (path.find('\0') != std::string::npos) throw Labelled(InOutError(InvalidFilename));
    TFileResult<int> opened =
        System.Open(AT_FDCWD, Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (opened.Error.Is(TFileError::EKind::NotFound)) throw Labelled(InOutError(InvalidFilename));
    if (opened.Error) throw Labelled(InOutError(opened.Error));
    // Set last: a constructor that throws runs no destructor, so a descriptor must not be held
    // before the final check.
    Fd = opened.Value;
}

EInOutError TOutputFolder::Labelled(EInOutError error) const {
    error.File = Path;
    return error;
}

std::string TOutputFolder::Label(const std::string& name) const {
    if (Path == ".") return name;
    // "out" and "out/" both give "out/a.htm" for "a.htm".
    return Path.ends_with('/') ? Path + name : Path + "/" + name;
}

std::string TOutputFolder::Shown() const {
    if (Path == ".") return "the current folder";
    // "out//" is shown as "out", while "/" keeps its one character.
    std::string shown = Path;
    while (shown.size() > 1 && (shown.ends_with('/') || shown.ends_with('\\'))) shown.pop_back();
    return shown;
}

namespace {

#ifdef _WIN32
constexpr std::string_view Separators = "/\\";
#else
constexpr std::string_view Separators = "/";
#endif

}  // namespace

TOutputFolder::TOutputFolder(const TOutputFolder& parent, const std::string& name)
    : System(parent.System), Path(parent.Label(name)) {
    // One name within parent, never parent itself or the folder above it.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos ||
        name.find_first_of(Separators) != std::string::npos)
        throw Labelled(InOutError(InvalidFilename));
    // Creating first and accepting Exists leaves no gap between a check and the creation. What
    // exists may still be a file or a link, which the flags of the open below refuse.
    TFileError made = System.MakeFolder(parent.Fd, name.c_str());
    if (made && !made.Is(TFileError::EKind::Exists)) throw Labelled(InOutError(made));
    TFileResult<int> opened =
        System.Open(parent.Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    // A file of that name, not a folder: it is not ours to write into.
    if (opened.Error.Is(TFileError::EKind::NotFolder)) throw Labelled(InOutError(AccessDenied));
    if (opened.Error) throw Labelled(InOutError(opened.Error));
    Fd = opened.Value;
}

void MakeFolders(const std::string& path, TFileSystem& system) {
    // No failure here: TOutputFolder takes the empty path as the current folder and refuses a zero
    // byte itself.
    if (path.empty() || path.find('\0') != std::string::npos) return;
#ifdef _WIN32
    const char* separators = "/\\";
#else
    const char* separators = "/";
#endif
    // Each folder from the top down; the root, a drive and names that exist
    // are passed over.
    for (std::size_t end = path.find_first_of(separators, 1);;
         end = path.find_first_of(separators, end + 1)) {
        // "a/b/c" gives "a", "a/b" and, with end at npos, the whole "a/b/c".
        std::string folder = path.substr(0, end);
        if (!folder.empty() && folder.find_last_not_of(separators) != std::string::npos &&
            folder.back() != ':' && !system.IsFolder(AT_FDCWD, folder.c_str())) {
            // On POSIX, Exists does not follow links but IsFolder does, so a dangling link is
            // reported here too.
            if (system.Exists(AT_FDCWD, folder.c_str()))
                throw EInOutError("Not a folder", AccessDenied, folder);
            TFileError made = system.MakeFolder(AT_FDCWD, folder.c_str());
            // Another process may have made the folder since the check above; a failed creation
            // counts only if there is still no folder.
            if (made && !system.IsFolder(AT_FDCWD, folder.c_str())) {
                EInOutError error = InOutError(made);
                error.File = folder;
                throw error;
            }
        }
        // Tested after the body, so that the full path is made too, and before the loop step,
        // where npos + 1 would wrap to 0 and start over.
        if (end == std::string::npos) break;
    }
}

TOutputFolder::~TOutputFolder() { System.Close(Fd); }

void TOutputFolder::Lock() {
    TFileError error = System.Lock(Fd, LOCK_EX | LOCK_NB);
    // A file system that cannot lock folders at all still takes pages.
    if (!error || error.Is(TFileError::EKind::Unsupported)) return;
    throw Labelled(InOutError(error));
}

void TOutputFolder::LockWaiting() const {
    using namespace std::chrono;
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto until = steady_clock::now() + seconds(5);
    for (;;) {
        TFileError error = System.Lock(Fd, LOCK_EX | LOCK_NB);
        if (!error || error.Is(TFileError::EKind::Unsupported)) return;
        // Only a held lock is worth waiting for; other failures would not pass with time.
        if (!error.Is(TFileError::EKind::Busy)) throw Labelled(InOutError(error));
        if (steady_clock::now() >= until)
            throw EInOutError("another run is using " + Shown(), SharingViolation);
        std::this_thread::sleep_for(milliseconds(50));
    }
}

void WriteThroughDraft(TFileSystem& system, const TOutputFolder& folder, const char* draft,
                       const char* name, const std::function<void()>& write) {
    try {
        write();
    } catch (...) {
        // The result is ignored: the draft may not exist yet, and the caller should see what write
        // raised.
        system.Unlink(folder.Descriptor(), draft);
        throw;
    }
    // On POSIX the rename replaces an existing name in one step, so a reader finds the old file or
    // the new one, never a part.
    if (TFileError error = system.Rename(folder.Descriptor(), draft, name)) {
        EInOutError failure = InOutError(error);
        failure.File = folder.Label(name);
        system.Unlink(folder.Descriptor(), draft);
        throw failure;
    }
}

}  // namespace mailfolio
