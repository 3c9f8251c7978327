#pragma once

#include <optional>
#include <string>

#include "archive/archive_module.h"

namespace mailfolio {

// The archive module's entries.
struct TArchiveModule {
    TMailfolioArchiveRun Run = nullptr;
    TMailfolioTreeIndex TreeIndex = nullptr;
    TMailfolioKnowsCharset KnowsCharset = nullptr;
};

// Loads the archive module: beside the running program (a build folder),
// else where it installs relative to the program, else at the configured
// prefix. Nothing, with the reason in why, when none loads.
std::optional<TArchiveModule> LoadArchiveModule(std::string& why);

}  // namespace mailfolio
