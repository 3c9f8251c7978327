#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace mailfolio {

// Base of every failure the system raises: a message made of bytes.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// A failed file operation; Code is the I/O error code behind Message, and File
// names the file it concerns, as its user named it (empty when unknown).
class EInOutError : public Exception {
  public:
    EInOutError(std::string message, int code, std::string file = {})
        : Exception(std::move(message)), Code(code), File(std::move(file)) {}

    // What stood in the way, where a code alone does not say it: another
    // holds a lock on the file, or a symbolic link stands at its name.
    enum class ECause { Unknown, Busy, Link };

    int Code;
    std::string File;
    ECause Cause = ECause::Unknown;
};

// A failure as the edges that show it see it.
struct TFailure {
    std::string Kind;     // "Exception", "EOutOfMemory"
    std::string Message;  // its message ("Unknown exception" for what is no exception)
    std::string File;     // the file an EInOutError names; else empty

    // "file: message", or the message alone.
    std::string Named() const { return File.empty() ? Message : File + ": " + Message; }
};

// The failure being handled: call it only within a catch block.
TFailure CurrentFailure();
// The same, told in words where the code alone stands for what happened (the
// archive's modes tell it so; the pages' mode keeps the codes' texts).
TFailure CurrentFailureInWords();

// The text the error box and the command line show for a failure: the message,
// with "." appended when its last byte compares above "." (so "File not found"
// gets a period, "List index out of bounds (-1)" does not).
std::string ErrorBoxText(std::string_view message);

}  // namespace mailfolio
