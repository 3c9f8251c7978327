#include "archive/leftovers.h"

#include "archive/names.h"
#include "convert/run_warnings.h"

namespace mailfolio::archive {

namespace {

// The first few of names, joined: "a, b, c, ...".
std::string Some(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) joined += (i ? ", " : "") + names[i];
    // Exactly three names are shown whole; the dots come from the fourth on.
    if (names.size() > 3) joined += ", ...";
    return joined;
}

}  // namespace

std::vector<std::string> LeftoverWarnings(TFileSystem& system, const TOutputFolder& folder,
                                          int count, int kept,
                                          const std::map<int, std::set<std::string>>& written) {
    std::vector<std::string> warnings;
    std::set<int> pages;                 // past the last one this run wrote: there are few
    std::map<int, std::string> folders;  // the stale ones
    std::map<int, std::size_t> strays;   // files in folders this run wrote
    // Each name as it is read: the folder holds a page for every message.
    TFileError listing =
        system.ListEach(folder.Descriptor(), ".", [&](std::string_view name, bool isFolder) {
            int n = MessageNumberOf(name, isFolder);
            if (n == 0) return;
            if (!isFolder) {
                if (n > count) pages.insert(n);
            } else if (isFolder && n > kept && !written.contains(n)) {
                folders[n] = std::string(name) + "/";
            }
        });
    if (listing) return warnings;
    for (const auto& [n, names] : written) {
        std::vector<TFolderEntry> inside;
        std::string name = AttachmentFolderName(n);
        if (system.List(folder.Descriptor(), name.c_str(), inside)) continue;
        for (const TFolderEntry& entry : inside) {
            if (!names.contains(entry.Name)) ++strays[n];
        }
    }
    int last = count;
    while (pages.contains(last + 1)) ++last;
    if (last > count) warnings.push_back(EarlierPagesWarning(count + 1, last));
    if (folders.size() == 1) {
        warnings.push_back("attachment folder " + folders.begin()->second +
                           " is from an earlier run and was left as it was");
    } else if (!folders.empty()) {
        std::vector<std::string> names;
        for (const auto& [n, name] : folders) names.push_back(name);
        warnings.push_back(std::to_string(folders.size()) + " attachment folders (" + Some(names) +
                           ") are from an earlier run and were left as they were");
    }
    if (!strays.empty()) {
        std::size_t files = 0;
        std::vector<std::string> names;
        for (const auto& [n, stray] : strays) {
            files += stray;
            names.push_back(AttachmentFolderName(n) + "/");
        }
        warnings.push_back(std::to_string(files) + (files == 1 ? " file" : " files") +
                           " from an earlier run " + (files == 1 ? "was" : "were") + " left as " +
                           (files == 1 ? "it was" : "they were") + " in " + Some(names));
    }
    return warnings;
}

}  // namespace mailfolio::archive
