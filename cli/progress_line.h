#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace mailfolio {

// One line on a terminal that tells how far a run is: redrawn at most ten
// times a second once the run has lasted half a second, and erased at the end.
class TProgressLine {
  public:
    explicit TProgressLine(bool shown);
    ~TProgressLine() { Erase(); }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // Whether the line is to be drawn now.
    bool Due();
    // Seconds since the run began.
    double Seconds() const;
    // Draws text as the line; call it when Due.
    void Draw(const std::string& text);
    void Erase();

  private:
    using TClock = std::chrono::steady_clock;
    bool Shown;
    TClock::time_point Start;
    TClock::time_point LastDrawn{};
    bool Drawn = false;
};

}  // namespace mailfolio
