#pragma once

// What the window's tests share: the boxes a run shows, answered as a
// person would, and a window made fresh for each test.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/application.h"
#include "tests/test_support.h"
#include "ui/filename_edit.h"
#include "ui/main_form.h"
#include "ui/radio_group.h"
#include "ui/rx_label.h"

// The file-dialog tests reach into Qt's own (non-native) file dialog by the
// names of its children "fileNameEdit", "listView" and "fileTypeCombo": not
// public API, checked with Qt 6.4.2 (Debian 12).

// Qt texts print as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace mailfolio::window_test {

using test::TTempFolder;
using test::WriteBytes;

// What a modal box showed when it came up.
struct TBox {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    QString DefaultButton;
};

// Answers the modal windows that come up, in order, each with the next
// handler; records every message box. A box with no handler left is closed
// and counted as unexpected, so that no test hangs.
class TModalAnswerer {
  public:
    using THandler = std::function<void(QWidget*)>;

    TModalAnswerer() {
        QObject::connect(&Poll, &QTimer::timeout, [this] { Check(); });
        Poll.start(10);
    }

    void Then(THandler handler) { Handlers.push_back(std::move(handler)); }
    // Clicks the message box button with the given text.
    void ThenClick(const QString& button) {
        Then([button](QWidget* box) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons()) {
                if (b->text().remove('&') == button) return QTest::mouseClick(b, Qt::LeftButton);
            }
            ADD_FAILURE() << "no button " << button.toStdString();
            static_cast<QMessageBox*>(box)->reject();
        });
    }
    void ThenKey(Qt::Key key) {
        Then([key](QWidget* box) { QTest::keyClick(box, key); });
    }

    std::vector<TBox> Boxes;
    int Unexpected = 0;
    bool Done() const { return Handlers.empty(); }

  private:
    void Check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool() || !modal->isVisible()) return;
        modal->setProperty("answered", true);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            TBox seen{box->windowTitle(), box->text(), box->icon(), {}, {}};
            for (QAbstractButton* b : box->buttons()) seen.Buttons.append(b->text().remove('&'));
            if (box->defaultButton()) seen.DefaultButton = box->defaultButton()->text().remove('&');
            Boxes.push_back(seen);
        }
        if (Handlers.empty()) {
            ++Unexpected;
            QTimer::singleShot(0, modal, [modal] { modal->close(); });
            return;
        }
        THandler handler = std::move(Handlers.front());
        Handlers.pop_front();
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, modal, [handler, target] {
            if (target) handler(target);
        });
    }

    QTimer Poll;
    std::deque<THandler> Handlers;
};

const std::string Msb =
    "Subject: one\r\nContent-Transfer-Encoding: 7bit\r\nfirst\r\n@\x04\x19\r\n"
    "Subject: two\r\nContent-Transfer-Encoding: 7bit\r\nsecond\r\n@\x04\x19\r\n"
    "Subject: three\r\nContent-Transfer-Encoding: 7bit\r\nthird\r\n@\x04\x19\r\n";
const std::string Txt = " Subject: one\r\n" + std::string(80, '-') + "\r\nbody\r\n";

class WindowTest : public testing::Test {
  protected:
    WindowTest() : StartFolder(QDir::currentPath()) {
        // A run with no file chosen takes the current folder for its pages:
        // the test's own, never one that the tests running beside it lock.
        QDir::setCurrent(QString::fromStdString(Folder.Path()));
        Form = std::make_unique<TMainForm>();
        Form->show();
        Form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get(), 120000));
    }
    ~WindowTest() override {
        Form.reset();
        QDir::setCurrent(StartFolder);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(),
                                 QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return w->isVisible(); }));
    }

    // Chooses path through the real open-file dialog; the dialog is handed to
    // inspect before the choice.
    void Choose(const QString& path, std::function<void(QFileDialog*)> inspect = {},
                const QString& filter = {}) {
        Answer.Then([=](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            if (inspect) inspect(dialog);
            if (!filter.isEmpty()) dialog->selectNameFilter(filter);
            // As a user does: go to the folder, type the name, press Open.
            QFileInfo info(path);
            dialog->setDirectory(info.absolutePath());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(info.fileName());
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(Edit()->Button(), Qt::LeftButton);
        EXPECT_TRUE(Answer.Done());
    }

    void SelectType(int index) {
        QTest::mouseClick(TypeGroup()->Button(index), Qt::LeftButton);
        ASSERT_EQ(TypeGroup()->ItemIndex(), index);
    }

    void PressConvert() { QTest::mouseClick(ConvertButton(), Qt::LeftButton); }

    QString Title() const { return TApplication::Instance()->Title(); }

    // The window's children, found by their object names as a user's tool would.
    template <class T>
    T* Child(const char* name) const {
        auto* child = Form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    TFilenameEdit* Edit() const { return Child<TFilenameEdit>("DBFilenameEdit"); }
    TRadioGroup* TypeGroup() const { return Child<TRadioGroup>("STypeRadioGroup"); }
    QPushButton* ConvertButton() const { return Child<QPushButton>("ConvertButton"); }
    TRxLabel* Label() const { return Child<TRxLabel>("RxLabel1"); }

    QString StartFolder;
    std::unique_ptr<TMainForm> Form;
    TModalAnswerer Answer;
    TTempFolder Folder;
};

// The guard shows whatever escapes a handler, also what is no exception class
// of the system, and lets nothing through.

}  // namespace mailfolio::window_test
