#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The charsets that mailfolio reads by tables of its own, the same on every
// system: those of one byte a character, and the Chinese, Japanese and Korean
// ones.

namespace mailfolio::archive {

// A charset's name in capitals without "-" and "_": "utf-8", "UTF8" and
// "utf_8" are one.
std::string NormalisedCharset(std::string_view charset);

// What each byte of a charset of one byte a character stands for, in UTF-8
// (Size 0: no character of the charset).
struct TByteTable {
    struct TEntry {
        char Bytes[4];
        std::uint8_t Size;
    };
    TEntry Entries[256];
    // Its text comes in marks of their own after the letters (windows-1255
    // and windows-1258), composed afterwards.
    bool Composes = false;
    // Every byte below 128 is the ASCII character.
    bool KeepsAscii = true;
};

// The Chinese, Japanese and Korean charsets of one or two bytes a character
// (EUC-JP's third plane and GB18030's four bytes too), read by tables that
// the build makes from the C library's converters, so that every system
// reads them alike, undefined sequences included: each is a replacement for
// its first byte, and reading goes on at the next, as with the converter.
struct TWideSource {
    const char* Name;
    const char* Names;
    unsigned Third;  // the lead byte of EUC-JP's three-byte plane; 0: none
    const std::uint16_t* Values;
    std::size_t Size;
    const std::uint32_t* Runs;  // GB18030's four-byte runs: linear number, character, length
    std::size_t RunsSize;
    const std::uint32_t* Beyond;  // two-byte sequences beyond the plane: sequence, character
    std::size_t BeyondSize;
};

class TWideTable {
  public:
    static constexpr std::uint16_t Lead = 0xFFFE, None = 0xFFFF, Far = 0xFFFC;
    static constexpr unsigned FirstTrail = 0x30, Trails = 0xFF - 0x30;

    explicit TWideTable(const TWideSource& source);

    // bytes read as the charset: each undefined sequence a replacement for
    // its first byte.
    std::string Decode(std::string_view bytes) const;
    // The character of the sequence at bytes[i], appended to out: the bytes
    // it took, or 0 (and nothing appended) when it is none.
    std::size_t Append(std::string_view bytes, std::size_t i, std::string& out) const;

  private:
    // The character that the lead byte at i begins, appended: its bytes, or 0
    // when it is none.
    std::size_t Longer(std::string_view bytes, std::size_t i, std::string& out) const;

    const TWideSource& Source;
    std::array<const std::uint16_t*, 256> Rows{};
    const std::uint16_t* Plane = nullptr;
    std::unordered_map<std::uint32_t, std::uint32_t> Beyond;
};

// The table of the charset named, or null; "x-mac-cyrillic" is
// "mac-cyrillic", as mail names it.
const TByteTable* ByteTableOf(std::string_view charset);
const TWideTable* WideTableOf(std::string_view charset);

}  // namespace mailfolio::archive
