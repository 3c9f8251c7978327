#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_system.h"

namespace mailfolio::archive {

class TRecordReader;
class TRecordWriter;

// A sender as a page of senders lists it: the address, the name on the
// newest of its messages, how many there are, and that message's date as
// the index sorts it (Dated false when none of them is dated).
struct TSenderTally {
    std::string Address, Name;
    std::uint64_t Messages = 0;
    std::int64_t Newest = 0;
    bool Dated = false;
};

// One of an archive's newest dated messages, as its index lists it.
struct TNewestRow {
    std::int64_t SortKey = 0;  // of its date as shown
    int Number = 0;
    std::string Date, Sender, Subject;
    bool Attached = false;
};

// The input a catalogue was made of, as both an archive's and an export's
// keep it: its size and a hash of its bytes; where reading can be taken up (an
// offset in the input after which its bytes have no bearing on the messages
// before it) and how many messages come before that; and the messages read.
struct TInputIdentity {
    std::uint64_t InputSize = 0, InputHash = 0;
    std::uint64_t ResumeAt = 0;
    int ResumeMessages = 0;
    int Messages = 0;
};
void WriteInputIdentity(const TInputIdentity& identity, TRecordWriter& out);
// false when the bytes are damaged: a resume place past the input's end, or
// more messages before it than in all.
bool ReadInputIdentity(TRecordReader& in, TInputIdentity& identity);

// What an archive keeps of the run that made it, in its folder, so that a
// later run of the same input with the same settings finds it up to date
// and touches nothing, or, when the input only grew, takes up the run where
// it ended: the settings; the input's size, a hash of its bytes, and where
// its last whole message ended; what the tree's index needs of it; the zoned
// dates its pages show with the offset each was shown in (a change of the
// converter's zone changes them); a hash of each file of the index and of
// each page's navigation, so that only what changes is written again; and
// what the index was given of every message. Versioned, with a checksum;
// the same bytes on every system.
struct TCatalogue : TInputIdentity {
    std::string Program;  // the program's version that wrote it
    int Kind = 0;
    std::string Charset;
    bool PreferPlain = false;
    bool Originals = true;  // each message's original saved beside its page
    std::string UpIndex;    // the href of the index above it; empty: none
    std::string Title;      // the input's name, as the index is titled
    int SearchShards = 1;
    std::string FirstDate, LastDate;
    std::vector<std::int32_t> Zones;
    std::vector<std::pair<std::int64_t, std::int32_t>> Shown;  // instant, offset
    // The files of the index, by name (the search's with "search/" before
    // it), each with the hash of its bytes; index.htm among them.
    std::vector<std::pair<std::string, std::uint64_t>> Files;
    std::vector<std::uint64_t> Navigation;  // the hash of each page's, by number from 1
    std::vector<TSenderTally> Senders;      // by address, for a profile's page of senders
    std::vector<TNewestRow> Newest;         // newest first, for a profile's top index
    std::string IndexState;                 // TIndex::Save's bytes
};
std::string CatalogueBytes(const TCatalogue& catalogue);
// The same in pieces, so that the index's state, its last and largest part,
// is written into the catalogue's bytes as it is made: its head (all but
// IndexState), then IndexState's bytes, then the checksum.
void CatalogueHead(const TCatalogue& catalogue, TRecordWriter& out);
void FinishCatalogue(TRecordWriter& out);

// The catalogue in bytes; nothing when they are no catalogue of this
// format's version, or damaged.
std::optional<TCatalogue> ParseCatalogue(std::string_view bytes);
// The same, its IndexState the bytes themselves, not a copy of them.
std::optional<TCatalogue> ParseCatalogue(std::string&& bytes);
// Whether bytes are a whole catalogue of another version of mailfolio's
// catalogues, which this one does not read (an archive to make anew, not a
// damaged one).
bool IsOtherCatalogueVersion(std::string_view bytes);
// All but IndexState, which begins at stateAt in bytes.
std::optional<TCatalogue> ParseCatalogueHead(std::string_view bytes, std::size_t& stateAt);

// What an export keeps of the run that made it, beside what it wrote, so
// that a later run of the same input grown longer appends what follows: the
// settings, the input's size, hash and resume place as an archive's
// catalogue has them, the messages, and what it wrote: the mbox's size and
// the hash of its last bytes, or the .eml files' names.
struct TExportCatalogue : TInputIdentity {
    std::string Program;
    int Kind = 0, Format = 0;
    std::string Charset;
    std::uint64_t OutputSize = 0, OutputTail = 0;
    // Where in the mbox the messages after ResumeMessages begin: its size,
    // or the start of a last message that is read again once the input grew.
    std::uint64_t ResumeOutputSize = 0;
    std::vector<std::string> Names;
};

std::string ExportCatalogueBytes(const TExportCatalogue& catalogue);
std::optional<TExportCatalogue> ParseExportCatalogue(std::string_view bytes);

// The hash of the first size bytes of the file name (relative to folder);
// nothing when it cannot be read or is shorter.
std::optional<std::uint64_t> HashOfFile(TFileSystem& system, int folder, const char* name,
                                        std::uint64_t size, std::uint64_t from = 0);
// The most bytes that a catalogue of an input of inputSize bytes takes, with
// room to spare (the archives of real mail take less than half the input): a
// larger file at the name is no catalogue of it, and is not read.
std::uint64_t CatalogueLimit(std::uint64_t inputSize);

// The bytes of a small regular file name in folder, no link followed and
// never blocking; nothing when it is not there, is no regular file, cannot be
// read, is longer than most or does not begin with head.
std::optional<std::string> ReadSmallFile(TFileSystem& system, int folder, const char* name,
                                         std::uint64_t most, std::string_view head = {});
// Whether the regular file name in folder begins with head, read no further.
bool FileBegins(TFileSystem& system, int folder, const char* name, std::string_view head);

// The hash of bytes as TContentHash gives it.
std::uint64_t HashOf(std::string_view bytes);

// A 64-bit hash of a stream of bytes, fed in pieces of any size (the pieces
// do not change it): not for secrets, for noticing that a file changed. Four
// lanes of 8 bytes each, mixed side by side, so that it keeps up with reading.
class TContentHash {
  public:
    void Add(std::string_view bytes);
    std::uint64_t Value() const;

  private:
    void Block(const unsigned char* bytes);
    std::uint64_t Lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                              0x27D4EB2F165667C5ull};
    std::uint64_t Length = 0;
    unsigned char Pending[32] = {};
    std::size_t PendingSize = 0;
};

}  // namespace mailfolio::archive
