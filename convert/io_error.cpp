/*
 * Turns error numbers into EInOutError: SystemError maps the errno values it knows to the
 * program's own codes, and InOutError pairs such a code with its text.
 */
#include "io_error.h"

#include <cerrno>

#include "text.h"

namespace mailfolio {

namespace {

std::string PlainMessage(int code) { return FormatText("I/O error %d", {code}); }

}  // namespace

// A code without a text of its own still gets a message: 32 gives "I/O error 32".
std::string InOutMessage(int code) {
    switch (code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        default:
            return PlainMessage(code);
    }
}

EInOutError InOutError(int code) { return EInOutError(InOutMessage(code), code); }

EInOutError SystemError(int err) {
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
        // An exhausted quota counts as a full disk, as does a write that takes no bytes, for which
        // TLineFile passes ENOSPC.
        case ENOSPC:
        case EDQUOT:
            return InOutError(DiskFull);
        default:
            // Skips InOutMessage because errno numbers overlap the codes there: on Linux EIO is 5,
            // which would read "File access denied".
            return EInOutError(PlainMessage(err), err);
    }
}

}  // namespace mailfolio
