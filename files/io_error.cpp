#include "io_error.h"

#include <cerrno>

#include "file_flags.h"

namespace mailfolio {

namespace {

std::string PlainMessage(int code) { return "I/O error " + std::to_string(code); }

}  // namespace

std::string InOutMessage(int code) {
    switch (code) {
        case FileNotFound:
            return "File not found";
        case InvalidFilename:
            return "Invalid filename";
        case TooManyOpenFiles:
            return "Too many open files";
        case AccessDenied:
            return "File access denied";
        case ReadBeyondEnd:
            return "Read beyond end of file";
        case DiskFullRow:
            return "Disk full";
        case InvalidNumericInput:
            return "Invalid numeric input";
        default:
            return PlainMessage(code);
    }
}

EInOutError InOutError(int code) { return EInOutError(InOutMessage(code), code); }

EInOutError LockError(int err) {
    return err == EWOULDBLOCK ? InOutError(SharingViolation) : SystemError(err);
}

EInOutError SystemError(int err) {
    if (err >= WindowsErrorBase) return InOutError(err - WindowsErrorBase);
    switch (err) {
        case ENOENT:
            return InOutError(FileNotFound);
        case ENOTDIR:
        case ENAMETOOLONG:
            return InOutError(InvalidFilename);
        case EMFILE:
        case ENFILE:
            return InOutError(TooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return InOutError(AccessDenied);
        case EBADF:
            return InOutError(InvalidHandle);
        case ENOSPC:
        case EDQUOT:
            return InOutError(DiskFull);
        default:
            return EInOutError(PlainMessage(err), err);
    }
}

}  // namespace mailfolio
