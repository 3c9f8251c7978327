/*
 * Keeps one line of the standard error redrawn in place: Due sets the pace, Draw overwrites the
 * line, and Erase clears it only if something was drawn.
 */
#include "cli/progress_line.h"

#include <cstdio>

#include "convert/text.h"

namespace mailfolio {

TProgressLine::TProgressLine(bool shown) : Shown(shown), Start(TClock::now()) {}

bool TProgressLine::Due() {
    if (!Shown) return false;
    TClock::time_point now = TClock::now();
    // After a yes at 500 ms, the next comes at 600 ms or later.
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
    // The escape clears what a longer earlier text left behind.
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

}  // namespace mailfolio
