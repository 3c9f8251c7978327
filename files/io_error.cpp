/*
 * Turns I/O codes and file seam errors into exceptions with a message, leaving File empty for
 * TLineFile::Labelled to fill.
 */
#include "io_error.h"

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
            // DiskFull (112) ends here as "I/O error 112"; only DiskFullRow (101) reads "Disk
            // full".
            return PlainMessage(code);
    }
}

EInOutError InOutError(int code) { return EInOutError(InOutMessage(code), code); }

EInOutError InOutError(const TFileError& error) {
    // With Plain set, code 5 reads "I/O error 5" instead of "File access denied"; Code is 5 either
    // way.
    EInOutError failure =
        error.Plain ? EInOutError(PlainMessage(error.Code), error.Code) : InOutError(error.Code);
    // CurrentFailureInWords chooses its wording by Cause, which stays Unknown for kinds other than
    // Busy and Link.
    if (error.Is(TFileError::EKind::Busy)) failure.Cause = EInOutError::ECause::Busy;
    if (error.Is(TFileError::EKind::Link)) failure.Cause = EInOutError::ECause::Link;
    return failure;
}

}  // namespace mailfolio
