#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "files/line_file.h"
#include "page_format.h"
#include "reading_rules.h"

namespace mailfolio {

// The confirmation that a run asks before it writes anything, byte for byte
// the system's own, the misspelt "whith" included.
inline constexpr std::string_view ConfirmationText = "Process whith selected file ?";
inline constexpr std::string_view ConfirmationCaption = "Confirmation";

// "Process complete, created <count> files".
std::string CompletionText(int pageCount);

// What a run tells of its input besides its pages.
struct TRunStats {
    std::uint64_t InputSize = 0;  // bytes, when the input is a regular file; else 0
    std::uint64_t BytesRead = 0;
};

// The two exchanges of a run with its user.
class TRunDialog {
  public:
    virtual ~TRunDialog() = default;
    // Asked once the input is open; anything but true ends the run unwritten.
    virtual bool Confirm(std::string_view text, std::string_view caption) = 0;
    // Shown once at the end of a completed run.
    virtual void Inform(std::string_view text) = 0;
    // Told after each page: how far the run is.
    virtual void Progress(const TRunStats& stats, int pages) {
        (void)stats;
        (void)pages;
    }
};

struct TRunOptions {
    std::string InputName;              // empty: the standard input
    std::string OutputFolder;           // empty: the current directory
    TFileSystem* FileSystem = nullptr;  // null: the real system calls
    std::size_t BufferSize = TLineFile::DefaultBufferSize;
    // Descriptors of the process (the converter's standard output, say) whose
    // files no page may be: such a page fails with code 32.
    std::vector<int> KeptDescriptors = {};
    TRunStats* Stats = nullptr;  // filled in as the run goes, when given
};

// One conversion run: opens the input, takes the output folder for itself (code
// 32 while another run holds it), asks for confirmation, writes File1.htm,
// File2.htm, ... into the output folder by the given reading rules, closes the
// input and reports the count. A page that is the input fails with code 32.
// Gives the number of pages created, or nothing when the user declined. A
// failure raises EInOutError; the input and the page under way are then
// closed, and pages finished before stay.
std::optional<int> RunConversion(const TReadingRules& rules, const TRunOptions& options,
                                 TRunDialog& dialog);

}  // namespace mailfolio
