// Converts arbitrary bytes (the first byte picks the kind) and checks what the
// pages must be, whatever the input: the page head first and the tail last, no
// "<" of the input left unescaped in the title, heading or body, the count in
// the completion message equal to the pages written, and the same pages
// whatever the size of the read buffer.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "convert/conversion_run.h"
#include "convert/message_base.h"
#include "convert/text_export.h"
#include "tests/memory_file_system.h"
#include "tests/oracles.h"

namespace {

using namespace mailfolio;

using oracle::HeadingEnd;
using oracle::HeadMiddle;
using oracle::HeadStart;
using oracle::QuoteOff;
using oracle::QuoteOn;
using oracle::Tail;

class TCountingDialog : public TRunDialog {
  public:
    bool Confirm(std::string_view, std::string_view) override { return true; }
    void Inform(std::string_view text) override { Message = text; }
    std::string Message;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

// Every "<" of a page must begin one of the page's own tags, in page order.
void CheckPage(std::string_view page) {
    Check(page.starts_with(HeadStart) && page.ends_with(Tail));
    std::size_t at = page.find('<', HeadStart.size());
    Check(page.substr(at).starts_with(HeadMiddle));
    at = page.find('<', at + HeadMiddle.size());
    Check(page.substr(at).starts_with(HeadingEnd));
    at += HeadingEnd.size();
    for (;;) {
        at = page.find('<', at);
        std::string_view rest = page.substr(at);
        if (rest == Tail) return;
        if (rest.starts_with(QuoteOn)) {
            at += QuoteOn.size();
        } else {
            Check(rest.starts_with(QuoteOff));
            at += QuoteOff.size();
        }
    }
}

std::map<std::string, std::string> Convert(const TReadingRules& rules, std::string_view input,
                                           std::size_t bufferSize) {
    test::TMemoryFileSystem system;
    system.Input = input;
    TCountingDialog dialog;
    auto pages = RunConversion(
        rules,
        {.InputName = "input", .OutputFolder = {}, .FileSystem = &system, .BufferSize = bufferSize},
        dialog);
    Check(pages && *pages == static_cast<int>(system.Pages.size()));
    Check(dialog.Message == CompletionText(*pages));
    for (int n = 1; n <= *pages; ++n) {
        auto page = system.Pages.find("File" + std::to_string(n) + ".htm");
        Check(page != system.Pages.end());
        CheckPage(page->second);
    }
    return system.Pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const TReadingRules& rules = data[0] % 2 == 0 ? MessageBaseRules() : TextExportRules();
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto reference = Convert(rules, input, TLineFile::DefaultBufferSize);
    Check(Convert(rules, input, 7) == reference);
    Check(Convert(rules, input, 1) == reference);
    return 0;
}
