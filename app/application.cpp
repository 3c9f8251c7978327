#include "application.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/code_page.h"
#include "app/mainicon.xpm"
#include "files/exception.h"
#include "files/file_system.h"

namespace mailfolio {

namespace {

// QApplication is given the program's name alone: the program takes no arguments.
int SingleArgument = 1;

// Whether the application object is complete, so that a box can be shown.
bool ApplicationReady = false;

// The window a box belongs to: the active one, else the first visible one.
QWidget* BoxOwner() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->inherits("QMessageBox")) return window;
    }
    return nullptr;
}

// What a caption bar takes beside its text: icon, buttons, margins.
constexpr int CaptionBarRoom = 140;

// How a box looks and answers.
struct TBoxLook {
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    bool WithCancel = false;
    // The information message: a caption bar with no icon and no resizing.
    bool PlainCaption = false;
};

// Every box of the program is built here. Shows the box modal to the whole
// program and gives whether OK closed it (Escape and the close button give the
// escape button's answer: Cancel where there is one).
bool ShowBox(const TBoxLook& look) {
    QWidget* active = QApplication::activeWindow();
    QMessageBox box(BoxOwner());
    if (look.PlainCaption) {
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        // An empty picture stands in for the caption bar's icon.
        QPixmap none(16, 16);
        none.fill(Qt::transparent);
        box.setWindowIcon(QIcon(none));
    }
    box.setWindowTitle(look.Caption);
    box.setText(look.Text);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(look.Icon);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = look.WithCancel ? box.addButton(QMessageBox::Cancel) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel ? cancel : ok);
    box.setWindowModality(Qt::ApplicationModal);
    // At least as wide as the caption needs, with room for the caption bar's
    // icon and buttons: a window manager cuts a caption that does not fit.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        int width =
            QFontMetrics(QApplication::font()).horizontalAdvance(look.Caption) + CaptionBarRoom;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    if (active) active->activateWindow();
    return !cancel || box.clickedButton() == ok;
}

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
    if (ApplicationReady) {
        ShowBox({.Text = QString::fromLocal8Bit(text),
                 .Caption = QStringLiteral("Application Error"),
                 .Icon = QMessageBox::Critical});
    }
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
    QString name = executablePath.mid(executablePath.lastIndexOf('/') + 1);
    qsizetype period = name.indexOf('.');
    if (period >= 0) name.truncate(period);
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

void ReportCurrentException() { ReportException(Exception(CurrentFailure().Message)); }

EBoxResult AppMessageBox(std::string_view text, std::string_view caption, EBoxFlags flags) {
    unsigned bits = static_cast<unsigned>(flags);
    bool ok = ShowBox({.Text = FromCodePage1251(text),
                       .Caption = FromCodePage1251(caption),
                       .Icon = bits & static_cast<unsigned>(MB_ICONERROR) ? QMessageBox::Critical
                                                                          : QMessageBox::NoIcon,
                       .WithCancel = (bits & 0x0F) == static_cast<unsigned>(MB_OKCANCEL)});
    return ok ? IDOK : IDCANCEL;
}

void ShowInformation(std::string_view text) {
    ShowBox({.Text = FromCodePage1251(text),
             .Caption = TApplication::Instance()->Title(),
             .PlainCaption = true});
}

void ReportException(const Exception& failure) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    ShowBox({.Text = FromCodePage1251(ErrorBoxText(failure.Message)),
             .Caption = TApplication::Instance()->Title(),
             .Icon = QMessageBox::Critical});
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
