/*
 * Turns a catalogue into one string of bytes and back, and holds the streaming hash that guards
 * those bytes. CatalogueBytes appends the fields to a TWriter in a fixed order and ends with the
 * hash of all that came before. ParseCatalogue checks that hash first and then reads the fields
 * through a TReader in the same order, so the two functions must change together. TContentHash
 * takes its input in pieces, keeping what does not fill a word until the next piece or until
 * Value.
 */
#include "catalogue.h"

#include <algorithm>
#include <cstring>

namespace mailfolio::archive {

namespace {

constexpr std::string_view Magic = "mailfolio catalogue\n";
constexpr std::uint32_t FormatVersion = 1;

// Numbers little-endian, texts as their length and bytes.
class TWriter {
  public:
    void Number(std::uint64_t value, int bytes = 8) {
        for (int i = 0; i < bytes; ++i) Out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void Text(std::string_view text) {
        Number(text.size(), 4);
        Out += text;
    }
    std::string Out;
};

// At never passes the end of Bytes, so the subtractions in Number and Text cannot wrap. Both
// compare with what is left before they move At.
class TReader {
  public:
    explicit TReader(std::string_view bytes) : Bytes(bytes) {}
    bool Number(std::uint64_t& value, int bytes = 8) {
        if (Bytes.size() - At < static_cast<std::size_t>(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(Bytes[At + i]))
                     << (8 * i);
        At += bytes;
        return true;
    }
    bool Text(std::string& text) {
        std::uint64_t size = 0;
        if (!Number(size, 4) || Bytes.size() - At < size) return false;
        text.assign(Bytes.substr(At, size));
        At += size;
        return true;
    }
    bool AtEnd() const { return At == Bytes.size(); }

  private:
    std::string_view Bytes;
    std::size_t At = 0;
};

std::uint64_t HashOf(std::string_view bytes) {
    TContentHash hash;
    hash.Add(bytes);
    return hash.Value();
}

}  // namespace

void TContentHash::Word(std::uint64_t word) {
    State ^= word * 0xBF58476D1CE4E5B9ull;
    // The rotation brings the high bits, where a multiply gathers its changes, down to where the
    // next multiply spreads them again.
    State = (State << 27 | State >> 37) * 0x94D049BB133111EBull + 0x2545F4914F6CDD1Dull;
}

void TContentHash::Add(std::string_view bytes) {
    Length += bytes.size();
    // Bytes left by the last call are filled up to a word first, so the cuts between pieces do not
    // show. After 5 bytes, a piece of 6 gives 3 to complete the word and leaves 3 pending.
    if (PendingSize > 0) {
        std::size_t take = std::min(sizeof Pending - PendingSize, bytes.size());
        std::memcpy(Pending + PendingSize, bytes.data(), take);
        PendingSize += take;
        bytes.remove_prefix(take);
        if (PendingSize < sizeof Pending) return;
        std::uint64_t word;
        std::memcpy(&word, Pending, 8);
        Word(word);
        PendingSize = 0;
    }
    while (bytes.size() >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data(), 8);
        Word(word);
        bytes.remove_prefix(8);
    }
    std::memcpy(Pending, bytes.data(), bytes.size());
    PendingSize = bytes.size();
}

std::uint64_t TContentHash::Value() const {
    std::uint64_t last = 0;
    std::memcpy(&last, Pending, PendingSize);
    TContentHash copy = *this;
    // At most 7 bytes are pending, so the top byte of the word is free for their number. Without
    // it a trailing zero byte would give the same word as no byte at all. Working on a copy lets
    // Add go on afterwards.
    copy.Word(last ^ (static_cast<std::uint64_t>(PendingSize) << 56));
    copy.Word(Length);
    std::uint64_t value = copy.State;
    value ^= value >> 31;
    return value * 0xD6E8FEB86659FD93ull ^ (value >> 29);
}

std::string CatalogueBytes(const TCatalogue& catalogue) {
    TWriter out;
    out.Out = Magic;
    out.Number(FormatVersion, 4);
    out.Text(catalogue.Program);
    out.Number(static_cast<std::uint64_t>(catalogue.Kind), 4);
    out.Text(catalogue.Charset);
    out.Number(catalogue.PreferPlain ? 1 : 0, 1);
    out.Text(catalogue.UpIndex);
    out.Number(catalogue.InputSize);
    out.Number(catalogue.InputHash);
    out.Number(static_cast<std::uint32_t>(catalogue.Messages), 4);
    out.Number(static_cast<std::uint32_t>(catalogue.SearchShards), 4);
    out.Text(catalogue.FirstDate);
    out.Text(catalogue.LastDate);
    out.Number(catalogue.Zones.size(), 4);
    for (std::int32_t zone : catalogue.Zones) out.Number(static_cast<std::uint32_t>(zone), 4);
    out.Number(catalogue.Shown.size(), 4);
    for (const auto& [instant, offset] : catalogue.Shown) {
        out.Number(static_cast<std::uint64_t>(instant));
        out.Number(static_cast<std::uint32_t>(offset), 4);
    }
    // The hash is taken before its own 8 bytes are appended, and covers the magic too.
    out.Number(HashOf(out.Out));
    return out.Out;
}

std::optional<TCatalogue> ParseCatalogue(std::string_view bytes) {
    // The least size, 20 bytes of magic and 8 of checksum, keeps the subtraction below from
    // wrapping.
    if (bytes.size() < Magic.size() + 8 || !bytes.starts_with(Magic)) return std::nullopt;
    std::string_view body = bytes.substr(0, bytes.size() - 8);
    TReader check(bytes.substr(body.size()));
    std::uint64_t sum = 0;
    if (!check.Number(sum) || sum != HashOf(body)) return std::nullopt;
    TReader in(body.substr(Magic.size()));
    TCatalogue catalogue;
    std::uint64_t version = 0, kind = 0, plain = 0, messages = 0, shards = 0, count = 0;
    if (!in.Number(version, 4) || version != FormatVersion || !in.Text(catalogue.Program) ||
        !in.Number(kind, 4) || !in.Text(catalogue.Charset) || !in.Number(plain, 1) ||
        !in.Text(catalogue.UpIndex) || !in.Number(catalogue.InputSize) ||
        !in.Number(catalogue.InputHash) || !in.Number(messages, 4) || !in.Number(shards, 4) ||
        !in.Text(catalogue.FirstDate) || !in.Text(catalogue.LastDate) || !in.Number(count, 4))
        return std::nullopt;
    catalogue.Kind = static_cast<int>(kind);
    catalogue.PreferPlain = plain != 0;
    catalogue.Messages = static_cast<int>(messages);
    catalogue.SearchShards = static_cast<int>(shards);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t zone = 0;
        if (!in.Number(zone, 4)) return std::nullopt;
        // Narrowing to 32 bits first restores the sign: -3600 is stored as 0xFFFFF1F0 and comes
        // back as -3600.
        catalogue.Zones.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(zone)));
    }
    if (!in.Number(count, 4)) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t instant = 0, offset = 0;
        if (!in.Number(instant) || !in.Number(offset, 4)) return std::nullopt;
        catalogue.Shown.emplace_back(static_cast<std::int64_t>(instant),
                                     static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)));
    }
    // Bytes left over mean another layout, even when the checksum holds.
    if (!in.AtEnd()) return std::nullopt;
    return catalogue;
}

}  // namespace mailfolio::archive
