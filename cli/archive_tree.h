#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/input_kind.h"

namespace mailfolio {

// One input of a tree of archives: a file to archive and the folder, within
// the tree's output folder, that its archive goes to.
struct TTreeInput {
    std::string Path;    // as the file is opened
    std::string Folder;  // its archive's folder, "/" between names
    EInputKind Kind = EInputKind::MessageBase;
    std::uint64_t Size = 0;  // bytes, to start the largest first and show progress
    std::string Failure;     // a folder that could not be read: listed, not archived
};

// The inputs of a tree: the files named, and every *.msb and *.txt file
// (in any letter case) in the folders named, at any depth. Links to folders
// and the folder skip (the tree's own output, when it lies within) are not
// gone into. A named file's kind is type, else its extension's; a found
// file's is its extension's. A file named alone in a folder of its own
// gives that folder's name; with one folder named, the archives mirror its
// tree; with several inputs, each folder's tree stands under the folder's
// own name. Archives whose folders would clash in any letter case, or with
// a folder that another's stands in, or with the tree's own files, get
// " (2)", " (3)", ... A folder, file or link met on the way that cannot be
// looked at (a path too long for the system, a link to nothing) is an input
// with its Failure, never passed over. suffix is what an input's output adds
// to its folder's name (".mbox" for an mbox export), counted in the clashes.
// Sorted by Folder. Gives the problem in problem (a
// named input that is missing, a file of no kind) and nothing else. A link
// to a folder, which is not gone into, is named in notes.
std::vector<TTreeInput> TreeInputs(const std::vector<std::string>& named,
                                   const std::optional<EInputKind>& type, const std::string& skip,
                                   const std::string& suffix, std::string& problem,
                                   std::vector<std::string>& notes);

// The name of a file's archive (or export): its file name without its
// extension ("Inbox.msb" gives "Inbox", ".msb" gives "msb").
std::string ArchiveName(const std::string& path);

// The kind that a file's first bytes tell, if any: an mbox begins with a
// "From " line.
std::optional<EInputKind> KindOfContent(const std::string& path);

// The kind of a folder of mail, if any: a Maildir (cur/ and new/ in it), or
// a folder that holds *.eml or *.msg files.
std::optional<EInputKind> KindOfFolder(const std::string& path);
// Whether path names a folder (through links).
bool IsFolderInput(const std::string& path);
// The bytes of the mail in such a folder.
std::uint64_t FolderMailBytes(const std::string& path, EInputKind kind);

// Why an archive cannot go into folder, which holds another kind of
// archive: one file's where a profile's is to go (tree), or a profile's
// where one file's is; empty when it can.
std::string ArchiveHeld(const std::string& folder, bool tree);

// An archive in a tree's folder whose input the tree no longer holds.
struct TGoneArchive {
    std::string Folder;  // within the tree's folder, "/" between names
};

// The archives under output (a tree's folder) that are none of folders, the
// current inputs' folders: what earlier runs made of inputs gone since.
std::vector<TGoneArchive> GoneArchives(const std::string& output,
                                       const std::vector<std::string>& folders);

// Where an archive goes when no folder is named: "<name> archive" in the
// current folder, after the one file or folder named; "archive" for several
// inputs or the standard input.
std::string DefaultArchiveFolder(const std::vector<std::string>& inputs);

// Whether a tree of archives is what the inputs ask for: several of them,
// or a folder.
bool IsTree(const std::vector<std::string>& named);

// Removes folder when it is a folder and holds nothing.
void RemoveIfEmpty(const std::string& folder);

// Whether anything, of any kind, stands at path (a link not followed).
bool PathExists(const std::string& path);

}  // namespace mailfolio
