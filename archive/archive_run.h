#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/run_request.h"
#include "convert/input_kind.h"
#include "files/file_system.h"
#include "files/line_file.h"

namespace mailfolio::archive {

// Reads the input once and writes the archive into the output folder: File<n>.htm
// for the n-th message, its attachments in File<n>/, and index.htm. Takes the
// folder for itself and writes every file with the same checks as a conversion
// run. A failure raises EInOutError, and the pages finished before it stay.
//
// The catalogue, written at the end, lets a later run of the same named input
// and settings find the archive up to date (it then writes nothing) or, when
// the input grew longer, take it up: that run reads only what follows, and
// writes the new messages' pages and the files of the index and the
// navigation whose bytes change; the archive is then the one a run of the
// grown input makes. Otherwise the old index and catalogue go first. The new
// index takes its name at the end, last of all, so a run that fails leaves
// none, or, taking up an archive, one that says it is incomplete and links
// no page that is not there; the next run completes it.
TArchiveResult RunArchive(EInputKind kind, const TArchiveOptions& options);

}  // namespace mailfolio::archive
