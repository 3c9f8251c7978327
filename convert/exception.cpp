/*
 * Ends a non-empty message with a full stop, judging by its last byte alone.
 */
#include "exception.h"

namespace mailfolio {

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compared unsigned, so a last byte of 128 or more also gains the stop; "!" and ")" sort below
    // "." and do not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace mailfolio
