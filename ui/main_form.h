#pragma once

#include <QWidget>

class QPushButton;

namespace mailfolio {

class TFilenameEdit;
class TRadioGroup;
class TRxLabel;

// Caption of the source type that Convert runs as a message base.
inline constexpr const char* MessageBaseItem = "The Bat ! file ( msg )";

// The program's one window: the input file, its source type and Convert.
class TMainForm : public QWidget {
    Q_OBJECT

  public:
    explicit TMainForm(QWidget* parent = nullptr);

    TFilenameEdit* DBFilenameEdit;
    QPushButton* ConvertButton;
    TRxLabel* RxLabel1;
    TRadioGroup* STypeRadioGroup;

    // One conversion run each, of a message base or a text export, of the file
    // in DBFilenameEdit into the current directory, with the shell's boxes.
    void ConvertMsb();
    void ConvertTxt();

  private slots:
    // Runs the conversion that the selected source type names. With none
    // selected it raises EStringListError and starts nothing.
    void Convert();
};

}  // namespace mailfolio
