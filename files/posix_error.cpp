#include <cerrno>

#include "io_error.h"
#include "posix_file_system.h"

// The error numbers of POSIX as the file layer's errors: the POSIX seam's,
// and the memory file system's of the tests, on every system.
namespace mailfolio {

namespace {

using EKind = TFileError::EKind;

}  // namespace

TFileError PosixError(int err) {
    auto error = [](EKind kind, int code) { return TFileError{kind, code, false}; };
    switch (err) {
        case EEXIST:
            return {EKind::Exists, err, true};
        case ENOENT:
            return error(EKind::NotFound, FileNotFound);
        case ENOTDIR:
            return error(EKind::NotFolder, InvalidFilename);
        case ENAMETOOLONG:
            return error(EKind::Other, InvalidFilename);
        case EMFILE:
        case ENFILE:
            return error(EKind::Other, TooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return error(EKind::Other, AccessDenied);
        case EBADF:
            return error(EKind::Other, InvalidHandle);
        case ENOSPC:
#if defined(EDQUOT)
        case EDQUOT:
#endif
            return error(EKind::Other, DiskFull);
#if defined(ELOOP)
        case ELOOP:
            return {EKind::Link, err, true};
#endif
        case ENXIO:
        case ENODEV:
            return {EKind::NoDevice, err, true};
        default:
            return {EKind::Other, err, true};
    }
}

}  // namespace mailfolio
