#pragma once

#include "reading_rules.h"

namespace mailfolio {

// How a text export is read: its labelled subject and date lines, the dash line
// that ends a header and the marker line that ends a body.
const TReadingRules& TextExportRules();

}  // namespace mailfolio
