/*
 * Turns whatever is being handled into a TFailure by rethrowing it, and punctuates messages for
 * display.
 */
#include "exception.h"

#include <new>

namespace mailfolio {

TFailure CurrentFailure() {
    try {
        throw;
    } catch (const EInOutError& failure) {
        // Derived types come before their bases, or the file name would be lost.
        return {"Exception", failure.Message, failure.File};
    } catch (const Exception& failure) {
        return {"Exception", failure.Message, {}};
    } catch (const std::bad_alloc&) {
        return {"EOutOfMemory", "Out of memory", {}};
    } catch (const std::exception& failure) {
        return {"Exception", failure.what(), {}};
    } catch (...) {
        return {"Exception", "Unknown exception", {}};
    }
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Unsigned, so that bytes from 128 up count as above "." as well.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace mailfolio
