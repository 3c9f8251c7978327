#pragma once

#include <string>

#include "exception.h"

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

// On Windows the file seam reports the system's own error codes as errno
// WindowsErrorBase + code; they take the table's row for that code as they are.
inline constexpr int WindowsErrorBase = 0x10000;

// The failure of a lock that could not be taken: the sharing violation (code
// 32) when another holds the file, else the system error.
EInOutError LockError(int err);

// The failure for a system error number. Errors with a meaning in the table
// take its code; any other errno E becomes "I/O error E" without a look-up,
// since errno values collide with the table's codes (EIO is 5).
EInOutError SystemError(int err);

}  // namespace mailfolio
