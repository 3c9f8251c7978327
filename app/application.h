#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>

namespace mailfolio {

class Exception;

// Flags of AppMessageBox, with the values of the classic message box.
enum class EBoxFlags : unsigned { Ok = 0, OkCancel = 1, IconError = 16 };
constexpr EBoxFlags operator|(EBoxFlags a, EBoxFlags b) {
    return static_cast<EBoxFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
inline constexpr EBoxFlags MB_OK = EBoxFlags::Ok;
inline constexpr EBoxFlags MB_OKCANCEL = EBoxFlags::OkCancel;
inline constexpr EBoxFlags MB_ICONERROR = EBoxFlags::IconError;

// Results of AppMessageBox: the button that closed it.
enum class EBoxResult { Ok = 1, Cancel = 2 };
inline constexpr EBoxResult IDOK = EBoxResult::Ok;
inline constexpr EBoxResult IDCANCEL = EBoxResult::Cancel;

// The application title made from the executable's path: the name after the
// last "/", cut at its first ".", every character but the first lower-cased.
QString ApplicationTitle(const QString& executablePath);

// The application object: title, icon, and the event guard that shows every
// exception escaping an event handler in the error box.
class TApplication : public QApplication {
  public:
    // Arguments are not handed on: the program takes none.
    TApplication(int& argc, char** argv);

    static TApplication* Instance();
    const QString& Title() const { return AppTitle; }

    // The guard for everything dispatched to the program's windows.
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    QString AppTitle;
};

// A modal box over the whole program with text, caption and flags (MB_OKCANCEL
// or MB_ICONERROR); gives IDOK or IDCANCEL by the button that closed it.
EBoxResult AppMessageBox(std::string_view text, std::string_view caption, EBoxFlags flags);

// The information message: the text with an OK button, captioned with the
// application title; returns when it is closed in any way.
void ShowInformation(std::string_view text);

// The error box for a failure: its message (with the final period rule), the
// application title, the stop icon and OK.
void ReportException(const Exception& failure);

// Shows the exception being handled, whatever its type, as the event guard does.
void ReportCurrentException();

// Runs action under the event guard: an exception that escapes it is shown by
// ReportException and goes no further.
template <class TAction>
void Guarded(TAction&& action) {
    try {
        action();
    } catch (...) {
        ReportCurrentException();
    }
}

// Start-up, event loop and shut-down of the window program with the main window
// that createMainForm makes; gives the exit code.
int RunApplication(int argc, char** argv,
                   const std::function<std::unique_ptr<QWidget>()>& createMainForm);

}  // namespace mailfolio
