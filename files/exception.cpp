/*
 * Sorts the exception being handled into a kind, a message and a file by rethrowing it into typed
 * handlers; the second function starts from that result and rewords it by cause.
 */
#include "exception.h"

#include <new>

namespace mailfolio {

TFailure CurrentFailure() {
    try {
        // With no exception being handled, a bare throw ends the process through std::terminate.
        throw;
    } catch (const EInOutError& failure) {
        // Must stand before its base Exception, whose handler would drop the file name.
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

TFailure CurrentFailureInWords() {
    TFailure failure = CurrentFailure();
    try {
        throw;
    } catch (const EInOutError& error) {
        if (error.File.empty()) return failure;
        if (error.Cause == EInOutError::ECause::Busy)
            return {failure.Kind, "another program is using it", error.File};
        if (error.Cause == EInOutError::ECause::Link)
            return {failure.Kind, "a symbolic link, which is never followed", error.File};
    } catch (...) {
    }
    return failure;
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Where char is signed, the cast keeps bytes from 128 up above "." (46), so a message ending
    // in a UTF-8 letter gets its period.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace mailfolio
