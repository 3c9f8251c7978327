/*
 * Picks the date, subject and thread ids out of a message's top header without reading its body.
 * One loop gathers the raw text of the wanted fields, continuation lines included; they are
 * decoded only after it, since the charset for undeclared bytes is chosen from the whole subject.
 * A parent named by In-Reply-To stands in only when References gives no id.
 */
#include "archive/read/message_keys.h"

#include <glib.h>

#include <array>
#include <string>

#include "archive/read/charset.h"
#include "archive/read/charset_detect.h"
#include "archive/read/header_text.h"
#include "archive/read/mail_date.h"

namespace mailfolio::archive {

namespace {

// The sizes are compared first, as g_ascii_strncasecmp alone would only compare a prefix.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The ids between angle brackets in value, in order.
std::vector<std::string> BracketedIds(std::string_view value) {
    // "<a@x> (note) < b@y >" gives a@x and b@y; "<>" gives nothing, and a '<' that is not closed
    // ends the search.
    std::vector<std::string> ids;
    for (std::size_t open; (open = value.find('<')) != std::string_view::npos;) {
        std::size_t close = value.find('>', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view id = value.substr(open + 1, close - open - 1);
        while (!id.empty() && (id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
        while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
        if (!id.empty()) ids.push_back(RepairUtf8(id));
        value.remove_prefix(close + 1);
    }
    return ids;
}

}  // namespace

// When several ids qualify the last one wins, since each overwrites id.
std::string InReplyToId(std::string_view field) {
    std::string id;
    std::size_t from = 0;
    for (std::size_t open; (open = field.find('<', from)) != std::string_view::npos;) {
        std::size_t close = field.find('>', open + 1);
        if (close == std::string_view::npos) break;
        // "from Name <address>": the sender the phrase names, no message;
        // "from someone@example.org of ... <id>" names the message after it.
        std::string_view before = field.substr(from, open - from);
        // The word must stand alone, with no letter or digit before it and a blank after it, so
        // "offer" is no "of". The strict size check keeps the byte after the word within before.
        auto word = [&](std::size_t at, std::string_view what) {
            return at + what.size() < before.size() &&
                   g_ascii_strncasecmp(before.data() + at, what.data(), what.size()) == 0 &&
                   (at == 0 || !g_ascii_isalnum(before[at - 1])) &&
                   (before[at + what.size()] == ' ' || before[at + what.size()] == '\t');
        };
        // The later of the two words decides. In "from Name <name@x> of Monday <m1@x>" the first
        // pair is skipped as an address; the text before the second pair starts after the first
        // '>' and holds only "of", so m1@x is taken.
        bool named = false;
        for (std::size_t at = 0; at < before.size(); ++at) {
            if (word(at, "from")) named = true;
            if (word(at, "of")) named = false;
        }
        std::string_view inside = field.substr(open + 1, close - open - 1);
        while (!inside.empty() && (inside.front() == ' ' || inside.front() == '\t'))
            inside.remove_prefix(1);
        while (!inside.empty() && (inside.back() == ' ' || inside.back() == '\t'))
            inside.remove_suffix(1);
        if (!named && !inside.empty()) id = RepairUtf8(inside);
        from = close + 1;
    }
    // An id written bare, with nothing around it.
    if (from == 0) {
        // from is still 0 only when no closed pair was seen, so a field whose one pair was skipped
        // as an address does not come here.
        std::size_t first = field.find_first_not_of(" \t\r\n");
        std::size_t last = field.find_last_not_of(" \t\r\n");
        std::string_view bare = first == std::string_view::npos
                                    ? std::string_view()
                                    : field.substr(first, last - first + 1);
        // A phrase without '@', or an unclosed "<id@x", gives no id.
        if (bare.find('@') != std::string_view::npos &&
            bare.find_first_of(" \t\r\n<>\"") == std::string_view::npos)
            id = RepairUtf8(bare);
    }
    return id;
}

// All or nothing: a byte other than a digit inside the trimmed value, or more than 40 digits,
// gives an empty id. The digits stay text, so no number can overflow and leading zeros are kept.
std::string TakeoutThreadId(std::string_view field) {
    std::size_t first = field.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    std::size_t last = field.find_last_not_of(" \t\r\n");
    std::string id(field.substr(first, last - first + 1));
    if (id.size() > 40 || id.find_first_not_of("0123456789") != std::string::npos) return {};
    return id;
}

TMessageView ReadMessageKeys(std::string_view mail, const TReadOptions& options) {
    // The header lines up to the first empty one, each field with the lines
    // that continue it; the first of each name counts.
    enum { Date, Subject, MessageId, References, InReplyTo, ThreadId, Fields };
    // Must keep the order of the enum, whose values index Names, raw and found alike.
    static constexpr std::array<std::string_view, Fields> Names = {
        "Date", "Subject", "Message-ID", "References", "In-Reply-To", "X-GM-THRID"};
    std::array<std::string, Fields> raw;
    std::array<bool, Fields> found{};
    // The field that continuation lines are added to; -1 after a field that is not wanted or is a
    // repeat, so that its continuations are dropped with it.
    int current = -1;
    for (std::size_t at = 0; at < mail.size();) {
        std::size_t end = mail.find('\n', at);
        if (end == std::string_view::npos) end = mail.size();
        std::string_view line = mail.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (current >= 0) {
                // The fold is kept as CR LF and the line's own leading blank, whichever line end
                // mail had there.
                raw[static_cast<std::size_t>(current)] += "\r\n";
                raw[static_cast<std::size_t>(current)] += line;
            }
            continue;
        }
        current = -1;
        std::size_t colon = line.find(':');
        // A line without a colon does not end the header. A "From " line with a time in it passes
        // this test, but its name, such as "From sender Sat Jan  3 01", matches none of Names.
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        for (std::size_t f = 0; f < Fields; ++f) {
            if (found[f] || !SameName(name, Names[f])) continue;
            found[f] = true;
            raw[f] = line.substr(colon + 1);
            current = static_cast<int>(f);
            break;
        }
    }
    // Only a subject with eight-bit bytes is given as a sample; the charset chosen serves the date
    // as well.
    std::string undeclared;
    if (HasEightBit(raw[Subject])) undeclared = raw[Subject] + "\n";
    const std::string charset = UndeclaredCharset(undeclared, options.Charset);
    TMessageView view;
    if (found[Date] && !raw[Date].empty()) {
        std::string shown = DecodeHeaderText(raw[Date], charset);
        view.Date = ParseMailDate(shown);
    }
    view.Subject = DecodeHeaderText(raw[Subject], charset);
    std::vector<std::string> ids = BracketedIds(raw[MessageId]);
    if (!ids.empty()) view.MessageId = ids.front();
    view.References = BracketedIds(raw[References]);
    if (view.References.empty()) {
        std::string parent = InReplyToId(raw[InReplyTo]);
        if (!parent.empty()) view.References.push_back(std::move(parent));
    }
    view.ThreadId = TakeoutThreadId(raw[ThreadId]);
    return view;
}

}  // namespace mailfolio::archive
