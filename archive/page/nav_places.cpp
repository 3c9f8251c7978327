/*
 * Makes the fixed-size filler that a page's real navigation later overwrites in place.
 */
#include "archive/page/nav_places.h"

namespace mailfolio::archive {

std::string NavPlaceholder() {
    std::string nav = "<nav><a href=\"index.htm\">index</a></nav>";
    nav.resize(NavRoom, ' ');
    return nav;
}

}  // namespace mailfolio::archive
