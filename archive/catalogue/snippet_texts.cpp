#include "archive/catalogue/snippet_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "archive/catalogue/search_index.h"
#include "archive/catalogue/word_fold.h"

namespace mailfolio::archive {

namespace {

// The characters that stand for pieces, by the piece's number: first the
// ASCII ones a script string holds as they are (none that it escapes, no
// blank), then every code point from U+0080 on but the line ends U+2028 and
// U+2029 and the surrogates. The script maps them back the same way.
constexpr auto AsciiCodes = [] {
    std::array<char, 128> codes{};
    std::size_t n = 0;
    for (int c = 0x21; c < 0x7F; ++c)
        if (c != '"' && c != '\\' && c != '<') codes[n++] = static_cast<char>(c);
    return codes;
}();
constexpr std::uint32_t AsciiCount = 0x7F - 0x21 - 3;
// As many pieces as there are such characters.
constexpr std::uint32_t MostPieces = AsciiCount + (0x110000 - 0x80) - 2 - 0x800;

void AppendCode(std::string& out, std::uint32_t number) {
    if (number < AsciiCount) {
        out += AsciiCodes[number];
        return;
    }
    std::uint32_t code = 0x80 + (number - AsciiCount);
    if (code >= 0x2028) code += 2;
    if (code >= 0xD800) code += 0x800;
    if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
}

// The number of the piece whose character begins at text[i], and the
// character's length; false for bytes AppendCode does not write.
bool ReadCode(std::string_view text, std::size_t& i, std::uint32_t& number) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned first = byte(i);
    if (first < 0x80) {
        const char* at = std::find(AsciiCodes.begin(), AsciiCodes.begin() + AsciiCount,
                                   static_cast<char>(first));
        if (at == AsciiCodes.begin() + AsciiCount) return false;
        number = static_cast<std::uint32_t>(at - AsciiCodes.begin());
        ++i;
        return true;
    }
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = first & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    i += length;
    if (code >= 0xE000) code -= 0x800;
    if (code >= 0x202A) code -= 2;
    if (code < 0x80) return false;
    number = code - 0x80 + AsciiCount;
    return true;
}

// Calls piece for each piece of text between its blanks, empty ones too,
// as the script's split(" ") gives them.
template <class TPiece>
void EachPiece(std::string_view text, TPiece&& piece) {
    // By a look at each byte: pieces are short, and a search called for each
    // cost more than the look.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        piece(text.substr(start, i - start));
        start = i + 1;
    }
    piece(text.substr(start));
}

}  // namespace

std::string TextBlockScript(std::size_t block, const std::vector<std::string>& texts) {
    // Each piece once, where it first came, with its count; and each text
    // as the pieces it has, by those places (one lookup of a piece in all).
    std::vector<std::string_view> pieces;
    std::vector<std::uint64_t> heads;  // of the pieces, by place (see HeadOf)
    std::vector<std::uint32_t> counts, sequence;
    std::vector<std::uint32_t> slots(1024);  // places plus one, by hash; 0: free
    auto placeOf = [&](std::string_view piece) {
        const std::uint64_t head = words::HeadOf(piece);
        const std::uint64_t hash = words::WordHash(piece, head);
        std::size_t mask = slots.size() - 1;
        std::size_t slot = hash & mask;
        for (; slots[slot] != 0; slot = (slot + 1) & mask) {
            const std::uint32_t known = slots[slot] - 1;
            if (heads[known] == head && pieces[known].size() == piece.size() &&
                (piece.size() <= 8 ||
                 words::SameWord(pieces[known].data(), piece.data(), piece.size())))
                return known;
        }
        const auto place = static_cast<std::uint32_t>(pieces.size());
        pieces.push_back(piece);
        heads.push_back(head);
        counts.push_back(0);
        slots[slot] = place + 1;
        if (pieces.size() * 2 > slots.size()) {
            slots.assign(slots.size() * 2, 0);
            mask = slots.size() - 1;
            for (std::uint32_t k = 0; k < pieces.size(); ++k) {
                std::size_t at = words::WordHash(pieces[k], heads[k]) & mask;
                while (slots[at] != 0) at = (at + 1) & mask;
                slots[at] = k + 1;
            }
        }
        return place;
    };
    std::vector<std::size_t> ends;
    for (const std::string& text : texts) {
        EachPiece(text, [&](std::string_view piece) {
            const std::uint32_t place = placeOf(piece);
            ++counts[place];
            sequence.push_back(place);
        });
        ends.push_back(sequence.size());
    }
    // The most frequent first, so that they cost a byte; ties where they came.
    std::vector<std::uint32_t> byCount(pieces.size());
    for (std::uint32_t k = 0; k < byCount.size(); ++k) byCount[k] = k;
    std::stable_sort(byCount.begin(), byCount.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return counts[a] > counts[b]; });
    std::vector<std::uint32_t> number(pieces.size());
    std::string all;
    for (std::uint32_t k = 0; k < byCount.size(); ++k) {
        number[byCount[k]] = k;
        if (k >= MostPieces) continue;
        if (k > 0) all += ' ';
        all += pieces[byCount[k]];
    }
    std::string script = "mailfolioText(" + std::to_string(block) + ",";
    AppendScriptString(script, all);
    script += ",[";
    std::string coded;
    for (std::size_t t = 0, at = 0; t < texts.size(); ++t) {
        if (t > 0) script += ",\n";
        coded.clear();
        // A block of more pieces than characters (no mail has so many
        // words) quotes each text up to its first piece past them.
        for (; at < ends[t] && number[sequence[at]] < MostPieces; ++at)
            AppendCode(coded, number[sequence[at]]);
        at = ends[t];
        AppendScriptString(script, coded);
    }
    script += "]);\n";
    return script;
}

std::vector<std::string> TextBlockTexts(std::string_view script, std::size_t block) {
    if (!script.starts_with("mailfolioText(" + std::to_string(block) + ",\"") ||
        !script.ends_with("]);\n"))
        return {};
    std::vector<std::string> strings = ScriptStrings(script);
    if (strings.empty()) return {};
    std::vector<std::string_view> pieces;
    EachPiece(strings[0], [&](std::string_view piece) { pieces.push_back(piece); });
    std::vector<std::string> texts;
    for (std::size_t t = 1; t < strings.size(); ++t) {
        std::string_view coded = strings[t];
        std::string& text = texts.emplace_back();
        for (std::size_t i = 0; i < coded.size();) {
            const bool first = i == 0;
            std::uint32_t number = 0;
            if (!ReadCode(coded, i, number) || number >= pieces.size()) return {};
            if (!first) text += ' ';
            text += pieces[number];
        }
    }
    return texts;
}

}  // namespace mailfolio::archive
