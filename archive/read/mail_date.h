#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "archive/read/message_view.h"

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

// The UTC fields of an instant (seconds from 1970), tm_wday among them, for
// any instant of the years 1 to 9999, before 1970 too, on every system alike.
std::optional<std::tm> UtcTime(std::int64_t instant);

// An instant in the converter's own zone: on POSIX the zone of TZ, on
// Windows the system's zone as set (not the run time's reading of TZ).
struct TLocalTime {
    std::tm Fields{};  // the local time's fields, tm_wday among them
    long Offset = 0;   // seconds east of UTC at that instant
};
std::optional<TLocalTime> LocalTime(std::int64_t instant);

// The instant at which the converter's own zone reads the fields' year,
// month, day, hour, minute and second (as mktime with tm_isdst -1).
std::optional<std::int64_t> LocalInstant(const std::tm& fields);

}  // namespace mailfolio::archive
