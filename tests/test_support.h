#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_run.h"
#include "files/exception.h"

// Test rows (structs with a Name) print as their names. Expanded in the
// namespace of the rows, where the test framework looks for it.
#define MAILFOLIO_PRINT_ROWS_BY_NAME              \
    template <class T>                            \
    requires requires(const T& row) { row.Name; } \
    void PrintTo(const T& row, std::ostream* os) { *os << row.Name; }

namespace mailfolio::test {

// A fresh folder under the system's temporary folder, removed with all it holds.
class TTempFolder {
  public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return Root; }
    std::string operator/(std::string_view name) const { return Root + "/" + std::string(name); }

  private:
    std::string Root;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);
// The number of descriptors this process holds open.
int OpenDescriptors();
// A folder in which no file may be created, even by root.
std::string UnwritableFolder(const TTempFolder& scratch);

// The failure that action raised, or nothing when it returned.
std::optional<EInOutError> FailureOf(const std::function<void()>& action);

// Names a parameterized test after its row's Name.
struct TRowName {
    template <class TInfo>
    std::string operator()(const TInfo& info) const {
        return info.param.Name;
    }
};

// Records what a run asks and tells; answers the confirmation with Answer.
class TRecordingDialog : public TRunDialog {
  public:
    explicit TRecordingDialog(bool answer = true) : Answer(answer) {}
    bool Confirm(std::string_view text, std::string_view caption) override;
    void Inform(std::string_view text) override;

    bool Answer;
    std::vector<std::string> Questions;  // "caption|text"
    std::vector<std::string> Messages;
};

// Sets the process's time zone (TZ) for its life, then puts back the one
// there was.
class TTimeZone {
  public:
    explicit TTimeZone(const char* zone);
    ~TTimeZone();
    TTimeZone(const TTimeZone&) = delete;
    TTimeZone& operator=(const TTimeZone&) = delete;

  private:
    std::optional<std::string> Saved;
};

}  // namespace mailfolio::test
