#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive/read/message_view.h"

namespace mailfolio::archive {

class TRecordReader;
class TRecordWriter;

// Calls word for each word of text (UTF-8) as search compares words: the
// maximal runs of letters and digits (with the marks on them), each
// decomposed (NFKD), its marks dropped and its case folded, and cut again
// where that leaves other characters. The archive's script folds a query the
// same way.
void ForEachWord(std::string_view text, const std::function<void(std::string_view)>& word);
// Lets go of the table of folded characters that this thread made.
void ReleaseThreadFolds();

// Which of shards files holds a folded word: by its first two characters,
// so that every word of a prefix of two or more is in one file; a pair of
// words by the whole pair.
std::size_t ShardOf(std::string_view word, std::size_t shards);

// A message's words in the order the index takes them, gathered apart from
// the index (on any thread): one after the other in Text, their sizes in
// Sizes; each once, where it first came, as a word met again in the same
// message adds nothing. The rest is room that TSearchIndex::Gather keeps
// from one message to the next.
struct TMessageWords {
    std::string Text;
    std::vector<std::uint8_t> Sizes;
    // Each word's start in Text, its first eight bytes, its size and which
    // of the first 64 words came after it (a bit each), by its number (in
    // the order words came, pairs aside); the words by their hash, and
    // other pairs by their two words' numbers.
    std::vector<std::uint32_t> Starts;
    std::vector<std::uint64_t> Heads, PairsAfter;
    std::vector<std::uint8_t> Lengths;
    // A word by its hash: its first eight bytes and size beside its number,
    // so that a short word is known by one look.
    struct TSeenWord {
        std::uint64_t Head = 0;
        std::uint32_t Number = 0;  // plus one; 0: free
        std::uint32_t Size = 0;
    };
    std::vector<TSeenWord> Seen;
    std::vector<std::uint64_t> SeenPairs;
};

// The words of every message, each with the messages it is in: what the
// archive's search reads, offline, from script files beside the index.
class TSearchIndex {
  public:
    // Adds the words of the n-th message (n from 1, in input order): its
    // subject, senders and recipients, the text it shows, its attachments'
    // names, those of its nested messages too; and each two words that
    // stand next to each other in one of them, as "friday lunch".
    void Add(const TMessageView& view, int n);
    // The same in two steps: the words of a message gathered, then added.
    static void Gather(const TMessageView& view, TMessageWords& words);
    void Add(const TMessageWords& words, int n);

    // The files of the search, by name in the archive's folder: words-<k>.js
    // for each shard (each word's messages by their numbers), messages-<b>.js
    // for each block of messages in input order, and order.js, the message
    // at each place. place[i] is the i-th message's place among all, newest
    // first; row(i, out) writes that message's row (its number, date, sender,
    // subject, ... as a script array) into out. A file of rows all before
    // keptRows, that keeps(name) says is there as before, is not made again.
    // The word files are made on up to threads threads, a few at a time, and
    // handed to file in order on the calling thread, as all the others are.
    void Write(const std::vector<std::uint32_t>& place,
               const std::function<void(std::size_t, std::string&)>& row,
               const std::function<void(const std::string&, std::string_view)>& file,
               std::size_t keptRows = 0, const std::function<bool(const std::string&)>& keeps = {},
               std::size_t threads = 1) const;

    // Every word with its messages, for a later run to take up
    // (TRecordWriter's bytes); Load takes back into an empty index what the
    // first keep messages gave, false when the bytes are damaged. The files
    // written after a Load are those of an index that was given those
    // messages.
    void Save(TRecordWriter& out) const;
    bool Load(TRecordReader& in, std::uint32_t keep);

    // How many word files the archive has: about one for each 64 KB of them.
    std::size_t Shards() const;

    // Messages in one file of rows.
    static constexpr std::size_t BlockRows = 500;

  private:
    // A word's further messages, after its first, as varints of the
    // differences, in chunks of one pool linked one to the next.
    struct TChunk {
        char Bytes[12];
        std::uint32_t Next = 0;  // the next chunk's index plus one; 0: none
    };
    struct TChain {
        std::uint32_t Head, Tail;  // indexes of chunks
        std::uint8_t TailUsed;     // bytes of the tail chunk in use
        std::uint32_t Bytes = 0;   // in its chunks
        // Once its messages are many, a bit for each message instead: an
        // index of Bitmaps; -1 while it is chunks.
        std::int32_t Bitmap = -1;
    };
    // The messages of a word that most messages have: bit k of Bits for the
    // message Base + k. A word of every message costs a byte a message in
    // chunks, an eighth of one so.
    struct TBitmap {
        std::uint32_t Base = 0;
        std::vector<std::uint64_t> Bits;
        void Add(std::uint32_t message) {
            std::size_t bit = message - Base;
            if (bit / 64 >= Bits.size()) Bits.resize(bit / 64 + 1);
            Bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    };

    // Adds message to the word's list; gives the word.
    std::uint32_t AddWord(std::string_view word, std::uint64_t head, std::uint32_t message);
    // A word not in the index yet, in the free slot for its hash.
    std::uint32_t NewWord(std::string_view text, std::uint8_t tag, std::size_t slot);
    // A word taken up from a saved index, as a new word; false when it is
    // there already (damaged bytes).
    bool LoadedWord(std::string_view text, std::uint32_t& word);
    // Adds message to the word's list, once.
    void Posting(std::uint32_t word, std::uint32_t message);
    void AppendToChain(std::uint32_t word, std::uint32_t delta);
    void AppendToChain(std::uint32_t word, std::string_view bytes);
    // The chain of a word as a bitmap, its chunks free for others.
    void ToBitmap(std::uint32_t word);
    // A chunk for a chain: one let go, else a new one.
    std::uint32_t NewChunk();
    // The messages of a word, each after the one before, as varints.
    void Deltas(std::uint32_t word, std::string& out) const;
    std::string_view TextOf(std::uint32_t word) const {
        return {WordPool.data() + WordText[word], WordSize[word]};
    }
    void Grow();

    // The words, column by column so that a word costs a dozen bytes and a
    // few for its place in Slots: its text in WordPool, its size, a tag of
    // its hash, the last message added plus one (a word of one message
    // needs nothing more), and its chain of further messages plus one.
    std::vector<std::uint32_t> WordText;
    std::vector<std::uint8_t> WordSize;
    std::vector<std::uint8_t> WordTag;
    std::vector<std::uint32_t> WordLast;
    std::vector<std::uint32_t> WordChain;
    std::vector<TChain> Chains;
    std::vector<TBitmap> Bitmaps;
    std::vector<TChunk> Chunks;
    std::uint32_t FreeChunks = 0;  // the first chunk let go, plus one; each the next
    // The words found by their hash (open addressing, a power of two in
    // size, at most three quarters full; each the index of a word plus one,
    // 0 when free).
    std::vector<std::uint32_t> Slots = std::vector<std::uint32_t>(1024);
    std::string WordPool;
    std::size_t PostingBytes = 0;
    // The words met last, by their first bytes and size (see AddWord).
    struct TRecent {
        std::uint64_t Head = 0;
        std::uint32_t Size = 0, Word = 0;  // Word: an index of a word plus one; 0: none
    };
    static constexpr int RecentBits = 10;
    std::vector<TRecent> Recent = std::vector<TRecent>(std::size_t{1} << RecentBits);
    // A message's words, gathered by Add(view, n).
    TMessageWords Gathered;
};

// The tags of a field's words in the search ("f:anna"), and the word that
// every message with attachments has; the script searches by the same.
inline constexpr std::string_view FromTag = "f:", ToTag = "t:", CcTag = "c:", SubjectTag = "s:",
                                  AttachmentTag = "a:", LabelTag = "l:", FlagTag = "i:",
                                  TypeTag = "y:";
inline constexpr std::string_view HasAttachmentWord = "h:attachment";

// text as a script string literal: quoted, every character that could end it
// or break a line escaped.
void AppendScriptString(std::string& out, std::string_view text);
// The strings of a script as AppendScriptString writes them, in order: what
// a file of them holds.
std::vector<std::string> ScriptStrings(std::string_view script);

}  // namespace mailfolio::archive
