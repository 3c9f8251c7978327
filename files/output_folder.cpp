#include "output_folder.h"

#include <cerrno>

#include "io_error.h"

namespace mailfolio {

TOutputFolder::TOutputFolder(const std::string& path, TFileSystem& system)
    : System(system), Path(path.empty() ? "." : path) {
    if (path.find('\0') != std::string::npos) throw Labelled(InOutError(InvalidFilename));
    Fd = System.Open(AT_FDCWD, Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd < 0) {
        int err = errno;
        throw Labelled(err == ENOENT ? InOutError(InvalidFilename) : SystemError(err));
    }
}

EInOutError TOutputFolder::Labelled(EInOutError error) const {
    error.File = Path;
    return error;
}

std::string TOutputFolder::Label(const std::string& name) const {
    if (Path == ".") return name;
    return Path.ends_with('/') ? Path + name : Path + "/" + name;
}

TOutputFolder::TOutputFolder(const TOutputFolder& parent, const std::string& name)
    : System(parent.System), Path(parent.Label(name)) {
    if (name.empty() || name.find('\0') != std::string::npos || name.find('/') != std::string::npos)
        throw Labelled(InOutError(InvalidFilename));
    if (System.MakeFolder(parent.Fd, name.c_str()) < 0 && errno != EEXIST)
        throw Labelled(SystemError(errno));
    Fd = System.Open(parent.Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (Fd < 0) throw Labelled(SystemError(errno == ENOTDIR ? EACCES : errno));
}

TOutputFolder::~TOutputFolder() { System.Close(Fd); }

void TOutputFolder::Lock() {
    if (System.Lock(Fd, LOCK_EX | LOCK_NB) == 0) return;
    int err = errno;
    // A file system that cannot lock folders at all still takes pages.
    if (err == ENOLCK || err == EOPNOTSUPP) return;
    throw Labelled(LockError(err));
}

}  // namespace mailfolio
