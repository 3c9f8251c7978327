#pragma once

#include "reading_rules.h"

namespace mailfolio {

// How a message base is read: its header, subject and date lines, its body-end
// marker, the body lines it drops and the line that stops a body.
const TReadingRules& MessageBaseRules();

}  // namespace mailfolio
