#include "app/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "app/application.h"
#include "app/code_page.h"
#include "files/exception.h"

namespace mailfolio {

namespace {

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
    bool YesNo = false;  // Yes and No in place of OK (and Cancel)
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
    QPushButton* ok = box.addButton(look.YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    QPushButton* cancel = look.YesNo        ? box.addButton(QMessageBox::No)
                          : look.WithCancel ? box.addButton(QMessageBox::Cancel)
                                            : nullptr;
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

}  // namespace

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

bool AskYesNo(std::string_view text) {
    return ShowBox({.Text = QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                    .Caption = TApplication::Instance()->Title(),
                    .Icon = QMessageBox::Question,
                    .YesNo = true});
}

void ReportException(const Exception& failure) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    ShowBox({.Text = FromCodePage1251(ErrorBoxText(failure.Message)),
             .Caption = TApplication::Instance()->Title(),
             .Icon = QMessageBox::Critical});
}

void ShowStartupError(const QString& text) {
    ShowBox({.Text = text,
             .Caption = QStringLiteral("Application Error"),
             .Icon = QMessageBox::Critical});
}

}  // namespace mailfolio
