#pragma once

// The archive mode as a module that the converter loads only when it is asked
// for, so that the default mode never maps the mail libraries. One C entry, so
// that no exception crosses the module's edge.

#include <cstddef>

extern "C" {

// Where the module's entry is found.
inline constexpr const char* MailfolioArchiveEntry = "mailfolio_archive_run";

// kind: an EInputKind's value; charset may be empty; preferPlain: nonzero to
// show the plain alternative over the HTML one; kept lists the descriptors
// whose files no page may be. Gives 0 with the completion line in text,
// followed by a line for each warning, or 1 with the failure's message there
// (cut to textSize).
using TMailfolioArchiveRun = int (*)(int kind, const char* input, const char* output,
                                     const char* charset, int preferPlain, const int* kept,
                                     int keptCount, char* text, std::size_t textSize);

int mailfolio_archive_run(int kind, const char* input, const char* output, const char* charset,
                          int preferPlain, const int* kept, int keptCount, char* text,
                          std::size_t textSize);
}
