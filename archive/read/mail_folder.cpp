/*
 * Presents a folder of message files, either a Maildir or a folder of .eml and .msg files, as one
 * input read from start to end. MailFolderListing writes a line for each file it lists, sorted by
 * time, and ListedFolderSystem hands that text to a TListedInputSystem with the folder's name and
 * identity. TMailFolderFramer reads the listing line by line, opens the file that a line names and
 * offers its bytes as the current message. The listing thus fixes the order of the messages, and a
 * place in it is enough to resume. Files that have vanished or are not mail are reported through
 * Pass and do not end the reading.
 */
#include "archive/read/mail_folder.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "archive/read/mail_date.h"
#include "archive/read/mbox_message.h"
#include "archive/read/message_bounds.h"
#include "files/file_flags.h"
#include "files/io_error.h"
#include "files/listed_input.h"

namespace mailfolio::archive {

namespace {

// O_NOFOLLOW makes the open fail when the name is a symbolic link, and O_NONBLOCK keeps a named
// pipe in the folder from holding up the open until someone writes to it.
constexpr int ReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// How much of an .eml file is looked at for its Date field.
constexpr std::size_t HeadBytes = 64 * 1024;

// Only text is folded, so suffix must be given in lower case: "A.EML" matches ".eml".
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
    return true;
}

// A file of the folder as its listing tells it.
struct TEntry {
    std::int64_t Time = 0;  // of delivery, or its Date field's
    std::string Order;      // then sorted by: its name, less a Maildir's flags
    std::uint64_t Size = 0;
    std::int64_t Modified = 0;
    std::string Flags;  // a Maildir's letters
    std::string Path;   // within the folder, '/' between names
};

// A path in a line of the listing, which tabs and line ends part.
std::string Escaped(std::string_view path) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        // '%' is escaped too, so that Unescaped gives back the exact name: a file called "50%09"
        // is written as "50%2509" and does not come back with a tab in it.
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            out += '%';
            out += Hex[static_cast<unsigned char>(c) >> 4];
            out += Hex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescaped(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned value = 0;
        // Both characters after the '%' must be hex digits; otherwise the '%' stays as it stands.
        if (path[i] == '%' && i + 2 < path.size() &&
            std::from_chars(path.data() + i + 1, path.data() + i + 3, value, 16).ptr ==
                path.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// Opens a file to read, with its status; nothing when it cannot be opened.
struct TOpened {
    int Fd = -1;
    TFileStatus Status;
    TFileError Error;
};
// On success the caller owns Fd and must close it; on failure nothing is left open and Fd stays
// -1.
TOpened OpenFile(TFileSystem& system, const std::string& path) {
    TOpened opened;
    TFileResult<int> fd = system.Open(AT_FDCWD, path.c_str(), ReadFlags, 0);
    if (fd.Error) {
        opened.Error = fd.Error;
        return opened;
    }
    TFileResult<TFileStatus> status = system.Status(fd.Value);
    if (status.Error) {
        system.Close(fd.Value);
        opened.Error = status.Error;
        return opened;
    }
    opened.Fd = fd.Value;
    opened.Status = status.Value;
    return opened;
}

// Up to most bytes from the start of an open file.
std::string ReadUpTo(TFileSystem& system, int fd, std::uint64_t most, TFileError& error) {
    std::string bytes;
    char buffer[1 << 16];
    // A read may give fewer bytes than asked for, hence the loop; 0 marks the end of the file.
    // After an error the bytes read so far are still returned, so a caller who needs the whole
    // file must look at error.
    while (bytes.size() < most) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, most - bytes.size()));
        TFileResult<std::size_t> got = system.Read(fd, buffer, want);
        if (got.Error) {
            error = got.Error;
            break;
        }
        if (got.Value == 0) break;
        bytes.append(buffer, got.Value);
    }
    return bytes;
}

// The instant of the Date field in a message's first bytes; 0 for none.
std::int64_t DateOfHead(std::string_view head) {
    std::string value;
    bool inDate = false;
    for (std::size_t at = 0, next = 0; at < head.size(); at = next) {
        std::string_view line = LineAt(head, at, next);
        if (line.empty()) break;
        // A line that starts with a blank continues the field above it. Within Date it is appended
        // with that blank, which keeps the words on either side apart.
        if (line[0] == ' ' || line[0] == '\t') {
            if (inDate) value += line;
            continue;
        }
        // The next field closes Date, so only the first Date field counts. An empty line has ended
        // the loop before this, which keeps a "Date:" in the body out.
        if (inDate) break;
        if (line.size() >= 5 && strncasecmp(line.data(), "date:", 5) == 0) {
            inDate = true;
            value.assign(line.substr(5));
        }
    }
    if (!inDate) return 0;
    std::optional<TMessageDate> date = ParseMailDate(value);
    // 0 sorts mail without a readable date as if it were from the start of 1970, ahead of later
    // mail.
    return date ? date->SortKey : 0;
}

std::string Joined(const std::string& folder, std::string_view name) {
    // Either separator at the end of folder will do; a second one is not added.
    if (folder.ends_with('/') || folder.ends_with('\\')) return folder + std::string(name);
    return folder + "/" + std::string(name);
}

// The time a Maildir name begins with ("1134567890.M12P34.host:2,S"); the
// file's time of writing when it begins with none.
std::int64_t DeliveryTime(std::string_view name, std::int64_t modified) {
    std::int64_t time = 0;
    // from_chars stops at the first character that is no digit, here the '.', and gives
    // 1134567890. A number too large for 64 bits is an error and also falls back to modified.
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), time);
    if (error != std::errc() || end == name.data()) return modified;
    return time;
}

// A Maildir name's info ("2,RS" after ':' or, where ':' cannot stand in a
// name, '!'), and the name before it.
std::pair<std::string_view, std::string_view> SplitMaildirName(std::string_view name) {
    // Searched from the end, so the last mark followed by "2," parts the name.
    // "1134567890.M12P34.host:2,S" gives "1134567890.M12P34.host" and "S"; the + 3 steps over the
    // mark and "2,".
    for (std::size_t at = name.size(); at-- > 0;) {
        if ((name[at] == ':' || name[at] == '!') && name.substr(at + 1).starts_with("2,"))
            return {name.substr(0, at), name.substr(at + 3)};
    }
    return {name, {}};
}

void ListMaildir(TFileSystem& system, const std::string& folder, std::vector<TEntry>& entries) {
    for (const char* sub : {"cur", "new"}) {
        const std::string path = Joined(folder, sub);
        // A Maildir that lacks one of the two is still read. Its tmp folder is left out, as mail
        // there is still being delivered.
        if (!system.IsFolder(AT_FDCWD, path.c_str())) continue;
        std::vector<std::string> names;
        if (TFileError error =
                system.ListEach(AT_FDCWD, path.c_str(), [&](std::string_view name, bool isFolder) {
                    // Names with a leading dot are not messages in a Maildir.
                    if (!isFolder && !name.starts_with('.')) names.emplace_back(name);
                })) {
            EInOutError failure = InOutError(error);
            failure.File = path;
            throw failure;
        }
        for (const std::string& name : names) {
            TOpened opened = OpenFile(system, Joined(path, name));
            // Moved by a mail client since it was listed: its new name, if
            // any, is listed next time.
            if (opened.Error) continue;
            // Only the status was wanted. ReadFile opens the file again when its turn comes, so a
            // large folder does not use up descriptors.
            system.Close(opened.Fd);
            if (opened.Status.Kind != TFileStatus::EKind::Regular) continue;
            auto [unique, info] = SplitMaildirName(name);
            TEntry entry;
            entry.Time = DeliveryTime(unique, opened.Status.Modified);
            // The name goes in without its flags, so that marking a message as read does not move
            // it among others of the same second.
            entry.Order = std::string(unique);
            entry.Size = opened.Status.Size;
            entry.Modified = opened.Status.Modified;
            // A message in new/ is one no client has looked at yet.
            entry.Flags = std::strcmp(sub, "new") == 0 ? std::string("N") : std::string(info);
            entry.Path = std::string(sub) + "/" + name;
            entries.push_back(std::move(entry));
        }
    }
}

void ListEmlFolder(TFileSystem& system, const std::string& folder, std::vector<TEntry>& entries) {
    std::vector<std::string> names;
    if (TFileError error =
            system.ListEach(AT_FDCWD, folder.c_str(), [&](std::string_view name, bool isFolder) {
                // Folders inside this one are not entered. The ending alone decides here; whether
                // the content is mail is left to ReadFile.
                if (!isFolder &&
                    (EndsWithIgnoringCase(name, ".eml") || EndsWithIgnoringCase(name, ".msg")))
                    names.emplace_back(name);
            })) {
        EInOutError failure = InOutError(error);
        failure.File = folder;
        throw failure;
    }
    for (const std::string& name : names) {
        TOpened opened = OpenFile(system, Joined(folder, name));
        if (opened.Error) continue;
        TFileError error;
        // A failed read does not drop the file from the listing: it is dated from the bytes that
        // were read, and ReadFile reports the trouble if it comes up again.
        std::string head = opened.Status.Kind == TFileStatus::EKind::Regular
                               ? ReadUpTo(system, opened.Fd, HeadBytes, error)
                               : std::string();
        system.Close(opened.Fd);
        if (opened.Status.Kind != TFileStatus::EKind::Regular) continue;
        TEntry entry;
        entry.Time = DateOfHead(head);
        entry.Order = name;
        entry.Size = opened.Status.Size;
        entry.Modified = opened.Status.Modified;
        entry.Path = name;
        entries.push_back(std::move(entry));
    }
}

// A listing's line, parted at its tabs.
bool ParseLine(std::string_view line, TEntry& entry) {
    std::string_view fields[5];
    // The first four fields end at tabs and the rest is the path, in which Escaped has left no
    // tab. A line with fewer than four tabs is refused.
    for (int i = 0; i < 4; ++i) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return false;
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    fields[4] = line;
    // The number must fill its field: "12x" is refused.
    auto number = [](std::string_view text, auto& value) {
        return std::from_chars(text.data(), text.data() + text.size(), value).ptr ==
               text.data() + text.size();
    };
    if (!number(fields[0], entry.Time) || !number(fields[1], entry.Size) ||
        !number(fields[2], entry.Modified))
        return false;
    entry.Flags = std::string(fields[3]);
    entry.Path = Unescaped(fields[4]);
    return !entry.Path.empty();
}

// Whether bytes are mail: a header field (a name of letters, digits and
// '-', then ':') among their first lines, as the reader finds one after any
// text before it, or an mbox's From line first.
bool LooksLikeMail(std::string_view bytes) {
    if (bytes.starts_with("From ")) return true;
    bytes = bytes.substr(0, HeadBytes);
    // Empty lines do not end the search, so a header after some leading text is still found; it
    // stops after 100 lines or HeadBytes, whichever comes first.
    int lines = 0;
    for (std::size_t at = 0, next = 0; at < bytes.size() && lines < 100; at = next, ++lines) {
        std::string_view line = LineAt(bytes, at, next);
        std::size_t name = 0;
        while (name < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[name])) || line[name] == '-'))
            ++name;
        // "Subject: hi" passes with name at 7. The first character must be a letter, so "10:15
        // meeting" does not count as a field, nor does a name with a blank before its ':'.
        if (name > 0 && name < line.size() && line[name] == ':' &&
            std::isalpha(static_cast<unsigned char>(line[0])))
            return true;
    }
    return false;
}

// Hands out the messages of a listing one at a time. Message and Flags belong to the file that
// Next accepted last; Raw, Mail and Note return views into them, which must not be used after the
// following Next. Listing and System are held by reference and must outlive the framer.
class TMailFolderFramer : public TMessageFramer {
  public:
    TMailFolderFramer(EInputKind kind, TLineFile& listing, std::string folder, TFileSystem& system)
        : Kind(kind), Listing(listing), Folder(std::move(folder)), System(system) {}

    bool Next() override {
        while (!Listing.AtEnd()) {
            std::string_view line = Listing.ReadLine();
            AnyLine = true;
            TEntry entry;
            // A line that does not parse and a file that ReadFile turns down both lead on to the
            // next line, so false from Next means the end of the listing.
            if (!ParseLine(line, entry)) continue;
            const std::string path = Joined(Folder, entry.Path);
            if (!ReadFile(path, entry)) continue;
            Flags = entry.Flags;
            Bytes += Message.size();
            // The position is taken after the line was read, so resuming there begins with the
            // next file. Messages counts the messages handed out, not the lines.
            Point = {Listing.Position(), ++Messages};
            return true;
        }
        return false;
    }

    TMessageView Read(const TReadOptions& options) override {
        return ReadFramedMessage(Kind, Message, options, Flags);
    }
    std::string_view Mail(const TReadOptions&) override {
        std::string_view mail = Message;
        // A file cut out of an mbox may keep its From line.
        if (mail.starts_with("From ")) {
            // LineAt is called only for next, the start of the line after the From line.
            std::size_t next = 0;
            LineAt(mail, 0, next);
            mail.remove_prefix(next);
        }
        return mail;
    }
    std::string_view Raw() override { return Message; }
    std::string_view Note() const override { return Flags; }
    std::optional<std::uint64_t> MailBytesRead() const override { return Bytes; }

    void Resume(const TResumePoint& point) override {
        // Offset is a place in the listing, not in a message, so it fits only a listing whose
        // earlier lines are unchanged.
        Listing.Skip(point.Offset);
        Point = point;
        Messages = point.Messages;
    }

  private:
    // Reads the file at path into Message; false, with why, when it is
    // passed over.
    bool ReadFile(const std::string& path, const TEntry& entry) {
        TOpened opened = OpenFile(System, path);
        if (opened.Error) {
            // A mail client renames a file when its flags change, so a missing file is an ordinary
            // event and is told apart from other failures.
            if (opened.Error.Is(TFileError::EKind::NotFound))
                Pass(path + ": gone before it was read (moved by a mail client?); passed over",
                     false);
            else
                Pass(path + ": " + InOutError(opened.Error).Message, true);
            return false;
        }
        TFileError error;
        // The file as it is now, which may have grown since it was listed.
        Message = ReadUpTo(System, opened.Fd, std::max(entry.Size, opened.Status.Size), error);
        System.Close(opened.Fd);
        if (error) {
            Pass(path + ": " + InOutError(error).Message, true);
            return false;
        }
        static constexpr std::string_view Compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        // Tested before LooksLikeMail, whose refusal would give a less exact reason.
        if (std::string_view(Message).starts_with(Compound)) {
            Pass(path + ": an Outlook message of its own format, not mail as text; not read", true);
            return false;
        }
        if (!LooksLikeMail(Message)) {
            Pass(path + ": not a mail message: it does not start with a header field", true);
            return false;
        }
        return true;
    }

    const EInputKind Kind;
    TLineFile& Listing;
    const std::string Folder;
    TFileSystem& System;
    int Messages = 0;
    // Counts the messages this framer has handed out itself; Resume does not change it.
    std::uint64_t Bytes = 0;
    std::string Message;
    std::string Flags;
};

}  // namespace

std::string MailFolderListing(EInputKind kind, TFileSystem& system, const std::string& folder) {
    std::vector<TEntry> entries;
    if (kind == EInputKind::Maildir)
        ListMaildir(system, folder, entries);
    else
        ListEmlFolder(system, folder, entries);
    // The path comes last to make the order total. std::sort does not keep equal entries in place,
    // so files that share time and name, one in cur and one in new, could otherwise change places
    // between runs.
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        if (a.Time != b.Time) return a.Time < b.Time;
        if (a.Order != b.Order) return a.Order < b.Order;
        return a.Path < b.Path;
    });
    std::string listing;
    for (const TEntry& entry : entries) {
        listing += std::to_string(entry.Time) + '\t' + std::to_string(entry.Size) + '\t' +
                   std::to_string(entry.Modified) + '\t' + entry.Flags + '\t' +
                   Escaped(entry.Path) + "\r\n";
    }
    return listing;
}

std::unique_ptr<TFileSystem> ListedFolderSystem(EInputKind kind, const std::string& name,
                                                TFileSystem& system) {
    // Null tells the caller that this kind is not read through a listing.
    if (!IsFolderKind(kind)) return nullptr;
    if (name.empty())
        throw EInOutError(std::string(KindInWords(kind)) +
                              " is read by its name, not from the "
                              "standard input",
                          InvalidFilename, "-");
    // Opened for the folder's identity, and so that a missing folder or a plain file fails here
    // with its name in the error.
    TFileResult<int> opened =
        system.Open(AT_FDCWD, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (opened.Error) {
        EInOutError failure = InOutError(opened.Error);
        failure.File = name;
        throw failure;
    }
    TFileResult<TFileStatus> status = system.Status(opened.Value);
    system.Close(opened.Value);
    // The listing is taken once, at this point; mail that arrives later is not in it.
    return std::make_unique<TListedInputSystem>(system, name, MailFolderListing(kind, system, name),
                                                status.Value.Identity);
}

std::unique_ptr<TMessageFramer> MakeMailFolderFramer(EInputKind kind, TLineFile& listing,
                                                     std::string folder, TFileSystem& system) {
    // folder must be the one the listing was made from, as the paths in the listing are relative
    // to it.
    return std::make_unique<TMailFolderFramer>(kind, listing, std::move(folder), system);
}

std::string MaildirFlagsInWords(std::string_view flags) {
    std::string words;
    auto add = [&](const char* word) {
        if (!words.empty()) words += ", ";
        words += word;
    };
    // The absence of 'S' is what gets a word: no letters at all, or the "N" given to mail in new/,
    // read "Unread", while "S" alone gives an empty string and "RS" gives "Replied". The words
    // come in the order below whatever the order of the letters, and letters not listed are
    // ignored.
    const bool seen = flags.find('S') != std::string_view::npos;
    if (!seen) add("Unread");
    if (flags.find('R') != std::string_view::npos) add("Replied");
    if (flags.find('P') != std::string_view::npos) add("Forwarded");
    if (flags.find('F') != std::string_view::npos) add("Flagged");
    if (flags.find('D') != std::string_view::npos) add("Draft");
    if (flags.find('T') != std::string_view::npos) add("Trashed");
    return words;
}

}  // namespace mailfolio::archive
