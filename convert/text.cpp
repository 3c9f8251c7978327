/*
 * Builds and searches the byte strings that the conversion works with. PositionOf uses 0 for "not
 * found", and ReplaceAll steps through its text by those 1-based positions. The number helpers
 * feed the two formatters: NumberToText serves FormatText, GroupedNumber the progress line.
 */
#include "text.h"

#include <cstdio>

#include <string>

namespace mailfolio {

std::size_t PositionOf(std::string_view pattern, std::string_view text) {
    if (pattern.empty() || pattern.size() > text.size()) return 0;
    std::size_t at = text.find(pattern);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
    std::string result;
    result.reserve(text.size());
    // An empty pattern gives position 0, so the loop ends at once instead of running for ever.
    for (std::size_t p; (p = PositionOf(pattern, text)) != 0;) {
        result.append(text.substr(0, p - 1));
        result.append(replacement);
        text.remove_prefix(p - 1 + pattern.size());
    }
    result.append(text);
    return result;
}

std::string GroupedNumber(std::uint64_t number) {
    std::string digits = std::to_string(number), grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits remains: "1234567" gets one before index 1
        // and one before index 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string NumberToText(std::int32_t number) {
    // Widened first, so that the most negative value has a positive magnitude.
    std::int64_t value = number;
    bool negative = value < 0;
    std::uint64_t magnitude = negative ? -value : value;
    // Filled from the back, as the lowest digit comes out first; ten digits and a sign fit easily.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    return std::string(p, end);
}

std::string FormatText(std::string_view format, std::initializer_list<TFormatArg> args) {
    std::string result;
    const TFormatArg* next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A placeholder whose kind does not match the next argument is copied as it stands, and
        // that argument waits for a later one. There is no escape: "%%s" gives "%" followed by the
        // argument.
        if (c == '%' && i + 1 < format.size() && next != args.end()) {
            char kind = format[i + 1];
            if (kind == 's' && std::holds_alternative<std::string_view>(*next)) {
                result.append(std::get<std::string_view>(*next++));
                ++i;
                continue;
            }
            if (kind == 'd' && std::holds_alternative<std::int32_t>(*next)) {
                result.append(NumberToText(std::get<std::int32_t>(*next++)));
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

std::string ArchiveProgressText(std::uint64_t bytes, std::uint64_t total, long messages,
                                double seconds) {
    std::string count = GroupedNumber(static_cast<std::uint64_t>(messages < 0 ? 0 : messages));
    double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    char text[200];
    if (total > 0) {
        // The test bytes < total keeps the unsigned subtraction from wrapping when more was read
        // than announced. 20 of 50 MB in 10 s is 2 MB/s, so 15 s are left.
        double left = rate > 0 && bytes < total ? static_cast<double>(total - bytes) / rate : 0;
        std::snprintf(text, sizeof text, "%.1f of %.1f MB, %s messages, %.1f MB/s, %.0f s left",
                      static_cast<double>(bytes) / 1e6, static_cast<double>(total) / 1e6,
                      count.c_str(), rate / 1e6, left);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB, %s messages, %.1f MB/s",
                      static_cast<double>(bytes) / 1e6, count.c_str(), rate / 1e6);
    }
    return text;
}

}  // namespace mailfolio
