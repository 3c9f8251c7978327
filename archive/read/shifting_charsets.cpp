/*
 * Turns text in the shifting 7-bit charsets into UTF-8 in one pass, with a small state machine
 * over the bytes. Callers map a normalised name to a kind with ShiftingCharsetOf and hand it on to
 * ShiftedToUtf8, which runs a reader of its own for each text. At each position the reader first
 * tries the shifts of its kind, then bytes that mean the same in every set, and only then reads a
 * character in the current set. Double-byte characters go through the EUC tables. What can't be
 * read becomes a replacement, and reading goes on.
 */
#include "archive/read/shifting_charsets.h"

#include <cstdint>

#include "archive/read/charset_tables.h"
#include "archive/read/utf8.h"

namespace mailfolio::archive {

namespace {

// The sets that the escapes designate. Double-byte ones are read as their
// EUC form: each byte with its high bit set.
enum class ESet { Ascii, Roman, Kana, Jis0208, Jis0212, Gb2312, Ksc5601, Latin1, Greek };

struct TEscape {
    std::string_view Bytes;  // after ESC
    ESet Set;
    bool Second;  // a G2 set, used one character at a time after ESC N
};

// No entry is the beginning of another, so the first match is the only one and the order is free.
constexpr TEscape JapaneseEscapes[] = {
    {"(B", ESet::Ascii, false},   {"(J", ESet::Roman, false},    {"(I", ESet::Kana, false},
    {"$@", ESet::Jis0208, false}, {"$B", ESet::Jis0208, false},  {"$(D", ESet::Jis0212, false},
    {"$A", ESet::Gb2312, false},  {"$(C", ESet::Ksc5601, false}, {".A", ESet::Latin1, true},
    {".F", ESet::Greek, true},
};

class TShiftedReader {
  public:
    TShiftedReader(std::string_view bytes, EShifting kind) : Bytes(bytes), Kind(kind) {
        // A double-byte character's two bytes mostly become three in UTF-8; the string still grows
        // if the text needs more.
        Out.reserve(bytes.size() * 3 / 2);
    }

    std::string Read() && {
        while (I < Bytes.size()) Step();
        // Out is a member, so a plain return would copy it. The move empties the reader, hence the
        // && that allows a call on a temporary only.
        return std::move(Out);
    }

  private:
    unsigned At(std::size_t i) const { return static_cast<unsigned char>(Bytes[i]); }

    void Step() {
        unsigned c = At(I);
        if (c == 0x1B && Escape()) return;
        if (Kind == EShifting::Iso2022Kr && (c == 0x0E || c == 0x0F)) {
            // The shift works whether or not the designating escape came before it.
            Set = c == 0x0E ? ESet::Ksc5601 : ESet::Ascii;
            ++I;
            return;
        }
        // A "~" as the second byte of a pair never gets here, since Pair takes both bytes at once.
        if (Kind == EShifting::Hz && c == '~' && Tilde()) return;
        // An ESC that gets here was refused by Escape. Only the ESC itself is replaced; the bytes
        // after it are read as text.
        if (c >= 0x80 || c == 0x1B) {
            Replace(1);
            return;
        }
        // Must come before Character, or a line end within double-byte text would be taken as the
        // first half of a pair.
        if (c <= 0x20 || c == 0x7F) {
            Out += static_cast<char>(c);
            ++I;
            return;
        }
        Character(Set);
    }

    // An escape that the charset knows, taken; false for any other.
    bool Escape() {
        std::string_view after = Bytes.substr(I + 1);
        if (Kind == EShifting::Iso2022Kr) {
            // The designation of KS C 5601, which SO then shifts into.
            if (!after.starts_with("$)C")) return false;
            // ESC and the three bytes "$)C"; the current set stays as it is.
            I += 4;
            return true;
        }
        if (Kind != EShifting::Iso2022Jp) return false;
        // Needs a byte after ESC N to read; without one, or with no G2 set designated yet, the ESC
        // ends up as a replacement. Set is left alone, so the shift covers one character.
        if (after.starts_with('N') && Second && I + 2 < Bytes.size()) {
            I += 2;
            Character(*Second);
            return true;
        }
        for (const TEscape& escape : JapaneseEscapes) {
            if (!after.starts_with(escape.Bytes)) continue;
            if (escape.Second)
                Second = escape.Set;
            else
                Set = escape.Set;
            I += 1 + escape.Bytes.size();
            return true;
        }
        return false;
    }

    // HZ's "~{", "~}", "~~" and "~" at a line's end, taken; false for any other.
    bool Tilde() {
        if (I + 1 >= Bytes.size()) return false;
        char next = Bytes[I + 1];
        if (next == '{' || next == '}') {
            Set = next == '{' ? ESet::Gb2312 : ESet::Ascii;
        } else if (next == '~') {
            Out += '~';
        } else if (next != '\n') {
            return false;
        }
        // For "~" at a line's end nothing was appended, so both it and the line feed vanish and
        // the lines join.
        I += 2;
        return true;
    }

    // The character at I in set, appended and passed over.
    void Character(ESet set) {
        unsigned c = At(I);
        switch (set) {
            case ESet::Ascii:
                Out += static_cast<char>(c);
                ++I;
                return;
            case ESet::Roman:
                if (c == 0x5C)
                    Out += "\xC2\xA5";
                else if (c == 0x7E)
                    Out += "\xE2\x80\xBE";
                else
                    Out += static_cast<char>(c);
                ++I;
                return;
            case ESet::Kana:
                if (c > 0x5F) return Replace(1);
                // 0x21 to 0x5F map in order to the halfwidth forms U+FF61 to U+FF9F: 0x31 gives
                // U+FF71.
                AppendUtf8(Out, 0xFF61 + (c - 0x21));
                ++I;
                return;
            case ESet::Latin1:
                // G2 sets hold the upper half of their 8-bit charset: 0x69 becomes 0xE9, "é".
                AppendUtf8(Out, c | 0x80);
                ++I;
                return;
            case ESet::Greek: {
                const TByteTable* greek = ByteTableOf("ISO-8859-7");
                const TByteTable::TEntry& entry = greek->Entries[c | 0x80];
                if (entry.Size == 0) return Replace(1);
                Out.append(entry.Bytes, entry.Size);
                ++I;
                return;
            }
            default:
                return Pair(set);
        }
    }

    void Pair(ESet set) {
        // Step has checked the first byte, not the second. Only the first is replaced, so that an
        // ESC or line end in second place still has its effect.
        if (I + 1 >= Bytes.size() || At(I + 1) < 0x21 || At(I + 1) > 0x7E) return Replace(1);
        char euc[3];
        std::size_t size = 0;
        // EUC-JP marks a JIS X 0212 character with a leading 0x8F; without it the same two bytes
        // would be looked up in JIS X 0208.
        if (set == ESet::Jis0212) euc[size++] = '\x8F';
        // For example 0x24 0x22 in JIS X 0208 becomes 0xA4 0xA2, the EUC-JP form of U+3042.
        euc[size++] = static_cast<char>(At(I) | 0x80);
        euc[size++] = static_cast<char>(At(I + 1) | 0x80);
        const char* table = set == ESet::Gb2312    ? "EUC-CN"
                            : set == ESet::Ksc5601 ? "EUC-KR"
                                                   : "EUC-JP";
        if (WideTableOf(table)->Append(std::string_view(euc, size), 0, Out) == 0)
            Out += Utf8Replacement;
        I += 2;
    }

    void Replace(std::size_t bytes) {
        Out += Utf8Replacement;
        I += bytes;
    }

    // A view only: the caller's bytes must outlive the reader.
    std::string_view Bytes;
    EShifting Kind;
    std::size_t I = 0;
    ESet Set = ESet::Ascii;
    std::optional<ESet> Second;
    std::string Out;
};

}  // namespace

std::optional<EShifting> ShiftingCharsetOf(std::string_view name) {
    // Names are compared exactly, so "HZ-GB-2312" must come in as "HZGB2312". The Japanese
    // variants share one kind, and so each accepts the escapes of all.
    if (name == "ISO2022JP" || name == "ISO2022JP1" || name == "ISO2022JP2" ||
        name == "CSISO2022JP" || name == "CSISO2022JP2")
        return EShifting::Iso2022Jp;
    if (name == "ISO2022KR" || name == "CSISO2022KR") return EShifting::Iso2022Kr;
    if (name == "HZGB2312" || name == "HZ") return EShifting::Hz;
    return std::nullopt;
}

std::string ShiftedToUtf8(std::string_view bytes, EShifting kind) {
    return TShiftedReader(bytes, kind).Read();
}

}  // namespace mailfolio::archive
