#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/page/attachment_store.h"
#include "archive/page/html.h"
#include "archive/page/nav_places.h"
#include "archive/read/message_view.h"

namespace mailfolio::archive {

// The kinds of the archive's pages: a message's, a page of the index, and
// index.htm, the only one that runs a script (the archive's own search).
enum class EPageKind { Message, Index, Entry };

// The start of every page of the archive, up to its <body>: its charset, its
// content policy, its title and the style of its kind.
std::string PageHead(std::string_view title, EPageKind kind);
// The end of every page.
inline constexpr std::string_view PageTail = "</body>\n</html>\n";

// The page of the n-th message: title, navigation, heading, header block, body,
// attachments (saved holds them in the order of view's attachments, those of
// nested messages after their parent's), nested messages, navigation. Its two
// navigation rooms hold a link to the index until the run fills them; gives
// where they are. UTF-8 throughout; every text of the mail escaped. It is made
// in html, whose room serves page after page. With original, its header block
// links the message's original, saved in its folder.
TNavPlaces MessagePage(THtml& html, const TMessageView& view, int n,
                       const std::vector<TSavedAttachment>& saved, bool original = false);

}  // namespace mailfolio::archive
