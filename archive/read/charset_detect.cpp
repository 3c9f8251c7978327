#include "archive/read/charset_detect.h"

#include <glib.h>
#include <uchardet.h>

#include <type_traits>

#include "archive/read/charset.h"
#include "archive/read/charset_tables.h"
#include "archive/read/owned.h"
#include "archive/read/utf8.h"

namespace mailfolio::archive {

namespace {

// How much text read in a charset looks like a person's writing: letters in
// words of one script score, symbols stuck to letters and replacement
// characters cost, and so do Latin words made mostly of accented letters,
// which is what text of another script looks like when misread as Latin.
int Plausibility(const std::string& text) {
    int score = 0;
    const char* at = text.c_str();
    const char* end = at + text.size();
    // The word under way: its letters outside ASCII, inside it, its scripts.
    int wide = 0, narrow = 0;
    GUnicodeScript script = G_UNICODE_SCRIPT_COMMON;
    bool mixed = false;
    bool afterLetter = false;
    bool pendingSymbol = false;  // a non-ASCII symbol right before this point
    auto endWord = [&] {
        if (mixed) score -= 5;
        if (script == G_UNICODE_SCRIPT_LATIN && wide > 0)
            score += wide > narrow && wide + narrow > 2 ? -2 : wide;
        else if (script != G_UNICODE_SCRIPT_COMMON && wide > 0)
            score += wide;
        wide = narrow = 0;
        script = G_UNICODE_SCRIPT_COMMON;
        mixed = false;
    };
    while (at < end) {
        gunichar c = g_utf8_get_char(at);
        int bytes = static_cast<int>(g_utf8_next_char(at) - at);
        at = g_utf8_next_char(at);
        if (c == 0xFFFD) {
            score -= 5;
            endWord();
            afterLetter = pendingSymbol = false;
            continue;
        }
        if (g_unichar_isalpha(c)) {
            GUnicodeScript own = g_unichar_get_script(c);
            if (script == G_UNICODE_SCRIPT_COMMON)
                script = own;
            else if (own != script)
                mixed = true;
            if (c >= 0x80)
                wide += bytes > 1 && own != G_UNICODE_SCRIPT_LATIN ? bytes - 1 : 1;
            else
                ++narrow;
            if (pendingSymbol) score -= 3;
            afterLetter = true;
            pendingSymbol = false;
            continue;
        }
        endWord();
        bool symbol = c >= 0x80 && !g_unichar_isspace(c);
        if (symbol && afterLetter) score -= 3;
        pendingSymbol = symbol;
        afterLetter = false;
    }
    endWord();
    return score;
}

// Whether bytes are text in windows-1252: none of its five unused bytes.
bool IsWindows1252(std::string_view bytes) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            return false;
    }
    return true;
}

bool IsLatinSingleByte(std::string_view charset) {
    std::string name = NormalisedCharset(charset);
    for (std::string_view latin :
         {"WINDOWS1252", "WINDOWS1250", "WINDOWS1257", "WINDOWS1254", "ISO88591", "ISO88592",
          "ISO88593", "ISO88594", "ISO88599", "ISO885910", "ISO885913", "ISO885915", "ISO885916",
          "IBM852", "IBM850", "IBM437", "MACCENTRALEUROPE", "MAC"}) {
        if (name == latin) return true;
    }
    return false;
}

// The detector's verdict, checked where it guesses from little: a short text
// (it then often names a kindred code page) is read in the detector's charset
// and in one or two common ones, and the most plausible reading wins; a tie
// between Latin code pages goes to windows-1252.
constexpr std::size_t ShortText = 64;

std::string Plausible(std::string_view bytes, const std::string& detected) {
    std::size_t eightBit = 0;
    for (char c : bytes) eightBit += static_cast<unsigned char>(c) >= 0x80;
    if (eightBit >= ShortText || NormalisedCharset(detected) == "UTF8") return detected;
    std::string best = detected;
    int bestScore = Plausibility(ToUtf8(bytes, detected));
    bool latin = IsLatinSingleByte(detected);
    // A Latin page may be another Latin page; a short run of Han characters
    // in GB18030 often looks like Arabic or Hebrew to the detector.
    for (const char* other : {FallbackCharset, latin ? "WINDOWS-1250" : "GB18030"}) {
        if (NormalisedCharset(other) == NormalisedCharset(detected)) continue;
        if (other == FallbackCharset && !IsWindows1252(bytes)) continue;
        int score = Plausibility(ToUtf8(bytes, other));
        if (score > bestScore || (other == FallbackCharset && latin && score == bestScore)) {
            best = other;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace

std::string DetectCharset(std::string_view bytes) {
    TOwned<std::remove_pointer_t<uchardet_t>, uchardet_delete> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? name : "";
}

namespace {

// Whether the text's 8-bit bytes are too few for a detector to judge by: a
// few, each alone between ASCII ones ("\xA3 5", "wait\x85"), as Western
// text has them; the letters of other scripts come in runs.
bool TooFewToJudge(std::string_view bytes) {
    int count = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
        if (++count > 3) return false;
        if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80) return false;
    }
    return count > 0;
}

}  // namespace

std::string UndeclaredCharset(std::string_view bytes, std::string_view userCharset) {
    if (!userCharset.empty()) return std::string(userCharset);
    if (IsAscii(bytes)) return FallbackCharset;
    if (IsValidUtf8(bytes)) return "UTF-8";
    if (TooFewToJudge(bytes)) return FallbackCharset;
    std::string detected = DetectCharset(bytes);
    if (detected.empty()) detected = FallbackCharset;
    return Plausible(bytes, detected);
}

}  // namespace mailfolio::archive
