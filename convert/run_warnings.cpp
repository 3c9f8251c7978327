/*
 * Words the warnings of a run as plain strings, leaving their output to the caller.
 */
#include "run_warnings.h"

#include "page_format.h"

namespace mailfolio {

std::string NoMessageWarning(const std::string& input, bool messageBase) {
    return "no message found in " + input +
           (messageBase ? " as a message base; is it a text export? try --type txt"
                        : " as a text export; is it a message base? try --type msb");
}

// Both ends are included: 7 and 9 give "File7.htm to File9.htm are ...", equal ends the singular
// sentence.
std::string EarlierPagesWarning(int first, int last) {
    if (first == last) return PageName(first) + " is from an earlier run and was left as it was";
    return PageName(first) + " to " + PageName(last) +
           " are from an earlier run and were left as they were";
}

}  // namespace mailfolio
