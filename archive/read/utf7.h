#pragma once

#include <string>
#include <string_view>

namespace mailfolio::archive {

// UTF-7 (RFC 2152) as UTF-8, the same on every system: "+" shifts into
// base64 of UTF-16, which any other character ends ("-" is then dropped), and
// "+-" is "+". An 8-bit byte, a lone surrogate or a shift that ends within a
// code unit is a replacement character.
std::string Utf7ToUtf8(std::string_view bytes);

}  // namespace mailfolio::archive
