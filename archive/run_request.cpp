/*
 * Words the outcome of a run as one line, taking the first case that holds: stopped, up to date,
 * updated, complete.
 */
#include "archive/run_request.h"

#include "convert/text.h"

namespace mailfolio::archive {

namespace {

// "1 message", "2 messages".
std::string Messages(int count) {
    return std::to_string(count) + (count == 1 ? " message" : " messages");
}

}  // namespace

std::string CompletionText(std::string_view what, const TArchiveResult& result) {
    std::string text(what);
    // Tested first, since a run that took up an archive may also have been stopped, and the reader
    // must learn that it is not finished.
    if (result.Stopped)
        return text + " stopped after " + GroupedNumber(static_cast<std::size_t>(result.Messages)) +
               (result.Messages == 1 ? " message" : " messages") +
               "; what is written stays, and a run of the same file goes on from there";
    if (result.UpToDate) return text + " up to date, " + Messages(result.Messages);
    // Only -1 means archived anew; 0 still counts as taken up and gives "Archive updated, 0 new
    // messages, 12 in all".
    if (result.Added >= 0)
        return text + " updated, " + GroupedNumber(static_cast<std::size_t>(result.Added)) +
               (result.Added == 1 ? " new message, " : " new messages, ") +
               GroupedNumber(static_cast<std::size_t>(result.Messages)) + " in all";
    return text + " complete, " + Messages(result.Messages);
}

std::string ArchiveCompletionText(const TArchiveResult& result) {
    return CompletionText("Archive", result);
}

}  // namespace mailfolio::archive
