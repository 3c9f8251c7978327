#include "archive/read/utf8.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mailfolio::archive {

namespace {

// The sequence that begins with the non-ASCII byte at the start of bytes: how
// many of its bytes are a well-formed start (at least the first, even when it
// is no start at all), and whether they make a whole character. The second
// byte's range depends on the first, as Unicode's table of well-formed UTF-8
// gives it.
struct TSequence {
    std::size_t Bytes;
    bool Whole;
};

TSequence SequenceStart(std::string_view bytes) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char first = at(0);
    std::size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    if (length == 0) return {1, false};
    unsigned char low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
    unsigned char high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
    std::size_t k = 1;
    if (bytes.size() > 1 && at(1) >= low && at(1) <= high) {
        k = 2;
        while (k < length && k < bytes.size() && (at(k) & 0xC0) == 0x80) ++k;
    }
    return {k, k == length};
}

// The length of the well-formed character at the start of bytes; 0 when
// there is none.
std::size_t SequenceAt(std::string_view bytes) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) return 1;
    TSequence sequence = SequenceStart(bytes);
    return sequence.Whole ? sequence.Bytes : 0;
}

// How many bytes from the start of bytes are well-formed UTF-8.
std::size_t ValidPrefix(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they are ASCII and two-byte
        // characters (Cyrillic, Greek, accented Latin), whole within the
        // block: each lead byte (C2 to DF) then just before each
        // continuation byte (80 to BF), and no other byte beyond ASCII.
        if (i + 16 <= size) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
            if (high == 0) {
                i += 16;
                continue;
            }
            // As signed bytes: continuations are -128 to -65, leads -62 to -33.
            auto lead = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(-63)),
                                                _mm_cmplt_epi8(block, _mm_set1_epi8(-32)))));
            auto follow =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(-64))));
            // A lead byte last takes the block's next byte as its own.
            if ((lead | follow) == high && follow == ((lead << 1) & 0xFFFF)) {
                if (!(lead & 0x8000)) {
                    i += 16;
                    continue;
                }
                if (i + 16 < size && (data[i + 16] & 0xC0) == 0x80) {
                    i += 17;
                    continue;
                }
            }
            // Else byte by byte from the first byte beyond ASCII.
            i += static_cast<std::size_t>(std::countr_zero(high));
        }
#endif
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        // Two-byte characters (Cyrillic, Greek, accented Latin) in line.
        if (data[i] >= 0xC2 && data[i] <= 0xDF && i + 1 < size && (data[i + 1] & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        std::size_t length = SequenceAt(bytes.substr(i));
        if (length == 0) break;
        i += length;
    }
    return i;
}

// The bytes that one replacement stands for at the start of an invalid
// sequence: the longest start of a well-formed sequence, else one byte.
std::size_t InvalidRun(std::string_view bytes) { return SequenceStart(bytes).Bytes; }

}  // namespace

void AppendUtf8(std::string& out, std::uint32_t point) {
    char bytes[6];
    out.append(bytes,
               static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(point), bytes)));
}

bool IsAscii(std::string_view bytes) {
    // Many bytes at a time: any byte with its top bit set is not ASCII.
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.data() + i, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) return false;
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

bool IsValidUtf8(std::string_view bytes) { return ValidPrefix(bytes) == bytes.size(); }

std::string RepairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t valid = ValidPrefix(bytes.substr(i));
        out.append(bytes.substr(i, valid));
        i += valid;
        if (i == bytes.size()) break;
        // One replacement for the longest start of a sequence that could have
        // been valid, or for the one byte that could not.
        out += Utf8Replacement;
        i += InvalidRun(bytes.substr(i));
    }
    return out;
}

std::string FoldCase(std::string_view text) {
    return EachCharacter(text, [](gunichar c, std::string_view, std::string& out) {
        if (c < 0x80) {
            out += static_cast<char>(std::tolower(static_cast<int>(c)));
            return;
        }
        // Upper then lower case maps the forms of one letter ("ς", "σ", "Σ")
        // to one, as simple case folding does.
        char bytes[6];
        gint size = g_unichar_to_utf8(g_unichar_tolower(g_unichar_toupper(c)), bytes);
        out.append(bytes, static_cast<std::size_t>(size));
    });
}

}  // namespace mailfolio::archive
