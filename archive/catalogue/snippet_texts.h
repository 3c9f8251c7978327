#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mailfolio::archive {

// The texts that search results' snippets are taken from, a block of
// messages to a file, text-<block>.js, as the search's script reads it:
//   mailfolioText(block,"word word ...",["...", ...]);
// The pieces of the texts between their blanks, each once, most frequent
// first, then each text as one character for each of its pieces: a piece
// costs one to three bytes where it stood, so a block is a fraction of its
// texts however long they are.
std::string TextBlockScript(std::size_t block, const std::vector<std::string>& texts);

// The texts of such a file as they were given; none when it is not whole.
std::vector<std::string> TextBlockTexts(std::string_view script, std::size_t block);

}  // namespace mailfolio::archive
