#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>

#include "app/message_box.h"
#include "window/window_rules.h"

namespace mailfolio {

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

// Start-up, event loop and shut-down of the window program with the main window
// that createMainForm makes; gives the exit code.
int RunApplication(int argc, char** argv,
                   const std::function<std::unique_ptr<QWidget>()>& createMainForm);

}  // namespace mailfolio
