#include "line_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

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

void TLineFile::AssignName(std::string name, int folder, std::string label) {
    Name = std::move(name);
    Label = std::move(label);
    Folder = folder;
    if (!IsOpen()) State = EState::Closed;
}

void TLineFile::PrepareBuffer() {
    if (!Storage) Storage = std::make_unique<char[]>(2 * (Capacity + 1));
    Buffer = Storage.get();
    ++Fills;
    TotalRead = 0;
    Written = 0;
    InputSize = 0;
    Next = Valid = 0;
    EndOfFile = HeldEof = false;
    Carry.clear();
    Last = {};
    EndSize = 0;
}

void TLineFile::BeginOpen() {
    if (State == EState::Unnamed) throw Labelled(InOutError(NotAssigned));
    if (IsOpen()) Close();
    PrepareBuffer();
    InputIdentity.reset();
}

void TLineFile::FailOpen(EInOutError failure) {
    EInOutError error = Labelled(std::move(failure));
    try {
        CloseHandle();
    } catch (...) {
        // The failure that stopped the open is the one reported, not the close's.
    }
    throw error;
}

TFileResult<int> TLineFile::OpenNamed(int flags) {
    // A name with a NUL byte would open a shorter name than the one given.
    if (Name.empty() || Name.find('\0') != std::string::npos)
        throw Labelled(InOutError(InvalidFilename));
    TFileResult<int> opened = System.Open(Folder, Name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    if (opened.Error.Is(TFileError::EKind::NotFound)) {
        // Creating finds nothing only when a folder of the path is missing.
        std::size_t slash = Name.rfind('/');
        std::string parent = slash == std::string::npos ? "." : Name.substr(0, slash + 1);
        if ((flags & O_CREAT) || !System.IsFolder(Folder, parent.c_str())) {
            throw Labelled(InOutError(InvalidFilename));
        }
    }
    return opened;
}

void TLineFile::OpenStandardInput() {
    Fd = System.StandardInput();
    OwnsFd = false;
    // A standard input that is missing fails at its first read instead.
    TFileResult<TFileStatus> status =
        Fd >= 0 ? System.Status(Fd) : TFileResult<TFileStatus>{{}, {TFileError::EKind::Other}};
    if (!status.Error) {
        InputIdentity = status.Value.Identity;
        if (status.Value.Kind == TFileStatus::EKind::Regular) {
            InputSize = status.Value.Size;
            if (TFileError error = System.Lock(Fd, LOCK_SH | LOCK_NB)) FailOpen(InOutError(error));
            LockedStandardInput = true;
        }
    }
    State = EState::Reading;
}

void TLineFile::OpenNamedInput() {
    TFileResult<int> opened = OpenNamed(O_RDONLY);
    if (opened.Error) throw Labelled(InOutError(opened.Error));
    Fd = opened.Value;
    OwnsFd = true;
    if (TFileError error = System.Lock(Fd, LOCK_SH | LOCK_NB)) FailOpen(InOutError(error));
    TFileResult<TFileStatus> status = System.Status(Fd);
    if (status.Error) FailOpen(InOutError(status.Error));
    if (status.Value.Kind == TFileStatus::EKind::Folder) FailOpen(InOutError(AccessDenied));
    InputIdentity = status.Value.Identity;
    if (status.Value.Kind == TFileStatus::EKind::Regular) InputSize = status.Value.Size;
    State = EState::Reading;
}

void TLineFile::OpenRead() {
    BeginOpen();
    if (Name.empty()) {
        OpenStandardInput();
    } else {
        OpenNamedInput();
    }
}

// A page never follows a link: it is written only where it is named. A page
// that did not exist needs no further check, since the exclusive create proves
// that no one else has the file.
void TLineFile::OpenWrite(std::span<const TFileIdentity> keep) {
    BeginOpen();
    // Each round either creates the page or clears away a name that stood in
    // its way; a name that keeps coming back is another program's doing.
    using EKind = TFileError::EKind;
    for (int round = 0;; ++round) {
        TFileResult<int> created = OpenNamed(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        if (!created.Error) {
            Fd = created.Value;
            OwnsFd = true;
            State = EState::Writing;
            return;
        }
        if (!created.Error.Is(EKind::Exists) || round == 3)
            throw Labelled(InOutError(created.Error));
        // Non-blocking, so that a FIFO without a reader cannot hold the run.
        TFileResult<int> existing = OpenNamed(O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
        if (existing.Error.Is(EKind::NotFound)) continue;  // removed meanwhile: create it
        // A FIFO without a reader, a socket, a device without its driver.
        if (existing.Error.Is(EKind::NoDevice)) throw Labelled(InOutError(AccessDenied));
        if (existing.Error) throw Labelled(InOutError(existing.Error));
        Fd = existing.Value;
        OwnsFd = true;
        if (PrepareExistingPage(keep)) return;
    }
}

void TLineFile::OpenPatch(std::span<const TFileIdentity> keep) {
    BeginOpen();
    for (bool copied = false;;) {
        TFileResult<int> existing = OpenNamed(O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
        if (existing.Error.Is(TFileError::EKind::NoDevice))
            throw Labelled(InOutError(AccessDenied));
        if (existing.Error) throw Labelled(InOutError(existing.Error));
        Fd = existing.Value;
        OwnsFd = true;
        TFileResult<TFileStatus> found = System.Status(Fd);
        if (found.Error) FailOpen(InOutError(found.Error));
        if (found.Value.Kind != TFileStatus::EKind::Regular) FailOpen(InOutError(AccessDenied));
        for (const TFileIdentity& kept : keep) {
            if (found.Value.Identity == kept) FailOpen(InOutError(SharingViolation));
        }
        if (found.Value.Links == 1) break;
        // A file of further names (a snapshot's hard links) keeps its bytes
        // under them: the name is given a copy of its own to change.
        if (copied) FailOpen(InOutError(SharingViolation));
        CloseHandle();
        CopyToOwnFile();
        copied = true;
    }
    if (TFileError error = System.Lock(Fd, LOCK_EX | LOCK_NB)) FailOpen(InOutError(error));
    if (TFileError error = System.SetBlocking(Fd)) FailOpen(InOutError(error));
    State = EState::Writing;
}

void TLineFile::CopyToOwnFile() {
    const std::string copy = Name + ".copy";
    TFileResult<int> from = OpenNamed(O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (from.Error) throw Labelled(InOutError(from.Error));
    System.Unlink(Folder, copy.c_str());  // one that a run cut short left
    TFileResult<int> to = System.Open(Folder, copy.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    auto fail = [&](EInOutError error) {
        System.Close(from.Value);
        if (!to.Error) {
            System.Close(to.Value);
            System.Unlink(Folder, copy.c_str());
        }
        throw Labelled(std::move(error));
    };
    if (to.Error) fail(InOutError(to.Error));
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        TFileResult<std::size_t> got = System.Read(from.Value, buffer.data(), buffer.size());
        if (got.Error) fail(InOutError(got.Error));
        if (got.Value == 0) break;
        for (std::size_t done = 0; done < got.Value;) {
            TFileResult<std::size_t> put =
                System.Write(to.Value, buffer.data() + done, got.Value - done);
            if (put.Error) fail(InOutError(put.Error));
            if (put.Value == 0) fail(InOutError(DiskFull));
            done += put.Value;
        }
    }
    System.Close(from.Value);
    TFileError failure = System.Close(to.Value);
    if (!failure) failure = System.Rename(Folder, copy.c_str(), Name.c_str());
    if (failure) {
        System.Unlink(Folder, copy.c_str());
        throw Labelled(InOutError(failure));
    }
}

void TLineFile::OpenAppend(std::uint64_t at, std::span<const TFileIdentity> keep) {
    OpenPatch(keep);
    TFileResult<TFileStatus> found = System.Status(Fd);
    if (found.Error) FailOpen(InOutError(found.Error));
    if (found.Value.Size > at) {
        if (TFileError error = System.Truncate(Fd, at)) FailOpen(InOutError(error));
    }
    AppendAt = at;
}

void TLineFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (State != EState::Writing || Valid != 0) throw Labelled(InOutError(NotOpenForOutput));
    while (!bytes.empty()) {
        TFileResult<std::size_t> written = System.WriteAt(Fd, bytes.data(), bytes.size(), offset);
        if (written.Error) throw Labelled(InOutError(written.Error));
        if (written.Value == 0) throw Labelled(InOutError(DiskFull));
        bytes.remove_prefix(written.Value);
        offset += written.Value;
    }
}

// Makes the open existing page ready for writing, or closes it and unlinks its
// name when the file has further names; gives whether the page is ready.
bool TLineFile::PrepareExistingPage(std::span<const TFileIdentity> keep) {
    TFileResult<TFileStatus> found = System.Status(Fd);
    if (found.Error) FailOpen(InOutError(found.Error));
    const TFileStatus& status = found.Value;
    if (status.Kind != TFileStatus::EKind::Regular) FailOpen(InOutError(AccessDenied));
    for (const TFileIdentity& kept : keep) {
        if (status.Identity == kept) FailOpen(InOutError(SharingViolation));
    }
    if (TFileError error = System.Lock(Fd, LOCK_EX | LOCK_NB)) FailOpen(InOutError(error));
    if (status.Links > 1) {
        CloseHandle();
        TFileError error = System.Unlink(Folder, Name.c_str());
        if (error && !error.Is(TFileError::EKind::NotFound)) throw Labelled(InOutError(error));
        return false;
    }
    if (TFileError error = System.SetBlocking(Fd)) FailOpen(InOutError(error));
    // Truncating a file that is already empty costs a write-back on close here,
    // so only a file with bytes is cut.
    if (status.Size > 0) {
        if (TFileError error = System.Truncate(Fd, 0)) FailOpen(InOutError(error));
    }
    State = EState::Writing;
    return true;
}

bool TLineFile::Fill() {
    if (EndOfFile) return false;
    ++Fills;
    // The line handed out last may still be in use: fetch into the other half.
    if (Inside(Last, Buffer, Capacity + 1)) {
        Buffer = Buffer == Storage.get() ? Storage.get() + Capacity + 1 : Storage.get();
    }
    for (;;) {
        std::size_t offset = 0;
        if (HeldEof) Buffer[offset++] = Eof;
        TFileResult<std::size_t> read = System.Read(Fd, Buffer + offset, Capacity);
        if (read.Error) {
            EndOfFile = true;
            Next = Valid = 0;
            throw Labelled(InOutError(read.Error));
        }
        std::size_t n = read.Value;
        if (n == 0) {
            // A 26 held back from the last fetch was the file's last byte: dropped.
            EndOfFile = true;
            HeldEof = false;
            Next = Valid = 0;
            return false;
        }
        TotalRead += n;
        if (Observer) Observer(std::string_view(Buffer + offset, n));
        std::size_t total = offset + n;
        HeldEof = Buffer[total - 1] == Eof;
        if (HeldEof) --total;
        Next = 0;
        Valid = total;
        if (Valid > 0) return true;
    }
}

void TLineFile::Skip(std::uint64_t bytes) {
    if (State != EState::Reading) NotReading();
    Last = {};
    EndSize = 0;
    while (bytes > 0) {
        if (Next == Valid && !Fill()) return;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, Valid - Next));
        Next += take;
        bytes -= take;
    }
}

void TLineFile::NotReading() const { throw Labelled(InOutError(NotOpenForInput)); }

EInOutError TLineFile::Labelled(EInOutError error) const {
    if (error.File.empty()) error.File = !Label.empty() ? Label : !Name.empty() ? Name : "-";
    return error;
}

std::string_view TLineFile::ReadLine() {
    if (State != EState::Reading) NotReading();
    Last = {};
    EndSize = 0;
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
    EndSize = 1;
    if (Next == Valid) Fill();
    if (Next < Valid && Buffer[Next] == '\n') {
        ++Next;
        EndSize = 2;
    }
    return Last;
}

void TLineFile::WriteSlow(std::string_view bytes) {
    if (State != EState::Writing) {
        throw Labelled(InOutError(State == EState::Reading ? NotOpenForOutput : NotOpen));
    }
    // An empty text may come without storage: nothing to copy from.
    if (bytes.empty()) return;
    std::size_t room = Capacity - Valid;
    if (bytes.size() <= room) {
        std::memcpy(Buffer + Valid, bytes.data(), bytes.size());
        Valid += bytes.size();
        return;
    }
    // A text as large as the buffer goes to the file as it stands, after the
    // bytes buffered before it, instead of through the buffer.
    if (bytes.size() >= Capacity) {
        Flush();
        WriteThrough(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(Buffer + Valid, bytes.data(), room);
    Valid += room;
    bytes.remove_prefix(room);
    Flush();
    std::memcpy(Buffer, bytes.data(), bytes.size());
    Valid = bytes.size();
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
        TFileResult<std::size_t> written =
            AppendAt ? System.WriteAt(Fd, bytes, size, *AppendAt) : System.Write(Fd, bytes, size);
        if (!written.Error && AppendAt) *AppendAt += written.Value;
        if (written.Error) throw Labelled(InOutError(written.Error));
        Written += written.Value;
        // A write that takes nothing would loop for ever; it means no room.
        if (written.Value == 0) throw Labelled(InOutError(DiskFull));
        bytes += written.Value;
        size -= written.Value;
    }
}

void TLineFile::CloseHandle() {
    AppendAt.reset();
    Observer = nullptr;
    int fd = Fd;
    bool owns = OwnsFd;
    Fd = -1;
    OwnsFd = false;
    State = EState::Closed;
    Last = {};
    if (LockedStandardInput) {
        // The standard input stays open: its lock is released by hand.
        LockedStandardInput = false;
        System.Lock(fd, LOCK_UN);
    }
    if (owns) {
        if (TFileError error = System.Close(fd)) throw Labelled(InOutError(error));
    }
}

void TLineFile::Close() {
    if (!IsOpen()) throw Labelled(InOutError(NotOpen));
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
