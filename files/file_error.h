#pragma once

namespace mailfolio {

// What went wrong in a call of the file seam, as the implementation that
// knows the system made it out of the system's own error: the kind that the
// file layer acts on, and the I/O error table's code that a failure reports.
struct TFileError {
    enum class EKind {
        None,         // no failure
        Exists,       // the name is taken
        NotFound,     // no file of that name
        Busy,         // another holds a lock on it, or has it open without sharing
        NoDevice,     // a FIFO without a reader, a socket, a device without its driver
        NotFolder,    // a name of the path is no folder
        Unsupported,  // the file system cannot do it (lock a folder)
        Link,         // a link (or junction) where no link is followed
        Other,
    };
    EKind Kind = EKind::None;
    int Code = 0;        // the I/O error table's code
    bool Plain = false;  // shown as "I/O error <Code>", never as a named row of the table

    explicit operator bool() const { return Kind != EKind::None; }
    bool Is(EKind kind) const { return Kind == kind; }
};

// A call's value, or the error that stopped it.
template <class T>
struct TFileResult {
    T Value{};
    TFileError Error;
};

}  // namespace mailfolio
