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
                    std::uint64_t subject, bool reply, bool dated, std::int64_t sortKey) {
    Messages.push_back({id, subject, static_cast<std::uint32_t>(ReferencePool.size()),
                        static_cast<std::uint32_t>(references.size()), reply, dated, sortKey});
    ReferencePool.insert(ReferencePool.end(), references.begin(), references.end());
}

void TThreader::Save(TRecordWriter& out) const {
    out.Varint(Messages.size());
    for (const TMessage& message : Messages) {
        out.Number(message.Id);
        out.Number(message.Subject);
        out.Number((message.Reply ? 1 : 0) | (message.Dated ? 2 : 0), 1);
        out.Signed(message.SortKey);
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
        std::uint64_t id = 0, subject = 0, flags = 0, size = 0;
        std::int64_t sortKey = 0;
        if (!in.Number(id) || !in.Number(subject) || !in.Number(flags, 1) || !in.Signed(sortKey) ||
            !in.Count(size, 8))
            return false;
        references.resize(size);
        for (std::uint64_t& reference : references)
            if (!in.Number(reference)) return false;
        if (m < keep) Add(id, references, subject, flags & 1, flags & 2, sortKey);
    }
    return true;
}

TThreads TThreader::Build() const {
    // The containers: one for each message and for each Message-ID that a
    // message names; a container's parent is the message it replies to.
    struct TContainer {
        int Message = -1;
        int Parent = -1;
    };
    std::vector<TContainer> containers;
    containers.reserve(Messages.size() * 2);
    std::vector<bool> parent;  // whether a container is another's parent
    parent.reserve(Messages.size() * 2);
    std::unordered_map<std::uint64_t, int> byId;
    byId.reserve(Messages.size() * 2);
    auto named = [&](std::uint64_t id) {
        auto [found, added] = byId.try_emplace(id, static_cast<int>(containers.size()));
        if (added) {
            containers.push_back({});
            parent.push_back(false);
        }
        return found->second;
    };
    // Whether linking a under b would make a loop: a is b or one of b's
    // parents. A container that is no one's parent yet is above no other, so
    // the walk up b's parents is needed only for one that is: a chain of
    // replies, or a message of many references, costs no walk per link.
    auto above = [&](int a, int b) {
        if (a == b) return true;
        if (!parent[a]) return false;
        for (int at = b; at != -1; at = containers[at].Parent) {
            if (at == a) return true;
        }
        return false;
    };
    auto link = [&](int child, int to) {
        containers[child].Parent = to;
        if (to != -1) parent[to] = true;
    };
    for (std::size_t m = 0; m < Messages.size(); ++m) {
        const TMessage& message = Messages[m];
        int own;
        if (message.Id != 0 && containers[named(message.Id)].Message == -1) {
            own = named(message.Id);
        } else {
            // No Message-ID, or one that an earlier message has: a message of its own.
            own = static_cast<int>(containers.size());
            containers.push_back({});
            parent.push_back(false);
        }
        containers[own].Message = static_cast<int>(m);
        // The references link each one to the one before, where no link is yet.
        int previous = -1;
        for (std::uint32_t r = 0; r < message.References; ++r) {
            int reference = named(ReferencePool[message.FirstReference + r]);
            if (reference == own) continue;
            if (previous != -1 && containers[reference].Parent == -1 && !above(reference, previous))
                link(reference, previous);
            previous = reference;
        }
        // The message's own parent is its last reference, whatever earlier
        // messages said of it.
        link(own, previous != -1 && !above(own, previous) ? previous : -1);
    }
    // Let go of what only the linking needed.
    decltype(byId)().swap(byId);
    std::vector<bool>().swap(parent);

    // Children, as offsets into one list.
    const int count = static_cast<int>(containers.size());
    std::vector<int> first(count + 1, 0), children(count);
    for (const TContainer& container : containers) {
        if (container.Parent != -1) ++first[container.Parent + 1];
    }
    for (int c = 0; c < count; ++c) first[c + 1] += first[c];
    {
        std::vector<int> next(first.begin(), first.end() - 1);
        for (int c = 0; c < count; ++c) {
            if (containers[c].Parent != -1) children[next[containers[c].Parent]++] = c;
        }
    }
    // A container's children as shown: an empty one stands for its own.
    auto shownChildren = [&](int container, std::vector<int>& out) {
        std::vector<int> stack(children.begin() + first[container],
                               children.begin() + first[container + 1]);
        while (!stack.empty()) {
            int c = stack.back();
            stack.pop_back();
            if (containers[c].Message != -1) {
                out.push_back(c);
            } else {
                stack.insert(stack.end(), children.begin() + first[c],
                             children.begin() + first[c + 1]);
            }
        }
    };
    auto when = [&](int container) {
        const TMessage& message = Messages[containers[container].Message];
        return std::make_tuple(message.Dated, message.SortKey, containers[container].Message);
    };

    // The roots: a missing root stays only over two replies or more.
    struct TRoot {
        int Container;
        std::vector<int> Children;
        int Attached = -1;  // joined to another root's thread by subject
    };
    std::vector<TRoot> roots;
    roots.reserve(static_cast<std::size_t>(std::count_if(
        containers.begin(), containers.end(), [](const TContainer& c) { return c.Parent == -1; })));
    for (int c = 0; c < count; ++c) {
        if (containers[c].Parent != -1) continue;
        TRoot root{c, {}};
        shownChildren(c, root.Children);
        if (containers[c].Message == -1) {
            if (root.Children.empty()) continue;
            if (root.Children.size() == 1) {
                root.Container = root.Children[0];
                root.Children.clear();
                shownChildren(root.Container, root.Children);
            }
        }
        roots.push_back(std::move(root));
    }
    // By subject: a message that refers to nothing but whose subject says it
    // is a reply ("Re: ...") joins the thread of that subject: the earliest
    // root whose first message is no reply, else the earliest root. Two that
    // are not replies stay threads of their own, however alike their subjects.
    auto first_message = [&](const TRoot& root) {
        return containers[root.Container].Message != -1
                   ? root.Container
                   : *std::min_element(root.Children.begin(), root.Children.end(),
                                       [&](int a, int b) { return when(a) < when(b); });
    };
    auto headRank = [&](std::size_t r) {
        int earliest = first_message(roots[r]);
        return std::make_tuple(Messages[containers[earliest].Message].Reply, when(earliest));
    };
    std::unordered_map<std::uint64_t, std::size_t> head;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        std::uint64_t subject = Messages[containers[first_message(roots[r])].Message].Subject;
        if (subject == 0) continue;
        auto [found, added] = head.try_emplace(subject, r);
        if (!added && headRank(r) < headRank(found->second)) found->second = r;
    }
    for (std::size_t r = 0; r < roots.size(); ++r) {
        int message = containers[roots[r].Container].Message;
        if (message == -1 || Messages[message].References != 0 || Messages[message].Subject == 0 ||
            !Messages[message].Reply)
            continue;
        std::size_t to = head.at(Messages[message].Subject);
        if (to == r || roots[to].Attached != -1) continue;
        roots[r].Attached = static_cast<int>(to);
        roots[to].Children.push_back(roots[r].Container);
    }
    decltype(head)().swap(head);

    // Each thread in order: its root, then each reply before its own
    // replies, oldest first; threads newest first by their latest message.
    // Their entries one after another in one list, each thread a stretch of
    // it: most threads are a lone message, and a list of each was most of
    // the memory a large archive's end took.
    struct TThread {
        std::size_t Start, Size;
        std::tuple<bool, std::int64_t, int> Latest{false, 0, -1};
    };
    std::vector<TThreadEntry> entries;
    entries.reserve(Messages.size());
    std::vector<TThread> threads;
    threads.reserve(roots.size());
    auto oldestFirst = [&](std::vector<int>& list) {
        std::sort(list.begin(), list.end(), [&](int a, int b) { return when(a) < when(b); });
    };
    std::vector<std::pair<int, int>> stack;  // container, depth; the root's children
    std::vector<int> replies;
    for (TRoot& root : roots) {
        if (root.Attached != -1) continue;
        TThread thread{entries.size(), 0};
        oldestFirst(root.Children);
        for (auto c = root.Children.rbegin(); c != root.Children.rend(); ++c)
            stack.emplace_back(*c, 1);
        std::vector<int>().swap(root.Children);
        entries.push_back({containers[root.Container].Message, 0});
        if (containers[root.Container].Message != -1)
            thread.Latest = std::max(thread.Latest, when(root.Container));
        while (!stack.empty()) {
            auto [c, depth] = stack.back();
            stack.pop_back();
            entries.push_back({containers[c].Message, depth});
            thread.Latest = std::max(thread.Latest, when(c));
            replies.clear();
            shownChildren(c, replies);
            oldestFirst(replies);
            for (auto reply = replies.rbegin(); reply != replies.rend(); ++reply)
                stack.emplace_back(*reply, depth + 1);
        }
        thread.Size = entries.size() - thread.Start;
        threads.push_back(thread);
    }
    std::vector<TRoot>().swap(roots);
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

}  // namespace mailfolio::archive
