#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailfolio::archive {

class TRecordReader;
class TRecordWriter;

// A Message-ID, or a subject made a thread key, as a number that stands for it.
std::uint64_t KeyOf(std::string_view text);

// text with each run of blanks and line ends as one blank, none at its ends;
// no longer than most bytes and a few.
std::string BlanksRunTogether(std::string_view text, std::size_t most = std::string_view::npos);

// A subject as threads compare it: without its reply and forward prefixes
// ("Re:", "Fwd:", "AW:", "Sv:", "Re[2]:", ...), blanks run together, letters
// in one case; empty when nothing is left.
std::string ThreadSubject(std::string_view subject);

// Whether a subject begins with a reply or forward prefix.
bool IsReplySubject(std::string_view subject);

// One line of the thread index: a message, or a missing one (-1) that
// replies point at, at a depth below its thread's root.
struct TThreadEntry {
    int Message;  // from 0, in input order; -1: not in the archive
    int Depth;
};

// The threads, newest first by their latest message; each thread's messages
// in Entries from Starts[t] to Starts[t + 1], a message before its replies,
// replies oldest first.
struct TThreads {
    std::vector<TThreadEntry> Entries;
    std::vector<std::size_t> Starts;  // one more than there are threads
};

// Threads messages by References and In-Reply-To (the container algorithm:
// missing parents kept as empty containers, loops broken, a Message-ID that
// two messages carry kept as two messages), and by subject only a message
// that carries no reference at all and whose subject says it is a reply. A
// few dozen bytes a message.
class TThreader {
  public:
    // Adds the next message: its Message-ID's key (0: none), the keys of the
    // messages it replies to, oldest first (its References, else its
    // In-Reply-To), its thread subject's key (0: none), whether its subject
    // has a reply prefix, when it was written (undated ones count as older
    // than any dated one), and the key of the thread its store filed it in
    // (0: none), which joins a message of no reference to its thread.
    void Add(std::uint64_t id, const std::vector<std::uint64_t>& references, std::uint64_t subject,
             bool reply, bool dated, std::int64_t sortKey, std::uint64_t thread = 0);

    TThreads Build() const;

    // What Add was given, for a later run to take up (TRecordWriter's bytes);
    // Load takes the first keep messages of it back into an empty threader,
    // false when the bytes are damaged.
    void Save(TRecordWriter& out) const;
    bool Load(TRecordReader& in, std::size_t keep);

  private:
    friend class TThreadBuild;
    struct TMessage {
        std::uint64_t Id, Subject;
        std::uint32_t FirstReference, References;  // in ReferencePool
        bool Reply;
        bool Dated;
        std::int64_t SortKey;
        std::uint64_t Thread;
    };
    std::vector<TMessage> Messages;
    std::vector<std::uint64_t> ReferencePool;
};

}  // namespace mailfolio::archive
