#include "archive/read/utf8.h"

namespace mailfolio::archive {

std::string FoldCase(std::string_view text) {
    return EachCharacter(text, [](gunichar c, std::string_view, std::string& out) {
        if (c < 0x80) {
            out += static_cast<char>(std::tolower(static_cast<int>(c)));
            return;
        }
        // Upper then lower case maps the forms of one letter ("ς", "σ", "Σ")
        // to one, as simple case folding does.
        char bytes[6];
        gint size = g_unichar_to_utf8(g_unichar_tolower(g_unichar_toupper(c)), bytes);
        out.append(bytes, static_cast<std::size_t>(size));
    });
}

}  // namespace mailfolio::archive
