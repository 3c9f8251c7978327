#pragma once

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QString>
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace mailfolio {

class TFilenameEdit;
class TRadioGroup;
class TRxLabel;

// The program's one window: the input file, its source type and Convert. Its
// children carry the object names DBFilenameEdit, STypeRadioGroup,
// ConvertButton, RxLabel1 and ArchiveCheckBox.
class TMainForm : public QWidget {
    Q_OBJECT

  public:
    explicit TMainForm(QWidget* parent = nullptr);
    // Takes a file as choosing it in the dialog does: for "mailfolio FILE"
    // and a file dropped on the window; nothing is converted yet.
    void Take(const QString& path);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private slots:
    // Runs the conversion that the selected source type names, under the event
    // guard: with none selected the error box shows EStringListError and
    // nothing starts.
    void Convert();
    // The chosen file's folder becomes the current directory and the folder
    // that the pages go into.
    void UseFolderOf(const QString& path);

  private:
    // One conversion run each, of a message base or a text export, of the file
    // in DBFilenameEdit into PageFolder, with the shell's boxes.
    void ConvertMsb();
    void ConvertTxt();
    // With ArchiveCheckBox checked: the readable archive of the file in
    // DBFilenameEdit, of the kind the caption names, into the folder
    // "<name> archive" beside it; the archive module is loaded only now.
    void ArchiveFile(bool messageBase);

    TFilenameEdit* DBFilenameEdit;
    QPushButton* ConvertButton;
    TRxLabel* RxLabel1;
    TRadioGroup* STypeRadioGroup;
    QCheckBox* ArchiveCheckBox;
    // Where the pages go: the chosen file's folder; until a file is chosen,
    // the current directory (empty).
    QString PageFolder;
};

}  // namespace mailfolio
