/*
 * Writes and reads the catalogues that an archive and an export keep of their last run, and hashes
 * and reads the files these are compared with. Each catalogue is a magic, a version, records in a
 * fixed order and a hash of all before it; Checked verifies the magic and the hash before a parser
 * looks at any record. An archive's catalogue ends with the index's state, which carries no
 * length: it is whatever lies between the head and the checksum. Writers and parsers mirror each
 * other field by field, so a change to one needs the same change in the other. The file helpers
 * open through OpenRegular, and each closes the descriptor it is given.
 */
#include "archive/catalogue/catalogue.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive/catalogue/record_io.h"
#include "archive/names.h"
#include "files/file_flags.h"

namespace mailfolio::archive {

namespace {

constexpr std::string_view Magic = CatalogueMagic;
constexpr std::string_view ExportMagic = ExportCatalogueMagic;
// 9: the texts of the search's snippets, in files an update takes up.
constexpr std::uint32_t FormatVersion = 9;
// An export's catalogue's own version.
constexpr std::uint32_t ExportFormatVersion = 6;

// The body of a file of records with its magic and checksum; nothing when
// damaged.
std::optional<std::string_view> Checked(std::string_view bytes, std::string_view magic);

}  // namespace

namespace {

// The strong mixing step, run one word after another. Value uses it to fold the lanes together,
// where the cost is paid once a hash and not once a block.
std::uint64_t Mix(std::uint64_t state, std::uint64_t word) {
    state ^= word * 0xBF58476D1CE4E5B9ull;
    return (state << 27 | state >> 37) * 0x94D049BB133111EBull + 0x2545F4914F6CDD1Dull;
}

// Eight bytes as a little-endian number, whatever the machine's order.
std::uint64_t WordAt(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    // Without the swap a big-endian machine would get other hashes, and would refuse catalogues
    // written elsewhere.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// One block into the lanes: one multiply a word in each lane; the lanes' own
// mixing waits for the end.
inline void Mix(std::uint64_t* lanes, const unsigned char* bytes) {
    // Each lane takes its own 8 of the 32 bytes and never looks at the others, so the four steps
    // can run side by side.
    for (int lane = 0; lane < 4; ++lane) {
        std::uint64_t state = (lanes[lane] ^ WordAt(bytes + 8 * lane)) * 0x9E3779B97F4A7C15ull;
        lanes[lane] = state << 31 | state >> 33;
    }
}

}  // namespace

void TContentHash::Block(const unsigned char* bytes) { Mix(Lanes, bytes); }

void TContentHash::Add(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    Length += size;
    // Completes a block begun by an earlier call. After 10 bytes, a piece of 60 gives 22 to fill
    // the block; of the 38 left, 32 go through the loop below and 6 stay pending.
    if (PendingSize > 0) {
        std::size_t take = std::min(sizeof Pending - PendingSize, size);
        std::memcpy(Pending + PendingSize, bytes, take);
        PendingSize += take;
        bytes += take;
        size -= take;
        // The piece ended before the block was full, so nothing is left to mix yet.
        if (PendingSize < sizeof Pending) return;
        Block(Pending);
        PendingSize = 0;
    }
    // The lanes in registers while whole blocks go by, not written back for
    // each.
    std::uint64_t lanes[4] = {Lanes[0], Lanes[1], Lanes[2], Lanes[3]};
    for (; size >= sizeof Pending; bytes += sizeof Pending, size -= sizeof Pending)
        Mix(lanes, bytes);
    std::copy(lanes, lanes + 4, Lanes);
    std::memcpy(Pending, bytes, size);
    // Fewer than 32 bytes are pending after every call, which Value relies on: a full block never
    // waits.
    PendingSize = size;
}

std::uint64_t TContentHash::Value() const {
    // The pending bytes are padded with zeros into a block of their own. The object is not
    // changed, so Add may go on after a Value.
    unsigned char last[sizeof Pending] = {};
    std::memcpy(last, Pending, PendingSize);
    // Starting from the length tells apart inputs that the padding makes alike: one byte, and the
    // same byte followed by a zero, fill the same block but start from 1 and 2.
    std::uint64_t value = Length;
    for (int lane = 0; lane < 4; ++lane) {
        value = Mix(value, Lanes[lane]);
        value = Mix(value, WordAt(last + 8 * lane));
    }
    value ^= value >> 31;
    return value * 0xD6E8FEB86659FD93ull ^ (value >> 29);
}

std::string CatalogueBytes(const TCatalogue& catalogue) {
    TRecordWriter out;
    CatalogueHead(catalogue, out);
    // Appended raw, with no length before it; the parsers find its end by leaving off the 8 bytes
    // of checksum.
    out.Out += catalogue.IndexState;
    FinishCatalogue(out);
    // Out is a member, so returning it without the move would copy the whole catalogue.
    return std::move(out.Out);
}

void WriteInputIdentity(const TInputIdentity& identity, TRecordWriter& out) {
    out.Number(identity.InputSize);
    out.Number(identity.InputHash);
    out.Number(identity.ResumeAt);
    // The cast through 32 bits keeps a negative count to five bytes instead of ten. Such a count
    // is not read back: -1 becomes 4294967295, which ReadInputIdentity refuses.
    out.Varint(static_cast<std::uint32_t>(identity.ResumeMessages));
    out.Varint(static_cast<std::uint32_t>(identity.Messages));
}

// On false, identity may already be partly filled, so the callers drop the whole catalogue.
bool ReadInputIdentity(TRecordReader& in, TInputIdentity& identity) {
    std::uint64_t resumed = 0, messages = 0;
    if (!in.Number(identity.InputSize) || !in.Number(identity.InputHash) ||
        !in.Number(identity.ResumeAt) || !in.Varint(resumed) || !in.Varint(messages))
        return false;
    // The first two tests together bound both counts by INT32_MAX, so neither cast below can lose
    // anything.
    if (resumed > messages || messages > INT32_MAX || identity.ResumeAt > identity.InputSize)
        return false;
    identity.ResumeMessages = static_cast<int>(resumed);
    identity.Messages = static_cast<int>(messages);
    return true;
}

// Out must still hold everything from the magic on, since Checked hashes from there. The argument
// is worked out before Number appends, so the sum does not cover itself.
void FinishCatalogue(TRecordWriter& out) { out.Number(HashOf(out.Out)); }

void CatalogueHead(const TCatalogue& catalogue, TRecordWriter& out) {
    // Assigned, not appended: whatever the writer held before is dropped, and the magic stands at
    // offset 0.
    out.Out = Magic;
    out.Number(FormatVersion, 4);
    out.Text(catalogue.Program);
    out.Varint(static_cast<std::uint64_t>(catalogue.Kind));
    out.Text(catalogue.Charset);
    out.Number(catalogue.PreferPlain ? 1 : 0, 1);
    out.Number(catalogue.Originals ? 1 : 0, 1);
    out.Text(catalogue.UpIndex);
    out.Text(catalogue.Title);
    WriteInputIdentity(catalogue, out);
    out.Varint(static_cast<std::uint32_t>(catalogue.SearchShards));
    out.Text(catalogue.FirstDate);
    out.Text(catalogue.LastDate);
    out.Varint(catalogue.Zones.size());
    // Zigzag keeps small negative numbers short: 3600 is written as 7200 and -3600 as 7199, two
    // bytes each.
    for (std::int32_t zone : catalogue.Zones) out.Signed(zone);
    out.Varint(catalogue.Shown.size());
    for (const auto& [instant, offset] : catalogue.Shown) {
        out.Signed(instant);
        out.Signed(offset);
    }
    out.Varint(catalogue.Files.size());
    for (const auto& [name, hash] : catalogue.Files) {
        out.Text(name);
        out.Number(hash);
    }
    // Their number must equal Messages, or ParseCatalogueHead refuses the catalogue.
    out.Varint(catalogue.Navigation.size());
    for (std::uint64_t hash : catalogue.Navigation) out.Number(hash);
    out.Varint(catalogue.Senders.size());
    for (const TSenderTally& sender : catalogue.Senders) {
        out.Text(sender.Address);
        out.Text(sender.Name);
        out.Varint(sender.Messages);
        out.Signed(sender.Newest);
        out.Number(sender.Dated ? 1 : 0, 1);
    }
    out.Varint(catalogue.Newest.size());
    for (const TNewestRow& row : catalogue.Newest) {
        out.Signed(row.SortKey);
        out.Varint(static_cast<std::uint32_t>(row.Number));
        out.Text(row.Date);
        out.Text(row.Sender);
        out.Text(row.Subject);
        out.Number(row.Attached ? 1 : 0, 1);
    }
}

namespace {

std::optional<std::string_view> Checked(std::string_view bytes, std::string_view magic) {
    // The size test comes first so that taking 8 from the size cannot wrap.
    if (bytes.size() < magic.size() + 8 || !bytes.starts_with(magic)) return std::nullopt;
    std::string_view body = bytes.substr(0, bytes.size() - 8);
    TRecordReader check(bytes.substr(body.size()));
    std::uint64_t sum = 0;
    if (!check.Number(sum) || sum != HashOf(body)) return std::nullopt;
    // The result is a view into the caller's bytes, without the magic and the checksum. It owns
    // nothing, and ParseCatalogueHead measures its offset from that shared memory.
    return body.substr(magic.size());
}

}  // namespace

std::optional<TCatalogue> ParseCatalogue(std::string&& bytes) {
    std::size_t stateAt = 0;
    std::optional<TCatalogue> catalogue = ParseCatalogueHead(bytes, stateAt);
    if (!catalogue) return std::nullopt;
    // The index's state, its last and largest part, kept where it was read.
    bytes.resize(bytes.size() - 8);
    bytes.erase(0, stateAt);
    catalogue->IndexState = std::move(bytes);
    return catalogue;
}

// Goes no further than the version, which stands right after the magic, because the layout behind
// it is unknown. Damaged bytes give false here, as do those of the current version.
bool IsOtherCatalogueVersion(std::string_view bytes) {
    std::optional<std::string_view> body = Checked(bytes, Magic);
    if (!body) return false;
    TRecordReader in(*body);
    std::uint64_t version = 0;
    return in.Number(version, 4) && version != FormatVersion;
}

std::optional<TCatalogue> ParseCatalogue(std::string_view bytes) {
    std::size_t stateAt = 0;
    std::optional<TCatalogue> catalogue = ParseCatalogueHead(bytes, stateAt);
    // The 8 left off are the checksum. The head's parser stops at or before it, so the length
    // cannot wrap.
    if (catalogue) catalogue->IndexState.assign(bytes.substr(stateAt, bytes.size() - 8 - stateAt));
    return catalogue;
}

// Reads in the order CatalogueHead writes, and leaves stateAt alone on failure. Every count is
// held against the bytes left before anything is sized by it.
std::optional<TCatalogue> ParseCatalogueHead(std::string_view bytes, std::size_t& stateAt) {
    std::optional<std::string_view> body = Checked(bytes, Magic);
    if (!body) return std::nullopt;
    TRecordReader in(*body);
    TCatalogue catalogue;
    std::uint64_t version = 0, kind = 0, plain = 0, originals = 0, shards = 0, count = 0;
    if (!in.Number(version, 4) || version != FormatVersion || !in.Text(catalogue.Program) ||
        !in.Varint(kind) || !in.Text(catalogue.Charset) || !in.Number(plain, 1) ||
        !in.Number(originals, 1) || !in.Text(catalogue.UpIndex) || !in.Text(catalogue.Title) ||
        !ReadInputIdentity(in, catalogue) || !in.Varint(shards) || !in.Text(catalogue.FirstDate) ||
        !in.Text(catalogue.LastDate) || !in.Count(count))
        return std::nullopt;
    if (kind > INT32_MAX || shards > INT32_MAX) return std::nullopt;
    catalogue.Kind = static_cast<int>(kind);
    catalogue.PreferPlain = plain != 0;
    catalogue.Originals = originals != 0;
    catalogue.SearchShards = static_cast<int>(shards);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t zone = 0;
        if (!in.Signed(zone)) return std::nullopt;
        catalogue.Zones.push_back(static_cast<std::int32_t>(zone));
    }
    // Two bytes at least for a pair, one for each varint.
    if (!in.Count(count, 2)) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t instant = 0, offset = 0;
        if (!in.Signed(instant) || !in.Signed(offset)) return std::nullopt;
        catalogue.Shown.emplace_back(instant, static_cast<std::int32_t>(offset));
    }
    // Nine bytes at least: one for the length of an empty name and eight for the hash.
    if (!in.Count(count, 9)) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name;
        std::uint64_t hash = 0;
        if (!in.Text(name) || !in.Number(hash)) return std::nullopt;
        catalogue.Files.emplace_back(std::move(name), hash);
    }
    // One hash for each message. Messages was found to be within 0 and INT32_MAX by
    // ReadInputIdentity, so the cast keeps its value.
    if (!in.Count(count, 8) || count != static_cast<std::uint64_t>(catalogue.Messages))
        return std::nullopt;
    catalogue.Navigation.resize(count);
    for (std::uint64_t& hash : catalogue.Navigation)
        if (!in.Number(hash)) return std::nullopt;
    // Five bytes at least: two empty texts, two varints and the flag. With 1000 bytes left, a
    // count over 200 is refused before the resize.
    if (!in.Count(count, 5)) return std::nullopt;
    catalogue.Senders.resize(count);
    for (TSenderTally& sender : catalogue.Senders) {
        std::uint64_t dated = 0;
        if (!in.Text(sender.Address) || !in.Text(sender.Name) || !in.Varint(sender.Messages) ||
            !in.Signed(sender.Newest) || !in.Number(dated, 1))
            return std::nullopt;
        sender.Dated = dated != 0;
    }
    if (!in.Count(count, 4)) return std::nullopt;
    catalogue.Newest.resize(count);
    for (TNewestRow& row : catalogue.Newest) {
        std::uint64_t number = 0, attached = 0;
        if (!in.Signed(row.SortKey) || !in.Varint(number) || number > INT32_MAX ||
            !in.Text(row.Date) || !in.Text(row.Sender) || !in.Text(row.Subject) ||
            !in.Number(attached, 1))
            return std::nullopt;
        row.Number = static_cast<int>(number);
        row.Attached = attached != 0;
    }
    // What is left is the index's state, so there is no test for the end here. The offset counts
    // from the start of bytes, magic included, and not from the body that the reader was given.
    stateAt = static_cast<std::size_t>(in.Rest().data() - bytes.data());
    return catalogue;
}

std::string ExportCatalogueBytes(const TExportCatalogue& catalogue) {
    TRecordWriter out;
    out.Out = ExportMagic;
    out.Number(ExportFormatVersion, 4);
    out.Text(catalogue.Program);
    out.Varint(static_cast<std::uint32_t>(catalogue.Kind));
    out.Varint(static_cast<std::uint32_t>(catalogue.Format));
    out.Text(catalogue.Charset);
    WriteInputIdentity(catalogue, out);
    out.Number(catalogue.OutputSize);
    out.Number(catalogue.OutputTail);
    out.Number(catalogue.ResumeOutputSize);
    out.Varint(catalogue.Names.size());
    for (const std::string& name : catalogue.Names) out.Text(name);
    // Nothing follows the names but this sum, so the parser can insist on reaching the end.
    out.Number(HashOf(out.Out));
    return out.Out;
}

std::optional<TExportCatalogue> ParseExportCatalogue(std::string_view bytes) {
    std::optional<std::string_view> body = Checked(bytes, ExportMagic);
    if (!body) return std::nullopt;
    TRecordReader in(*body);
    TExportCatalogue catalogue;
    std::uint64_t version = 0, kind = 0, format = 0, count = 0;
    if (!in.Number(version, 4) || version != ExportFormatVersion || !in.Text(catalogue.Program) ||
        !in.Varint(kind) || !in.Varint(format) || !in.Text(catalogue.Charset) ||
        !ReadInputIdentity(in, catalogue) || !in.Number(catalogue.OutputSize) ||
        !in.Number(catalogue.OutputTail) || !in.Number(catalogue.ResumeOutputSize) ||
        catalogue.ResumeOutputSize > catalogue.OutputSize || !in.Count(count))
        return std::nullopt;
    // Tested while still 64 bits wide, so that a large number cannot turn into a small one in the
    // casts.
    if (kind > 16 || format > 16) return std::nullopt;
    catalogue.Kind = static_cast<int>(kind);
    catalogue.Format = static_cast<int>(format);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name;
        if (!in.Text(name)) return std::nullopt;
        catalogue.Names.push_back(std::move(name));
    }
    if (!in.AtEnd()) return std::nullopt;
    return catalogue;
}

namespace {

// The regular file name in folder opened for reading, and its size; never
// blocking on a FIFO or a device that stands at the name, nor through a
// link unless follow. Nothing when it is not there or is no regular file.
std::optional<std::pair<int, std::uint64_t>> OpenRegular(TFileSystem& system, int folder,
                                                         const char* name, bool follow) {
    TFileResult<int> opened =
        system.Open(folder, name, O_RDONLY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW), 0);
    if (opened.Error) return std::nullopt;
    // Asked of the open descriptor and not of the name, so the file judged is the one that is read
    // even if the name is replaced meanwhile.
    TFileResult<TFileStatus> status = system.Status(opened.Value);
    if (status.Error || status.Value.Kind != TFileStatus::EKind::Regular) {
        system.Close(opened.Value);
        return std::nullopt;
    }
    // The descriptor now belongs to the caller, who must close it. The size is that of this
    // moment; the file may still grow or shrink.
    return std::make_pair(opened.Value, status.Value.Size);
}

// Reads up to size bytes of fd into out; false on a failure.
bool ReadInto(TFileSystem& system, int fd, std::string& out, std::uint64_t size) {
    char buffer[65536];
    while (size > 0) {
        TFileResult<std::size_t> got = system.Read(
            fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof buffer)));
        if (got.Error) return false;
        // The end of the file is no failure: true can come with fewer bytes than asked for, and
        // the callers compare what they got. Bytes are added to what out already holds.
        if (got.Value == 0) break;
        out.append(buffer, got.Value);
        size -= got.Value;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> HashOfFile(TFileSystem& system, int folder, const char* name,
                                        std::uint64_t size, std::uint64_t from) {
    // Links are followed here, unlike in ReadSmallFile and FileBegins.
    std::optional<std::pair<int, std::uint64_t>> opened = OpenRegular(system, folder, name, true);
    if (!opened) return std::nullopt;
    const int fd = opened->first;
    TContentHash hash;
    std::string buffer(1 << 16, '\0');
    std::uint64_t left = size;
    while (left > 0) {
        TFileResult<std::size_t> got =
            system.Read(fd, buffer.data(),
                        static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        if (got.Error || got.Value == 0) break;
        std::string_view piece(buffer.data(), got.Value);
        // Bytes before from are read but not hashed. With from 70000 and full pieces of 65536, the
        // first piece is dropped whole and the second loses its first 4464 bytes. With size 100
        // and from 40, bytes 40 to 99 are hashed.
        if (from > 0) {
            std::size_t skip =
                static_cast<std::size_t>(std::min<std::uint64_t>(from, piece.size()));
            piece.remove_prefix(skip);
            from -= skip;
        }
        hash.Add(piece);
        // Counts the skipped bytes too, since size is measured from the start of the file.
        left -= got.Value;
    }
    system.Close(fd);
    // The file ended or failed before size bytes, and a hash of less would pass for a hash of the
    // whole.
    if (left > 0) return std::nullopt;
    return hash.Value();
}

std::uint64_t CatalogueLimit(std::uint64_t inputSize) {
    constexpr std::uint64_t Base = std::uint64_t{16} << 20, PerByte = 64;
    // 16 MiB and 64 bytes for each byte of input: 80 MiB for an input of 1 MiB. Past 2^56 bytes
    // the answer is fixed at 2^62, so that the product cannot overflow.
    return inputSize > (std::uint64_t{1} << 56) ? std::uint64_t{1} << 62
                                                : Base + PerByte * inputSize;
}

std::optional<std::string> ReadSmallFile(TFileSystem& system, int folder, const char* name,
                                         std::uint64_t most, std::string_view head) {
    std::optional<std::pair<int, std::uint64_t>> opened = OpenRegular(system, folder, name, false);
    if (!opened) return std::nullopt;
    const auto [fd, size] = *opened;
    // The last read asks for one byte more than most allows, which shows a file that grew after
    // its size was taken: with most 100 and a head of 4 it asks for 97, and a total of 101 is
    // refused. An empty head matches any file.
    std::string bytes;
    // Judged by its size and its head before the rest is read: a file of
    // gigabytes at the name costs nothing.
    bool good = size <= most && ReadInto(system, fd, bytes, head.size()) &&
                std::string_view(bytes) == head &&
                ReadInto(system, fd, bytes, most - bytes.size() + 1) && bytes.size() <= most;
    system.Close(fd);
    if (!good) return std::nullopt;
    return bytes;
}

bool FileBegins(TFileSystem& system, int folder, const char* name, std::string_view head) {
    std::optional<std::pair<int, std::uint64_t>> opened = OpenRegular(system, folder, name, false);
    if (!opened) return false;
    std::string bytes;
    // A file shorter than head is answered by its size, without a read. The comparison also covers
    // a read that came back short.
    bool begins = opened->second >= head.size() &&
                  ReadInto(system, opened->first, bytes, head.size()) && bytes == head;
    system.Close(opened->first);
    return begins;
}

// Pieces do not change the hash, so this equals what HashOfFile gives for a file of the same
// bytes.
std::uint64_t HashOf(std::string_view bytes) {
    TContentHash hash;
    hash.Add(bytes);
    return hash.Value();
}

}  // namespace mailfolio::archive
