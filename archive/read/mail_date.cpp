/*
 * Turns the date text of mail into an instant together with the clock time as written, and
 * converts instants to and from calendar fields. ParseMailDate cuts the text into words and reads
 * them in the standard order; text that does not fit goes to the mail library, and both paths end
 * in MakeDate, which checks the day. Day counts are worked out here in 400-year eras, so UTC
 * results do not depend on the C run time. Local time does depend on the system, with one pair of
 * functions for Windows and one for POSIX.
 */
#include "archive/read/mail_date.h"

#include <glib.h>
#include <gmime/gmime.h>
#include <strings.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive/read/gmime_shortcuts.h"
#include "archive/read/owned.h"

namespace mailfolio::archive {

namespace {

// Fields as the writer's own clock showed them; Month counts from 1 and Year is the full year.
// Left at zero they name no date, and MakeDate refuses them.
struct TFields {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int Offset = 0;  // seconds east of UTC
};

// The words of a date: letters, digits, or a sign with digits; comments in
// parentheses and the punctuation between words are no words.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    // Depth of open parentheses, since comments in mail headers nest. A stray ')' leaves it at 0,
    // so the words after it still count.
    int comment = 0;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '(') {
            ++comment;
            ++i;
        } else if (c == ')') {
            if (comment > 0) --comment;
            ++i;
        } else if (comment > 0) {
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                   c == ':') {
            // A sign can only begin a word, so "10:15:00+0300" still parts into "10:15:00" and
            // "+0300". By the same rule "3-Mar-2003" becomes "3", "-Mar" and "-2003", which
            // ParseStandard turns down. The views point into text, which must outlive them.
            std::size_t end = i + 1;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == ':'))
                ++end;
            words.push_back(text.substr(i, end - i));
            i = end;
        } else {
            ++i;
        }
    }
    return words;
}

bool AllDigits(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The value must fit an int; callers pass words that AllDigits accepted and that are at most four
// characters long.
int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

int MonthOf(std::string_view word) {
    static constexpr const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    // The comparison below reads three characters, and a view has no NUL at its end to stop it.
    // Only those three count: "March" and "MAR" both give 3.
    if (word.size() < 3) return 0;
    for (int m = 0; m < 12; ++m) {
        if (strncasecmp(word.data(), months[m], 3) == 0) return m + 1;
    }
    return 0;
}

// A zone's name as the old mail standard lists them; military letters say
// nothing of the offset and count as UTC, as that standard advises.
std::optional<int> NamedZone(std::string_view word) {
    static constexpr std::pair<const char*, int> zones[] = {
        {"UT", 0},          {"UTC", 0},         {"GMT", 0},         {"Z", 0},
        {"EST", -5 * 3600}, {"EDT", -4 * 3600}, {"CST", -6 * 3600}, {"CDT", -5 * 3600},
        {"MST", -7 * 3600}, {"MDT", -6 * 3600}, {"PST", -8 * 3600}, {"PDT", -7 * 3600}};
    for (const auto& [name, offset] : zones) {
        // The lengths are compared first, as "ES" would otherwise pass for "EST".
        if (word.size() == std::strlen(name) && strncasecmp(word.data(), name, word.size()) == 0)
            return offset;
    }
    if (word.size() == 1 && std::isalpha(static_cast<unsigned char>(word[0]))) return 0;
    return std::nullopt;
}

// "hh:mm" or "hh:mm:ss".
bool ParseTime(std::string_view word, TFields& fields) {
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t at = 0;
    while (count < 3) {
        std::size_t colon = word.find(':', at);
        std::string_view part =
            word.substr(at, colon == std::string_view::npos ? colon : colon - at);
        // An empty part fails AllDigits, so "10:" and "10::15" are refused.
        if (!AllDigits(part) || part.size() > 2) return false;
        parts[count++] = Number(part);
        if (colon == std::string_view::npos) break;
        at = colon + 1;
    }
    if (count < 2 || word.find(':', at) != std::string_view::npos) return false;
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return false;
    fields.Hour = parts[0];
    fields.Minute = parts[1];
    // A leap second, 23:59:60, becomes second 59 and so stays within its own minute and day.
    fields.Second = parts[2] == 60 ? 59 : parts[2];
    return true;
}

// [day-of-week ,] day month year time [zone]
std::optional<TFields> ParseStandard(std::string_view text) {
    std::vector<std::string_view> words = Words(text);
    std::size_t i = 0;
    // A first word that starts with a letter is taken for the weekday and is not checked against
    // the date.
    if (i < words.size() && std::isalpha(static_cast<unsigned char>(words[i][0])) &&
        !AllDigits(words[i]))
        ++i;  // the day of the week
    TFields fields;
    // One check that day, month and year are there lets the next three reads index words without a
    // test of their own.
    if (i + 3 > words.size() || !AllDigits(words[i]) || words[i].size() > 2) return std::nullopt;
    fields.Day = Number(words[i++]);
    fields.Month = MonthOf(words[i++]);
    if (fields.Month == 0 || !AllDigits(words[i]) || words[i].size() > 4) return std::nullopt;
    // Kept as text because its length, not its value, picks the century: "49" gives 2049, "50"
    // 1950 and "103" 2003, while "0003" stays year 3.
    std::string_view year = words[i++];
    fields.Year = Number(year);
    // Two-digit years as the mail standard reads them; three digits count from 1900.
    if (year.size() == 2) fields.Year += fields.Year < 50 ? 2000 : 1900;
    if (year.size() == 3) fields.Year += 1900;
    // The time is required; without it the text is left to the mail library, as after the other
    // refusals here.
    if (i >= words.size() || !ParseTime(words[i++], fields)) return std::nullopt;
    if (i < words.size()) {
        std::string_view zone = words[i];
        if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 5 && AllDigits(zone.substr(1))) {
            int hours = Number(zone.substr(1, 2));
            int minutes = Number(zone.substr(3, 2));
            if (minutes > 59) return std::nullopt;
            // "-0530" gives -(5 * 3600 + 30 * 60) = -19800. With no zone, or a word of neither
            // form, Offset stays 0 and the time counts as UTC.
            fields.Offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        } else if (auto named = NamedZone(zone)) {
            fields.Offset = *named;
        }
    }
    return fields;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(int year, int month, int day) {
    // The year is taken to begin in March, which puts the leap day last and lets one formula give
    // the month starts. For 1970-01-01, y is 1969, era 4, yearOfEra 369 and dayOfYear 306;
    // dayOfEra is then 135080, and 4 * 146097 + 135080 - 719468 = 0.
    std::int64_t y = year - (month <= 2);
    // Division cuts towards zero, so a negative y is first moved down by 399; yearOfEra then stays
    // within 0 to 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yearOfEra = y - era * 400;
    std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::optional<TMessageDate> FromFields(const TFields& fields) {
    return MakeDate(fields.Year, fields.Month, fields.Day, fields.Hour, fields.Minute,
                    fields.Second, fields.Offset);
}

}  // namespace

std::optional<TMessageDate> MakeDate(int year, int month, int day, int hour, int minute, int second,
                                     int offset) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes days. February gains its 29th in 2000 and 2004,
    // but not in 1900. The time of day is taken as given: ParseTime or GDateTime has bounded it
    // for the calls from this file.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > days[month - 1] + (month == 2 && IsLeap(year)))
        return std::nullopt;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    // The fields are counted as if they were UTC, then the offset is taken off: 2003-03-03
    // 10:15:00 at +0300 is day 12114, so 1046649600 + 36900 - 10800 = 1046675700.
    std::int64_t seconds =
        DaysFromEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return TMessageDate{shown, seconds, true, offset};
}

std::optional<TMessageDate> ParseMailDate(const std::string& text) {
    // Once the standard form fits, its answer is final: "30 Feb 2003 10:00" gives nothing and is
    // not tried again with the library.
    if (auto fields = ParseStandard(text)) return FromFields(*fields);
    // Other forms ("Mon Mar  3 10:15:00 2003", "2003-03-03 10:15:00") as the
    // mail library reads them.
    InitialiseMime();
    TOwned<GDateTime, g_date_time_unref> date(g_mime_utils_header_decode_date(text.c_str()));
    if (!date) return std::nullopt;
    TFields fields;
    g_date_time_get_ymd(date.get(), &fields.Year, &fields.Month, &fields.Day);
    fields.Hour = g_date_time_get_hour(date.get());
    fields.Minute = g_date_time_get_minute(date.get());
    fields.Second = g_date_time_get_second(date.get());
    // GLib gives the offset in microseconds.
    fields.Offset = static_cast<int>(g_date_time_get_utc_offset(date.get()) / G_TIME_SPAN_SECOND);
    return FromFields(fields);
}

std::optional<std::tm> UtcTime(std::int64_t instant) {
    // From 0001-01-01 to 9999-12-31.
    if (instant < -62135596800LL || instant > 253402300799LL) return std::nullopt;
    // Rounds down before 1970 too: -1 gives day -1 and second 86399, which is 23:59:59 on
    // 1969-12-31. Plain division would give day 0 and a negative time.
    std::int64_t days = instant >= 0 ? instant / 86400 : (instant - 86399) / 86400;
    std::int64_t seconds = instant - days * 86400;
    std::tm fields{};
    fields.tm_hour = static_cast<int>(seconds / 3600);
    fields.tm_min = static_cast<int>(seconds / 60 % 60);
    fields.tm_sec = static_cast<int>(seconds % 60);
    // 1970-01-01 was a Thursday.
    fields.tm_wday = static_cast<int>(((days % 7) + 11) % 7);
    // The civil date of a day count, by eras of 400 years from 0000-03-01.
    std::int64_t shifted = days + 719468;
    std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    std::int64_t dayOfEra = shifted - era * 146097;
    // Leap days are taken out before the division by 365, with the one that a century lacks put
    // back; the last term keeps the era's final day in year 399. For 1970-01-01 this is (135080 -
    // 92 + 3 - 0) / 365 = 369.
    std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula of DaysFromEpoch: dayOfYear 306 gives 1532 / 153 = 10, which is
    // January, and the next line leaves day 1.
    std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    fields.tm_mday = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // January and February close a year that began in March, hence the extra 1: 369 + 4 * 400 + 1
    // = 1970.
    std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    fields.tm_mon = month - 1;
    fields.tm_year = static_cast<int>(year - 1900);
    return fields;
}

#if defined(_WIN32)

namespace {

// Days from 1970-01-01 to the civil date, by eras of 400 years from 0000-03-01.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // The day enters by plain addition, so day 32 of January counts as 1 February.
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yearOfEra = year - era * 400;
    std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// FILETIME counts 100 ns from 1601-01-01 UTC.
constexpr std::int64_t FileTimeAtEpoch = 116444736000000000LL;

std::optional<SYSTEMTIME> SystemTimeOf(std::int64_t instant) {
    // The bound is 1601-01-01; below it the sum of ticks would be negative and wrap when made
    // unsigned.
    if (instant < -FileTimeAtEpoch / 10000000) return std::nullopt;
    auto ticks = static_cast<std::uint64_t>(instant * 10000000 + FileTimeAtEpoch);
    FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME system;
    if (!FileTimeToSystemTime(&file, &system)) return std::nullopt;
    return system;
}

// Reads the fields as UTC whatever zone they came from, which is how LocalTime measures an offset.
std::optional<std::int64_t> InstantOf(const SYSTEMTIME& system) {
    FILETIME file;
    if (!SystemTimeToFileTime(&system, &file)) return std::nullopt;
    auto ticks = (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return (ticks - FileTimeAtEpoch) / 10000000;
}

}  // namespace

// A zone that TZ fixes in POSIX's form with no summer time ("UTC", "XXX-2",
// "IST-5:30"): seconds east of UTC. Nothing for any other TZ, or none: the
// system's zone then holds (the run time would read an Olson name as UTC).
static std::optional<long> FixedZone() {
    const char* zone = std::getenv("TZ");
    if (!zone) return std::nullopt;
    std::string_view text = zone;
    std::size_t letters = 0;
    while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters])))
        ++letters;
    if (letters < 3) return std::nullopt;
    text.remove_prefix(letters);
    if (text.empty()) return 0;
    int sign = 1;
    // "XXX-2" gives sign -1 and 2 hours, which the return turns into 7200 seconds east. No sign
    // counts as plus, so "EST5" gives -18000.
    if (text[0] == '+' || text[0] == '-') {
        sign = text[0] == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    long parts[3] = {0, 0, 0};
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (digits < text.size() && digits < 2 &&
               std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
        // Reached by "Europe/Berlin", where no digit follows the letters, and by a ':' with
        // nothing after it.
        if (digits == 0) return std::nullopt;
        parts[part] = std::stol(std::string(text.substr(0, digits)));
        text.remove_prefix(digits);
        if (text.empty()) break;
        // Text after the offset can name a summer time, as in "CET-1CEST"; such a zone has no
        // single offset, so the system's zone is used.
        if (text[0] != ':' || part == 2) return std::nullopt;
        text.remove_prefix(1);
    }
    if (!text.empty() || parts[0] > 24 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    // POSIX counts west of UTC.
    return -sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

std::optional<TLocalTime> LocalTime(std::int64_t instant) {
    if (std::optional<long> fixed = FixedZone()) {
        std::optional<std::tm> fields = UtcTime(instant + *fixed);
        if (!fields) return std::nullopt;
        return TLocalTime{*fields, *fixed};
    }
    std::optional<SYSTEMTIME> utc = SystemTimeOf(instant);
    SYSTEMTIME local;
    if (!utc || !SystemTimeToTzSpecificLocalTime(nullptr, &*utc, &local)) return std::nullopt;
    // The local fields read as UTC differ from the instant by the offset in force then: 12:00
    // local at 10:00 UTC gives 7200.
    std::optional<std::int64_t> shifted = InstantOf(local);
    if (!shifted) return std::nullopt;
    TLocalTime time;
    time.Fields.tm_year = local.wYear - 1900;
    time.Fields.tm_mon = local.wMonth - 1;
    time.Fields.tm_mday = local.wDay;
    time.Fields.tm_hour = local.wHour;
    time.Fields.tm_min = local.wMinute;
    time.Fields.tm_sec = local.wSecond;
    time.Fields.tm_wday = local.wDayOfWeek;
    time.Offset = static_cast<long>(*shifted - instant);
    return time;
}

std::optional<std::int64_t> LocalInstant(const std::tm& fields) {
    // The zone must be chosen as in LocalTime, or a time converted there and back would shift.
    if (std::optional<long> fixed = FixedZone()) {
        std::int64_t days = DaysFromCivil(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
        return days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec - *fixed;
    }
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(fields.tm_year + 1900);
    local.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    local.wDay = static_cast<WORD>(fields.tm_mday);
    local.wHour = static_cast<WORD>(fields.tm_hour);
    local.wMinute = static_cast<WORD>(fields.tm_min);
    local.wSecond = static_cast<WORD>(fields.tm_sec);
    SYSTEMTIME utc;
    if (fields.tm_year + 1900 < 1601 || !TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        return std::nullopt;
    return InstantOf(utc);
}

#else

std::optional<TLocalTime> LocalTime(std::int64_t instant) {
    auto when = static_cast<std::time_t>(instant);
    TLocalTime time;
    if (!localtime_r(&when, &time.Fields)) return std::nullopt;
    // This is the offset at that instant, so it can differ between summer and winter.
    time.Offset = time.Fields.tm_gmtoff;
    return time;
}

std::optional<std::int64_t> LocalInstant(const std::tm& fields) {
    std::tm copy = fields;
    // mktime adjusts the fields it is given, hence the copy; -1 makes it find out for itself
    // whether summer time holds, whatever the caller's tm_isdst says.
    copy.tm_isdst = -1;
    std::time_t when = std::mktime(&copy);
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(when);
}

#endif

}  // namespace mailfolio::archive
