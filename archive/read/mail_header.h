#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// Header fields of a message that mailfolio writes itself (a text export
// rebuilt as mail), each "Name: value" and CR LF, folded at blanks so that no
// line is longer than 78 bytes where the value allows and none longer than
// 998. Nothing of a value can end the field or start another: a value that
// holds a control character, a byte outside ASCII or a word too long to fold
// is written as encoded words of its UTF-8 text ("=?UTF-8?B?...?=", each at
// most 75 characters, split on character boundaries), which a reader decodes
// back to the value. text is UTF-8.
std::string UnstructuredField(std::string_view name, std::string_view text);

// The same for a field of addresses (From, To, Cc): a list of mailboxes
// split at commas outside quotes, angle brackets and comments. Each address
// ("<anna@example.org>" or a bare "anna@example.org") stays as it is, and
// only a display name or comment that needs it is encoded, as the phrase
// rules allow; a mailbox in which no address can be told is encoded whole.
std::string AddressField(std::string_view name, std::string_view text);

}  // namespace mailfolio::archive
