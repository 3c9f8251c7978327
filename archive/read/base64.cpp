/*
 * Turns base64 text into bytes and back. Decoding looks each byte up in a table and takes four
 * letters at a time while they come unbroken, falling to single bytes around line ends, pads and
 * strays. Encoding takes three bytes at a time and pads the last group.
 */
#include "archive/read/base64.h"

#include <array>
#include <cstdint>

namespace mailfolio::archive {

namespace {

constexpr std::uint8_t NoLetter = 0xFF;

constexpr auto Values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(NoLetter);
    constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < letters.size(); ++i)
        values[static_cast<unsigned char>(letters[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

}  // namespace

std::string DecodeBase64(std::string_view text) {
    // Room for the most the text can give, cut to size at the end: 7 letters give 5 bytes and get
    // 6.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* to = out.data();
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = at + text.size();
    std::uint32_t bits = 0;
    int count = 0;  // letters in bits
    while (at < end) {
        // Whole groups of four letters in a row: the common case, in one step.
        if (count == 0) {
            while (end - at >= 4) {
                std::uint32_t a = Values[at[0]], b = Values[at[1]], c = Values[at[2]],
                              d = Values[at[3]];
                // Letter values stay below 64, so only NoLetter sets the high bit and one test
                // covers all four. The group is then read byte by byte from its start.
                if ((a | b | c | d) & 0x80) break;
                std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
                to[0] = static_cast<char>(group >> 16);
                to[1] = static_cast<char>(group >> 8);
                to[2] = static_cast<char>(group);
                to += 3;
                at += 4;
            }
            // Without this the read below would go past the end.
            if (at == end) break;
        }
        unsigned char letter = *at++;
        std::uint8_t value = Values[letter];
        if (value == NoLetter) {
            // A pad ends the group: what it holds is written, the rest starts anew.
            if (letter == '=' && count > 0) {
                // Two letters hold 12 bits, of which the low 4 are dropped: "QQ" is 16 and 16, so
                // 1040 >> 4 gives 65, "A". Three letters give two bytes; a single one has too few
                // bits and gives none.
                if (count >= 2) *to++ = static_cast<char>(bits >> (count * 6 - 8));
                if (count >= 3) *to++ = static_cast<char>(bits >> (count * 6 - 16));
                bits = 0;
                count = 0;
            }
            continue;
        }
        bits = bits << 6 | value;
        if (++count == 4) {
            to[0] = static_cast<char>(bits >> 16);
            to[1] = static_cast<char>(bits >> 8);
            to[2] = static_cast<char>(bits);
            to += 3;
            bits = 0;
            count = 0;
        }
    }
    // Text that stops without a pad still gives the bytes its last letters hold.
    if (count >= 2) *to++ = static_cast<char>(bits >> (count * 6 - 8));
    if (count >= 3) *to++ = static_cast<char>(bits >> (count * 6 - 16));
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Missing bytes count as zero bits: "A" alone gives the values 16 and 16, then two pads,
        // "QQ==".
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += Letters[group >> 18 & 63];
        out += Letters[group >> 12 & 63];
        out += i + 1 < bytes.size() ? Letters[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? Letters[group & 63] : '=';
    }
    return out;
}

}  // namespace mailfolio::archive
