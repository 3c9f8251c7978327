#include "archive/catalogue/search_index.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/catalogue/record_io.h"

namespace mailfolio::archive {

namespace {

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

std::size_t ShardOf(std::string_view word, std::size_t shards) {
    // A field's word is filed by the word, its tag aside ("f:anna" as "anna").
    if (word.size() > 2 && word[1] == ':') word.remove_prefix(2);
    // A pair ("friday lunch") by the whole of it: a phrase looks pairs up
    // only whole, and so the many pairs of a common word spread over all.
    std::size_t end = word.find(' ') != std::string_view::npos ? word.size() : 0;
    for (int characters = 0; end < word.size() && characters < 2; ++characters) {
        ++end;
        while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) ++end;
    }
    std::uint32_t hash = 2166136261u;  // FNV-1a, as the script computes it
    for (char c : word.substr(0, end)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash % shards;
}

namespace {

// Makes the shards' files, on helper threads when there are any, and hands
// them to file in order on this one; no more than a few wait made, so that
// what is held stays small whatever the number of shards.
void WriteShards(std::size_t shards, std::size_t helpers,
                 const std::function<void(std::size_t, std::string&, std::string&)>& make,
                 const std::function<void(const std::string&, std::string_view)>& file) {
    const std::size_t ahead = 2 * (helpers + 1);
    std::vector<std::string> texts(ahead);
    std::vector<char> ready(ahead);
    std::size_t next = 0, taken = 0;
    bool stop = false;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable changed;
    auto work = [&] {
        std::string deltas;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock,
                         [&] { return stop || failure || next == shards || next < taken + ahead; });
            if (stop || failure || next == shards) return;
            const std::size_t k = next++;
            lock.unlock();
            std::string text;
            try {
                make(k, text, deltas);
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
                changed.notify_all();
                return;
            }
            lock.lock();
            texts[k % ahead] = std::move(text);
            ready[k % ahead] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // The helpers are stopped and waited for however this ends.
    struct TJoin {
        std::vector<std::thread>& Threads;
        std::mutex& Mutex;
        std::condition_variable& Changed;
        bool& Stop;
        ~TJoin() {
            {
                std::lock_guard lock(Mutex);
                Stop = true;
            }
            Changed.notify_all();
            for (std::thread& thread : Threads) thread.join();
        }
    } join{threads, mutex, changed, stop};
    try {
        for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked: those there are do it all.
    }
    std::string text, deltas;
    for (std::size_t k = 0; k < shards; ++k) {
        if (threads.empty()) {
            // No helper: made here.
            make(k, text, deltas);
        } else {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready[k % ahead] || failure; });
            if (failure) std::rethrow_exception(failure);
            text = std::move(texts[k % ahead]);
            ready[k % ahead] = 0;
            ++taken;
            changed.notify_all();
        }
        file("words-" + std::to_string(k) + ".js", text);
    }
}

}  // namespace

void TSearchIndex::Write(const std::vector<std::uint32_t>& place,
                         const std::function<void(std::size_t, std::string&)>& row,
                         const std::function<void(const std::string&, std::string_view)>& file,
                         std::size_t keptRows, const std::function<bool(const std::string&)>& keeps,
                         std::size_t threads) const {
    const std::size_t shards = Shards();
    std::vector<std::vector<std::uint32_t>> byShard(shards);
    for (std::uint32_t w = 0; w < WordText.size(); ++w)
        byShard[ShardOf(TextOf(w), shards)].push_back(w);
    // A shard's file is made of its own words alone, and reads the index
    // only: shards are made side by side, as many at a time as threads.
    auto shardText = [&](std::size_t k, std::string& text, std::string& deltas) {
        auto& words = byShard[k];
        std::sort(words.begin(), words.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return TextOf(a) < TextOf(b); });
        text = "mailfolioWords(" + std::to_string(k) + ",\"";
        for (std::uint32_t entry : words) {
            // The messages' numbers, each after the one before: the list
            // as it is kept, so that new mail only adds to its end.
            if (text.back() != '"') text += "\\n";
            text += TextOf(entry);  // letters, digits and blanks: nothing to escape
            text += "\\t";
            Deltas(entry, deltas);
            std::uint64_t delta = 0;
            for (TRecordReader in(deltas); in.Varint(delta);) {
                AppendBase36(text, static_cast<std::uint32_t>(delta));
                text += ',';
            }
            text.pop_back();
        }
        text += "\");\n";
    };
    WriteShards(shards, std::min(std::max<std::size_t>(threads, 1), shards) - 1, shardText, file);
    std::string text;
    // The rows in input order, a block to a file, so that new mail changes
    // only the last blocks; and which message stands at each place, newest
    // first, as the difference from the one before.
    for (std::size_t first = 0, block = 0; first < place.size(); first += BlockRows, ++block) {
        std::string name = "messages-" + std::to_string(block) + ".js";
        if (first + BlockRows <= keptRows && keeps && keeps(name)) continue;
        text = "mailfolioMessages(" + std::to_string(block) + ",[";
        for (std::size_t i = first; i < std::min(place.size(), first + BlockRows); ++i) {
            if (i > first) text += ",\n";
            row(i, text);
        }
        text += "]);\n";
        file(name, text);
    }
    std::vector<std::uint32_t> byPlace(place.size());
    for (std::size_t i = 0; i < place.size(); ++i)
        byPlace[place[i]] = static_cast<std::uint32_t>(i);
    text = "mailfolioOrder(\"";
    std::int64_t previous = 0;
    for (std::size_t p = 0; p < byPlace.size(); ++p) {
        if (p > 0) text += ',';
        std::int64_t delta = static_cast<std::int64_t>(byPlace[p]) - previous;
        if (delta < 0) text += '-';
        AppendBase36(text, static_cast<std::uint32_t>(delta < 0 ? -delta : delta));
        previous = byPlace[p];
    }
    text += "\");\n";
    file("order.js", text);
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

std::vector<std::string> ScriptStrings(std::string_view script) {
    std::vector<std::string> strings;
    auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = script.find('"'); i < script.size(); i = script.find('"', i + 1)) {
        std::string& text = strings.emplace_back();
        for (++i; i < script.size() && script[i] != '"'; ++i) {
            if (script[i] != '\\' || i + 1 >= script.size()) {
                text += script[i];
            } else if (script[++i] == 'u' && i + 4 < script.size()) {
                // \u00XX for a byte below a blank, "<" or DEL; U+2028 and U+2029.
                unsigned code = 0;
                for (int k = 1; k <= 4; ++k)
                    code = code * 16 + static_cast<unsigned>(hex(script[i + k]));
                i += 4;
                if (code < 0x80) {
                    text += static_cast<char>(code);
                } else {
                    text += static_cast<char>(0xE0 | (code >> 12));
                    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    text += static_cast<char>(0x80 | (code & 0x3F));
                }
            } else {
                text += script[i];
            }
        }
    }
    return strings;
}

}  // namespace mailfolio::archive
