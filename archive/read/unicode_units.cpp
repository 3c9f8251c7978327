/*
 * Decodes fixed-width units by walking the input once, joining UTF-16 surrogate pairs and writing
 * UTF-8 as it goes.
 */
#include "archive/read/unicode_units.h"

#include <cstdint>

#include "archive/read/utf8.h"

namespace mailfolio::archive {

std::string UnitsToUtf8(std::string_view bytes, std::size_t unit, bool little) {
    auto read = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            // The unit's highest byte is read first whichever way the unit lies: 41 04 read as
            // little gives 0x0441.
            auto byte = static_cast<unsigned char>(bytes[at + (little ? unit - 1 - k : k)]);
            value = value << 8 | byte;
        }
        return value;
    };
    auto surrogate = [](std::uint32_t value, std::uint32_t first) {
        return value >= first && value <= first + 0x3FF;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + unit <= bytes.size(); i += unit) {
        std::uint32_t value = read(i);
        if (unit == 2 && surrogate(value, 0xD800) && i + 2 * unit <= bytes.size() &&
            surrogate(read(i + unit), 0xDC00)) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step below passes the
            // low half, which would otherwise come out as a replacement.
            AppendUtf8(out, 0x10000 + ((value - 0xD800) << 10) + (read(i + unit) - 0xDC00));
            i += unit;
        } else if (value > 0x10FFFF || surrogate(value, 0xD800) || surrogate(value, 0xDC00)) {
            out += Utf8Replacement;
        } else if (value < 0x80) {
            out += static_cast<char>(value);
        } else {
            AppendUtf8(out, value);
        }
    }
    if (i < bytes.size()) out += Utf8Replacement;
    return out;
}

}  // namespace mailfolio::archive
