#include "exception.h"

namespace mailfolio {

std::string NamedMessage(const EInOutError& failure) {
    return failure.File.empty() ? failure.Message : failure.File + ": " + failure.Message;
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace mailfolio
