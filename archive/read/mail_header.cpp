#include "archive/read/mail_header.h"

#include <vector>

#include "archive/read/base64.h"
#include "archive/read/charset.h"

namespace mailfolio::archive {

namespace {

constexpr std::size_t FoldAt = 78;
// A word longer than this could not be folded into a line of 998 bytes
// after a long field name.
constexpr std::size_t LongestWord = 900;
// "=?UTF-8?B?" and "?=" around 60 letters of base64 make 72 characters.
constexpr std::size_t EncodedWordBytes = 45;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Whether text can stand in a field as it is: printable ASCII and blanks, no
// word too long to fold.
bool IsPlain(std::string_view text) {
    std::size_t word = 0;
    for (char c : text) {
        if (IsBlank(c)) {
            word = 0;
            continue;
        }
        if (c < ' ' || c > '~' || ++word > LongestWord) return false;
    }
    return true;
}

// Whether token can stand in a field as an address, as it came: a word of
// valid UTF-8 (RFC 6532 lets an address hold it; an encoded word in its
// place could not be replied to), no byte in it that ends a line or the
// field.
bool IsAddressWord(std::string_view token) {
    if (token.empty() || token.size() > LongestWord || !IsValidUtf8(token)) return false;
    return token.find_first_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos;
}

// text's UTF-8 as encoded words, cut on character boundaries.
std::vector<std::string> EncodedWords(std::string_view text) {
    std::string valid = IsValidUtf8(text) ? std::string(text) : RepairUtf8(text);
    std::vector<std::string> words;
    std::string_view rest = valid;
    while (!rest.empty()) {
        std::string_view chunk = CutUtf8(rest, EncodedWordBytes);
        // A character longer than the chunk cannot occur in UTF-8 (4 bytes),
        // but never loop on one.
        if (chunk.empty()) chunk = rest.substr(0, 1);
        words.push_back("=?UTF-8?B?" + EncodeBase64(chunk) + "?=");
        rest.remove_prefix(chunk.size());
    }
    return words;
}

// A field being written: words added with the blanks before them, a line
// folded before the blanks of a word that would pass the fold width.
class TField {
  public:
    explicit TField(std::string_view name) : Text(std::string(name) + ":") {}

    void Add(std::string_view blanks, std::string_view word) {
        if (blanks.empty()) blanks = " ";
        if (OnLine > 0 && Text.size() - LineStart + blanks.size() + word.size() > FoldAt) {
            Text += "\r\n";
            LineStart = Text.size();
            OnLine = 0;
        }
        Text += blanks;
        Text += word;
        ++OnLine;
    }

    // Adds text as it stands, folded only at its own blanks.
    void AddPlain(std::string_view text, bool firstBlankKept) {
        std::size_t at = 0;
        bool first = true;
        while (at < text.size()) {
            std::size_t word = text.find_first_not_of(" \t", at);
            if (word == std::string_view::npos) break;
            std::size_t end = std::min(text.find_first_of(" \t", word), text.size());
            std::string_view blanks = text.substr(at, word - at);
            if (first && !firstBlankKept) blanks = " ";
            Add(blanks, text.substr(word, end - word));
            at = end;
            first = false;
        }
    }

    void AddEncoded(std::string_view text, std::string_view before = {},
                    std::string_view after = {}) {
        std::vector<std::string> words = EncodedWords(text);
        if (words.empty())
            words.emplace_back(
                "=?UTF-8?B?"
                "?=");
        words.front().insert(0, before);
        words.back() += after;
        for (const std::string& word : words) Add(" ", word);
    }

    // Appends to the last word, as a comma after a mailbox.
    void Append(std::string_view text) { Text += text; }

    std::string Done() { return Text + "\r\n"; }

  private:
    std::string Text;
    std::size_t LineStart = 0;
    int OnLine = 0;  // words on the line being written
};

// A display name or comment with its quotes (and their backslashes) taken
// off, as encoded words carry the text itself.
std::string Unquoted(std::string_view phrase) {
    if (phrase.size() < 2 || phrase.front() != '"' || phrase.back() != '"')
        return std::string(phrase);
    std::string text;
    for (std::size_t i = 1; i + 1 < phrase.size(); ++i) {
        if (phrase[i] == '\\' && i + 2 < phrase.size()) ++i;
        text += phrase[i];
    }
    return text;
}

void AddPhrase(TField& field, std::string_view phrase) {
    if (phrase.empty()) return;
    if (IsPlain(phrase))
        field.AddPlain(phrase, false);
    else
        field.AddEncoded(Unquoted(phrase));
}

// One entry of an address list: a mailbox, or a group ("Team: a@x, b@y;")
// with its name and its members' list.
struct TListEntry {
    std::string_view Text;   // the mailbox, or the group's members
    std::string_view Group;  // the group's name; empty for a mailbox
    bool IsGroup = false;
};

// The entries of an address list, split at commas outside quotes, angle
// brackets, comments and groups.
std::vector<TListEntry> Mailboxes(std::string_view list) {
    std::vector<TListEntry> entries;
    bool quoted = false;
    int angles = 0, comments = 0;
    std::size_t start = 0;
    constexpr std::size_t None = std::string_view::npos;
    std::size_t groupAt = None;  // where the members of an open group begin
    for (std::size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++comments;
        } else if (c == ')' && comments > 0) {
            --comments;
        } else if (c == '<') {
            ++angles;
        } else if (c == '>' && angles > 0) {
            --angles;
        } else if (angles == 0 && comments == 0) {
            std::string_view so = list.substr(start, i - start);
            if (c == ':' && groupAt == None && so.find_first_of("@<") == std::string_view::npos) {
                groupAt = i + 1;
            } else if (c == ';' && groupAt != None) {
                entries.push_back({list.substr(groupAt, i - groupAt),
                                   list.substr(start, groupAt - 1 - start), true});
                groupAt = None;
                start = i + 1;
            } else if (c == ',' && groupAt == None) {
                entries.push_back({so, {}, false});
                start = i + 1;
            }
        }
    }
    // A group left open holds the rest.
    if (groupAt != None)
        entries.push_back({list.substr(groupAt), list.substr(start, groupAt - 1 - start), true});
    else
        entries.push_back({list.substr(start), {}, false});
    return entries;
}

void AddMailbox(TField& field, std::string_view box) {
    // "Name <address>"
    if (box.ends_with('>')) {
        std::size_t open = box.rfind('<');
        if (open != std::string_view::npos && IsAddressWord(box.substr(open))) {
            AddPhrase(field, Trim(box.substr(0, open)));
            field.Add(" ", box.substr(open));
            return;
        }
    }
    // "address" alone, or "address (comment)"
    std::size_t blank = box.find_first_of(" \t");
    std::string_view first = box.substr(0, blank);
    if (first.find('@') != std::string_view::npos && IsAddressWord(first)) {
        std::string_view rest = blank == std::string_view::npos ? "" : Trim(box.substr(blank));
        if (rest.empty()) {
            field.Add(" ", first);
            return;
        }
        if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') {
            field.Add(" ", first);
            std::string_view comment = rest.substr(1, rest.size() - 2);
            if (IsPlain(comment) && comment.find_first_of("()\\") == std::string_view::npos) {
                std::string text;
                text.reserve(comment.size() + 2);
                text.append(1, '(').append(comment).append(1, ')');
                field.AddPlain(text, false);
            } else {
                field.AddEncoded(comment, "(", ")");
            }
            return;
        }
    }
    // No address that can be told from the rest: the text, as a phrase.
    AddPhrase(field, box);
}

}  // namespace

std::string UnstructuredField(std::string_view name, std::string_view text) {
    TField field(name);
    if (IsPlain(text))
        field.AddPlain(text, false);
    else
        field.AddEncoded(text);
    return field.Done();
}

namespace {

// Adds a list's mailboxes, a comma between each; a group's name encoded
// alone when it must be, its members each as a mailbox.
void AddList(TField& field, std::string_view list, bool inGroup) {
    bool first = true;
    for (const TListEntry& entry : Mailboxes(list)) {
        std::string_view text = Trim(entry.Text);
        if (!entry.IsGroup && text.empty()) continue;
        if (!first) field.Append(",");
        first = false;
        if (!entry.IsGroup || inGroup) {
            AddMailbox(field, entry.IsGroup ? Trim(entry.Group) : text);
            continue;
        }
        std::string_view group = Trim(entry.Group);
        if (group.empty()) group = "\"\"";
        AddPhrase(field, group);
        field.Append(":");
        AddList(field, text, true);
        field.Append(";");
    }
}

}  // namespace

std::string AddressField(std::string_view name, std::string_view text) {
    TField field(name);
    AddList(field, text, false);
    return field.Done();
}

}  // namespace mailfolio::archive
