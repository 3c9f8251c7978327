/*
 * Drives the Qt main form with clicks, keys and its open-file dialog, then checks the boxes that
 * came up and the files written. A call that opens a modal window returns only once that window
 * has closed, so a test first queues its answers and then acts. A polling timer in the answerer
 * fires inside the modal window's event loop, records what a message box shows and runs the next
 * queued handler on it. The fixture gives a test a new form, answerer and temporary folder, and
 * restores the current directory, which choosing a file changes. Two small table tests at the end
 * check the text rules for the application title and for quoted paths.
 */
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
#include "test_support.h"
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

namespace mailfolio {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using test::TTempFolder;
using test::WriteBytes;

// What a modal box showed when it came up.
struct TBox {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // Captions in the order the box gives its buttons, without the '&' of their shortcuts.
    QStringList Buttons;
    // Stays empty when the box has no default button.
    QString DefaultButton;
};

// Answers the modal windows that come up, in order, each with the next
// handler; records every message box. A box with no handler left is closed
// and counted as unexpected, so that no test hangs.
class TModalAnswerer {
  public:
    using THandler = std::function<void(QWidget*)>;

    // A timer is needed because the test's own code stands still inside the call that opened the
    // modal window; that window's event loop still delivers timeouts. A window waits about 10 ms
    // at most before it is seen.
    TModalAnswerer() {
        QObject::connect(&Poll, &QTimer::timeout, [this] { Check(); });
        Poll.start(10);
    }

    // Handlers are used first in, first out, one for each modal window. A file dialog or a
    // progress dialog takes one too, though it adds nothing to Boxes.
    void Then(THandler handler) { Handlers.push_back(std::move(handler)); }
    // Clicks the message box button with the given text.
    void ThenClick(const QString& button) {
        // The cast is unchecked, so this step must line up with a message box and not with another
        // kind of dialog. When no caption matches, the test fails and the box is rejected, which
        // lets the blocked caller go on.
        Then([button](QWidget* box) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons()) {
                if (b->text().remove('&') == button) return QTest::mouseClick(b, Qt::LeftButton);
            }
            ADD_FAILURE() << "no button " << button.toStdString();
            static_cast<QMessageBox*>(box)->reject();
        });
    }
    void ThenKey(Qt::Key key) {
        // The key goes to the box itself, so the box's own handling of Enter or Escape decides
        // what happens.
        Then([key](QWidget* box) { QTest::keyClick(box, key); });
    }

    // Grows over the whole test and is not cleared between runs, so indexes count from the first
    // box of the test.
    std::vector<TBox> Boxes;
    int Unexpected = 0;
    // True as soon as the last handler has been taken from the queue, which is shortly before that
    // handler runs. After a blocking call has returned, it tells that no answer was left over.
    bool Done() const { return Handlers.empty(); }

  private:
    // Takes on the active modal window once. Marking, recording and choosing the handler happen
    // here, while the closing or clicking is put off to a later event, so Check has returned
    // before a handler starts an event loop of its own.
    void Check() {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer goes on firing while a window is open, so the property on the window keeps it
        // from using up a second handler. A window that is not visible yet is left unmarked for a
        // later poll.
        if (!modal || modal->property("answered").toBool() || !modal->isVisible()) return;
        modal->setProperty("answered", true);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            TBox seen{box->windowTitle(), box->text(), box->icon(), {}, {}};
            for (QAbstractButton* b : box->buttons()) seen.Buttons.append(b->text().remove('&'));
            if (box->defaultButton()) seen.DefaultButton = box->defaultButton()->text().remove('&');
            // Recorded before any handler acts, so Boxes holds the state in which the box came up,
            // even if the answer destroys it.
            Boxes.push_back(seen);
        }
        if (Handlers.empty()) {
            ++Unexpected;
            // With the modal window as context, Qt drops the call if the window is destroyed
            // before the event arrives.
            QTimer::singleShot(0, modal, [modal] { modal->close(); });
            return;
        }
        // Taken off the queue before it runs: if the handler brings up another modal window, that
        // one gets the next handler and not this one again.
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

// Three mails, each closed by a line that starts with '@' and two control bytes. Tests rely on the
// count: three pages, with "third" in File3.htm.
const std::string Msb =
    "Subject: one\r\nContent-Transfer-Encoding: 7bit\r\nfirst\r\n@\x04\x19\r\n"
    "Subject: two\r\nContent-Transfer-Encoding: 7bit\r\nsecond\r\n@\x04\x19\r\n"
    "Subject: three\r\nContent-Transfer-Encoding: 7bit\r\nthird\r\n@\x04\x19\r\n";
// One mail in the text form: a header line with a blank in front, a rule of 80 hyphens, then the
// body.
const std::string Txt = " Subject: one\r\n" + std::string(80, '-') + "\r\nbody\r\n";

class WindowTest : public testing::Test {
  protected:
    // The starting directory is kept before anything can change it. Answer is already polling when
    // the form is shown, because members are constructed before this body runs.
    WindowTest() : StartFolder(QDir::currentPath()) {
        Form = std::make_unique<TMainForm>();
        Form->show();
        Form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    ~WindowTest() override {
        // The form goes first, while Answer and Folder still exist. The current directory is then
        // moved back before Folder is destroyed, since a chosen file may have made that folder the
        // current one.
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
        // Queued before the click below, which blocks until the dialog has closed. The captures
        // are copies, so the handler does not depend on the arguments' lifetime.
        Answer.Then([=](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            if (inspect) inspect(dialog);
            // Applied after inspect, so a filter given here replaces one that inspect selected
            // while looking around.
            if (!filter.isEmpty()) dialog->selectNameFilter(filter);
            // As a user does: go to the folder, type the name, press Open.
            QFileInfo info(path);
            dialog->setDirectory(info.absolutePath());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(info.fileName());
            // QFileDialog declares accept() protected, while QDialog has it public. The call is
            // virtual, so the file dialog's own accept still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        // Returns once the dialog is closed, so the queue must be empty by then; an answer still
        // there would mean that the dialog never opened.
        QTest::mouseClick(Edit()->Button(), Qt::LeftButton);
        EXPECT_TRUE(Answer.Done());
    }

    void SelectType(int index) {
        QTest::mouseClick(TypeGroup()->Button(index), Qt::LeftButton);
        // A failed ASSERT leaves only this helper and not the test that called it.
        ASSERT_EQ(TypeGroup()->ItemIndex(), index);
    }

    // Returns after the run and its boxes are over. Queue the answers for every box of the run
    // beforehand, or the extra ones are closed and counted in Unexpected.
    void PressConvert() { QTest::mouseClick(ConvertButton(), Qt::LeftButton); }

    QString Title() const { return TApplication::Instance()->Title(); }

    // The window's children, found by their object names as a user's tool would.
    template <class T>
    T* Child(const char* name) const {
        auto* child = Form->findChild<T*>(QString::fromLatin1(name));
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The caller gets the null pointer after the failure is noted.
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
TEST_F(WindowTest, GuardShowsAnyFailure) {
    // Each Guarded call below shows one box and returns when it is closed, so two answers are
    // needed.
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    Guarded([] { throw std::runtime_error("broken"); });
    Guarded([] { throw 42; });
    ASSERT_EQ(Answer.Boxes.size(), 2u);
    // The exception's own text is "broken"; the box shows it with a period added.
    EXPECT_EQ(Answer.Boxes[0].Text, "broken.");
    // An int carries no message to show, so a fixed text stands in for it.
    EXPECT_EQ(Answer.Boxes[1].Text, "Unknown exception.");
    EXPECT_EQ(Answer.Boxes[1].Icon, QMessageBox::Critical);
}

TEST_F(WindowTest, ConvertWithoutTypeShowsListIndexErrorOnly) {
    for (int press = 0; press < 2; ++press) {  // the window works on after the box
        Answer.ThenClick("OK");
        PressConvert();
    }
    ASSERT_EQ(Answer.Boxes.size(), 2u);
    for (const TBox& box : Answer.Boxes) {
        // The -1 is the group's ItemIndex while neither type is selected. A selected type gives 0
        // or 1.
        EXPECT_EQ(box.Text, "List index out of bounds (-1)");
        EXPECT_EQ(box.Title, Title());
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.Buttons, QStringList{"OK"});
    }
    EXPECT_EQ(Answer.Unexpected, 0);
    EXPECT_FALSE(test::Exists(Folder / "File1.htm"));
}

TEST_F(WindowTest, MissingFileFailsBeforeConfirmation) {
    // The dialog hands over a name that has no file behind it. A count of one box and no
    // unexpected one shows that the failure comes from Convert, without a warning from the dialog
    // before it.
    Choose(QString::fromStdString(Folder / "missing.msb"));
    SelectType(0);
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 1u);
    EXPECT_EQ(Answer.Boxes[0].Text, "File not found.");
    EXPECT_EQ(Answer.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Answer.Unexpected, 0);
}

// Answer queues the reaction to the confirmation on the fixture's answerer; Accepted tells whether
// the run should then go on to a second box.
struct TAnswerCase {
    const char* Name;
    std::function<void(TModalAnswerer&)> Answer;
    bool Accepted;
};

class ConfirmationTest : public WindowTest, public testing::WithParamInterface<TAnswerCase> {};

TEST_P(ConfirmationTest, OnlyOkGoesOn) {
    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    SelectType(0);
    GetParam().Answer(Answer);
    // Only an accepted run gets an answer for the closing box. If a refused run went on, its box
    // would find no handler and Unexpected would be 1.
    if (GetParam().Accepted) Answer.ThenClick("OK");
    PressConvert();

    // Stops here if nothing came up, because the next line reads the first box.
    ASSERT_GE(Answer.Boxes.size(), 1u);
    const TBox& question = Answer.Boxes[0];
    EXPECT_EQ(question.Title, "Confirmation");
    EXPECT_EQ(question.Text, "Process whith selected file ?");
    EXPECT_EQ(question.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(question.Buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(question.DefaultButton, "OK");
    EXPECT_EQ(Answer.Unexpected, 0);
    if (GetParam().Accepted) {
        ASSERT_EQ(Answer.Boxes.size(), 2u);
        EXPECT_EQ(Answer.Boxes[1].Title, Title());
        EXPECT_EQ(Answer.Boxes[1].Text, "Process complete, created 3 files");
        EXPECT_EQ(Answer.Boxes[1].Buttons, QStringList{"OK"});
        EXPECT_EQ(Answer.Boxes[1].Icon, QMessageBox::NoIcon);
        // The pages land beside the input: its folder became the current directory.
        EXPECT_NE(test::ReadBytes(Folder / "File3.htm").find("third"), std::string::npos);
    } else {
        EXPECT_EQ(Answer.Boxes.size(), 1u);
        EXPECT_FALSE(test::Exists(Folder / "File1.htm"));
    }
}

// Two ways to agree and three to refuse. Closing the box by its window frame counts as a refusal,
// just like Cancel and Escape.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmationTest,
    testing::Values(
        TAnswerCase{"OkButton", [](TModalAnswerer& a) { a.ThenClick("OK"); }, true},
        TAnswerCase{"Enter", [](TModalAnswerer& a) { a.ThenKey(Qt::Key_Return); }, true},
        TAnswerCase{"CancelButton", [](TModalAnswerer& a) { a.ThenClick("Cancel"); }, false},
        TAnswerCase{"Escape", [](TModalAnswerer& a) { a.ThenKey(Qt::Key_Escape); }, false},
        TAnswerCase{"CloseButton",
                    [](TModalAnswerer& a) { a.Then([](QWidget* w) { w->close(); }); }, false}),
    test::TRowName());

TEST_F(WindowTest, MainWindowTakesNoInputWhileBoxIsOpen) {
    // Input goes through the window system, as a user's does.
    auto centre = [this](QWidget* w) { return w->mapTo(Form.get(), w->rect().center()); };
    // QTest's overloads for a QWindow feed input in where Qt holds it back from a window blocked
    // by a modal one. The overloads for a widget deliver to the widget directly and would prove
    // nothing about blocking.
    QWindow* window = Form->windowHandle();
    Answer.ThenClick("OK");  // without a box open, such a click does press Convert
    QTest::mouseClick(window, Qt::LeftButton, {}, centre(ConvertButton()));
    ASSERT_EQ(Answer.Boxes.size(), 1u);
    EXPECT_EQ(Answer.Boxes[0].Text, "List index out of bounds (-1)");

    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    SelectType(0);
    Answer.Then([&](QWidget* box) {
        // A second run would show a second confirmation: none may start.
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(ConvertButton()));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(TypeGroup()->Button(1)));
        QTest::keyClick(window, Qt::Key_Space);
        // A run started by these would have shown its box before they returned.
        QCoreApplication::processEvents();
        // Refuses the confirmation, so the blocked PressConvert below returns without a run.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    PressConvert();
    // One box from the trial click at the start and one confirmation. A third would mean that a
    // click reached Convert behind the open box.
    EXPECT_EQ(Answer.Boxes.size(), 2u);
    EXPECT_EQ(Answer.Unexpected, 0);
    // Still 0, so the click on the second radio button was held back as well.
    EXPECT_EQ(TypeGroup()->ItemIndex(), 0);
}

// The busy cursor of a run ends before any box of the run shows, also when
// the run fails; every box is at least as wide as its caption.
TEST_F(WindowTest, BusyCursorEndsAndBoxesFitTheirCaption) {
    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    SelectType(0);
    // Starts as true so that the check fails if the handler never runs.
    bool busyAtBox = true;
    // 1 << 20 is 1048576 pixels, wider than any box here, so the first box measured replaces it.
    int narrowest = 1 << 20;
    auto look = [&](QWidget* box) {
        busyAtBox = QApplication::overrideCursor() != nullptr;
        // Keeps the smallest room left beside a caption. A box 300 pixels wide with a caption of
        // 100 leaves 200, which passes the limit of 140 below; one 220 wide would leave 120 and
        // fail.
        narrowest =
            std::min(narrowest,
                     box->width() -
                         QFontMetrics(QApplication::font()).horizontalAdvance(box->windowTitle()));
        QTest::keyClick(box, Qt::Key_Return);
    };
    // The confirmation is only clicked away; the box after it, which ends the run, is the one
    // looked at.
    Answer.ThenClick("OK");
    Answer.Then(look);
    PressConvert();
    EXPECT_FALSE(busyAtBox) << "information box";
    // Room beside the caption for the caption bar's icon and buttons.
    EXPECT_GE(narrowest, 140);

    // A page that cannot be written fails the run after the confirmation.
    std::filesystem::remove(Folder / "File1.htm");
    // The first run wrote File1.htm, and mkfifo fails on a name that exists, hence the removal
    // before it. The pipe then stands where the run wants to write its first page.
    ASSERT_EQ(::mkfifo((Folder / "File1.htm").c_str(), 0644), 0);
    // Set back to true, or the result of the first run would pass for the second.
    busyAtBox = true;
    Answer.ThenClick("OK");
    Answer.Then(look);
    PressConvert();
    // Two runs with two boxes each: indexes 0 and 1 from the good run, 2 the second confirmation,
    // 3 the error.
    ASSERT_EQ(Answer.Boxes.size(), 4u);
    EXPECT_EQ(Answer.Boxes[3].Text, "File access denied.");
    EXPECT_FALSE(busyAtBox) << "error box";
    EXPECT_GE(narrowest, 140);
    // Also after a failed run no override cursor may be left on Qt's stack.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Answer.Unexpected, 0);
}

TEST_F(WindowTest, InformationClosesWithEnterEscapeOrCloseButton) {
    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    SelectType(0);
    std::vector<std::function<void(QWidget*)>> closers = {
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); },
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, [](QWidget* w) { w->close(); }};
    for (auto& closer : closers) {
        Answer.ThenClick("OK");
        Answer.Then(closer);
        PressConvert();
        // Checked in each pass, because an answer left over would be used for the first box of the
        // next pass and shift all that follow.
        EXPECT_TRUE(Answer.Done());
    }
    // Three passes with a confirmation and an information box each. Later passes write over the
    // pages of the first without asking.
    EXPECT_EQ(Answer.Boxes.size(), 6u);
    EXPECT_EQ(Answer.Unexpected, 0);
}

TEST_F(WindowTest, TextExportRunsForSecondItem) {
    WriteBytes(Folder / "export.msb", Txt);  // the item decides, not the extension
    Choose(QString::fromStdString(Folder / "export.msb"));
    SelectType(1);
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 2u);
    EXPECT_EQ(Answer.Boxes[1].Text, "Process complete, created 1 files");
    // The blank after "Subject:" is kept in the title of a text export.
    EXPECT_NE(test::ReadBytes(Folder / "File1.htm").find("<title> one</title>"), std::string::npos);
}

TEST_F(WindowTest, NoFileChosenFailsAtFirstReadWithCode6) {
    // A type is needed here, or the run would end with the list index error before any file is
    // touched.
    SelectType(1);
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 2u);
    // With no file chosen the confirmation still appears and the error comes after it. A chosen
    // file that is missing fails before the confirmation instead.
    EXPECT_EQ(Answer.Boxes[0].Title, "Confirmation");
    EXPECT_EQ(Answer.Boxes[1].Text, "I/O error 6.");
    EXPECT_EQ(Answer.Boxes[1].Icon, QMessageBox::Critical);
    EXPECT_EQ(Answer.Unexpected, 0);
}

TEST_F(WindowTest, PathWithBlankIsShownQuotedAndOpenedWithout) {
    std::string box = Folder / "Mail Box";
    ::mkdir(box.c_str(), 0755);
    WriteBytes(box + "/mail.msb", Msb);
    QString path = QString::fromStdString(box + "/mail.msb");
    Choose(path);
    // The quotes belong to the shown text only; FileName() gives the path without them, and that
    // is what can be opened.
    EXPECT_EQ(Edit()->text(), '"' + path + '"');
    EXPECT_EQ(Edit()->FileName(), path);
    // Choosing a file makes its folder the current directory, which is why the pages land there
    // and why the fixture restores the directory.
    EXPECT_EQ(QDir::currentPath(), QString::fromStdString(box));
    SelectType(0);
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    PressConvert();
    EXPECT_TRUE(test::Exists(box + "/File3.htm"));
}

// Whether this process has mapped a file whose path holds name.
bool Mapped(const std::string& name) {
    // On Linux this file lists the process's memory mappings with the paths of the files behind
    // them, so a loaded shared library shows up by name.
    return test::ReadBytes("/proc/self/maps").find(name) != std::string::npos;
}

TEST_F(WindowTest, ReadableArchiveWhenChecked) {
    auto* box = Child<QCheckBox>("ArchiveCheckBox");
    EXPECT_EQ(box->text(), "Readable archive");
    EXPECT_EQ(box->geometry(), QRect(200, 56, 150, 17));
    EXPECT_FALSE(box->isChecked());
    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    SelectType(0);
    // Unchecked: the pages, as ever, and none of the archive's libraries.
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 2u);
    EXPECT_EQ(Answer.Boxes[1].Text, "Process complete, created 3 files");
    EXPECT_TRUE(test::Exists(Folder / "File3.htm"));
    // Shows that the archive library is loaded only when needed. This has to be checked before an
    // archive run in the same process, since a library once loaded may stay mapped.
    EXPECT_FALSE(Mapped("mailfolio-archive.so"));
    EXPECT_FALSE(Mapped("libgmime"));

    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->isChecked());
    // Cancel writes nothing.
    Answer.ThenClick("Cancel");
    // The refused confirmation is Boxes[2], after the two boxes of the plain run.
    PressConvert();
    EXPECT_FALSE(test::Exists(Folder / "mail archive"));
    // OK archives beside the file, tells how many, and asks to open it.
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    Answer.ThenClick("No");
    PressConvert();
    // Two boxes from the plain run, one from the refused one and three from this one:
    // confirmation, result and the question about opening.
    ASSERT_EQ(Answer.Boxes.size(), 6u) << Answer.Boxes.back().Text.toStdString();
    EXPECT_EQ(Answer.Boxes[3].Title, "Confirmation");
    EXPECT_EQ(Answer.Boxes[3].Text, "Process whith selected file ?");
    EXPECT_EQ(Answer.Boxes[4].Text, "Archive complete, 3 messages");
    EXPECT_EQ(Answer.Boxes[4].Title, Title());
    EXPECT_EQ(Answer.Boxes[5].Buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(Answer.Boxes[5].Icon, QMessageBox::Question);
    EXPECT_NE(test::ReadBytes(Folder / "mail archive/File3.htm").find("<title>three</title>"),
              std::string::npos);
    EXPECT_TRUE(test::Exists(Folder / "mail archive/index.htm"));
    EXPECT_TRUE(Mapped("mailfolio-archive.so"));
    // What the run warns of shows under the count.
    WriteBytes(Folder / "mail.msb", Msb.substr(0, Msb.find("Subject: two")));
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    Answer.ThenClick("No");
    PressConvert();
    // Three more boxes, 6 to 8, with the result at 7. The file was cut down to its first mail
    // while the archive folder still holds the earlier run of three, and this brings the extra
    // line after the count.
    ASSERT_EQ(Answer.Boxes.size(), 9u) << Answer.Boxes.back().Text.toStdString();
    EXPECT_TRUE(Answer.Boxes[7].Text.startsWith("Archive complete, 1 messages\n"))
        << Answer.Boxes[7].Text.toStdString();
    EXPECT_TRUE(Answer.Boxes[7].Text.contains("from an earlier run"))
        << Answer.Boxes[7].Text.toStdString();
    // The file grown again: the archive beside it is taken up.
    WriteBytes(Folder / "mail.msb", Msb);
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    Answer.ThenClick("No");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 12u) << Answer.Boxes.back().Text.toStdString();
    // The archive last covered one mail and the file has three again, so 3 - 1 = 2 are new.
    EXPECT_EQ(Answer.Boxes[10].Text, "Archive updated, 2 new messages, 3 in all");
    // A failure shows in the error box, and the window goes on.
    Choose(QString::fromStdString(Folder / "missing.msb"));
    // One answer is enough: the missing file fails before the confirmation with the archive box
    // checked too.
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 13u);
    EXPECT_EQ(Answer.Boxes[12].Text, "File not found.");
    EXPECT_EQ(Answer.Boxes[12].Icon, QMessageBox::Critical);
    EXPECT_EQ(Answer.Unexpected, 0);
}

// The dialog opens as the window defines it, whatever state a person left
// for Qt's dialogs in its settings.
TEST_F(WindowTest, TheFileDialogIgnoresTheStateLeftBefore) {
    {
        // The block ends before the dialog opens, so the values are written out and no open
        // settings object is left when Qt reads its own.
        QSettings kept(QSettings::UserScope, QStringLiteral("QtProject"));
        kept.beginGroup(QStringLiteral("FileDialog"));
        kept.setValue(QStringLiteral("viewMode"), QStringLiteral("Detail"));
        kept.setValue(QStringLiteral("history"), QStringList{QStringLiteral("/nowhere")});
        kept.sync();
    }
    WriteBytes(Folder / "mail.msb", Msb);
    // Begins as the value that must not come back, so the check below fails if the inspection
    // never ran.
    QFileDialog::ViewMode mode = QFileDialog::Detail;
    QStringList history{QStringLiteral("unset")};
    Choose(QString::fromStdString(Folder / "mail.msb"), [&](QFileDialog* dialog) {
        mode = dialog->viewMode();
        history = dialog->history();
    });
    EXPECT_EQ(mode, QFileDialog::List);
    EXPECT_FALSE(history.contains(QStringLiteral("/nowhere"))) << history.join(',').toStdString();
    EXPECT_EQ(Edit()->FileName().toStdString(), Folder / "mail.msb");
    // Takes out the values planted above, so that dialogs opened later do not find them.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
        .remove(QStringLiteral("FileDialog"));
}

// A long run shows its progress while the window goes on; Cancel stops it
// after the message it is at, keeps what is written and says so. With no
// browser to start, a box says where the index is.
TEST_F(WindowTest, ALongArchiveShowsItsProgressAndCancelStopsIt) {
    std::string big;
    // Enough mails that the run is still going when the progress dialog is answered. A much
    // smaller number could finish before Cancel is pressed.
    for (int i = 1; i <= 60000; ++i)
        big += "Subject: m" + std::to_string(i) +
               "\r\nContent-Transfer-Encoding: 7bit\r\nbody\r\n@\x04\x19\r\n";
    WriteBytes(Folder / "big.msb", big);
    Choose(QString::fromStdString(Folder / "big.msb"));
    SelectType(0);
    QTest::mouseClick(Child<QCheckBox>("ArchiveCheckBox"), Qt::LeftButton);
    QString shown;
    Answer.ThenClick("OK");
    Answer.Then([&shown](QWidget* widget) {
        auto* progress = qobject_cast<QProgressDialog*>(widget);
        ASSERT_NE(progress, nullptr) << widget->metaObject()->className();
        // Read before the click, while the label still tells the progress of the running archive.
        shown = progress->labelText();
        for (QPushButton* button : progress->findChildren<QPushButton*>())
            if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
    });
    // After the progress dialog come the result, the question about opening and, after Yes, the
    // notice that no browser started.
    Answer.ThenClick("OK");
    Answer.ThenClick("Yes");
    Answer.ThenClick("OK");
    // The offscreen platform opens no document: the browser cannot start.
    PressConvert();
    // Five answers but four boxes: the progress dialog uses up a handler and is not a QMessageBox,
    // so it is not recorded.
    ASSERT_EQ(Answer.Boxes.size(), 4u) << Answer.Boxes.back().Text.toStdString();
    const std::string folder = Folder / "big archive";
    EXPECT_TRUE(shown.startsWith(QString::fromStdString("Archiving into " + folder + "\n")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(" messages, ")) << shown.toStdString();
    QString told = Answer.Boxes[1].Text;
    EXPECT_TRUE(told.startsWith("Archive stopped after ")) << told.toStdString();
    EXPECT_TRUE(
        told.endsWith("; what is written stays, and a run of the same file goes on from "
                      "there"))
        << told.toStdString();
    // The count told must be short of the whole; 60,000 here would mean that the run got to its
    // end before Cancel took effect.
    EXPECT_FALSE(told.contains("60,000")) << told.toStdString();
    EXPECT_EQ(Answer.Boxes[2].Text, "Open the archive in the browser?");
    EXPECT_EQ(Answer.Boxes[3].Text.toStdString(),
              "No browser could be started. Open " + folder + "/index.htm in a browser.");
    // A stopped run still leaves an index for the pages it wrote, while the page of the last mail
    // must be missing.
    EXPECT_TRUE(test::Exists(folder + "/index.htm"));
    EXPECT_FALSE(test::Exists(folder + "/File60000.htm"));
    EXPECT_EQ(Answer.Unexpected, 0);
}

// The names that the dialog's file list shows once it shows expected, or after
// two seconds: the list fills in the background.
QStringList Listed(QFileDialog* dialog, const QStringList& expected) {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    // An empty list makes the caller's comparison fail in the normal way if Qt's dialog has no
    // such child.
    if (!view) return {};
    auto names = [view] {
        QStringList listed;
        // Only the rows under the view's root index count, which are the entries of the folder now
        // shown.
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            listed.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
        }
        // Sorted, so the expected names must be given in sorted order as well.
        listed.sort();
        return listed;
    };
    (void)QTest::qWaitFor([&] { return names() == expected; }, 2000);
    // The outcome of the wait is not used: the names are read once more, so a failed comparison
    // prints what the list really held.
    return names();
}

TEST_F(WindowTest, DialogOpensWithSettingsAndRemembersLastChoice) {
    WriteBytes(Folder / "mail.txt", Txt);
    WriteBytes(Folder / "mail.msb", Msb);
    WriteBytes(Folder / "noextension", Msb);
    QString folder = QString::fromStdString(Folder.Path());
    Choose(
        QString::fromStdString(Folder / "mail.txt"),
        [&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Select msg file");
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            QStringList shown;
            for (int i = 0; i < types->count(); ++i) shown.append(types->itemText(i));
            EXPECT_EQ(shown,
                      (QStringList{"Msg files (*.msb)", "Txt files (*.txt)", "All Files (*.*)"}));
            EXPECT_EQ(dialog->selectedNameFilter(), "Msg files (*.msb)");
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
            // Moves to the test's folder first, since the dialog opens elsewhere and the lists
            // below depend on these three files.
            dialog->setDirectory(folder);
            EXPECT_EQ(Listed(dialog, {"mail.msb"}), QStringList{"mail.msb"});
            // All files means all, those without a period too.
            dialog->selectNameFilter("All Files (*.*)");
            QStringList all{"mail.msb", "mail.txt", "noextension"};
            EXPECT_EQ(Listed(dialog, all), all);
        },
        "Txt files (*.txt)");
    EXPECT_EQ(Edit()->text(), folder + "/mail.txt");

    // The next opening starts at the chosen file with its file type; cancelling keeps all.
    Answer.Then([&](QWidget* widget) {
        // Queued by hand and not through Choose, because this dialog has to be cancelled and
        // Choose always accepts.
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath(), folder);
        EXPECT_EQ(dialog->selectedNameFilter(), "Txt files (*.txt)");
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        EXPECT_EQ(dialog->selectedFiles().constFirst(), folder + "/mail.txt");
        dialog->reject();
    });
    QTest::keyClick(Edit(), Qt::Key_Down, Qt::AltModifier);  // opens it too
    EXPECT_TRUE(Answer.Done());
    EXPECT_EQ(Edit()->text(), folder + "/mail.txt");
    // Focus comes back through events after the dialog has closed, so it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Edit()->hasFocus(); }));
}

TEST_F(WindowTest, EditIsReadOnlyButCopies) {
    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    QString chosen = Edit()->text();
    // Gives the paste below something that would show in the edit. It also differs from the path,
    // so the last check proves that Ctrl+C really replaced the clipboard.
    QApplication::clipboard()->setText("pasted");
    Edit()->setFocus();
    QTest::keyClicks(Edit(), "typed");
    QTest::keyClick(Edit(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    QTest::keyClick(Edit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Edit()->text(), chosen);
    QTest::keyClick(Edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Edit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), chosen);
}

TEST_F(WindowTest, KeyboardTabsAndPresses) {
    // Tab is sent to whatever has the focus, so the walk only makes sense once the edit has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit()->hasFocus(); }));
    // With nothing selected the group is no tab stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ConvertButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Child<QCheckBox>("ArchiveCheckBox"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Edit());

    // Enter in the edit starts nothing: there is no default button.
    QTest::keyClick(Edit(), Qt::Key_Return);
    QTest::keyClick(Edit(), Qt::Key_Escape);
    // A box that these opened would have been answered before they returned.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Answer.Boxes.empty());

    SelectType(1);
    // The click in SelectType moved the focus to the radio button; starting again from the edit
    // makes the count of Tab presses known.
    Edit()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // With a choice made, the group stands between Convert and the archive box, and Tab lands on
    // the selected button, not the first.
    EXPECT_EQ(QApplication::focusWidget(), TypeGroup()->Button(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);  // arrows move the selection
    EXPECT_EQ(TypeGroup()->ItemIndex(), 0);
    // Leaves the group in one step though it has two buttons: the group is a single tab stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Child<QCheckBox>("ArchiveCheckBox"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Edit());

    // Space and Enter press the focused button.
    ConvertButton()->setFocus();
    // No file was chosen, but a type is selected, so each press gets as far as the confirmation.
    // Cancel ends it there without a read.
    Answer.ThenClick("Cancel");
    QTest::keyClick(ConvertButton(), Qt::Key_Space);
    Answer.ThenClick("Cancel");
    QTest::keyClick(ConvertButton(), Qt::Key_Return);
    EXPECT_EQ(Answer.Boxes.size(), 2u);
    EXPECT_EQ(Answer.Unexpected, 0);
}

TEST_F(WindowTest, LayoutIsFixedAndScrollsWhenSmall) {
    EXPECT_EQ(Form->windowTitle(), "Convert mails from The Bat! to html");
    // The controls fit exactly within this: Convert reaches 280 + 75 = 355 across and 112 + 25 =
    // 137 down, so no scroll bars are needed.
    EXPECT_EQ(Form->size(), QSize(361, 144));
    struct {
        QWidget* Control;
        QRect Place;
    } controls[] = {{Edit(), {8, 8, 345, 21}},
                    {ConvertButton(), {280, 112, 75, 25}},
                    {TypeGroup(), {8, 40, 185, 49}}};
    // Run at the designed size, after growing and after shrinking. Geometry is relative to the
    // parent widget, so equal values mean that nothing was laid out anew.
    auto check = [&] {
        for (const auto& c : controls)
            EXPECT_EQ(c.Control->geometry(), c.Place) << c.Control->objectName().toStdString();
        EXPECT_EQ(Label()->pos(), QPoint(8, 96));
    };
    check();
    EXPECT_EQ(Edit()->Button()->width(), TFilenameEdit::ButtonWidth);
    EXPECT_EQ(TypeGroup()->title(), "Type of source file");
    EXPECT_EQ(TypeGroup()->Button(0)->text(), "The Bat ! file ( msg )");
    EXPECT_EQ(TypeGroup()->Button(1)->text(), "Text file         ( txt )");
    // No type is selected at the start, which is what leads to the list index error on Convert.
    EXPECT_EQ(TypeGroup()->ItemIndex(), -1);
    EXPECT_FALSE(ConvertButton()->isDefault());
    EXPECT_EQ(Label()->Caption(),
              QString::fromUtf8("Конвертирует БД The Bat ! (файл messages.msb)\r\n"
                                "в файлы File1.htm ... Filen.htm\r\n"
                                "(по количеству писем в БД)"));
    EXPECT_EQ(Label()->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
    EXPECT_TRUE(Label()->font().bold());

    Form->resize(800, 600);
    QApplication::processEvents();
    check();
    auto* scroller = Form->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    // Smaller than the controls' extent both ways, 355 across and 137 down, so both scroll bars
    // must appear.
    Form->resize(200, 100);
    QApplication::processEvents();
    check();
    EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
}

TEST_F(WindowTest, LabelDrawsTextOverHighlightShadow) {
    QImage picture = Label()->grab().toImage();
    QColor text = Label()->palette().color(QPalette::WindowText);
    QColor shadow = Label()->palette().color(QPalette::Light);
    // If the shadow had the background's colour, plain background beside a letter would count as
    // shadow and the test would prove nothing.
    ASSERT_NE(shadow, Label()->palette().color(QPalette::Window));
    int textPixels = 0, shadowed = 0;
    for (int y = 1; y < picture.height(); ++y) {
        // Both loops start at 1 so that the pixel one up and one left always exists.
        for (int x = 1; x < picture.width(); ++x) {
            // Only pixels of the exact text colour count; blended ones at the edges of smoothed
            // letters are passed over.
            if (picture.pixelColor(x, y) != text) continue;
            ++textPixels;
            // Where the text is solid, one pixel up and left is shadow or text.
            QColor upLeft = picture.pixelColor(x - 1, y - 1);
            if (upLeft == shadow) ++shadowed;
        }
    }
    EXPECT_GT(textPixels, 50);
    // A tenth is enough, because inside a stroke the pixel up and left is text again. With 600
    // text pixels, more than 60 must have shadow there.
    EXPECT_GT(shadowed, textPixels / 10);
}

struct TTextCase {
    const char* Name;
    QString In, Out;
};

class ApplicationTitleTest : public testing::TestWithParam<TTextCase> {};

TEST_P(ApplicationTitleTest, FollowsExecutableName) {
    EXPECT_EQ(ApplicationTitle(GetParam().In), GetParam().Out);
}

// The rows pin the rule: take the name after the last '/', cut it at its first period, keep the
// first character as it is and make the rest lower case. "MyConverter.EXE" gives "Myconverter",
// "report.tool.exe" gives "report", and ".tool" has nothing before its period and gives an empty
// title.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationTitleTest,
    testing::Values(TTextCase{"Capital", "/opt/Tools/MyConverter.EXE", "Myconverter"},
                    TTextCase{"FirstPeriod", "/work/report.tool.exe", "report"},
                    TTextCase{"NoPeriod", "/usr/bin/mailfolio", "mailfolio"},
                    TTextCase{"PeriodInFolder", "/a.b/XY", "Xy"},
                    TTextCase{"Hidden", "/home/u/.tool", ""}),
    test::TRowName());

class FileNameTest : public testing::TestWithParam<TTextCase> {};

TEST_P(FileNameTest, DropsDisplayQuotes) { EXPECT_EQ(FileNameOf(GetParam().In), GetParam().Out); }

// Quotes matter only when the text begins with one: the name then runs to the next quote, or to
// the end if there is none. So "/a" in quotes followed by " tail" gives /a, while a quote in the
// middle of a plain path stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameTest,
    testing::Values(TTextCase{"Plain", "/a/b.msb", "/a/b.msb"},
                    TTextCase{"Quoted", "\"/Mail Box/b.msb\"", "/Mail Box/b.msb"},
                    TTextCase{"Unclosed", "\"/Mail Box/b", "/Mail Box/b"},
                    TTextCase{"TextAfterQuote", "\"/a\" tail", "/a"},
                    TTextCase{"QuoteInside", "/a\"b", "/a\"b"}, TTextCase{"Empty", "", ""}),
    test::TRowName());

}  // namespace
}  // namespace mailfolio

int main(int argc, char** argv) {
    // Comes first so that GoogleTest takes its own flags out of argv before the application sees
    // them.
    testing::InitGoogleTest(&argc, argv);
    // Must be set before the application is constructed, because Qt picks its platform plugin
    // then. A value already set is kept, so the tests can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a living application object, so it is created before the tests and outlives
    // them all.
    mailfolio::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
