#pragma once

#include <string>

#include "archive/run_request.h"
#include "convert/input_kind.h"
#include "files/line_file.h"

namespace mailfolio::archive {

// The forms mail is exported in.
enum class EExportFormat { Mbox, Eml };

// Reads the input once and writes its messages as mail for another client,
// into the output folder: as "<name>.mbox", one mbox of the mboxrd form (each
// message after a "From MAILER-DAEMON <its date in UTC>" line, a ">" before
// each line of ">*From ", LF line ends, a blank line after it), or as the
// folder "<name>/" of "<n> <subject>.eml" files (n padded to the count's
// width; a message base's record byte for byte as it stands in the input, a
// rebuilt text export's in CR LF lines), with the checks of a run's files. Eml needs a
// named input: the count comes from reading it once more before. Raises
// EInOutError; files finished before a failure stay.
TArchiveResult RunExport(EInputKind kind, EExportFormat format, const std::string& name,
                         const TArchiveOptions& options);

// "Export complete, <count> messages"; "Export up to date, <count>
// messages" when the run found nothing to do; "Export updated, <added> new
// messages, <count> in all" when it took up an earlier export.
std::string ExportCompletionText(const TArchiveResult& result);

// The mboxrd "From " line of a message dated at instant (seconds since 1970,
// UTC), with its line end.
std::string MboxFromLine(std::int64_t instant);

// Writes message (lines ending in CR LF or LF; a lone CR is a byte of its
// line) to out as an mboxrd message's lines: each ending in LF, a ">" before
// each that matches ">*From ", and a blank line after the last.
void WriteMboxMessage(TLineFile& out, std::string_view message);

}  // namespace mailfolio::archive
