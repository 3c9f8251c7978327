#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exception.h"
#include "file_flags.h"
#include "file_system.h"

namespace mailfolio {

// A file variable: one file at a time, read line by line or written line by
// line, through a buffer of a fixed size. Every failure raises EInOutError.
//
// A line ends at byte 13, together with a byte 10 right after it; a lone 10 is
// part of the line. A byte 26 that is the last byte of the file is an
// end-of-file mark and never read; anywhere else it is an ordinary byte.
class TLineFile {
  public:
    static constexpr std::size_t DefaultBufferSize = 64 * 1024;

    explicit TLineFile(std::size_t bufferSize = DefaultBufferSize,
                       TFileSystem& system = SystemFileSystem());
    ~TLineFile();
    TLineFile(const TLineFile&) = delete;
    TLineFile& operator=(const TLineFile&) = delete;

    // Binds a name, relative to the open folder descriptor folder; the empty
    // name stands for the standard input. label is how failures name the file
    // (EInOutError::File): by default the name itself, "-" for the standard
    // input. Closes nothing: call it when closed.
    void AssignName(std::string name, int folder = AT_FDCWD, std::string label = {});

    // Opens the named file, which must exist, for reading, under a shared lock
    // (code 32 while another holds an exclusive one); the empty name reads the
    // standard input, locked the same way when it is a regular file. Code 102
    // when unnamed.
    void OpenRead();
    // The file open for reading, when the system could tell (a standard input
    // that is closed has none).
    std::optional<TFileIdentity> Identity() const { return InputIdentity; }

    // Creates the named file and opens it for writing. A name that exists is
    // written only when it is a regular file of its own: a folder, FIFO, device
    // or socket raises "File access denied" (code 5) without blocking, a link
    // code 40, a file that is one of keep or that another holds any lock on the
    // sharing violation (code 32); a file with further names is unlinked and
    // created anew, so those names keep their bytes. Otherwise it is emptied.
    void OpenWrite(std::span<const TFileIdentity> keep = {});
    // Opens the named file, which must exist and be a regular file that is
    // none of keep, to write bytes into it in place (WriteAt); the same
    // failures as OpenWrite's. A file with further names is copied first,
    // and the copy takes the name: those names keep their bytes.
    void OpenPatch(std::span<const TFileIdentity> keep = {});
    // Opens the named file as OpenPatch does, to write on from offset at
    // (its size, to append to it) through the buffer, as Write does; the
    // bytes past at are cut off.
    void OpenAppend(std::uint64_t at, std::span<const TFileIdentity> keep = {});
    // Writes bytes at offset of a file opened by OpenPatch.
    void WriteAt(std::uint64_t offset, std::string_view bytes);

    // Whether no byte is left to read. Code 104 when not open for reading.
    bool AtEnd() {
        if (State != EState::Reading) NotReading();
        return Next == Valid && !Fill();
    }
    // The next line without its line end; the empty text at the end of the
    // input. The view stays valid until the next ReadLine, OpenRead or Close.
    std::string_view ReadLine();
    // The line end that ended the last line read: 2 for 13 10, 1 for a lone
    // 13, 0 for none (the last line of the input, or nothing read).
    int LineEndSize() const { return EndSize; }

    // Appends bytes to the line under way (code 105 when open for reading, 103
    // when not open).
    void Write(std::string_view bytes) {
        // Small appends that fit are the common case: copied here, in line.
        if (State == EState::Writing && bytes.size() <= Capacity - Valid && !bytes.empty()) {
            std::memcpy(Buffer + Valid, bytes.data(), bytes.size());
            Valid += bytes.size();
            return;
        }
        WriteSlow(bytes);
    }
    // Appends text and the line end 13 10.
    void WriteLine(std::string_view text);

    // Hands buffered bytes over and closes; the variable is closed even when
    // this fails, and the first failure is raised. Code 103 when not open.
    void Close();
    // Closes without raising, handing buffered bytes over as far as it can.
    void Abandon() noexcept;

    bool IsOpen() const { return State == EState::Reading || State == EState::Writing; }
    // The name bound, and the system the file is reached through.
    const std::string& FileName() const { return Name; }
    TFileSystem& FileSystem() const { return System; }
    // error, naming this file as its own failures do.
    EInOutError Labelled(EInOutError error) const;

    // The valid bytes of the read buffer that the last line read lies in (when
    // it lies in one; a line that ran across refills is held elsewhere), and a
    // count that changes whenever the buffer's bytes do: together they let a
    // caller search ahead once for many lines.
    std::string_view Window() const { return {Buffer, Valid}; }
    std::uint64_t Generation() const { return Fills; }
    // The offset in the file open for reading of the next byte a read
    // would give: right after the last line read and its line end.
    std::uint64_t Position() const { return TotalRead - (Valid - Next) - (HeldEof ? 1 : 0); }
    // Passes over the next bytes bytes of the file open for reading, or as
    // many as are left, as if they were read; a line read next begins after them.
    void Skip(std::uint64_t bytes);
    // The bytes of the read buffer not read yet (none before the first
    // read, or once the buffer is spent: AtEnd fetches more), and passing
    // over the first bytes of them: a caller that can take many lines as
    // they stand takes them so, without a ReadLine for each.
    std::string_view Ahead() const {
        return State == EState::Reading ? std::string_view(Buffer + Next, Valid - Next)
                                        : std::string_view();
    }
    void Pass(std::size_t bytes) {
        Next += std::min(bytes, Valid - Next);
        Last = {};
        EndSize = 0;
    }
    // Calls observer with the bytes of every fetch from the file open for
    // reading from now on, as they stand in the file, in order.
    void ObserveReads(std::function<void(std::string_view)> observer) {
        Observer = std::move(observer);
    }
    // Bytes fetched from the file open for reading so far.
    std::uint64_t BytesRead() const { return TotalRead; }
    // The bytes written since the file was opened for writing, the buffered
    // ones included.
    std::uint64_t BytesWritten() const { return Written + Valid; }
    // The size of the file open for reading when it is a regular file; else 0.
    std::uint64_t Size() const { return InputSize; }

  private:
    enum class EState { Unnamed, Closed, Reading, Writing };

    void BeginOpen();
    void OpenStandardInput();
    void OpenNamedInput();
    TFileResult<int> OpenNamed(int flags);
    bool PrepareExistingPage(std::span<const TFileIdentity> keep);
    // Puts a copy of the named file in its name's place, so that its other
    // names keep the bytes it had; raises when that cannot be done.
    void CopyToOwnFile();
    [[noreturn]] void FailOpen(EInOutError error);
    void PrepareBuffer();
    bool Fill();
    [[noreturn]] void NotReading() const;
    void WriteSlow(std::string_view bytes);
    std::string_view EndLine(std::string_view line);
    void Flush();
    void WriteThrough(const char* bytes, std::size_t size);
    void CloseHandle();

    TFileSystem& System;
    std::size_t Capacity;
    // Two halves of Capacity + 1 bytes (room for a held-back 26): a refill goes
    // into the half that does not hold the last line handed out, so that line
    // stays valid across AtEnd.
    std::unique_ptr<char[]> Storage;
    char* Buffer = nullptr;
    std::size_t Next = 0;   // next byte to read
    std::size_t Valid = 0;  // end of valid (or, writing, buffered) bytes
    std::uint64_t Fills = 0;
    std::uint64_t TotalRead = 0;
    std::uint64_t Written = 0;  // handed to the system since opened for writing
    std::uint64_t InputSize = 0;
    bool EndOfFile = false;
    bool HeldEof = false;  // a byte 26 was the last byte fetched; not yet known to be last
    std::string Carry;     // a line that runs across refills
    std::string_view Last;
    int EndSize = 0;

    std::string Name;
    std::string Label;
    int Folder = AT_FDCWD;
    EState State = EState::Unnamed;
    int Fd = -1;
    bool OwnsFd = false;
    bool LockedStandardInput = false;
    std::function<void(std::string_view)> Observer;
    std::optional<std::uint64_t> AppendAt;  // opened by OpenAppend: where the next bytes go
    std::optional<TFileIdentity> InputIdentity;
};

}  // namespace mailfolio
