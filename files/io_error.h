#pragma once

#include <string>

#include "exception.h"
#include "file_error.h"

namespace mailfolio {

// Codes of the I/O error table.
enum EInOutCode : int {
    FileNotFound = 2,
    InvalidFilename = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    SharingViolation = 32,
    // The table's own rows for these three; no path of the system raises them
    // (a full disk gives DiskFull, 112, as the system reports it).
    ReadBeyondEnd = 100,
    DiskFullRow = 101,
    InvalidNumericInput = 106,
    NotAssigned = 102,
    NotOpen = 103,
    NotOpenForInput = 104,
    NotOpenForOutput = 105,
    DiskFull = 112,
};

// The message of the I/O error table for a code: the named rows, otherwise
// "I/O error <code>".
std::string InOutMessage(int code);

// The failure for a code of the table.
EInOutError InOutError(int code);

// The failure for an error of the file seam.
EInOutError InOutError(const TFileError& error);

}  // namespace mailfolio
