#include "filename_edit.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPixmap>
#include <QToolButton>

#include "window/window_rules.h"

namespace mailfolio {

namespace {

// A small open folder, 14 by 12.
const char* const OpenFolderXpm[] = {
    "14 12 4 1",      ". c None",       "k c #000000",    "y c #FFFF00",    "d c #808000",
    "..............", ".kkkk.........", "kyyyyk........", "kyyyyykkkkkk..", "kyyyyyyyyyyk..",
    "kyykkkkkkkkkkk", "kyykdddddddddk", "kykdddddddddk.", "kykddddddddk..", "kkdddddddddk..",
    "kkkkkkkkkkk...", "..............",
};

bool IsValidName(const QString& name) {
    static const QString forbidden = QStringLiteral("<>\"[]|");
    if (name.isEmpty()) return false;
    for (QChar c : name) {
        if (forbidden.contains(c)) return false;
    }
    return true;
}

}  // namespace

QString FileNameOf(const QString& text) {
    std::u16string wide = text.toStdU16String();
    return QString::fromStdU16String(std::u16string(FileNameOf(std::u16string_view(wide))));
}

TFilenameEdit::TFilenameEdit(QWidget* parent)
    : QLineEdit(parent), BrowseButton(new QToolButton(this)) {
    setReadOnly(true);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    // It shows an icon, and is named for what it does.
    BrowseButton->setAccessibleName(QString::fromUtf8(BrowseButtonName));
    BrowseButton->setIcon(QIcon(QPixmap(OpenFolderXpm)));
    BrowseButton->setIconSize(QSize(14, 12));
    BrowseButton->setFocusPolicy(Qt::NoFocus);
    BrowseButton->setCursor(Qt::ArrowCursor);
    setTextMargins(0, 0, ButtonWidth, 0);
    connect(BrowseButton, &QToolButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        DoClick();
    });
}

void TFilenameEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // The button sits inside the edit's frame at its right end.
    const int frame = 2;
    BrowseButton->setGeometry(width() - ButtonWidth - frame, frame, ButtonWidth,
                              height() - 2 * frame);
}

void TFilenameEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
        DoClick();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TFilenameEdit::SetFilters(QFileDialog& dialog) const {
    QStringList parts = Filter.split('|');
    QStringList shown, used;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        // "*.*" means every file, as where these filters come from; here it
        // would hide the names without a period.
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*")).replace(';', ' ');
        qsizetype open = description.lastIndexOf('(');
        shown.append(description);
        used.append(open < 0 ? description + " (" + patterns + ')'
                             : description.left(open + 1) + patterns + ')');
    }
    dialog.setNameFilters(used);
    // The list shows each entry as described, whatever pattern it uses.
    // "fileTypeCombo" is the name of the type list inside Qt's own (non-native)
    // file dialog: not public API, checked with Qt 6.4.2. Without it the list
    // shows the patterns Qt uses, and nothing else changes.
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count() && i < shown.size(); ++i)
            types->setItemText(i, shown[i]);
    }
}

void TFilenameEdit::DoClick() {
    QFileDialog dialog(window(), DialogTitle);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog as the window defines it, whatever Qt kept of one shown
    // before (in QtProject.conf): a list, no history of its own.
    dialog.setViewMode(QFileDialog::List);
    dialog.setHistory({});
    SetFilters(dialog);
    if (!LastFilter.isEmpty()) dialog.selectNameFilter(LastFilter);
    if (!InitialDir.isEmpty()) dialog.setDirectory(InitialDir);

    QString name = FileName();
    if (IsValidName(name)) {
        QFileInfo info(name);
        if (info.dir().exists() && name.contains('/')) dialog.setDirectory(info.absolutePath());
        QString last = name.mid(name.lastIndexOf('/') + 1);
        DialogName = IsValidName(last) ? last : QString();
    }
    if (!DialogName.isEmpty()) dialog.selectFile(DialogName);

    int result = dialog.exec();
    window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;

    LastFilter = dialog.selectedNameFilter();
    Take(dialog.selectedFiles().constFirst());
}

void TFilenameEdit::Take(const QString& named) {
    QString path = QFileInfo(named).absoluteFilePath();
    std::u16string wide = path.toStdU16String();
    setText(QString::fromStdU16String(ShownFileName(std::u16string_view(wide))));
    InitialDir = QFileInfo(path).absolutePath();
    emit FileChosen(path);
}

}  // namespace mailfolio
