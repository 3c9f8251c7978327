#include "archive/read/header_text.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "archive/read/charset.h"
#include "archive/read/owned.h"

namespace mailfolio::archive {

namespace {

// One encoded word found in a value.
struct TEncodedWord {
    std::size_t Begin, End;  // its bytes in the value, "=?" to "?=" included
    std::string Charset;     // without a language ("utf-8*en" is "utf-8")
    std::string Bytes;       // decoded, in Charset
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// text with each marker and two hex digits made the byte they name, and "_"
// made a blank when underscores are blanks; any other byte as it stands.
std::string HexEscapesDecoded(std::string_view text, char marker, bool underscores) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (underscores && text[i] == '_') {
            out += ' ';
        } else if (text[i] == marker && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DecodeQ(std::string_view text) { return HexEscapesDecoded(text, '=', true); }

// Base64, skipping what is no base64 letter; a missing pad is no fault.
std::string DecodeB(std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        if (c == '=') break;
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The encoded word that starts at at ("=?"), if one does.
std::optional<TEncodedWord> WordAt(std::string_view value, std::size_t at) {
    std::size_t charsetEnd = value.find('?', at + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd == at + 2) return std::nullopt;
    if (charsetEnd + 2 >= value.size() || value[charsetEnd + 2] != '?') return std::nullopt;
    char encoding =
        static_cast<char>(std::toupper(static_cast<unsigned char>(value[charsetEnd + 1])));
    if (encoding != 'B' && encoding != 'Q') return std::nullopt;
    std::size_t textBegin = charsetEnd + 3;
    std::size_t textEnd = value.find("?=", textBegin);
    if (textEnd == std::string_view::npos) return std::nullopt;
    std::string_view text = value.substr(textBegin, textEnd - textBegin);
    if (text.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
    std::string charset(value.substr(at + 2, charsetEnd - at - 2));
    if (std::size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);
    for (char c : charset) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '(' || c == ')')
            return std::nullopt;
    }
    return TEncodedWord{at, textEnd + 2, charset, encoding == 'B' ? DecodeB(text) : DecodeQ(text)};
}

std::vector<TEncodedWord> EncodedWords(std::string_view value) {
    std::vector<TEncodedWord> words;
    for (std::size_t at = value.find("=?"); at != std::string_view::npos;) {
        if (auto word = WordAt(value, at)) {
            at = word->End;
            words.push_back(std::move(*word));
            at = value.find("=?", at);
        } else {
            at = value.find("=?", at + 1);
        }
    }
    return words;
}

bool AllBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// raw without its line breaks: a fold is the break alone, the blank after it
// stays.
std::string Unfolded(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c != '\r' && c != '\n') out += c;
    }
    std::size_t start = out.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : out.substr(start);
}

// An encoded word's bytes in UTF-8: a charset that cannot be converted, or
// ASCII holding 8-bit bytes, says nothing, and fallback is used.
std::string Converted(std::string_view bytes, const std::string& charset,
                      std::string_view fallback) {
    if (!IsKnownCharset(charset) || (IsAsciiCharset(charset) && HasEightBit(bytes)))
        return ToUtf8(bytes, fallback);
    return ToUtf8(bytes, charset);
}

// Calls text for every stretch of value outside encoded words and word for
// every run of adjacent encoded words in one charset (decoded to UTF-8); the
// blanks between two encoded words are no text.
template <class TText, class TWord>
void Walk(std::string_view value, std::string_view fallback, TText text, TWord word) {
    std::vector<TEncodedWord> words = EncodedWords(value);
    std::size_t at = 0;
    for (std::size_t i = 0; i < words.size();) {
        std::string_view between = value.substr(at, words[i].Begin - at);
        if (!(i > 0 && AllBlank(between))) text(between);
        std::string bytes = words[i].Bytes;
        std::size_t j = i + 1;
        while (j < words.size() &&
               AllBlank(value.substr(words[j - 1].End, words[j].Begin - words[j - 1].End)) &&
               g_ascii_strcasecmp(words[j].Charset.c_str(), words[i].Charset.c_str()) == 0) {
            bytes += words[j].Bytes;
            ++j;
        }
        word(Converted(bytes, words[i].Charset, fallback));
        at = words[j - 1].End;
        i = j;
    }
    text(value.substr(at));
}

}  // namespace

bool HasEightBit(std::string_view raw) {
    for (char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

namespace {

// Raw 8-bit header text: valid UTF-8 is UTF-8 whatever the message declares,
// as mail clients read it; else the fallback's.
std::string RawHeaderText(std::string_view text, std::string_view fallback) {
    return IsValidUtf8(text) ? std::string(text) : ToUtf8(text, fallback);
}

}  // namespace

std::string DecodeHeaderText(std::string_view raw, std::string_view fallback) {
    std::string value = Unfolded(raw);
    if (value.find("=?") == std::string::npos && !HasEightBit(value)) return value;
    std::string out;
    Walk(
        value, fallback,
        [&](std::string_view text) {
            out += HasEightBit(text) ? RawHeaderText(text, fallback) : std::string(text);
        },
        [&](const std::string& decoded) { out += decoded; });
    return IsValidUtf8(out) ? out : RepairUtf8(out);
}

std::string NormaliseHeader(std::string_view raw, std::string_view fallback) {
    std::string value = Unfolded(raw);
    std::string out;
    auto encoded = [&](const std::string& utf8) {
        TOwned<gchar, g_free> base64(
            g_base64_encode(reinterpret_cast<const guchar*>(utf8.data()), utf8.size()));
        out += "=?UTF-8?B?";
        out += base64.get();
        out += "?=";
    };
    Walk(
        value, fallback,
        [&](std::string_view text) {
            if (!HasEightBit(text)) {
                out += text;
                return;
            }
            // Each run of 8-bit words as one encoded word, the ASCII between
            // them as it stands, so that the structure is kept.
            std::size_t i = 0;
            while (i < text.size()) {
                std::size_t wordBegin = i;
                while (wordBegin < text.size() &&
                       static_cast<unsigned char>(text[wordBegin]) < 0x80)
                    ++wordBegin;
                // Back to the word's start: after a blank or a structural byte.
                while (wordBegin > i && std::string_view(" \t,<>\"()").find(text[wordBegin - 1]) ==
                                            std::string_view::npos)
                    --wordBegin;
                out += text.substr(i, wordBegin - i);
                if (wordBegin == text.size()) break;
                std::size_t wordEnd = wordBegin;
                while (wordEnd < text.size() &&
                       std::string_view(" \t,<>\"()").find(text[wordEnd]) == std::string_view::npos)
                    ++wordEnd;
                std::string_view word = text.substr(wordBegin, wordEnd - wordBegin);
                encoded(RawHeaderText(word, fallback));
                i = wordEnd;
            }
        },
        [&](const std::string& decoded) { encoded(decoded); });
    return out;
}

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A parameter's value without its quotes and their escapes.
std::string Unquoted(std::string_view value) {
    value = Trimmed(value);
    if (value.size() < 2 || value.front() != '"') return std::string(value);
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '"') break;
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> HeaderParameter(std::string_view raw, std::string_view name,
                                           std::string_view fallback) {
    std::string value = Unfolded(raw);
    std::optional<std::string> plain;
    // RFC 2231's pieces by their number (the single form is number 0), each
    // with whether it is percent-encoded.
    std::map<int, std::pair<std::string, bool>> pieces;
    std::size_t at = value.find(';');
    while (at != std::string::npos) {
        std::size_t begin = at + 1, end = begin;
        bool quoted = false;
        for (; end < value.size(); ++end) {
            if (value[end] == '\\' && quoted) {
                ++end;
            } else if (value[end] == '"') {
                quoted = !quoted;
            } else if (value[end] == ';' && !quoted) {
                break;
            }
        }
        std::string_view parameter = std::string_view(value).substr(begin, end - begin);
        at = end < value.size() ? end : std::string::npos;
        std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = Trimmed(parameter.substr(0, equals));
        std::string_view given = parameter.substr(equals + 1);
        if (SameLetters(key, name)) {
            if (!plain) plain = Unquoted(given);
            continue;
        }
        if (key.size() <= name.size() || !SameLetters(key.substr(0, name.size()), name) ||
            key[name.size()] != '*')
            continue;
        std::string_view rest = key.substr(name.size() + 1);
        bool encoded = rest.ends_with('*') || rest.empty();
        if (rest.ends_with('*')) rest.remove_suffix(1);
        int number = 0;
        if (!rest.empty()) {
            if (rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string_view::npos)
                continue;
            number = std::stoi(std::string(rest));
        }
        pieces.emplace(number, std::make_pair(Unquoted(given), encoded));
    }
    if (pieces.empty() || pieces.begin()->first != 0) {
        if (!plain) return std::nullopt;
        return DecodeHeaderText(*plain, fallback);
    }
    // The first piece names the charset (and language) of the encoded ones.
    std::string charset;
    std::string bytes;
    int expected = 0;
    for (auto& [number, piece] : pieces) {
        if (number != expected++) break;
        std::string_view text = piece.first;
        if (piece.second && number == 0) {
            std::size_t first = text.find('\'');
            std::size_t second =
                first == std::string_view::npos ? first : text.find('\'', first + 1);
            if (second != std::string_view::npos) {
                charset = std::string(text.substr(0, first));
                text.remove_prefix(second + 1);
            }
        }
        bytes += piece.second ? HexEscapesDecoded(text, '%', false) : std::string(text);
    }
    if (!charset.empty() && IsKnownCharset(charset)) return ToUtf8(bytes, charset);
    return DecodeHeaderText(bytes, fallback);
}

}  // namespace mailfolio::archive
