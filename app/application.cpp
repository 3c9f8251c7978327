#include "application.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/mainicon.xpm"
#include "app/message_box.h"
#include "files/exception.h"
#include "files/file_system.h"
#include "window/window_rules.h"

namespace mailfolio {

namespace {

// QApplication is given the program's name alone: the program takes no arguments.
int SingleArgument = 1;

// Whether the application object is complete, so that a box can be shown.
bool ApplicationReady = false;

// Failures before the event loop runs are printed, since no window may exist
// to show them, shown in a box where the application object exists, and end
// the program with exit code 1.
[[noreturn]] void StartupFailure(const char* kind, std::string_view message) {
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
        message.remove_suffix(1);
    }
    std::string text = "Exception ";
    text += kind;
    text += " in module mailfolio.\n";
    text += message;
    if (!message.empty() && message.back() != '.') text += '.';
    std::string printed = "Application Error\n" + text + "\n";
    std::fwrite(printed.data(), 1, printed.size(), stderr);
    std::fflush(stderr);
    if (ApplicationReady) ShowStartupError(QString::fromLocal8Bit(text));
    std::_Exit(1);
}

// Qt ends a failed start (no display, say) with a fatal message and abort();
// the program ends it as a start-up failure instead, without a core dump.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) StartupFailure("EPlatformError", message.toLocal8Bit().toStdString());
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

}  // namespace

QString ApplicationTitle(const QString& executablePath) {
    std::u16string path = executablePath.toStdU16String();
    QString name = QString::fromStdU16String(std::u16string(TitleName(std::u16string_view(path))));
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), AppTitle(ApplicationTitle(applicationFilePath())) {
    setWindowIcon(QIcon(QPixmap(mainicon_xpm)));
}

TApplication* TApplication::Instance() { return static_cast<TApplication*>(qApp); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

int RunApplication(int, char** argv,
                   const std::function<std::unique_ptr<QWidget>()>& createMainForm) {
    IgnoreFileSizeSignal();
    // A platform that cannot start ends in StartupMessageHandler.
    qInstallMessageHandler(StartupMessageHandler);
    TApplication application(SingleArgument, argv);
    qInstallMessageHandler(nullptr);
    ApplicationReady = true;
    try {
        std::unique_ptr<QWidget> mainForm = createMainForm();
        mainForm->show();
        return application.exec();
    } catch (...) {
        TFailure failure = CurrentFailure();
        StartupFailure(failure.Kind.c_str(), failure.Message);
    }
}

}  // namespace mailfolio
