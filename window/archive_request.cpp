/*
 * Builds the request a window hands to the archive module, passing on the kind, texts and
 * callbacks and fixing the other fields.
 */
#include "window/archive_request.h"

namespace mailfolio {

TMailfolioArchiveRequest WindowArchiveRequest(EInputKind kind, const char* input,
                                              const char* folder,
                                              void (*progress)(void*, std::uint64_t, int),
                                              int (*stop)(void*), void* context) {
    // These initializers must keep the struct's declaration order to compile. Kind travels as the
    // enumerator's number, so renumbering EInputKind changes the request.
    return TMailfolioArchiveRequest{
        .Kind = static_cast<int>(kind),
        .Input = input,
        .Output = folder,
        .Charset = "",
        .PreferPlain = 0,
        .NoOriginals = 0,
        .Kept = nullptr,
        .KeptCount = 0,
        .Label = "",
        .Progress = progress,
        .Context = context,
        .Format = 0,
        .Name = "",
        .FolderHeld = 0,
        .Rebuild = 0,
        .UpIndex = "",
        .Stop = stop,
        .Threads = 1,
    };
}

}  // namespace mailfolio
