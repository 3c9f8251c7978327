#include "archive/catalogue/search_index.h"

#include <glib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <concepts>
#include <cstring>

#include "archive/catalogue/record_io.h"
#include "archive/catalogue/word_fold.h"
#include "archive/read/charset.h"

namespace mailfolio::archive {

using namespace words;

namespace {

void AppendVarint(std::string& out, std::uint32_t value) {
    while (value >= 0x80) {
        out += static_cast<char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    out += static_cast<char>(value);
}

std::size_t VarintSize(std::uint64_t value) {
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

}  // namespace

std::uint32_t TSearchIndex::AddWord(std::string_view text, std::uint64_t head,
                                    std::uint32_t message) {
    // Most words of a message were met a moment ago: a small table of the
    // words met last, by their first bytes, finds them without the hash.
    TRecent& recent = Recent[((head ^ text.size()) * 0x9E3779B97F4A7C15ull) >> (64 - RecentBits)];
    if (recent.Word != 0 && recent.Head == head && recent.Size == text.size() &&
        (text.size() <= 8 || SameWord(TextOf(recent.Word - 1).data(), text.data(), text.size()))) {
        Posting(recent.Word - 1, message);
        return recent.Word - 1;
    }
    std::uint64_t hash = WordHash(text, head);
    auto tag = static_cast<std::uint8_t>(hash >> 56);
    std::size_t mask = Slots.size() - 1;
    std::size_t slot = hash & mask;
    for (; Slots[slot] != 0; slot = (slot + 1) & mask) {
        std::uint32_t word = Slots[slot] - 1;
        if (WordTag[word] != tag || WordSize[word] != text.size() ||
            !SameWord(TextOf(word).data(), text.data(), text.size()))
            continue;
        recent = {head, static_cast<std::uint32_t>(text.size()), Slots[slot]};
        Posting(word, message);
        return word;
    }
    std::uint32_t word = NewWord(text, tag, slot);
    Posting(word, message);
    recent = {head, static_cast<std::uint32_t>(text.size()), word + 1};
    if (WordText.size() * 4 > Slots.size() * 3) Grow();
    return word;
}

std::uint32_t TSearchIndex::NewWord(std::string_view text, std::uint8_t tag, std::size_t slot) {
    auto word = static_cast<std::uint32_t>(WordText.size());
    WordText.push_back(static_cast<std::uint32_t>(WordPool.size()));
    WordSize.push_back(static_cast<std::uint8_t>(text.size()));
    WordTag.push_back(tag);
    WordLast.push_back(0);
    WordChain.push_back(0);
    WordPool += text;
    Slots[slot] = word + 1;
    return word;
}

void TSearchIndex::Save(TRecordWriter& out) const {
    out.Varint(WordText.size());
    std::string deltas;
    for (std::uint32_t w = 0; w < WordText.size(); ++w) {
        out.Text(TextOf(w));
        Deltas(w, deltas);
        out.Text(deltas);
    }
}

bool TSearchIndex::Load(TRecordReader& in, std::uint32_t keep) {
    std::uint64_t count = 0;
    if (!in.Count(count, 3)) return false;
    std::string_view text, deltas;
    for (std::uint64_t w = 0; w < count; ++w) {
        if (!in.Text(text) || !in.Text(deltas) || text.empty() ||
            text.size() > 2 * MaxWordBytes + 3)
            return false;
        // Words in the order they first came, so that a word's place is what
        // it was; a word that only later messages had is left out.
        std::uint32_t word = 0;
        bool added = false;
        std::uint64_t message = 0;
        // A word none of whose messages is left out takes its list as it is.
        std::uint64_t last = 0, postingBytes = 0, listed = 0;
        for (TRecordReader all(deltas); !all.AtEnd(); ++listed) {
            std::uint64_t delta = 0;
            if (!all.Varint(delta) || delta == 0 || last + delta > UINT32_MAX) return false;
            last += delta;
            postingBytes += VarintSize(delta);
        }
        bool whole = last <= keep && postingBytes == deltas.size();
        TRecordReader postings(whole ? std::string_view() : deltas);
        if (whole && last > 0) {
            if (!LoadedWord(text, word)) return false;
            if (listed > 1) AppendToChain(word, deltas);
            WordLast[word] = static_cast<std::uint32_t>(last);
            PostingBytes += postingBytes;
        }
        while (!postings.AtEnd()) {
            std::uint64_t delta = 0;
            if (!postings.Varint(delta) || delta == 0 || message + delta > UINT32_MAX) return false;
            message += delta;
            if (message > keep) break;
            if (!added) {
                if (!LoadedWord(text, word)) return false;
                added = true;
            }
            if (message <= WordLast[word]) return false;
            Posting(word, static_cast<std::uint32_t>(message - 1));
        }
    }
    return true;
}

bool TSearchIndex::LoadedWord(std::string_view text, std::uint32_t& word) {
    std::uint64_t hash = WordHash(text, HeadOf(text));
    std::size_t mask = Slots.size() - 1;
    std::size_t slot = hash & mask;
    while (Slots[slot] != 0) {
        if (TextOf(Slots[slot] - 1) == text) return false;  // a word twice
        slot = (slot + 1) & mask;
    }
    word = NewWord(text, static_cast<std::uint8_t>(hash >> 56), slot);
    if (WordText.size() * 4 > Slots.size() * 3) Grow();
    return true;
}

void TSearchIndex::Grow() {
    // Three quarters full: twice the slots, every word placed again.
    std::vector<std::uint32_t> slots(Slots.size() * 2);
    std::size_t mask = slots.size() - 1;
    for (std::uint32_t w = 0; w < WordText.size(); ++w) {
        std::string_view text = TextOf(w);
        std::size_t at = WordHash(text, HeadOf(text)) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = w + 1;
    }
    Slots = std::move(slots);
}

void TSearchIndex::Posting(std::uint32_t word, std::uint32_t message) {
    std::uint32_t last = WordLast[word];
    if (last == message + 1) return;  // already in this message
    std::uint32_t delta = message + 1 - last;
    for (std::uint32_t rest = delta; rest >= 0x80; rest >>= 7) ++PostingBytes;
    ++PostingBytes;
    // A word's first message is its last until a second comes; then its
    // chain begins with it.
    if (last != 0) {
        if (WordChain[word] == 0) AppendToChain(word, last);
        TChain& chain = Chains[WordChain[word] - 1];
        if (chain.Bitmap < 0) {
            AppendToChain(word, delta);
            // Chunks past an eighth of a byte for each message since its
            // first: a bit for each is less.
            if (chain.Bytes >= 4096 && chain.Bytes > message / 8 + 1024) ToBitmap(word);
        } else {
            Bitmaps[static_cast<std::size_t>(chain.Bitmap)].Add(message);
        }
    }
    WordLast[word] = message + 1;
}

void TSearchIndex::ToBitmap(std::uint32_t word) {
    TChain& chain = Chains[WordChain[word] - 1];
    std::string deltas;
    Deltas(word, deltas);
    TBitmap bitmap;
    std::uint64_t message = 0, delta = 0;  // plus one
    for (TRecordReader in(deltas); in.Varint(delta);) {
        message += delta;
        if (bitmap.Bits.empty()) bitmap.Base = static_cast<std::uint32_t>((message - 1) / 64 * 64);
        bitmap.Add(static_cast<std::uint32_t>(message - 1));
    }
    // Its chunks, head to tail, onto the free ones.
    for (std::uint32_t chunk = chain.Head + 1; chunk != 0;) {
        std::uint32_t next = Chunks[chunk - 1].Next;
        Chunks[chunk - 1].Next = FreeChunks;
        FreeChunks = chunk;
        chunk = next;
    }
    chain.Bytes = 0;
    chain.Bitmap = static_cast<std::int32_t>(Bitmaps.size());
    Bitmaps.push_back(std::move(bitmap));
}

void TSearchIndex::AppendToChain(std::uint32_t word, std::uint32_t delta) {
    char bytes[5];
    std::size_t size = 0;
    while (delta >= 0x80) {
        bytes[size++] = static_cast<char>(0x80 | (delta & 0x7F));
        delta >>= 7;
    }
    bytes[size++] = static_cast<char>(delta);
    AppendToChain(word, std::string_view(bytes, size));
}

std::uint32_t TSearchIndex::NewChunk() {
    if (FreeChunks != 0) {
        std::uint32_t chunk = FreeChunks - 1;
        FreeChunks = Chunks[chunk].Next;
        Chunks[chunk].Next = 0;
        return chunk;
    }
    Chunks.emplace_back();
    return static_cast<std::uint32_t>(Chunks.size() - 1);
}

void TSearchIndex::AppendToChain(std::uint32_t word, std::string_view bytes) {
    if (WordChain[word] == 0) {
        std::uint32_t chunk = NewChunk();
        Chains.push_back({chunk, chunk, 0});
        WordChain[word] = static_cast<std::uint32_t>(Chains.size());
    }
    TChain& chain = Chains[WordChain[word] - 1];
    chain.Bytes += static_cast<std::uint32_t>(bytes.size());
    while (!bytes.empty()) {
        if (chain.TailUsed == sizeof(TChunk::Bytes)) {
            std::uint32_t chunk = NewChunk();
            Chunks[chain.Tail].Next = chunk + 1;
            chain.Tail = chunk;
            chain.TailUsed = 0;
        }
        std::size_t room = std::min(bytes.size(), sizeof(TChunk::Bytes) - chain.TailUsed);
        std::memcpy(Chunks[chain.Tail].Bytes + chain.TailUsed, bytes.data(), room);
        chain.TailUsed = static_cast<std::uint8_t>(chain.TailUsed + room);
        bytes.remove_prefix(room);
    }
}

void TSearchIndex::Deltas(std::uint32_t word, std::string& out) const {
    out.clear();
    if (WordChain[word] == 0) {
        AppendVarint(out, WordLast[word]);
        return;
    }
    const TChain& chain = Chains[WordChain[word] - 1];
    if (chain.Bitmap >= 0) {
        const TBitmap& bitmap = Bitmaps[static_cast<std::size_t>(chain.Bitmap)];
        std::uint32_t previous = 0;  // plus one
        for (std::size_t k = 0; k < bitmap.Bits.size(); ++k) {
            for (std::uint64_t bits = bitmap.Bits[k]; bits != 0; bits &= bits - 1) {
                auto message =
                    static_cast<std::uint32_t>(bitmap.Base + 64 * k + std::countr_zero(bits) + 1);
                AppendVarint(out, message - previous);
                previous = message;
            }
        }
        return;
    }
    for (std::uint32_t chunk = chain.Head + 1; chunk != 0; chunk = Chunks[chunk - 1].Next) {
        std::size_t used = chunk - 1 == chain.Tail ? chain.TailUsed : sizeof(TChunk::Bytes);
        out.append(Chunks[chunk - 1].Bytes, used);
    }
}

namespace {

// A sink that gives each word it takes as a number, and takes a pair by the
// numbers of its two words and the text of the second (Pair).
template <class TWordSink>
concept PairsByWords = requires(TWordSink& sink, std::string_view text) {
    { sink(text, std::uint64_t{0}) } -> std::same_as<std::uint32_t>;
    sink.Pair(std::uint32_t{0}, std::uint32_t{0}, text);
};

// Gives word each word of a field's text and each pair of neighbours as one
// word of the two with a blank between, which a phrase is looked up by;
// tagged, each again.
template <class TWordSink>
void FieldWords(std::string_view text, std::initializer_list<std::string_view> tags,
                TWordSink& word) {
    std::string tagged;
    auto addTagged = [&](std::string_view one) {
        for (std::string_view tag : tags) {
            tagged.assign(tag);
            tagged += one;
            word(std::string_view(tagged), HeadOf(tagged));
        }
    };
    // The word before, then the blank and the word: a pair is made in
    // place, without a string of its own for every word of the text; a
    // sink that knows words by number makes it only when it has not met it.
    char pair[2 * MaxWordBytes + 1];
    std::size_t previous = 0;
    std::uint32_t previousWord = 0;
    const bool tagging = tags.size() > 0;
    EachWord(text, [&](std::string_view one, std::uint64_t head) {
        if constexpr (PairsByWords<TWordSink>) {
            // In the order of the other sinks: the word, its tagged forms,
            // the pair, the pair's.
            std::uint32_t taken = word(one, head);
            if (tagging) addTagged(one);
            if (previous > 0) word.Pair(previousWord, taken, one);
            previousWord = taken;
            if (!tagging) {
                previous = one.size();
                return;
            }
        } else {
            word(one, head);
            addTagged(one);
        }
        if (previous > 0) {
            pair[previous] = ' ';
            std::memcpy(pair + previous + 1, one.data(), one.size());
            std::string_view both(pair, previous + 1 + one.size());
            if constexpr (!PairsByWords<TWordSink>) word(both, HeadOf(both));
            addTagged(both);
        }
        std::memcpy(pair, one.data(), one.size());
        previous = one.size();
    });
}

// An attachment's kind, for "type:", as tagged words alone (a plain search
// for "application" should not find every attachment): the words of its
// declared type ("image", "svg", "xml") and of its name's extension
// ("docx"), in ASCII's lower case, as the script folds them.
template <class TWordSink>
void TypeWords(std::string_view type, std::string_view extension, TWordSink& word) {
    if (extension.size() > 8 || !IsAscii(extension)) extension = {};
    std::string tagged;
    for (std::string_view text : {type, extension}) {
        std::size_t i = 0;
        while (i < text.size()) {
            auto alnum = [&](std::size_t k) {
                return std::isalnum(static_cast<unsigned char>(text[k])) != 0;
            };
            if (!alnum(i)) {
                ++i;
                continue;
            }
            tagged.assign(TypeTag);
            for (; i < text.size() && alnum(i) && tagged.size() < TypeTag.size() + 40; ++i)
                tagged += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            while (i < text.size() && alnum(i)) ++i;
            word(std::string_view(tagged), HeadOf(tagged));
        }
    }
}

// Gives word every word of a message, in the order the index takes them.
template <class TWordSink>
void MessageWords(const TMessageView& view, TWordSink& word) {
    // A header's words go in twice: as words of the message, and tagged with
    // their field, for a search of that field alone ("from:anna"; "to:" is
    // To and Cc).
    for (const auto& [label, value] : view.Headers) {
        if (label == "From") FieldWords(value, {FromTag}, word);
        if (label == "To") FieldWords(value, {ToTag}, word);
        if (label == "Cc") FieldWords(value, {ToTag, CcTag}, word);
        if (label == "Subject") FieldWords(value, {SubjectTag}, word);
        if (label == "Labels") FieldWords(value, {LabelTag}, word);
        if (label == "Flags") FieldWords(value, {FlagTag}, word);
    }
    FieldWords(view.Body, {}, word);
    if (!view.HtmlText.empty()) FieldWords(view.HtmlText, {}, word);
    for (const TAttachment& attachment : view.Attachments) {
        FieldWords(attachment.Name, {AttachmentTag}, word);
        std::size_t dot = attachment.Name.rfind('.');
        TypeWords(attachment.Type,
                  dot == std::string::npos ? std::string_view()
                                           : std::string_view(attachment.Name).substr(dot + 1),
                  word);
    }
    if (!view.Attachments.empty()) word(HasAttachmentWord, HeadOf(HasAttachmentWord));
    for (const TMessageView& nested : view.Nested) MessageWords(nested, word);
}

}  // namespace

void TSearchIndex::Add(const TMessageView& view, int n) {
    Gather(view, Gathered);
    Add(Gathered, n);
}

namespace {

// Gathers a message's words into words, each once, and knows each by its
// number there, so that a pair is found by its two words' numbers: most of
// a long message's words and pairs are met again and again, and that costs
// a lookup of a number instead of a pair's text made and hashed.
class TGathering {
  public:
    explicit TGathering(TMessageWords& words) : Words(words) {
        // Room for as many as the message before had, which the next one
        // most often comes near: a table grown anew for every message cost
        // a tenth of the gathering.
        const std::size_t before = Words.Sizes.size();
        Words.Text.clear();
        Words.Sizes.clear();
        Words.Starts.clear();
        Words.Heads.clear();
        Words.Lengths.clear();
        Words.PairsAfter.clear();
        Words.Seen.assign(RoomFor(before), {});
        Words.SeenPairs.assign(RoomFor(before), 0);
    }

    std::uint32_t operator()(std::string_view word, std::uint64_t head) {
        std::vector<TMessageWords::TSeenWord>& seen = Words.Seen;
        const std::size_t mask = seen.size() - 1;
        std::size_t slot = (WordHash(word, head) >> 7) & mask;
        for (; seen[slot].Number != 0; slot = (slot + 1) & mask) {
            const TMessageWords::TSeenWord& known = seen[slot];
            if (known.Head == head && known.Size == word.size() &&
                (word.size() <= 8 || SameWord(Words.Text.data() + Words.Starts[known.Number - 1],
                                              word.data(), word.size())))
                return known.Number - 1;
        }
        return Keep(word, head, slot);
    }

    // The pair of the words first and second, whose text is secondText's
    // after first's and a blank.
    [[gnu::always_inline]] void Pair(std::uint32_t first, std::uint32_t second,
                                     std::string_view secondText) {
        if (second < 64) {
            // The first words of a message are most of its pairs: those
            // after each word are a bit each.
            std::uint64_t& after = Words.PairsAfter[first];
            if ((after >> second) & 1) return;
            after |= std::uint64_t{1} << second;
        } else {
            const std::uint64_t key = (std::uint64_t{first} << 32 | second) + 1;
            std::vector<std::uint64_t>& pairs = Words.SeenPairs;
            const std::size_t mask = pairs.size() - 1;
            std::size_t slot = PairSlot(key) & mask;
            for (; pairs[slot] != 0; slot = (slot + 1) & mask)
                if (pairs[slot] == key) return;
            pairs[slot] = key;
            if (++PairCount * 2 > pairs.size()) GrowPairs();
        }
        const std::size_t start = Words.Text.size(), firstSize = Words.Lengths[first];
        Words.Text.resize(start + firstSize + 1 + secondText.size());
        char* at = Words.Text.data() + start;
        std::memcpy(at, Words.Text.data() + Words.Starts[first], firstSize);
        at[firstSize] = ' ';
        std::memcpy(at + firstSize + 1, secondText.data(), secondText.size());
        // Known by its words' numbers alone: no number of its own.
        Words.Sizes.push_back(static_cast<std::uint8_t>(firstSize + 1 + secondText.size()));
    }

  private:
    [[gnu::noinline]] void GrowPairs() {
        std::vector<std::uint64_t>& pairs = Words.SeenPairs;
        std::vector<std::uint64_t> old(pairs.size() * 2);
        old.swap(pairs);
        const std::size_t mask = pairs.size() - 1;
        for (std::uint64_t entry : old) {
            if (entry == 0) continue;
            std::size_t at = PairSlot(entry) & mask;
            while (pairs[at] != 0) at = (at + 1) & mask;
            pairs[at] = entry;
        }
    }

    // Both words' numbers in every bit of it.
    static std::size_t PairSlot(std::uint64_t key) {
        std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed ^ (mixed >> 32));
    }
    static std::size_t RoomFor(std::size_t hint) {
        return std::max<std::size_t>(256, std::bit_ceil(2 * hint + 1));
    }

    std::uint32_t Keep(std::string_view word, std::uint64_t head, std::size_t slot) {
        auto number = static_cast<std::uint32_t>(Words.Starts.size());
        Words.Starts.push_back(static_cast<std::uint32_t>(Words.Text.size()));
        Words.Heads.push_back(head);
        Words.Lengths.push_back(static_cast<std::uint8_t>(word.size()));
        Words.PairsAfter.push_back(0);
        Words.Sizes.push_back(static_cast<std::uint8_t>(word.size()));
        Words.Text += word;
        Words.Seen[slot] = {head, number + 1, static_cast<std::uint32_t>(word.size())};
        if (Words.Starts.size() * 2 > Words.Seen.size()) GrowWords();
        return number;
    }

    [[gnu::noinline]] void GrowWords() {
        // Twice the room, every word placed again.
        std::vector<TMessageWords::TSeenWord>& seen = Words.Seen;
        seen.assign(seen.size() * 2, {});
        const std::size_t mask = seen.size() - 1;
        for (std::uint32_t k = 0; k < Words.Starts.size(); ++k) {
            std::string_view one(Words.Text.data() + Words.Starts[k], Words.Lengths[k]);
            std::size_t at = (WordHash(one, Words.Heads[k]) >> 7) & mask;
            while (seen[at].Number != 0) at = (at + 1) & mask;
            seen[at] = {Words.Heads[k], k + 1, Words.Lengths[k]};
        }
    }

    TMessageWords& Words;
    std::size_t PairCount = 0;
};

}  // namespace

void TSearchIndex::Gather(const TMessageView& view, TMessageWords& words) {
    TGathering gathering(words);
#ifdef MAILFOLIO_BENCH_NO_SEARCH_WORDS
    (void)view;
#else
    MessageWords(view, gathering);
#endif
}

void TSearchIndex::Add(const TMessageWords& words, int n) {
    const auto message = static_cast<std::uint32_t>(n - 1);
    std::string_view text = words.Text;
    for (std::uint8_t size : words.Sizes) {
        std::string_view word = text.substr(0, size);
        AddWord(word, HeadOf(word), message);
        text.remove_prefix(size);
    }
}

std::size_t TSearchIndex::Shards() const {
    return std::clamp<std::size_t>(PostingBytes / (32 * 1024) + 1, 1, 256);
}

}  // namespace mailfolio::archive
