#pragma once

#include <glib.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "archive/read/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Words as search compares them: text cut into runs of letters and digits,
// each decomposed, without marks, case folded, at the speed of a scan. The
// archive's script folds a query the same way. The templates give each word
// to a sink as it is found, so that the index's own loop takes it in line.

namespace mailfolio::archive::words {

// A word is indexed by its first MaxWordBytes (cut on a character
// boundary), so that a long compound is found; runs longer than
// MaxRunBytes (base64, hex, long links) are no words anyone searches for.
constexpr std::size_t MaxWordBytes = 40;
constexpr std::size_t MaxRunBytes = 200;

// For each byte: 0 when it ends a word, 0xFF when it begins a character
// beyond ASCII, else the byte as a word holds it, in lower case.
constexpr auto AsciiWord = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80)
            table[c] = 0xFF;
        else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
            table[c] = static_cast<unsigned char>(c);
        else if (c >= 'A' && c <= 'Z')
            table[c] = static_cast<unsigned char>(c + 32);
    }
    return table;
}();

// A word's first eight bytes, zeros after a shorter one: most words are
// told apart by these alone. Gathered byte by byte below eight, for a copy of
// a length known only at run time was a call of its own for every word.
[[gnu::always_inline]] inline std::uint64_t HeadOf(std::string_view word) {
    std::uint64_t head = 0;
    if (word.size() >= 8 || std::endian::native != std::endian::little) {
        std::memcpy(&head, word.data(), std::min<std::size_t>(word.size(), 8));
        return head;
    }
    for (std::size_t i = 0; i < word.size(); ++i)
        head |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
    return head;
}

// The same for a word with at least eight bytes readable from its start:
// one load, the bytes past a shorter word masked off.
[[gnu::always_inline]] inline std::uint64_t HeadOfPadded(std::string_view word) {
    if (std::endian::native != std::endian::little || word.size() >= 8) return HeadOf(word);
    std::uint64_t head;
    std::memcpy(&head, word.data(), 8);
    return head & ((std::uint64_t{1} << (8 * word.size())) - 1);
}

inline std::uint64_t WordHash(std::string_view word, std::uint64_t head) {
    std::uint64_t hash = (head ^ (word.size() * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    for (std::size_t i = 8; i < word.size(); i += 8) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, word.data() + i, std::min<std::size_t>(word.size() - i, 8));
        hash = (hash ^ (hash >> 32) ^ bytes) * 0xC4CEB9FE1A85EC53ull;
    }
    return hash ^ (hash >> 29);
}

// Whether two words of the same size are the same, for the short words of
// the index: eight bytes at a time, the last eight overlapping, in line
// (a call of memcmp for each was a twelfth of a run).
[[gnu::always_inline]] inline bool SameWord(const char* a, const char* b, std::size_t size) {
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    auto eight = [](const char* at) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, 8);
        return bytes;
    };
    for (std::size_t i = 0; i + 8 < size; i += 8)
        if (eight(a + i) != eight(b + i)) return false;
    return eight(a + size - 8) == eight(b + size - 8);
}

// The code point at text[i] and its length; a byte that begins no valid
// character is a character of its own that is no letter.
// Decoded here, in line, by Unicode's table of well-formed sequences (no
// overlong form, no surrogate, nothing past U+10FFFF): a call into the
// library for every character was a tenth of a run on 8-bit text.
[[gnu::always_inline]] inline std::pair<gunichar, std::size_t> CharacterAt(std::string_view text,
                                                                           std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const gunichar first = at(0);
    if (first < 0x80) return {first, 1};
    const std::size_t left = text.size() - i;
    auto follows = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        return k < left && at(k) >= low && at(k) <= high;
    };
    if (first >= 0xC2 && first <= 0xDF && follows(1))
        return {(first & 0x1F) << 6 | (at(1) & 0x3F), 2};
    if (first >= 0xE0 && first <= 0xEF &&
        follows(1, first == 0xE0 ? 0xA0 : 0x80, first == 0xED ? 0x9F : 0xBF) && follows(2))
        return {(first & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F), 3};
    if (first >= 0xF0 && first <= 0xF4 &&
        follows(1, first == 0xF0 ? 0x90 : 0x80, first == 0xF4 ? 0x8F : 0xBF) && follows(2) &&
        follows(3))
        return {(first & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F),
                4};
    return {0xFFFD, 1};
}

// Whether c is written without blanks between words (Han, Hiragana,
// Katakana): such text is indexed by overlapping pairs of characters.
inline bool IsUnspaced(gunichar c) {
    if (c < 0x2E80) return false;
    if (c == 0x3005 || c == 0x3006 || c == 0x30FC) return true;  // iteration and length marks
    GUnicodeScript script = g_unichar_get_script(c);
    return script == G_UNICODE_SCRIPT_HAN || script == G_UNICODE_SCRIPT_HIRAGANA ||
           script == G_UNICODE_SCRIPT_KATAKANA;
}

// Gives word a folded word, cut to MaxWordBytes, and its first eight bytes
// (see HeadOf).
template <class TWordSink>
void Emit(std::string_view folded, TWordSink& word) {
    if (folded.empty() || folded.size() > MaxRunBytes) return;
    std::string_view cut = CutUtf8(folded, MaxWordBytes);
    word(cut, HeadOf(cut));
}

// Gives word the words of a folded run of letters and digits: its stretches
// of spaced scripts whole, its unspaced ones (see IsUnspaced) as every pair
// of neighbouring characters, a lone one as itself.
template <class TWordSink>
void EmitWords(std::string_view text, TWordSink& word) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = CharacterAt(text, i);
        if (!IsUnspaced(c)) {
            i += length;
            continue;
        }
        Emit(text.substr(start, i - start), word);
        // The unspaced stretch from i on.
        std::size_t first = i, second = i + length;
        std::size_t end = second;
        while (end < text.size() && IsUnspaced(CharacterAt(text, end).first))
            end += CharacterAt(text, end).second;
        if (end == second) Emit(text.substr(first, length), word);
        while (second < end) {
            std::size_t next = second + CharacterAt(text, second).second;
            Emit(text.substr(first, next - first), word);
            first = second;
            second = next;
        }
        start = i = end;
    }
    Emit(text.substr(start), word);
}

// c decomposed on its own (NFKD is that and a reordering of marks, which
// are dropped) and case folded as search compares words, appended to out.
void AppendFoldedCharacter(std::string& out, gunichar c);

// What search makes of each character of the Basic Multilingual Plane,
// worked out once and kept for the thread: its folded form and whether it
// is a letter or digit, or a mark. Looking the library's tables up for every
// character of every message was the largest cost of 8-bit text.
class TFoldTable {
  public:
    struct TEntry {
        char Bytes[13];
        std::uint8_t Size;  // of Bytes; Long: the folded form is too long to keep
        bool Alnum, Mark;
        // A letter or digit whose folded form is letters and digits of spaced
        // scripts alone: a word of such characters is its folded bytes whole.
        bool Simple;
        bool Known;
    };
    static constexpr std::uint8_t Long = 0xFF;

    TFoldTable() : Entries(std::make_unique<TEntry[]>(0x10000)) {}

    const TEntry& Of(gunichar c) {
        TEntry& entry = Entries[c];
        if (!entry.Known) [[unlikely]]
            Fill(entry, c);
        return entry;
    }

  private:
    [[gnu::noinline]] static void Fill(TEntry& entry, gunichar c);

    std::unique_ptr<TEntry[]> Entries;
};

// The table of this thread, made when first asked for (see ReleaseThreadFolds).
TFoldTable& Folds();

// The table is passed down from where a text's scan begins: reaching the
// thread's own for every character cost a tenth of the scan.
inline bool IsAlnum(TFoldTable& folds, gunichar c) {
    return c < 0x10000 ? folds.Of(c).Alnum : g_unichar_isalnum(c);
}

inline bool IsWordCharacter(TFoldTable& folds, gunichar c) {
    if (c < 0x10000) {
        const TFoldTable::TEntry& entry = folds.Of(c);
        return entry.Alnum || entry.Mark;
    }
    return g_unichar_isalnum(c) || g_unichar_ismark(c);
}

// A run of word characters with some beyond ASCII: decomposed, without marks,
// case folded, then cut where that left other characters.
template <class TWordSink>
void FoldRun(TFoldTable& folds, std::string_view run, TWordSink& word) {
    std::string folded;
    folded.reserve(run.size() + 8);
    for (std::size_t i = 0; i < run.size();) {
        auto [c, length] = CharacterAt(run, i);
        i += length;
        if (c < 0x10000) {
            const TFoldTable::TEntry& entry = folds.Of(c);
            if (entry.Size != TFoldTable::Long) {
                folded.append(entry.Bytes, entry.Size);
                continue;
            }
        }
        AppendFoldedCharacter(folded, c);
    }
    std::string_view text = folded;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = CharacterAt(text, i);
        if (!IsAlnum(folds, c)) {
            EmitWords(text.substr(start, i - start), word);
            start = i + length;
        }
        i += length;
    }
    EmitWords(text.substr(start), word);
}

#if defined(__SSE2__)
// Which of the bytes of v (ASCII) are from low to high.
inline __m128i Within(__m128i v, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), v));
}
#endif

#if defined(__SSE2__)
// Sixty-four ASCII bytes at once: classified and folded once, then each word
// in them found by its bits and given to word, with no new look at the
// bytes. Gives how many bytes it took, and whether it stopped at a word that
// reaches the block's end or a byte beyond ASCII, for the careful reading.
template <class TWordSink>
std::pair<unsigned, bool> WordsOfBlock(const unsigned char* bytes, char* lowerBlock,
                                       TWordSink& word) {
    std::uint64_t wordBytes = 0, beyond = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const __m128i lowered =
            _mm_add_epi8(block, _mm_and_si128(Within(block, 'A', 'Z'), _mm_set1_epi8(0x20)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lowerBlock + 16 * part), lowered);
        wordBytes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                         _mm_or_si128(Within(lowered, 'a', 'z'), Within(block, '0', '9')))))
                     << (16 * part);
        beyond |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(block)))
                  << (16 * part);
    }
    unsigned at = 0;
    bool left = false;
    while (at < 64) {
        const std::uint64_t next = (wordBytes | beyond) & (~std::uint64_t{0} << at);
        if (next == 0) {
            at = 64;
            break;
        }
        const auto start = static_cast<unsigned>(std::countr_zero(next));
        const std::uint64_t after = ~wordBytes & (~std::uint64_t{0} << start);
        at = start;
        if (((beyond >> start) & 1) != 0 || after == 0) {
            left = true;
            break;
        }
        const auto end = static_cast<unsigned>(std::countr_zero(after));
        if (((beyond >> end) & 1) != 0) {
            left = true;
            break;
        }
        std::string_view one(lowerBlock + start, std::min<std::size_t>(end - start, MaxWordBytes));
        word(one, HeadOfPadded(one));
        at = end;
    }
    return {at, left};
}
#endif

// The words of text, as ForEachWord gives them, to word.
template <class TWordSink>
void EachWord(std::string_view text, TWordSink&& word) {
    // The run under way, folded; past MaxRunBytes only counted. The slack
    // takes a last character's whole folded form and a read of eight bytes.
    char folded[MaxRunBytes + 16];
#if defined(__SSE2__)
    char lowerBlock[64 + 16];  // the slack takes a read of eight bytes
#endif
    TFoldTable& folds = Folds();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
#if defined(__SSE2__)
        if (i + 64 <= size) {
            const auto [taken, left] = WordsOfBlock(bytes + i, lowerBlock, word);
            i += taken;
            if (!left) continue;
        }
#endif
        unsigned char c = AsciiWord[bytes[i]];
        if (c == 0) {
            ++i;
            continue;
        }
        // A run of letters and digits folded here as it is read, in one pass:
        // ASCII by the table above, others by their entry when it is simple
        // (see TFoldTable), which is how most text beyond ASCII is.
        std::size_t start = i, length = 0;
        bool careful = false;
        while (i < size && (c = AsciiWord[bytes[i]]) != 0) {
            if (c != 0xFF) {
                if (length <= MaxRunBytes) folded[length] = static_cast<char>(c);
                ++length;
                ++i;
                continue;
            }
            auto [character, bytesOf] = CharacterAt(text, i);
            if (character >= 0x10000) {
                careful = IsWordCharacter(folds, character);
                break;
            }
            const TFoldTable::TEntry& entry = folds.Of(character);
            if (!entry.Simple) {
                careful = entry.Alnum || entry.Mark;
                break;
            }
            // Eight bytes copied whatever the size (the slack takes them): a
            // move, not a call, for nearly every folded form.
            if (length <= MaxRunBytes) {
                if (entry.Size <= 8) {
                    std::memcpy(folded + length, entry.Bytes, 8);
                } else {
                    std::memcpy(folded + length, entry.Bytes, entry.Size);
                }
            }
            length += entry.Size;
            i += bytesOf;
        }
        if (careful) {
            // A mark, an unspaced script or a letter that folds to more than
            // letters: the run is taken whole and folded character by
            // character.
            i = start;
            while (i < size) {
                auto [character, bytesOf] = CharacterAt(text, i);
                if (!IsWordCharacter(folds, character)) break;
                i += bytesOf;
            }
            FoldRun(folds, text.substr(start, i - start), word);
            continue;
        }
        if (length == 0) {
            i += CharacterAt(text, i).second;  // beyond ASCII, and no letter
            continue;
        }
        if (length <= MaxRunBytes) {
            // The run's buffer has room past its last byte (see above).
            std::string_view cut = CutUtf8(std::string_view(folded, length), MaxWordBytes);
            word(cut, HeadOfPadded(cut));
        }
    }
}

}  // namespace mailfolio::archive::words
