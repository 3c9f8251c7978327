#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue/catalogue.h"

#include "files/file_system.h"

namespace mailfolio::archive {

// One input of a tree of archives, as the tree's index lists it.
struct TTreeEntry {
    std::string Folder = {};   // its archive's folder within the tree's, "/" between names
    std::string Input = {};    // the input, as it was named
    std::string Failure = {};  // empty when archived
    int Messages = 0;
    int SearchShards = 1;
    std::string FirstDate = {}, LastDate = {};  // empty when none is dated
    std::vector<std::int32_t> Zones = {};       // of the times it shows (see ZoneNote)
};

// index.htm of a tree of archives, entries in the order of their folders:
// the folders as nested lists, each archive linked with its count and its
// dates, each failed input with its failure, the search over them all, a
// link to the page of their senders when there are any, and the newest
// messages across the folders (each with its folder), newest first.
struct TFolderRow {
    std::string_view Folder;
    const TNewestRow* Row;
};
std::string TreeIndexPage(std::string_view title, const std::vector<TTreeEntry>& entries,
                          std::size_t senders = 0, const std::vector<TFolderRow>& newest = {});

// Writes index.htm, search/search.js and the pages of every folder's senders
// (from the archives' catalogues) into the folder output with the
// checks of a run's files (none of kept, never through a link); the old
// index is replaced only by a whole new one. Raises EInOutError.
void WriteTreeIndex(const std::string& output, std::string_view title,
                    const std::vector<TTreeEntry>& entries, const std::vector<int>& kept,
                    TFileSystem& system);

}  // namespace mailfolio::archive
