#include "cli/archive_tree.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "archive/archive_module.h"
#include "files/file_flags.h"
#include "files/file_system.h"
#include "files/io_error.h"
#include "files/portable_name.h"

namespace mailfolio {

namespace {

namespace fs = std::filesystem;

// Names the tree's own index and search take in its folder.
constexpr const char* TreeFiles[] = {MAILFOLIO_INDEX_NAME, MAILFOLIO_INDEX_DRAFT_NAME,
                                     MAILFOLIO_SEARCH_FOLDER_NAME};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Paths are UTF-8 strings here, also on Windows, where a path's own narrow
// form would be the ANSI code page's; and there a long path is reached in its
// long form ("\\?\C:\..."): without it, a path of more than 260 characters
// is not found, or worse, read as another.
fs::path PathOf(const std::string& text) {
    fs::path path(std::u8string(text.begin(), text.end()));
#ifdef _WIN32
    constexpr std::size_t Short = 200;
    if (text.size() > Short && !text.starts_with("\\\\?\\")) {
        // Made whole here: the library's own absolute() fails on a long path.
        std::error_code error;
        fs::path full = path.is_absolute() ? path : fs::current_path(error) / path;
        if (!error) {
            std::wstring wide = full.lexically_normal().make_preferred().native();
            std::wstring whole = wide.starts_with(L"\\\\") ? L"\\\\?\\UNC" : L"\\\\?\\";
            whole.append(wide, wide.starts_with(L"\\\\") ? 1 : 0, std::wstring::npos);
            return fs::path(whole);
        }
    }
#endif
    return path;
}

std::string TextOf(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Which folder path is, by the file layer, which knows it on every system
// (stat's inode is always 0 on Windows). Nothing when it is no folder, or a
// link or junction to one when links are not followed (link then says so).
std::optional<TFileIdentity> FolderIdentity(const std::string& path, bool follow,
                                            bool* link = nullptr) {
    TFileSystem& system = SystemFileSystem();
    int flags = O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW);
    TFileResult<int> opened = system.Open(AT_FDCWD, path.c_str(), flags, 0);
    if (link) *link = opened.Error.Is(TFileError::EKind::Link);
    if (opened.Error) return std::nullopt;
    TFileResult<TFileStatus> status = system.Status(opened.Value);
    system.Close(opened.Value);
    if (status.Error) return std::nullopt;
    return status.Value.Identity;
}

// Up to the first size bytes of the regular file path: read without
// blocking, so that a FIFO of its name holds nothing up, and never through a
// link; empty when it is no regular file.
std::string HeadOf(const std::string& path, std::size_t size) {
    TFileSystem& system = SystemFileSystem();
    TFileResult<int> opened =
        system.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (opened.Error) return {};
    std::string head(size, '\0');
    std::size_t got = 0;
    TFileResult<TFileStatus> status = system.Status(opened.Value);
    if (!status.Error && status.Value.Kind == TFileStatus::EKind::Regular) {
        while (got < head.size()) {
            TFileResult<std::size_t> read =
                system.Read(opened.Value, head.data() + got, head.size() - got);
            if (read.Error || read.Value == 0) break;
            got += read.Value;
        }
    }
    system.Close(opened.Value);
    head.resize(got);
    return head;
}

// Whether the file path begins as magic does.
bool BeginsWith(const std::string& path, std::string_view magic) {
    return HeadOf(path, magic.size()) == magic;
}

// Whether a folder of these entries is one that mailfolio wrote: an
// archive (its catalogue) or a folder of exports (theirs beside them). Its
// pages, saved attachments and mboxes are no mail of the user's to read.
bool WrittenByMailfolio(const std::string& path, const std::vector<fs::directory_entry>& entries) {
    for (const fs::directory_entry& entry : entries) {
        std::string name = TextOf(entry.path().filename());
        std::string file = path + "/" + name;
        if (name == MAILFOLIO_CATALOGUE_NAME && BeginsWith(file, MAILFOLIO_CATALOGUE_MAGIC))
            return true;
        if (name.ends_with(MAILFOLIO_EXPORT_CATALOGUE_SUFFIX) &&
            BeginsWith(file, MAILFOLIO_EXPORT_CATALOGUE_MAGIC))
            return true;
    }
    return false;
}

std::string FolderName(const std::string& path);

bool IsMailFileName(const std::string& name) {
    auto ends = [&](std::string_view suffix) {
        return name.size() > suffix.size() &&
               Lower(name.substr(name.size() - suffix.size())) == suffix;
    };
    return ends(".eml") || ends(".msg");
}

// The kind of a folder of these entries: a Maildir has cur/ and new/ (tmp/,
// empty once delivered, is often left out of a copy); a folder of .eml
// files holds one at least.
std::optional<EInputKind> KindOfEntries(const std::vector<fs::directory_entry>& entries) {
    bool cur = false, fresh = false, eml = false;
    for (const fs::directory_entry& entry : entries) {
        std::error_code error;
        std::string name = TextOf(entry.path().filename());
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            cur = cur || name == "cur";
            fresh = fresh || name == "new";
        } else if (IsMailFileName(name) && entry.is_regular_file(error)) {
            eml = true;
        }
    }
    if (cur && fresh) return EInputKind::Maildir;
    if (eml) return EInputKind::EmlFolder;
    return std::nullopt;
}

std::vector<fs::directory_entry> EntriesOf(const std::string& path) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator it(PathOf(path), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
    return entries;
}

// The bytes of a folder's mail, to start the largest first and show progress.
std::uint64_t MailBytes(const std::string& path, EInputKind kind) {
    std::uint64_t bytes = 0;
    auto add = [&](const std::string& folder, bool all) {
        for (const fs::directory_entry& entry : EntriesOf(folder)) {
            std::error_code error;
            if (!entry.is_regular_file(error)) continue;
            if (!all && !IsMailFileName(TextOf(entry.path().filename()))) continue;
            std::uintmax_t size = entry.file_size(error);
            if (!error) bytes += size;
        }
    };
    if (kind == EInputKind::Maildir) {
        add(path + "/cur", true);
        add(path + "/new", true);
    } else {
        add(path, false);
    }
    return bytes;
}

// The Maildirs of a Maildir's folders (Maildir++: ".Sent", ".Work.Projects"),
// each with its archive's folder within the Maildir's ("Sent", "Work/Projects").
std::vector<std::pair<std::string, std::string>> MaildirFolders(
    const std::string& path, const std::vector<fs::directory_entry>& entries) {
    std::vector<std::pair<std::string, std::string>> folders;
    for (const fs::directory_entry& entry : entries) {
        std::error_code error;
        std::string name = TextOf(entry.path().filename());
        if (name.size() < 2 || name[0] != '.' || !entry.is_directory(error) ||
            entry.is_symlink(error))
            continue;
        std::string child = path + "/" + name;
        if (KindOfEntries(EntriesOf(child)) != EInputKind::Maildir) continue;
        std::string nested;
        std::string_view rest = std::string_view(name).substr(1);
        for (std::size_t dot; !rest.empty();
             rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1)) {
            dot = rest.find('.');
            std::string part(rest.substr(0, dot));
            if (!part.empty()) nested = Join(nested, PortableName(part));
        }
        if (!nested.empty()) folders.emplace_back(child, nested);
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

class TWalk {
  public:
    TWalk(std::vector<TTreeInput>& found, const std::optional<TFileIdentity>& skip,
          std::vector<std::string>& notes)
        : Found(found), Skip(skip), Notes(notes) {}

    // Every input under a folder named, its archive's folder under folder.
    void Root(const std::string& path, const std::string& folder) {
        if (std::optional<TFileIdentity> its = FolderIdentity(path, true))
            Visited.insert({its->Device, its->Inode});
        Folder(path, folder, true);
    }

    // Every input under path, its archive's folder under folder; named: a
    // folder the user named, not one met in the walk.
    void Folder(const std::string& path, const std::string& folder, bool named = false) {
        std::vector<fs::directory_entry> entries;
        if (!List(path, folder, entries)) return;
        if (WrittenByMailfolio(path, entries)) {
            if (named)
                Notes.push_back(path +
                                ": an archive or export that mailfolio wrote, not read as mail");
            return;
        }
        // A folder of mail is one input; a Maildir holds no other but the
        // Maildirs of its folders (".Sent", ".Work.Projects"), whose archives
        // go within its own.
        if (std::optional<EInputKind> kind = KindOfEntries(entries)) {
            std::string own = folder.empty() ? FolderName(path) : folder;
            Found.push_back({path, own, *kind, MailBytes(path, *kind), {}});
            if (*kind == EInputKind::Maildir) {
                for (const auto& [child, name] : MaildirFolders(path, entries)) {
                    Nested.insert(Lower(own));
                    Found.push_back({child,
                                     Join(own, name),
                                     EInputKind::Maildir,
                                     MailBytes(child, EInputKind::Maildir),
                                     {}});
                }
                return;
            }
        }
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) {
                      return a.path().filename().native() < b.path().filename().native();
                  });
        for (const fs::directory_entry& entry : entries) {
            std::string name = TextOf(entry.path().filename());
            std::string child =
                path.ends_with('/') || path.ends_with('\\') ? path + name : path + "/" + name;
            // What cannot be looked at (a path too long for the system among
            // them) may be a folder of mail: it is reported, never passed over.
            std::error_code linkError;
            fs::file_status own = entry.symlink_status(linkError);
            if (linkError) {
                Failed(child, Join(folder, PortableName(name)), linkError);
                continue;
            }
            if (fs::is_directory(own)) {
                // Windows' own status follows junctions and links: the file
                // layer tells them.
                bool link = false;
                std::optional<TFileIdentity> its = FolderIdentity(child, false, &link);
                if (link) {
                    Notes.push_back(child + ": a link to a folder, not followed");
                    continue;
                }
                if (its && Skip && *its == *Skip) continue;
                // A folder met again (through a link that a system shows as a
                // folder, Wine's among them) is not gone into twice: no loop.
                if (its && !Visited.insert({its->Device, its->Inode}).second) continue;
                // A mail client keeps the folders within the mbox Name in
                // Name.sbd/: their archives go within Name's.
                if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".sbd") {
                    std::string parent =
                        Join(folder, PortableName(name.substr(0, name.size() - 4)));
                    Nested.insert(Lower(parent));
                    Folder(child, parent);
                    continue;
                }
                Folder(child, Join(folder, PortableName(name)));
                continue;
            }
            std::optional<EInputKind> kind = KindOfFile(name);
            // A mail client keeps its folders as mbox files of no extension.
            if (!kind && name.find('.', 1) == std::string::npos) kind = KindOfContent(child);
            if (fs::is_symlink(own)) {
                std::error_code targetError;
                if (fs::is_directory(entry.status(targetError))) {
                    Notes.push_back(child + ": a link to a folder, not followed");
                    continue;
                }
            }
            if (!kind) continue;
            // A link to a file is read; a link to a folder is not gone into.
            std::error_code statusError;
            fs::file_status target = fs::is_symlink(own) ? entry.status(statusError) : own;
            if (statusError) {
                Failed(child, Join(folder, ArchiveName(name)), statusError);
                continue;
            }
            if (!fs::is_regular_file(target)) continue;
            std::error_code sizeError;
            std::uintmax_t size = fs::file_size(PathOf(child), sizeError);
            Found.push_back(
                {child, Join(folder, ArchiveName(name)), *kind, sizeError ? 0 : size, {}});
        }
    }

  private:
    // The entries of the folder path; false, with the failure listed, when
    // it cannot be listed at all.
    bool List(const std::string& path, const std::string& folder,
              std::vector<fs::directory_entry>& entries) {
        const std::string own = folder.empty() ? FolderName(path) : folder;
#ifdef _WIN32
        // Past 260 characters the library's listing gives another folder's
        // names (the current one's): the file layer lists it in its long form.
        if (path.size() > 200) {
            std::vector<std::string> names;
            TFileError error = SystemFileSystem().ListEach(
                AT_FDCWD, path.c_str(),
                [&](std::string_view name, bool) { names.emplace_back(name); });
            if (error) {
                Found.push_back({path, own, EInputKind::MessageBase, 0, InOutError(error).Message});
                return false;
            }
            for (const std::string& name : names) entries.emplace_back(PathOf(path + "/" + name));
            return true;
        }
#endif
        std::error_code error;
        fs::directory_iterator it(PathOf(path), error);
        if (error) {
            Failed(path, own, error);
            return false;
        }
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            entries.push_back(*it);
        }
        if (error) Failed(path, own, error);
        return true;
    }

    void Failed(const std::string& path, const std::string& folder, const std::error_code& error) {
        Found.push_back({path, folder, EInputKind::MessageBase, 0, error.message()});
    }

    std::vector<TTreeInput>& Found;
    std::optional<TFileIdentity> Skip;
    std::vector<std::string>& Notes;
    std::set<std::pair<std::uint64_t, std::uint64_t>> Visited;

  public:
    // The folders that hold others' archives as a mail client nests them,
    // in lower case: the archive of the mbox of that name goes there too.
    std::set<std::string> Nested;
};

bool IsFolderPath(const std::string& path) {
    std::error_code error;
    return fs::is_directory(PathOf(path), error);
}

// A folder's own name, also when named as "." or "mail/".
std::string FolderName(const std::string& path) {
    std::error_code error;
    fs::path full = fs::absolute(PathOf(path), error).lexically_normal();
    if (full.filename().empty()) full = full.parent_path();
    std::string name = TextOf(full.filename());
    return name.empty() ? "folder" : PortableName(name);
}

// Gives each archive a folder of its own: none the same as another's in any
// letter case, nor one that another's stands in, nor one of the tree's files.
// nested: folders that one archive may stand in, holding others (a mail
// client's Name.sbd/ within Name's).
void Settle(std::vector<TTreeInput>& inputs, const std::string& suffix,
            const std::set<std::string>& nested) {
    std::set<std::string> taken(std::begin(TreeFiles), std::end(TreeFiles));
    for (const TTreeInput& input : inputs) {
        for (std::size_t slash = input.Folder.find('/'); slash != std::string::npos;
             slash = input.Folder.find('/', slash + 1)) {
            std::string folder = Lower(input.Folder.substr(0, slash));
            if (!nested.contains(folder)) taken.insert(folder);
        }
    }
    // The name an input's output takes: its folder, and its file beside it.
    auto clashes = [&](const std::string& folder) {
        return taken.count(Lower(folder)) || taken.count(Lower(folder + suffix));
    };
    for (TTreeInput& input : inputs) {
        std::string folder = input.Folder;
        // Inbox.msb beside Inbox.txt: the second keeps its extension.
        if (clashes(folder)) {
            std::size_t slash = folder.rfind('/');
            std::string parent = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
            folder = parent + PortableName(TextOf(PathOf(input.Path).filename()));
        }
        for (int k = 2; clashes(folder); ++k)
            folder = input.Folder + " (" + std::to_string(k) + ")";
        taken.insert(Lower(folder));
        taken.insert(Lower(folder + suffix));
        input.Folder = folder;
    }
}

}  // namespace

std::string ArchiveName(const std::string& path) {
    fs::path named = PathOf(path);
    std::string name = TextOf(named.filename());
    // "mail/": the name before the separator.
    if (name.empty()) name = TextOf(named.parent_path().filename());
    std::size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.empty() && !name.empty()) stem = name.substr(1);
    // A name that every system keeps as it is, and so one that no other
    // input's stands for: "a." is "a" on Windows, "aux" a device there. And
    // "." and ".." name no folder of their own but this one and the one
    // above it: "...msb" is archived as "__", never beside the output folder.
    return PortableName(stem);
}

std::optional<EInputKind> KindOfFolder(const std::string& path) {
    if (!IsFolderPath(path)) return std::nullopt;
    return KindOfEntries(EntriesOf(path));
}

bool IsFolderInput(const std::string& path) { return IsFolderPath(path); }

std::uint64_t FolderMailBytes(const std::string& path, EInputKind kind) {
    return MailBytes(path, kind);
}

std::optional<EInputKind> KindOfContent(const std::string& path) {
    if (BeginsWith(path, "From ")) return EInputKind::Mbox;
    return std::nullopt;
}

std::string ArchiveHeld(const std::string& folder, bool tree) {
    std::string top = folder.empty() ? "." : folder;
    std::string shown = folder.empty() ? "the current folder" : folder;
    if (tree) {
        if (BeginsWith(top + "/" MAILFOLIO_CATALOGUE_NAME, MAILFOLIO_CATALOGUE_MAGIC))
            return shown +
                   " holds the archive of one file; a profile's archive needs a folder of "
                   "its own";
        return {};
    }
    // A profile's top index lists its archives by their folders.
    if (HeadOf(top + "/" MAILFOLIO_INDEX_NAME, 65536).find(" data-folder=\"") == std::string::npos)
        return {};
    return shown + " holds the archive of a profile; give this file a folder of its own";
}

std::vector<TGoneArchive> GoneArchives(const std::string& output,
                                       const std::vector<std::string>& folders) {
    std::set<std::string> current(folders.begin(), folders.end());
    std::vector<TGoneArchive> gone;
    const fs::path top = PathOf(output.empty() ? "." : output);
    std::error_code error;
    fs::recursive_directory_iterator it(top, error), end;
    std::map<std::string, bool> archives;  // folders looked at: whether each holds an archive
    for (; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
        std::string folder = TextOf(it->path().lexically_relative(top));
#ifdef _WIN32
        std::replace(folder.begin(), folder.end(), '\\', '/');
#endif
        // An archive's own folders (its attachments', its search's) hold no
        // further archive; one nested in it as a mail client nests folders
        // stands beside them.
        std::string name = TextOf(it->path().filename());
        auto isArchive = [&](const std::string& at) {
            auto [known, added] = archives.emplace(at, false);
            if (added)
                known->second =
                    BeginsWith(at + "/" MAILFOLIO_CATALOGUE_NAME, MAILFOLIO_CATALOGUE_MAGIC);
            return known->second;
        };
        if (isArchive(TextOf(it->path().parent_path())) &&
            (name == MAILFOLIO_SEARCH_FOLDER_NAME ||
             (name.starts_with("File") && name.size() > 4 &&
              name.find_first_not_of("0123456789", 4) == std::string::npos))) {
            it.disable_recursion_pending();
            continue;
        }
        if (!isArchive(TextOf(it->path()))) continue;
        if (current.contains(folder)) continue;
        gone.push_back({folder});
    }
    std::sort(gone.begin(), gone.end(),
              [](const TGoneArchive& a, const TGoneArchive& b) { return a.Folder < b.Folder; });
    return gone;
}

std::string DefaultArchiveFolder(const std::vector<std::string>& inputs) {
    if (inputs.size() != 1 || inputs[0] == "-") return "archive";
    std::string name = IsFolderPath(inputs[0]) ? FolderName(inputs[0]) : ArchiveName(inputs[0]);
    return (name.empty() ? std::string("mail") : name) + " archive";
}

void RemoveIfEmpty(const std::string& folder) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(PathOf(folder), error)) &&
        fs::is_empty(PathOf(folder), error) && !error)
        fs::remove(PathOf(folder), error);
}

bool PathExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(PathOf(path), error));
}

bool IsTree(const std::vector<std::string>& named) {
    if (named.size() != 1) return named.size() > 1;
    if (named[0] == "-" || !IsFolderPath(named[0])) return false;
    // A Maildir, or a folder of .eml files and no folder, is one input.
    std::vector<fs::directory_entry> entries = EntriesOf(named[0]);
    std::optional<EInputKind> kind = KindOfEntries(entries);
    if (kind == EInputKind::Maildir) return !MaildirFolders(named[0], entries).empty();
    if (!kind) return true;
    for (const fs::directory_entry& entry : entries) {
        std::error_code error;
        if (entry.is_directory(error)) return true;
    }
    return false;
}

std::vector<TTreeInput> TreeInputs(const std::vector<std::string>& named,
                                   const std::optional<EInputKind>& type, const std::string& skip,
                                   const std::string& suffix, std::string& problem,
                                   std::vector<std::string>& notes) {
    std::vector<TTreeInput> inputs;
    TWalk walk(inputs, FolderIdentity(skip.empty() ? "." : skip, true), notes);
    for (const std::string& path : named) {
        if (path == "-") {
            problem = "the standard input cannot be one of several inputs";
            return {};
        }
        if (IsFolderPath(path)) {
            walk.Root(path, named.size() == 1 ? std::string() : FolderName(path));
            continue;
        }
        std::error_code error;
        if (!fs::exists(fs::symlink_status(PathOf(path), error))) {
            problem = "'" + path + "' is neither a file nor a folder";
            return {};
        }
        std::optional<EInputKind> kind = type ? type : KindOfFile(path);
        if (!kind) kind = KindOfContent(path);
        if (!kind) {
            problem = "--type is needed when INPUT ends in neither .msb nor .txt: '" + path + "'";
            return {};
        }
        // A pipe or a device among several inputs would hold up the run, or
        // never end it.
        if (!fs::is_regular_file(fs::status(PathOf(path), error))) {
            inputs.push_back({path, ArchiveName(path), *kind, 0, "Not a regular file"});
            continue;
        }
        std::uintmax_t size = fs::file_size(PathOf(path), error);
        inputs.push_back({path, ArchiveName(path), *kind, error ? 0 : size, {}});
    }
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const TTreeInput& a, const TTreeInput& b) { return a.Folder < b.Folder; });
    Settle(inputs, suffix, walk.Nested);
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const TTreeInput& a, const TTreeInput& b) { return a.Folder < b.Folder; });
    return inputs;
}

}  // namespace mailfolio
