#include "archive/render/threads.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <unordered_map>

#include "archive/catalogue/record_io.h"
#include "archive/read/utf8.h"

namespace mailfolio::archive {

namespace {

// What a reply or forward prefix is made of, before its ":": a word of
// this list, with a count in brackets or parentheses after it or not.
bool IsReplyWord(std::string_view word) {
    for (std::string_view prefix : {"re", "fw", "fwd", "aw", "sv", "vs", "wg", "tr", "antw", "rif",
                                    "odp", "ynt", "ref", "r"}) {
        if (word.size() == prefix.size() &&
            std::equal(word.begin(), word.end(), prefix.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return true;
    }
    return false;
}

// The length of the reply prefix that text begins with ("Re: ", "AW[2]:"),
// blanks after it included; 0 when it begins with none.
std::size_t ReplyPrefix(std::string_view text) {
    std::size_t word = 0;
    while (word < text.size() && std::isalpha(static_cast<unsigned char>(text[word]))) ++word;
    if (word == 0 || !IsReplyWord(text.substr(0, word))) return 0;
    std::size_t at = word;
    if (at < text.size() && (text[at] == '[' || text[at] == '(')) {
        char close = text[at] == '[' ? ']' : ')';
        std::size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == at + 1 || end >= text.size() || text[end] != close) return 0;
        at = end + 1;
    }
    if (at >= text.size() || text[at] != ':') return 0;
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

}  // namespace

std::uint64_t KeyOf(std::string_view text) {
    // FNV-1a, 64 bits: collisions among a few million keys are unlikely
    // enough, and a key is the same in every run.
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash == 0 ? 1 : hash;
}

std::string BlanksRunTogether(std::string_view text, std::size_t most) {
    std::string words;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank) {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += c;
        }
        if (words.size() > most) break;
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

std::string ThreadSubject(std::string_view subject) {
    for (;;) {
        while (!subject.empty() && (subject.front() == ' ' || subject.front() == '\t'))
            subject.remove_prefix(1);
        std::size_t prefix = ReplyPrefix(subject);
        if (prefix == 0) break;
        subject.remove_prefix(prefix);
    }
    return FoldCase(BlanksRunTogether(subject));
}

bool IsReplySubject(std::string_view subject) {
    while (!subject.empty() && (subject.front() == ' ' || subject.front() == '\t'))
        subject.remove_prefix(1);
    return ReplyPrefix(subject) > 0;
}

void TThreader::Add(std::uint64_t id, const std::vector<std::uint64_t>& references,
                    std::uint64_t subject, bool reply, bool dated, std::int64_t sortKey,
                    std::uint64_t thread) {
    Messages.push_back({id, subject, static_cast<std::uint32_t>(ReferencePool.size()),
                        static_cast<std::uint32_t>(references.size()), reply, dated, sortKey,
                        thread});
    ReferencePool.insert(ReferencePool.end(), references.begin(), references.end());
}

void TThreader::Save(TRecordWriter& out) const {
    out.Varint(Messages.size());
    for (const TMessage& message : Messages) {
        out.Number(message.Id);
        out.Number(message.Subject);
        out.Number((message.Reply ? 1 : 0) | (message.Dated ? 2 : 0), 1);
        out.Signed(message.SortKey);
        out.Number(message.Thread);
        out.Varint(message.References);
        for (std::uint32_t r = 0; r < message.References; ++r)
            out.Number(ReferencePool[message.FirstReference + r]);
    }
}

bool TThreader::Load(TRecordReader& in, std::size_t keep) {
    std::uint64_t count = 0;
    if (!in.Count(count, 18)) return false;
    std::vector<std::uint64_t> references;
    for (std::uint64_t m = 0; m < count; ++m) {
        std::uint64_t id = 0, subject = 0, flags = 0, size = 0, thread = 0;
        std::int64_t sortKey = 0;
        if (!in.Number(id) || !in.Number(subject) || !in.Number(flags, 1) || !in.Signed(sortKey) ||
            !in.Number(thread) || !in.Count(size, 8))
            return false;
        references.resize(size);
        for (std::uint64_t& reference : references)
            if (!in.Number(reference)) return false;
        if (m < keep) Add(id, references, subject, flags & 1, flags & 2, sortKey, thread);
    }
    return true;
}

namespace {

// A container: a message, or a Message-ID that messages name without its
// message; its parent is the message it replies to.
struct TContainer {
    int Message = -1;
    int Parent = -1;
};

// A thread's root: a missing root stays only over two replies or more.
struct TRoot {
    int Container;
    std::vector<int> Children;
    int Attached = -1;  // joined to another root's thread by subject
};

}  // namespace

// The steps of TThreader::Build, each on what the one before left.
class TThreadBuild {
  public:
    TThreadBuild(const std::vector<TThreader::TMessage>& messages,
                 const std::vector<std::uint64_t>& pool)
        : Messages(messages), ReferencePool(pool) {}

    TThreads Run() {
        LinkContainers();
        IndexChildren();
        FindRoots();
        JoinByThread();
        JoinBySubject();
        return OrderThreads();
    }

  private:
    // One container for each message and for each Message-ID that a message
    // names; each linked under the message it replies to.
    void LinkContainers() {
        Containers.reserve(Messages.size() * 2);
        IsParent.reserve(Messages.size() * 2);
        ById.reserve(Messages.size() * 2);
        for (std::size_t m = 0; m < Messages.size(); ++m) {
            const TThreader::TMessage& message = Messages[m];
            int own;
            if (message.Id != 0 && Containers[Named(message.Id)].Message == -1) {
                own = Named(message.Id);
            } else {
                // No Message-ID, or one that an earlier message has: a message of its own.
                own = static_cast<int>(Containers.size());
                Containers.push_back({});
                IsParent.push_back(false);
            }
            Containers[own].Message = static_cast<int>(m);
            // The references link each one to the one before, where no link is yet.
            int previous = -1;
            for (std::uint32_t r = 0; r < message.References; ++r) {
                int reference = Named(ReferencePool[message.FirstReference + r]);
                if (reference == own) continue;
                if (previous != -1 && Containers[reference].Parent == -1 &&
                    !Above(reference, previous))
                    Link(reference, previous);
                previous = reference;
            }
            // The message's own parent is its last reference, whatever earlier
            // messages said of it.
            Link(own, previous != -1 && !Above(own, previous) ? previous : -1);
        }
        // Let go of what only the linking needed.
        decltype(ById)().swap(ById);
        std::vector<bool>().swap(IsParent);
    }

    int Named(std::uint64_t id) {
        auto [found, added] = ById.try_emplace(id, static_cast<int>(Containers.size()));
        if (added) {
            Containers.push_back({});
            IsParent.push_back(false);
        }
        return found->second;
    }
    // Whether linking a under b would make a loop: a is b or one of b's
    // parents. A container that is no one's parent yet is above no other, so
    // the walk up b's parents is needed only for one that is: a chain of
    // replies, or a message of many references, costs no walk per link.
    bool Above(int a, int b) const {
        if (a == b) return true;
        if (!IsParent[a]) return false;
        for (int at = b; at != -1; at = Containers[at].Parent) {
            if (at == a) return true;
        }
        return false;
    }
    void Link(int child, int to) {
        Containers[child].Parent = to;
        if (to != -1) IsParent[to] = true;
    }

    // Children, as offsets into one list.
    void IndexChildren() {
        const int count = static_cast<int>(Containers.size());
        First.assign(count + 1, 0);
        Children.resize(count);
        for (const TContainer& container : Containers) {
            if (container.Parent != -1) ++First[container.Parent + 1];
        }
        for (int c = 0; c < count; ++c) First[c + 1] += First[c];
        std::vector<int> next(First.begin(), First.end() - 1);
        for (int c = 0; c < count; ++c) {
            if (Containers[c].Parent != -1) Children[next[Containers[c].Parent]++] = c;
        }
    }
    // A container's children as shown: an empty one stands for its own.
    void ShownChildren(int container, std::vector<int>& out) const {
        std::vector<int> stack(Children.begin() + First[container],
                               Children.begin() + First[container + 1]);
        while (!stack.empty()) {
            int c = stack.back();
            stack.pop_back();
            if (Containers[c].Message != -1) {
                out.push_back(c);
            } else {
                stack.insert(stack.end(), Children.begin() + First[c],
                             Children.begin() + First[c + 1]);
            }
        }
    }
    std::tuple<bool, std::int64_t, int> When(int container) const {
        const TThreader::TMessage& message = Messages[Containers[container].Message];
        return std::make_tuple(message.Dated, message.SortKey, Containers[container].Message);
    }

    void FindRoots() {
        Roots.reserve(static_cast<std::size_t>(
            std::count_if(Containers.begin(), Containers.end(),
                          [](const TContainer& c) { return c.Parent == -1; })));
        const int count = static_cast<int>(Containers.size());
        for (int c = 0; c < count; ++c) {
            if (Containers[c].Parent != -1) continue;
            TRoot root{c, {}};
            ShownChildren(c, root.Children);
            if (Containers[c].Message == -1) {
                if (root.Children.empty()) continue;
                if (root.Children.size() == 1) {
                    root.Container = root.Children[0];
                    root.Children.clear();
                    ShownChildren(root.Container, root.Children);
                }
            }
            Roots.push_back(std::move(root));
        }
    }

    // By the thread its store filed it in (a Takeout's X-GM-THRID): a
    // message that refers to nothing joins the thread's earliest root, as
    // the subject's below would.
    void JoinByThread() { JoinRootsBy(&TThreader::TMessage::Thread, false); }
    // By subject: a message that refers to nothing but whose subject says it
    // is a reply ("Re: ...") joins the thread of that subject: the earliest
    // root whose first message is no reply, else the earliest root. Two that
    // are not replies stay threads of their own, however alike their subjects.
    void JoinBySubject() { JoinRootsBy(&TThreader::TMessage::Subject, true); }
    // Each root whose message refers to nothing (and, with replies, says it
    // is a reply) joins the head root of its key: the earliest whose first
    // message is no reply, else the earliest; a root joins once.
    void JoinRootsBy(std::uint64_t TThreader::TMessage::*key, bool replies) {
        std::unordered_map<std::uint64_t, std::size_t> head;
        for (std::size_t r = 0; r < Roots.size(); ++r) {
            std::uint64_t value = Messages[Containers[FirstMessage(Roots[r])].Message].*key;
            if (value == 0) continue;
            auto [found, added] = head.try_emplace(value, r);
            if (!added && HeadRank(r) < HeadRank(found->second)) found->second = r;
        }
        for (std::size_t r = 0; r < Roots.size(); ++r) {
            int message = Containers[Roots[r].Container].Message;
            if (message == -1 || Messages[message].References != 0 || Messages[message].*key == 0 ||
                (replies && !Messages[message].Reply) || Roots[r].Attached != -1)
                continue;
            std::size_t to = head.at(Messages[message].*key);
            if (to == r || Roots[to].Attached != -1) continue;
            Roots[r].Attached = static_cast<int>(to);
            Roots[to].Children.push_back(Roots[r].Container);
        }
    }
    int FirstMessage(const TRoot& root) const {
        return Containers[root.Container].Message != -1
                   ? root.Container
                   : *std::min_element(root.Children.begin(), root.Children.end(),
                                       [&](int a, int b) { return When(a) < When(b); });
    }
    std::tuple<bool, std::tuple<bool, std::int64_t, int>> HeadRank(std::size_t r) const {
        int earliest = FirstMessage(Roots[r]);
        return std::make_tuple(Messages[Containers[earliest].Message].Reply, When(earliest));
    }

    // Each thread in order: its root, then each reply before its own
    // replies, oldest first; threads newest first by their latest message.
    // Their entries one after another in one list, each thread a stretch of
    // it: most threads are a lone message, and a list of each was most of
    // the memory a large archive's end took.
    TThreads OrderThreads() {
        struct TThread {
            std::size_t Start, Size;
            std::tuple<bool, std::int64_t, int> Latest{false, 0, -1};
        };
        std::vector<TThreadEntry> entries;
        entries.reserve(Messages.size());
        std::vector<TThread> threads;
        threads.reserve(Roots.size());
        auto oldestFirst = [&](std::vector<int>& list) {
            std::sort(list.begin(), list.end(), [&](int a, int b) { return When(a) < When(b); });
        };
        std::vector<std::pair<int, int>> stack;  // container, depth; the root's children
        std::vector<int> replies;
        for (TRoot& root : Roots) {
            if (root.Attached != -1) continue;
            TThread thread{entries.size(), 0};
            oldestFirst(root.Children);
            for (auto c = root.Children.rbegin(); c != root.Children.rend(); ++c)
                stack.emplace_back(*c, 1);
            std::vector<int>().swap(root.Children);
            entries.push_back({Containers[root.Container].Message, 0});
            if (Containers[root.Container].Message != -1)
                thread.Latest = std::max(thread.Latest, When(root.Container));
            while (!stack.empty()) {
                auto [c, depth] = stack.back();
                stack.pop_back();
                entries.push_back({Containers[c].Message, depth});
                thread.Latest = std::max(thread.Latest, When(c));
                replies.clear();
                ShownChildren(c, replies);
                oldestFirst(replies);
                for (auto reply = replies.rbegin(); reply != replies.rend(); ++reply)
                    stack.emplace_back(*reply, depth + 1);
            }
            thread.Size = entries.size() - thread.Start;
            threads.push_back(thread);
        }
        std::vector<TRoot>().swap(Roots);
        std::stable_sort(threads.begin(), threads.end(),
                         [](const TThread& a, const TThread& b) { return a.Latest > b.Latest; });
        TThreads result;
        result.Entries.reserve(entries.size());
        result.Starts.reserve(threads.size() + 1);
        for (const TThread& thread : threads) {
            result.Starts.push_back(result.Entries.size());
            result.Entries.insert(result.Entries.end(), entries.begin() + thread.Start,
                                  entries.begin() + thread.Start + thread.Size);
        }
        result.Starts.push_back(result.Entries.size());
        return result;
    }

    const std::vector<TThreader::TMessage>& Messages;
    const std::vector<std::uint64_t>& ReferencePool;
    std::vector<TContainer> Containers;
    std::vector<bool> IsParent;  // whether a container is another's parent
    std::unordered_map<std::uint64_t, int> ById;
    std::vector<int> First, Children;  // a container's children: Children[First[c]..First[c + 1])
    std::vector<TRoot> Roots;
};

TThreads TThreader::Build() const { return TThreadBuild(Messages, ReferencePool).Run(); }

}  // namespace mailfolio::archive
