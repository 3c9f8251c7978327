#pragma once

#include "archive/archive_module.h"
#include "convert/input_kind.h"

namespace mailfolio {

// What a window asks of the archive module for the file input (a full path)
// into folder: the readable archive, as it is made fresh or taken up, on one
// thread, so that Cancel stops it at the message it is on. progress and stop
// (either may be null) are called with context from the thread that runs it.
// The texts are the caller's and must outlive the run.
TMailfolioArchiveRequest WindowArchiveRequest(EInputKind kind, const char* input,
                                              const char* folder,
                                              void (*progress)(void*, std::uint64_t, int) = nullptr,
                                              int (*stop)(void*) = nullptr,
                                              void* context = nullptr);

}  // namespace mailfolio
