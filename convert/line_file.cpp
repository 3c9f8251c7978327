#include "line_file.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "io_error.h"

namespace mailfolio {

namespace {

constexpr char Eof = 26;

bool Inside(std::string_view text, const char* begin, std::size_t size) {
    return !text.empty() && std::less_equal<>()(begin, text.data()) &&
           std::less<>()(text.data(), begin + size);
}

}  // namespace

TLineFile::TLineFile(std::size_t bufferSize, TFileSystem& system)
    : System(system), Capacity(bufferSize == 0 ? 1 : bufferSize) {}

TLineFile::~TLineFile() { Abandon(); }

void TLineFile::AssignName(std::string name, int folder) {
    Name = std::move(name);
    Folder = folder;
    if (!IsOpen()) State = EState::Closed;
}

void TLineFile::PrepareBuffer() {
    if (!Storage) Storage = std::make_unique<char[]>(2 * (Capacity + 1));
    Buffer = Storage.get();
    Next = Valid = 0;
    EndOfFile = HeldEof = false;
    Carry.clear();
    Last = {};
}

void TLineFile::Open(int flags) {
    if (State == EState::Unnamed) throw InOutError(NotAssigned);
    if (IsOpen()) Close();
    PrepareBuffer();
    bool reading = (flags & O_ACCMODE) == O_RDONLY;
    if (reading && Name.empty()) {
        Fd = System.StandardInput();
        OwnsFd = false;
        State = EState::Reading;
        return;
    }
    // A name with a NUL byte would open a shorter name than the one given.
    if (Name.empty() || Name.find('\0') != std::string::npos) throw InOutError(InvalidFilename);

    int fd;
    do fd = System.Open(Folder, Name.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) {
            // Creating fails with ENOENT only when a folder of the path is missing.
            std::size_t slash = Name.rfind('/');
            std::string parent = slash == std::string::npos ? "." : Name.substr(0, slash + 1);
            if (!reading || !System.IsFolder(Folder, parent.c_str())) {
                throw InOutError(InvalidFilename);
            }
        }
        throw SystemError(err);
    }
    Fd = fd;
    OwnsFd = true;
    auto fail = [this](EInOutError error) {
        CloseHandle();
        throw error;
    };

    int lock;
    do lock = System.Lock(fd, (reading ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (lock < 0 && errno == EINTR);
    if (lock < 0) fail(errno == EWOULDBLOCK ? InOutError(SharingViolation) : SystemError(errno));

    struct stat status;
    if (System.Status(fd, &status) < 0) fail(SystemError(errno));
    if (reading && S_ISDIR(status.st_mode)) fail(InOutError(AccessDenied));
    // Truncating a file that is already empty costs a write-back on close here,
    // so only a file with bytes is cut.
    if (!reading && status.st_size > 0) {
        int cut;
        do cut = System.Truncate(fd);
        while (cut < 0 && errno == EINTR);
        if (cut < 0) fail(SystemError(errno));
    }
    State = reading ? EState::Reading : EState::Writing;
}

void TLineFile::OpenRead() { Open(O_RDONLY); }

// A page never follows a link: it is written only where it is named.
void TLineFile::OpenWrite() { Open(O_WRONLY | O_CREAT | O_NOFOLLOW); }

bool TLineFile::Fill() {
    if (EndOfFile) return false;
    // The line handed out last may still be in use: fetch into the other half.
    if (Inside(Last, Buffer, Capacity + 1)) {
        Buffer = Buffer == Storage.get() ? Storage.get() + Capacity + 1 : Storage.get();
    }
    for (;;) {
        std::size_t offset = 0;
        if (HeldEof) Buffer[offset++] = Eof;
        ssize_t n;
        do n = System.Read(Fd, Buffer + offset, Capacity);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            int err = errno;
            EndOfFile = true;
            Next = Valid = 0;
            throw SystemError(err);
        }
        if (n == 0) {
            // A 26 held back from the last fetch was the file's last byte: dropped.
            EndOfFile = true;
            HeldEof = false;
            Next = Valid = 0;
            return false;
        }
        std::size_t total = offset + static_cast<std::size_t>(n);
        HeldEof = Buffer[total - 1] == Eof;
        if (HeldEof) --total;
        Next = 0;
        Valid = total;
        if (Valid > 0) return true;
    }
}

bool TLineFile::AtEnd() {
    if (State != EState::Reading) throw InOutError(NotOpenForInput);
    return Next == Valid && !Fill();
}

std::string_view TLineFile::ReadLine() {
    if (State != EState::Reading) throw InOutError(NotOpenForInput);
    Last = {};
    if (Next == Valid && !Fill()) return {};

    const char* start = Buffer + Next;
    std::size_t size = Valid - Next;
    if (const void* cr = std::memchr(start, '\r', size)) {
        std::size_t length = static_cast<const char*>(cr) - start;
        Next += length + 1;
        return EndLine(std::string_view(start, length));
    }
    Carry.assign(start, size);
    Next = Valid;
    while (Fill()) {
        start = Buffer;
        if (const void* cr = std::memchr(start, '\r', Valid)) {
            std::size_t length = static_cast<const char*>(cr) - start;
            Carry.append(start, length);
            Next = length + 1;
            return EndLine(Carry);
        }
        Carry.append(start, Valid);
        Next = Valid;
    }
    Last = Carry;
    return Last;
}

std::string_view TLineFile::EndLine(std::string_view line) {
    // The byte 13 is consumed; a byte 10 right after it belongs to the line end.
    Last = line;
    if (Next == Valid) Fill();
    if (Next < Valid && Buffer[Next] == '\n') ++Next;
    return Last;
}

void TLineFile::Write(std::string_view bytes) {
    if (State != EState::Writing) {
        throw InOutError(State == EState::Reading ? NotOpenForOutput : NotOpen);
    }
    // An empty text may come without storage: nothing to copy from.
    if (bytes.empty()) return;
    std::size_t room = Capacity - Valid;
    if (bytes.size() <= room) {
        std::memcpy(Buffer + Valid, bytes.data(), bytes.size());
        Valid += bytes.size();
        return;
    }
    std::memcpy(Buffer + Valid, bytes.data(), room);
    Valid += room;
    bytes.remove_prefix(room);
    Flush();
    if (bytes.size() < Capacity) {
        std::memcpy(Buffer, bytes.data(), bytes.size());
        Valid = bytes.size();
    } else {
        WriteThrough(bytes.data(), bytes.size());
    }
}

void TLineFile::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void TLineFile::Flush() {
    std::size_t size = Valid;
    Valid = 0;
    WriteThrough(Buffer, size);
}

void TLineFile::WriteThrough(const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = System.Write(Fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing would loop for ever; it means no room.
        if (n <= 0) throw SystemError(n == 0 ? ENOSPC : errno);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TLineFile::CloseHandle() {
    int fd = Fd;
    bool owns = OwnsFd;
    Fd = -1;
    OwnsFd = false;
    State = EState::Closed;
    Last = {};
    // Linux releases the descriptor even when close reports EINTR: never retried.
    if (owns && System.Close(fd) < 0 && errno != EINTR) throw SystemError(errno);
}

void TLineFile::Close() {
    if (!IsOpen()) throw InOutError(NotOpen);
    if (State == EState::Writing && Valid > 0) {
        try {
            Flush();
        } catch (...) {
            try {
                CloseHandle();
            } catch (...) {
                // The write's failure is the one reported.
            }
            throw;
        }
    }
    CloseHandle();
}

void TLineFile::Abandon() noexcept {
    if (!IsOpen()) return;
    try {
        Close();
    } catch (...) {
        // Abandoning reports nothing: the failure that ended the run is the one shown.
    }
}

}  // namespace mailfolio
