/*
 * Copies plain ASCII through and decodes each shifted run in an inner loop that collects six bits
 * per character and takes out a UTF-16 unit once sixteen are there. The bit buffer and a waiting
 * high surrogate last for one run only, so nothing carries over to the next.
 */
#include "archive/read/utf7.h"

#include "archive/read/utf8.h"

namespace mailfolio::archive {

std::string Utf7ToUtf8(std::string_view bytes) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i++];
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += Utf8Replacement;
            continue;
        }
        if (c != '+') {
            out += c;
            continue;
        }
        if (i < bytes.size() && bytes[i] == '-') {
            out += '+';
            ++i;
            continue;
        }
        std::uint32_t bits = 0;
        int count = 0;
        gunichar high = 0;  // a high surrogate waiting for its low one
        while (i < bytes.size() && sextet(bytes[i]) >= 0) {
            bits = (bits << 6) | static_cast<std::uint32_t>(sextet(bytes[i++]));
            count += 6;
            if (count < 16) continue;
            count -= 16;
            // For "+AGE-" the sextets 0, 6 and 4 make 18 bits; the upper 16 are 0x0061, "a", and
            // two zero bits stay behind.
            auto unit = static_cast<gunichar>((bits >> count) & 0xFFFF);
            bits &= (1u << count) - 1;
            if (high) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                    high = 0;
                    continue;
                }
                // The high surrogate had no partner; the unit just read is still judged on its own
                // below.
                out += Utf8Replacement;
                high = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF)
                high = unit;
            else if (unit >= 0xDC00 && unit <= 0xDFFF)
                out += Utf8Replacement;
            else
                AppendUtf8(out, unit);
        }
        // What is left must be fewer than six bits, all of them zero.
        if (high || count >= 6 || bits != 0) out += Utf8Replacement;
        // Any other character that ends the run is left for the outer loop, which copies or
        // replaces it.
        if (i < bytes.size() && bytes[i] == '-') ++i;
    }
    return out;
}

}  // namespace mailfolio::archive
