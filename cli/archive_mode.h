#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/archive_tree.h"
#include "convert/input_kind.h"

namespace mailfolio {

// What the converter is asked to archive.
struct TArchiveCommand {
    std::vector<std::string> Inputs;            // as named; "-" the standard input, when alone
    bool Tree = false;                          // a tree of archives (see IsTree)
    std::vector<TTreeInput> Files;              // the tree's, as TreeInputs found them
    std::vector<std::string> Notes;             // what the walk passed over, said at the start
    EInputKind Kind = EInputKind::MessageBase;  // of the one file, when not a tree
    std::string OutputFolder;                   // empty: the current directory; made when missing
    std::string Charset;
    bool PreferPlain = false, NoOriginals = false, Quiet = false, Rebuild = false;
    int Jobs = 1;
    int Export = 0;  // 0: the archive; 1: mbox; 2: .eml files
};

// Whether the archive reads text in charset; nothing, with the reason in why,
// when the archive mode cannot be loaded.
std::optional<bool> IsConvertible(const std::string& charset, std::string& why);

// Archives one input straight into the output folder, or a tree of them
// (several inputs, or a folder) each into a folder of its own under it,
// with the tree's index on top; or exports them, as one mbox or one folder
// of .eml files each, the tree mirrored; gives the exit code.
int RunArchiveCommand(const TArchiveCommand& command);

#if defined(_WIN32)
// A worker of a run's pool: its jobs come on the standard input, its reports
// go to the standard output; gives its exit code.
int ServeAsWorker();
#endif

}  // namespace mailfolio
