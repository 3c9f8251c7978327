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
    EInputKind Kind = EInputKind::MessageBase;  // of the one file, when not a tree
    std::string OutputFolder;                   // empty: the current directory; made when missing
    std::string Charset;
    bool PreferPlain = false, Quiet = false;
    int Jobs = 1;
};

// Whether the system's converter reads text in charset, as the archive will.
bool IsConvertible(const std::string& charset);

// Archives one input straight into the output folder, or a tree of them
// (several inputs, or a folder) each into a folder of its own under it,
// with the tree's index on top; gives the exit code.
int RunArchiveCommand(const TArchiveCommand& command);

}  // namespace mailfolio
