#include "archive_module.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "archive_run.h"
#include "convert/exception.h"

namespace {

int Failure(const std::string& message, char* error, std::size_t errorSize) {
    if (errorSize > 0) {
        std::size_t size = std::min(message.size(), errorSize - 1);
        std::memcpy(error, message.data(), size);
        error[size] = '\0';
    }
    return 1;
}

}  // namespace

extern "C" int mailfolio_archive_run(int kind, const char* input, const char* output,
                                     const char* charset, const int* kept, int keptCount,
                                     int* messages, char* error, std::size_t errorSize) {
    using namespace mailfolio::archive;
    try {
        TArchiveOptions options{.InputName = input,
                                .OutputFolder = output,
                                .Charset = charset,
                                .KeptDescriptors = std::vector<int>(kept, kept + keptCount)};
        *messages =
            RunArchive(kind == 0 ? EInputKind::MessageBase : EInputKind::TextExport, options);
        return 0;
    } catch (const mailfolio::EInOutError& failure) {
        // The converter shows "file: message", as for its own failures.
        std::string named =
            failure.File.empty() ? failure.Message : failure.File + ": " + failure.Message;
        return Failure(named, error, errorSize);
    } catch (const mailfolio::Exception& failure) {
        return Failure(failure.Message, error, errorSize);
    } catch (const std::bad_alloc&) {
        return Failure("Out of memory", error, errorSize);
    } catch (const std::exception& failure) {
        return Failure(failure.what(), error, errorSize);
    } catch (...) {
        return Failure("Unknown exception", error, errorSize);
    }
}
