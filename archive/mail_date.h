#pragma once

#include <optional>
#include <string>

#include "message_view.h"

namespace mailfolio::archive {

// A date as mail writes it ("Mon, 3 Mar 2003 10:15:00 +0300": a day of the
// week or not, two-, three- or four-digit years, seconds or not, a numeric
// zone, a zone's name or none), or as the common odd forms write it; nothing
// when it is none of them or names a time that cannot be represented (years
// 1 to 9999). Shown in the offset it was written in, sorted by the instant.
std::optional<TMessageDate> ParseMailDate(const std::string& text);

// The date of these fields, written at offset seconds east of UTC, shown as
// "YYYY-MM-DD HH:MM"; nothing for a day that does not exist or a year outside
// 1 to 9999.
std::optional<TMessageDate> MakeDate(int year, int month, int day, int hour, int minute, int second,
                                     int offset);

}  // namespace mailfolio::archive
