#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mailfolio::archive {

// The bytes of the archive's own files of records: fixed-size numbers
// little-endian, varints of 7 bits a byte, signed ones zigzagged, texts as
// their length and bytes. The same bytes on every system.
class TRecordWriter {
  public:
    void Number(std::uint64_t value, int bytes = 8) {
        for (int i = 0; i < bytes; ++i) Out += static_cast<char>((value >> (8 * i)) & 0xFF);
        Check();
    }
    void Varint(std::uint64_t value) {
        while (value >= 0x80) {
            Out += static_cast<char>(0x80 | (value & 0x7F));
            value >>= 7;
        }
        Out += static_cast<char>(value);
    }
    void Signed(std::int64_t value) {
        Varint((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    void Text(std::string_view text) {
        Varint(text.size());
        Out += text;
        Check();
    }
    std::string Out;
    // When set, given what Out holds each time it passes SpillBytes, which
    // then leaves it: a large file of records is written as it is made.
    std::function<void(std::string_view)> Spill;
    static constexpr std::size_t SpillBytes = std::size_t{1} << 20;

  private:
    void Check() {
        if (Spill && Out.size() >= SpillBytes) {
            Spill(Out);
            Out.clear();
        }
    }
};

// Reads what TRecordWriter wrote; each call false when the bytes run out or
// are no such record, and the reader is then of no further use.
class TRecordReader {
  public:
    explicit TRecordReader(std::string_view bytes) : Bytes(bytes) {}
    bool Number(std::uint64_t& value, int bytes = 8) {
        if (Bytes.size() - At < static_cast<std::size_t>(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(Bytes[At + i]))
                     << (8 * i);
        At += bytes;
        return true;
    }
    bool Varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (At == Bytes.size()) return false;
            auto byte = static_cast<unsigned char>(Bytes[At++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    bool Signed(std::int64_t& value) {
        std::uint64_t raw = 0;
        if (!Varint(raw)) return false;
        value = static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
        return true;
    }
    bool Text(std::string_view& text) {
        std::uint64_t size = 0;
        if (!Varint(size) || Bytes.size() - At < size) return false;
        text = Bytes.substr(At, size);
        At += size;
        return true;
    }
    bool Text(std::string& text) {
        std::string_view view;
        if (!Text(view)) return false;
        text.assign(view);
        return true;
    }
    // A count of things of at least minimum bytes each, no more than the
    // bytes left can hold: a damaged count never makes a huge allocation.
    bool Count(std::uint64_t& count, std::size_t minimum = 1) {
        return Varint(count) && count <= (Bytes.size() - At) / minimum;
    }
    bool AtEnd() const { return At == Bytes.size(); }
    // What is left to read, all of it.
    std::string_view Rest() {
        std::string_view rest = Bytes.substr(At);
        At = Bytes.size();
        return rest;
    }

  private:
    std::string_view Bytes;
    std::size_t At = 0;
};

}  // namespace mailfolio::archive
