/*
 * Gathers texts in memory and, once they reach a set limit, moves them to a file that takes every
 * later text too. The calls go in order: SpillTo if a file is wanted, Add for each text, Seal,
 * then Read; Add after Seal and Read before it throw. No sizes are stored, so a reader's caller
 * must ask for the same sizes in the order the texts were added.
 */
#include "archive/render/text_spill.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "files/io_error.h"

namespace mailfolio::archive {

TTextSpill::~TTextSpill() { Remove(); }

// Does nothing when no file was made or when called again, so both the destructor and the
// assignment can rely on it.
void TTextSpill::Remove() noexcept {
    if (File) File->Abandon();
    File.reset();
    if (Created) Files->System().Unlink(Folder->Descriptor(), Name.c_str());
    Created = false;
}

TTextSpill& TTextSpill::operator=(TTextSpill&& other) noexcept {
    if (this == &other) return *this;
    // Must come before the members are overwritten: Folder and Name are what lead to the old file.
    Remove();
    Files = other.Files;
    Folder = other.Folder;
    Name = std::move(other.Name);
    Held = other.Held;
    File = std::move(other.File);
    // Cleared in the source, or its destructor would unlink the file now held here.
    Created = std::exchange(other.Created, false);
    Sealed = other.Sealed;
    FileBytes = other.FileBytes;
    Total = other.Total;
    Pending = std::move(other.Pending);
    return *this;
}

void TTextSpill::SpillTo(const TRunFiles& files, const TOutputFolder& folder, std::string name,
                         std::size_t held) {
    // Only pointers are kept: files and folder must outlive this object.
    Files = &files;
    Folder = &folder;
    Name = std::move(name);
    Held = held;
}

void TTextSpill::Add(std::string_view text) {
    if (Sealed) throw std::logic_error("a text added to texts already read");
    Total += text.size();
    if (File) {
        File->Write(text);
        FileBytes += text.size();
        return;
    }
    Pending += text;
    // The text that reaches the limit goes to the file with those before it: with Held 10, texts
    // of 6 and 5 bytes make 11, and all 11 are moved.
    if (!Files || Pending.size() < Held) return;
    File = std::make_unique<TLineFile>(TLineFile::DefaultBufferSize, Files->System());
    Files->Create(*File, *Folder, Name);
    // Only a file this made is removed with it.
    Created = true;
    File->Write(Pending);
    FileBytes = Pending.size();
    // Swapped, as clear() would keep the memory.
    std::string().swap(Pending);
}

void TTextSpill::Seal() {
    if (File) {
        File->Close();
        File.reset();
    }
    Sealed = true;
}

TTextSpill::TReader TTextSpill::Read() const {
    if (!Sealed) throw std::logic_error("texts read before they were sealed");
    int fd = -1;
    // Created tells whether there is a file, since Seal has reset File. Each reader opens its own
    // descriptor and so keeps its own place.
    if (Created) {
        TFileResult<int> opened =
            Files->System().Open(Folder->Descriptor(), Name.c_str(), O_RDONLY | O_NOFOLLOW, 0);
        if (opened.Error) {
            EInOutError failure = InOutError(opened.Error);
            failure.File = Folder->Label(Name);
            throw failure;
        }
        fd = opened.Value;
    }
    TReader reader(*this, fd);
    reader.FileLeft = fd >= 0 ? FileBytes : 0;
    return reader;
}

TTextSpill::TReader::TReader(TReader&& other) noexcept
    : Spill(other.Spill),
      Fd(std::exchange(other.Fd, -1)),
      Buffer(std::move(other.Buffer)),
      At(other.At),
      FileLeft(other.FileLeft),
      PendingAt(other.PendingAt) {}

TTextSpill::TReader::~TReader() {
    if (Fd >= 0) Spill.Files->System().Close(Fd);
}

std::string_view TTextSpill::TReader::Next(std::size_t size) {
    // The texts of the file come first, each whole in it; those that stayed
    // here follow them.
    if (FileLeft > 0 || At < Buffer.size()) {
        if (Buffer.size() - At < size) Fetch(size);
        std::string_view text(Buffer.data() + At, size);
        At += size;
        return text;
    }
    // Compared by subtraction, since PendingAt + size could wrap round.
    if (size > Spill.Pending.size() - PendingAt)
        throw std::logic_error("a text read past the last one added");
    std::string_view text(Spill.Pending.data() + PendingAt, size);
    PendingAt += size;
    return text;
}

void TTextSpill::TReader::Fetch(std::size_t size) {
    Buffer.erase(0, At);
    At = 0;
    std::size_t held = Buffer.size();
    // Next calls this only when fewer than size bytes are held, so size - held cannot wrap. At
    // least 64 KiB is read, or what is left: for size 100000 with 20000 held, 80000 bytes.
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::size_t>(size - held, std::size_t{1} << 16), FileLeft));
    Buffer.resize(held + take);
    TFileSystem& system = Spill.Files->System();
    for (std::size_t got = 0; got < take;) {
        TFileResult<std::size_t> read = system.Read(Fd, Buffer.data() + held + got, take - got);
        // A read may give fewer bytes than asked, hence the loop; none at all means the file is
        // shorter than what was written to it.
        if (read.Error || read.Value == 0) {
            EInOutError failure = read.Error ? InOutError(read.Error) : InOutError(ReadBeyondEnd);
            failure.File = Spill.Folder->Label(Spill.Name);
            throw failure;
        }
        got += read.Value;
    }
    FileLeft -= take;
    if (FileLeft == 0) {
        system.Close(Fd);
        Fd = -1;
    }
    if (Buffer.size() < size) throw std::logic_error("a text read past the file's last one");
}

}  // namespace mailfolio::archive
