/*
 * Cuts text into folded words, keeps for each word the messages it is in, and writes both words
 * and message rows as script files. Add passes a message's texts to AddText, which gets the words
 * from ForEachWord and appends to each word's postings the distance from its previous message.
 * Messages must therefore be added in ascending order. Write comes after the last Add: it spreads
 * the words over shards, decodes the postings and turns message numbers into places in the
 * newest-first order.
 */
#include "search_index.h"

#include <glib.h>

#include <algorithm>

#include "html_text.h"
#include "owned.h"

namespace mailfolio::archive {

namespace {

// Longer words (base64, long links) are no words anyone searches for.
constexpr std::size_t MaxWordBytes = 40;

bool IsAsciiWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Marks count as part of a word, so that a letter followed by a separate accent does not cut it;
// FoldRun takes them out later.
bool IsWordCharacter(gunichar c) { return g_unichar_isalnum(c) || g_unichar_ismark(c); }

// The code point at text[i] and its length; a byte that begins no valid
// character is a character of its own that is no letter.
std::pair<gunichar, std::size_t> CharacterAt(std::string_view text, std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return {byte, 1};
    gunichar c = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
    // GLib's two error values stand for invalid and for incomplete characters. Both give a length
    // of 1, so callers always move on, and bytes after the bad one get their own chance.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {0xFFFD, 1};
    return {c, static_cast<std::size_t>(g_utf8_next_char(text.data() + i) - (text.data() + i))};
}

// Words too long are dropped whole, not shortened, and are measured after folding. The view passed
// on is good only during the call.
void Emit(std::string_view folded, const std::function<void(std::string_view)>& word) {
    if (!folded.empty() && folded.size() <= MaxWordBytes) word(folded);
}

// A run of word characters with some beyond ASCII: decomposed, without marks,
// case folded, then cut where that left other characters.
void FoldRun(std::string_view run, const std::function<void(std::string_view)>& word) {
    // Compatibility decomposition parts letters from their accents, so "Café" ends up as "cafe"
    // and is found without typing the accent. The result is null for invalid UTF-8, and the run
    // then gives no word.
    TOwned<gchar, g_free> decomposed(
        g_utf8_normalize(run.data(), static_cast<gssize>(run.size()), G_NORMALIZE_NFKD));
    if (!decomposed) return;
    std::string bare;
    for (const gchar* at = decomposed.get(); *at; at = g_utf8_next_char(at)) {
        if (!g_unichar_ismark(g_utf8_get_char(at))) bare.append(at, g_utf8_next_char(at) - at);
    }
    TOwned<gchar, g_free> folded(g_utf8_casefold(bare.data(), static_cast<gssize>(bare.size())));
    std::string_view text = folded.get();
    std::size_t start = 0;
    // Decomposing can bring in characters that belong to no word: a one-half sign becomes 1, a
    // fraction slash and 2, which gives the words "1" and "2".
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = CharacterAt(text, i);
        if (!g_unichar_isalnum(c)) {
            Emit(text.substr(start, i - start), word);
            start = i + length;
        }
        i += length;
    }
    Emit(text.substr(start), word);
}

// Seven bits to a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02.
// Distances below 128 take one byte.
void AppendVarint(std::string& out, std::uint32_t value) {
    while (value >= 0x80) {
        out += static_cast<char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// Digits come out lowest first and are then appended in reverse: 71 gives "1z". A 32-bit value
// needs at most seven digits, and 0 still gives one.
void AppendBase36(std::string& out, std::uint32_t value) {
    char digits[8];
    int size = 0;
    do {
        digits[size++] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
        value /= 36;
    } while (value != 0);
    while (size > 0) out += digits[--size];
}

}  // namespace

void ForEachWord(std::string_view text, const std::function<void(std::string_view)>& word) {
    std::string lower;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80 && !IsAsciiWordByte(byte)) {
            ++i;
            continue;
        }
        // A run of ASCII letters and digits, the common case, folded here.
        std::size_t start = i;
        while (i < text.size() && IsAsciiWordByte(static_cast<unsigned char>(text[i]))) ++i;
        // The ASCII run may be only the start of a word: in "naïve" it stops after "na". Then the
        // quick way is left, and the whole word is read again from its start.
        bool wider = i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80 &&
                     IsWordCharacter(CharacterAt(text, i).first);
        if (!wider && i > start) {
            lower.assign(text.substr(start, i - start));
            for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
            Emit(lower, word);
            continue;
        }
        // A run with characters beyond ASCII in it.
        i = start;
        while (i < text.size()) {
            auto [c, length] = CharacterAt(text, i);
            if (!IsWordCharacter(c)) break;
            i += length;
        }
        // A character beyond ASCII that is in no word, such as a dash, must be stepped over here,
        // or the loop would stay on it for good.
        if (i == start) {
            i += CharacterAt(text, i).second;
            continue;
        }
        FoldRun(text.substr(start, i - start), word);
    }
}

// Only the first three characters count, so words that begin alike, such as "mail" and "mailbox",
// share a file. Continuation bytes are taken with their character, never cut off. shards must not
// be 0.
std::size_t ShardOf(std::string_view word, std::size_t shards) {
    std::size_t end = 0;
    for (int characters = 0; end < word.size() && characters < 3; ++characters) {
        ++end;
        while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) ++end;
    }
    std::uint32_t hash = 2166136261u;  // FNV-1a, as the script computes it
    for (char c : word.substr(0, end)) {
        // Without the unsigned cast, bytes beyond ASCII could be sign-extended where char is
        // signed and change the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash % shards;
}

void TSearchIndex::AddText(std::string_view text, std::uint32_t message) {
    ForEachWord(text, [&](std::string_view word) {
        auto found = Words.find(std::string(word));
        if (found == Words.end()) found = Words.emplace(std::string(word), TPostings{}).first;
        TPostings& postings = found->second;
        // Last is the message's number plus one, so that 0 can mean no message yet. A word in
        // messages 0 and 4 stores the distances 1 and 4. A lower number than the last would make
        // the unsigned difference wrap.
        if (postings.Last == message + 1) return;  // already in this message
        std::size_t before = postings.Deltas.size();
        AppendVarint(postings.Deltas, message + 1 - postings.Last);
        PostingBytes += postings.Deltas.size() - before;
        postings.Last = message + 1;
    });
}

// n counts from 1, the index from 0. A nested message is added under the number of the one that
// holds it, so a hit in it leads to the outer message.
void TSearchIndex::Add(const TMessageView& view, int n) {
    const auto message = static_cast<std::uint32_t>(n - 1);
    for (const auto& [label, value] : view.Headers) {
        if (label == "From" || label == "To" || label == "Cc" || label == "Subject")
            AddText(value, message);
    }
    AddText(view.Body, message);
    if (!view.Html.empty()) AddText(HtmlToText(view.Html), message);
    for (const TAttachment& attachment : view.Attachments) AddText(attachment.Name, message);
    for (const TMessageView& nested : view.Nested) Add(nested, n);
}

// One shard for each 32 KiB of postings begun, at most 256: 100 KiB give 4. The number grows with
// the postings, so it is final only after the last Add.
std::size_t TSearchIndex::Shards() const {
    return std::clamp<std::size_t>(PostingBytes / (32 * 1024) + 1, 1, 256);
}

// place gives each message's row by its number from 0. It must cover every indexed message and
// hold each row from 0 to its size less one exactly once, since it is turned around below.
void TSearchIndex::Write(
    const std::vector<std::uint32_t>& place,
    const std::function<void(std::size_t, std::string&)>& row,
    const std::function<void(const std::string&, std::string_view)>& file) const {
    const std::size_t shards = Shards();
    std::vector<std::vector<const std::pair<const std::string, TPostings>*>> byShard(shards);
    for (const auto& entry : Words) byShard[ShardOf(entry.first, shards)].push_back(&entry);
    std::string text;
    std::vector<std::uint32_t> places;
    for (std::size_t k = 0; k < shards; ++k) {
        auto& words = byShard[k];
        std::sort(words.begin(), words.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        text = "mailfolioWords(" + std::to_string(k) + ",\"";
        for (const auto* entry : words) {
            // The messages' places, newest first, each after the one before.
            places.clear();
            std::uint32_t message = 0;
            const std::string& deltas = entry->second.Deltas;
            for (std::size_t i = 0; i < deltas.size();) {
                std::uint32_t delta = 0;
                // Undoes AppendVarint: AC 02 gives 0x2C plus 2 shifted by 7, which is 300.
                for (int shift = 0;; shift += 7) {
                    auto byte = static_cast<unsigned char>(deltas[i++]);
                    delta |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
                    if (!(byte & 0x80)) break;
                }
                message += delta;
                places.push_back(place[message - 1]);
            }
            // Postings follow message numbers, not rows. Sorting keeps the differences written
            // below from going negative: places 0, 3 and 40 become "0,3,11".
            std::sort(places.begin(), places.end());
            // Only before the first word does the text end in a quote, so only later words get a
            // line end, written as a script escape.
            if (text.back() != '"') text += "\\n";
            text += entry->first;  // letters and digits only: nothing to escape
            text += "\\t";
            std::uint32_t previous = 0;
            for (std::size_t i = 0; i < places.size(); ++i) {
                if (i > 0) text += ',';
                AppendBase36(text, places[i] - previous);
                previous = places[i];
            }
        }
        text += "\");\n";
        // A shard without words gets its file too, so every number below Shards() has one.
        file("words-" + std::to_string(k) + ".js", text);
    }
    // The rows, newest first, a block to a file.
    std::vector<std::size_t> byPlace(place.size());
    // Turns place around, from row to message: 2, 0, 1 becomes 1, 2, 0.
    for (std::size_t i = 0; i < place.size(); ++i) byPlace[place[i]] = i;
    for (std::size_t first = 0, block = 0; first < byPlace.size(); first += BlockRows, ++block) {
        text = "mailfolioMessages(" + std::to_string(block) + ",[";
        for (std::size_t p = first; p < std::min(byPlace.size(), first + BlockRows); ++p) {
            if (p > first) text += ",\n";
            row(byPlace[p], text);
        }
        text += "]);\n";
        file("messages-" + std::to_string(block) + ".js", text);
    }
}

void AppendScriptString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == 0x7F) {
            static const char* const Hex = "0123456789abcdef";
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 end a line in older script parsers.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

}  // namespace mailfolio::archive
