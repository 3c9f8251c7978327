#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mailfolio::archive {

// Where a page's two navigation rooms lie, which its links fill once the
// whole input is read: their offsets in the page.
struct TNavPlaces {
    std::uint64_t Top = 0, Bottom = 0;
};

// The bytes a navigation room takes: room for every link with the longest names.
constexpr std::size_t NavRoom = 600;

// The navigation a page has until the run ends: a link to the index, padded
// to NavRoom bytes.
std::string NavPlaceholder();

}  // namespace mailfolio::archive
