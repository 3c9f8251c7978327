#pragma once

#include <fcntl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
    // name stands for the standard input. Closes nothing: call it when closed.
    void AssignName(std::string name, int folder = AT_FDCWD);

    // Opens the named file, which must exist, for reading, under a shared lock
    // (code 32 while another holds an exclusive one). Code 102 when unnamed.
    void OpenRead();
    // Creates the named file, or empties an existing one once it holds an
    // exclusive lock on it (code 32 while another holds any lock).
    void OpenWrite();

    // Whether no byte is left to read. Code 104 when not open for reading.
    bool AtEnd();
    // The next line without its line end; the empty text at the end of the
    // input. The view stays valid until the next ReadLine, OpenRead or Close.
    std::string_view ReadLine();

    // Appends bytes to the line under way (code 105 when open for reading, 103
    // when not open).
    void Write(std::string_view bytes);
    // Appends text and the line end 13 10.
    void WriteLine(std::string_view text);

    // Hands buffered bytes over and closes; the variable is closed even when
    // this fails, and the first failure is raised. Code 103 when not open.
    void Close();
    // Closes without raising, handing buffered bytes over as far as it can.
    void Abandon() noexcept;

    bool IsOpen() const { return State == EState::Reading || State == EState::Writing; }

  private:
    enum class EState { Unnamed, Closed, Reading, Writing };

    void Open(int flags);
    void PrepareBuffer();
    bool Fill();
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
    bool EndOfFile = false;
    bool HeldEof = false;  // a byte 26 was the last byte fetched; not yet known to be last
    std::string Carry;     // a line that runs across refills
    std::string_view Last;

    std::string Name;
    int Folder = AT_FDCWD;
    EState State = EState::Unnamed;
    int Fd = -1;
    bool OwnsFd = false;
};

}  // namespace mailfolio
