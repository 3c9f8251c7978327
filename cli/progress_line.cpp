#include "cli/progress_line.h"

#include <cstdio>

#include "convert/text.h"

namespace mailfolio {

TProgressLine::TProgressLine(bool shown) : Shown(shown), Start(TClock::now()) {}

bool TProgressLine::Due() {
    if (!Shown) return false;
    TClock::time_point now = TClock::now();
    if (now - Start < std::chrono::milliseconds(500) ||
        now - LastDrawn < std::chrono::milliseconds(100))
        return false;
    LastDrawn = now;
    return true;
}

double TProgressLine::Seconds() const {
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

void TProgressLine::Draw(const std::string& text) {
    std::string line = "\r" + text + "\033[K";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    Drawn = true;
}

void TProgressLine::Erase() {
    if (!Drawn) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    Drawn = false;
}

std::string ArchiveProgressText(std::uint64_t bytes, std::uint64_t total, long messages,
                                double seconds) {
    std::string count = GroupedNumber(static_cast<std::uint64_t>(messages < 0 ? 0 : messages));
    double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    char text[200];
    if (total > 0) {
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
