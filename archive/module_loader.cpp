/*
 * Resolves the archive module's three entry points into one struct of function pointers: on
 * Windows their linked addresses, elsewhere by trying shared object paths in order until one
 * yields all three.
 */
#include "archive/module_loader.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace mailfolio {

#if defined(_WIN32)

// Linked into the program: nothing to load.
std::optional<TArchiveModule> LoadArchiveModule(std::string&) {
    return TArchiveModule{&mailfolio_archive_run, &mailfolio_archive_tree_index,
                          &mailfolio_archive_knows_charset};
}

#else

std::optional<TArchiveModule> LoadArchiveModule(std::string& why) {
    std::string self(4096, '\0');
    ssize_t size = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    // The slash is kept: "/opt/bin/app" gives "/opt/bin/". When readlink fails, rfind's npos plus
    // one wraps to 0 and the folder is empty.
    std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string candidates[] = {
        folder + "mailfolio-archive.so",
        folder + MAILFOLIO_MODULE_FROM_BIN "/mailfolio-archive.so",
        MAILFOLIO_MODULE_DIR "/mailfolio-archive.so",
    };
    for (const std::string& path : candidates) {
        // With an empty folder the first candidate is a bare name, which dlopen would look up in
        // the system's library search path.
        if (path.empty() || path[0] != '/') continue;
        // RTLD_NOW makes unresolved symbols fail here, not at a later call. On success the handle
        // stays open, since the returned pointers lead into the module.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            void* run = ::dlsym(module, MailfolioArchiveEntry);
            void* tree = ::dlsym(module, MailfolioTreeIndexEntry);
            void* charset = ::dlsym(module, MailfolioCharsetEntry);
            if (run && tree && charset)
                return TArchiveModule{reinterpret_cast<TMailfolioArchiveRun>(run),
                                      reinterpret_cast<TMailfolioTreeIndex>(tree),
                                      reinterpret_cast<TMailfolioKnowsCharset>(charset)};
        }
        // Covers a failed dlopen and a missing entry alike.
        const char* error = ::dlerror();
        // A module that is there but fails to load says more than one that is not.
        if (why.empty() || why.find("No such file") != std::string::npos)
            why = error ? error : path + ": no archive entry";
    }
    why = "the archive mode cannot be loaded: " + why;
    return std::nullopt;
}

#endif

}  // namespace mailfolio
