#pragma once

#include <QString>
#include <string_view>

namespace mailfolio {

// The system's own texts are bytes in code page 1251; the window library wants
// Unicode. Bytes below 128 are ASCII; a byte the code page leaves undefined
// becomes U+FFFD.
QString FromCodePage1251(std::string_view bytes);

}  // namespace mailfolio
