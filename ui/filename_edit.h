#pragma once

#include <QLineEdit>
#include <QString>

class QFileDialog;
class QToolButton;

namespace mailfolio {

// The text of a file-name edit as a file name: a text that begins with a
// double quote gives what follows it up to the next double quote (or the end);
// any other text gives itself.
QString FileNameOf(const QString& text);

// A read-only file-name edit with a browse button inside its right end. The
// text changes only through the open-file dialog that the button (or Alt+Down)
// opens; a chosen path with a blank in it is shown in double quotes. Choosing
// a file emits FileChosen.
class TFilenameEdit : public QLineEdit {
    Q_OBJECT

  public:
    static constexpr int ButtonWidth = 21;

    explicit TFilenameEdit(QWidget* parent = nullptr);

    // The chosen path without the display quotes.
    QString FileName() const { return FileNameOf(text()); }
    // Takes path as choosing it in the dialog does (a file named on the
    // command line, or dropped on the window): shown whole, and told.
    void Take(const QString& path);

    QString DialogTitle;
    QString Filter;  // "description|pattern|description|pattern|..."

    QToolButton* Button() const { return BrowseButton; }

    // Opens the dialog as the button does.
    void DoClick();

  signals:
    // A file was chosen through the dialog: its path, without display quotes.
    void FileChosen(const QString& path);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SetFilters(QFileDialog& dialog) const;

    QToolButton* BrowseButton;
    QString InitialDir;  // the folder of the last choice
    QString LastFilter;  // the file type in use at the last choice
    QString DialogName;  // the file name box as the last opening left it
};

}  // namespace mailfolio
