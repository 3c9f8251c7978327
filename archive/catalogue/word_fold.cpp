#include "archive/catalogue/word_fold.h"

#include <functional>

#include "archive/catalogue/search_index.h"

namespace mailfolio::archive {

namespace words {

namespace {

// The case of a character as search compares it: upper case, then lower
// case, each by the character alone (whatever the locale), and the two
// letters whose lower case has two forms made one: "Ã" (sharp s) as
// "ss", final sigma as sigma. The archive's script folds a query so too.
void AppendFolded(std::string& out, gunichar c) {
    gunichar lower = g_unichar_tolower(g_unichar_toupper(c));
    if (lower == 0xDF) {
        out += "ss";
        return;
    }
    if (lower == 0x3C2) lower = 0x3C3;
    char bytes[6];
    out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(lower, bytes)));
}

// Each thread's own, made when first asked for and let go by ReleaseThreadFolds:
// a pointer, for MinGW frees a thread's storage before it runs the destructors
// of the objects kept in it.
thread_local TFoldTable* ThreadFolds = nullptr;

}  // namespace

// Each character decomposed on its own: NFKD is that and a reordering of
// marks, which are dropped, so the whole run need not be normalised.
void AppendFoldedCharacter(std::string& out, gunichar c) {
    gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
    gsize count = g_unichar_fully_decompose(c, TRUE, parts, G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
    for (gsize k = 0; k < count; ++k) {
        if (!g_unichar_ismark(parts[k])) AppendFolded(out, parts[k]);
    }
}

void TFoldTable::Fill(TEntry& entry, gunichar c) {
    std::string folded;
    AppendFoldedCharacter(folded, c);
    entry.Alnum = g_unichar_isalnum(c);
    entry.Mark = g_unichar_ismark(c);
    entry.Simple = false;
    if (folded.size() <= sizeof entry.Bytes) {
        std::memcpy(entry.Bytes, folded.data(), folded.size());
        entry.Size = static_cast<std::uint8_t>(folded.size());
        entry.Simple = entry.Alnum && !IsUnspaced(c) && !folded.empty();
        for (const char* at = folded.data(); entry.Simple && at < folded.data() + folded.size();
             at = g_utf8_next_char(at)) {
            gunichar part = g_utf8_get_char(at);
            entry.Simple = g_unichar_isalnum(part) && !IsUnspaced(part);
        }
    } else {
        entry.Size = Long;
    }
    entry.Known = true;
}

// Not inlined: where it was, the compiler looked the thread's table up
// again for every character instead of keeping its address.
[[gnu::noinline]] TFoldTable& Folds() {
    if (!ThreadFolds) ThreadFolds = new TFoldTable;
    return *ThreadFolds;
}

}  // namespace words

void ReleaseThreadFolds() {
    delete words::ThreadFolds;
    words::ThreadFolds = nullptr;
}

void ForEachWord(std::string_view text, const std::function<void(std::string_view)>& word) {
    words::EachWord(text, [&](std::string_view folded, std::uint64_t) { word(folded); });
}

}  // namespace mailfolio::archive
