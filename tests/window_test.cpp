/*
 * Drives the real main window through clicks, keys, drops and file choices, and checks the boxes,
 * pages and widget state that result. A modal box or dialog keeps the pressing call from
 * returning, so a test queues its replies in Answer first and triggers the action after; a timer
 * in Answer then hands each modal window to the next reply while the call is still running.
 * Afterwards the test reads the recorded boxes by index, in the order they came up, and often
 * checks that none was unexpected. The parameterised suites near the end test two plain text
 * functions without a window, and main sets up Qt before any test runs.
 */
#include <QDir>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <filesystem>

#include "app/code_page.h"
#include "tests/window_support.h"
#include "window/window_rules.h"

namespace mailfolio {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

using namespace window_test;

TEST_F(WindowTest, GuardShowsAnyFailure) {
    // Both replies are queued up front, because each Guarded call returns only after its box is
    // closed. The texts show the two paths: an exception's message gets a period added, so
    // "broken" reads "broken.", while a thrown int has no message and gets the fixed text.
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    Guarded([] { throw std::runtime_error("broken"); });
    Guarded([] { throw 42; });
    ASSERT_EQ(Answer.Boxes.size(), 2u);
    EXPECT_EQ(Answer.Boxes[0].Text, "broken.");
    EXPECT_EQ(Answer.Boxes[1].Text, "Unknown exception.");
    EXPECT_EQ(Answer.Boxes[1].Icon, QMessageBox::Critical);
}

// With no type selected the group's index is -1, and that is the number in the message. One box
// for each press shows that the run fails before it asks for confirmation.
TEST_F(WindowTest, ConvertWithoutTypeShowsListIndexErrorOnly) {
    for (int press = 0; press < 2; ++press) {  // the window works on after the box
        Answer.ThenClick("OK");
        PressConvert();
    }
    ASSERT_EQ(Answer.Boxes.size(), 2u);
    for (const TBox& box : Answer.Boxes) {
        EXPECT_EQ(box.Text, "List index out of bounds (-1)");
        EXPECT_EQ(box.Title, Title());
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.Buttons, QStringList{"OK"});
    }
    EXPECT_EQ(Answer.Unexpected, 0);
    EXPECT_FALSE(test::Exists(Folder / "File1.htm"));
}

// A chosen name that does not exist is refused before the confirmation, so one box is all that
// shows. With no file chosen at all the order differs: the confirmation comes first and the read
// fails after it.
TEST_F(WindowTest, MissingFileFailsBeforeConfirmation) {
    Choose(QString::fromStdString(Folder / "missing.msb"));
    SelectType(0);
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 1u);
    EXPECT_EQ(Answer.Boxes[0].Text, "File not found.");
    EXPECT_EQ(Answer.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Answer.Unexpected, 0);
}

// One way of replying to the confirmation. Answer queues exactly one reply, and Accepted tells
// whether the run goes on after it and so shows a second box.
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
    // The closing information box needs a reply of its own. For a refusal none is queued, so a box
    // that came up all the same would be counted as unexpected.
    if (GetParam().Accepted) Answer.ThenClick("OK");
    PressConvert();

    // At least one box must exist before Boxes[0] is read; ASSERT leaves the test here instead of
    // indexing an empty vector.
    ASSERT_GE(Answer.Boxes.size(), 1u);
    const TBox& question = Answer.Boxes[0];
    EXPECT_EQ(question.Title, "Confirmation");
    EXPECT_EQ(question.Text, "Process whith selected file ?");
    EXPECT_EQ(question.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(question.Buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(question.DefaultButton, "OK");
    EXPECT_EQ(Answer.Unexpected, 0);
    if (GetParam().Accepted) {
        // Msb holds three messages, each ended by its own separator, hence 3 files, and the third
        // message's body must be in File3.htm.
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

// Enter must act as OK, the default button, while Escape and closing the box must act as Cancel.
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
    // Clicks sent to the QWindow take form coordinates and pass through Qt's blocking of windows
    // behind a modal one. A click sent straight to a widget would not test that blocking.
    QWindow* window = Form->windowHandle();
    Answer.ThenClick("OK");  // without a box open, such a click does press Convert
    // This click proves that the computed point really hits Convert. Without it, the clicks made
    // behind the box further down could miss the button and the test would pass for nothing.
    QTest::mouseClick(window, Qt::LeftButton, {}, centre(ConvertButton()));
    ASSERT_EQ(Answer.Boxes.size(), 1u);
    EXPECT_EQ(Answer.Boxes[0].Text, "List index out of bounds (-1)");

    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    SelectType(0);
    // The reply captures window and centre by reference, which is sound because it runs inside
    // PressConvert, while both are still alive.
    Answer.Then([&](QWidget* box) {
        // A second run would show a second confirmation: none may start.
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(ConvertButton()));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(TypeGroup()->Button(1)));
        QTest::keyClick(window, Qt::Key_Space);
        // A run started by these would have shown its box before they returned.
        QCoreApplication::processEvents();
        // Escape refuses the confirmation, so this run adds a single box: one from the first click
        // and one here make the two expected below. The type index must still be 0 despite the
        // click on the second item.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    PressConvert();
    EXPECT_EQ(Answer.Boxes.size(), 2u);
    EXPECT_EQ(Answer.Unexpected, 0);
    EXPECT_EQ(TypeGroup()->ItemIndex(), 0);
}

// The busy cursor of a run ends before any box of the run shows, also when
// the run fails; every box is at least as wide as its caption.
TEST_F(WindowTest, BusyCursorEndsAndBoxesFitTheirCaption) {
    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    SelectType(0);
    // Starts as true so that the check below fails if look never runs. The start value of
    // narrowest, 1048576, is wider than any real box, so the first box measured replaces it.
    bool busyAtBox = true;
    int narrowest = 1 << 20;
    auto look = [&](QWidget* box) {
        busyAtBox = QApplication::overrideCursor() != nullptr;
        // Keeps the smallest room left over after the caption across all boxes seen. A box 300
        // wide with a caption of 120 leaves 180, which passes the limit of 140.
        narrowest =
            std::min(narrowest,
                     box->width() -
                         QFontMetrics(QApplication::font()).horizontalAdvance(box->windowTitle()));
        QTest::keyClick(box, Qt::Key_Return);
    };
    Answer.ThenClick("OK");
    Answer.Then(look);
    PressConvert();
    EXPECT_FALSE(busyAtBox) << "information box";
    // Room beside the caption for the caption bar's icon and buttons.
    EXPECT_GE(narrowest, 140);

    // A page that cannot be written fails the run after the confirmation.
    std::filesystem::remove(Folder / "File1.htm");
    // A named pipe takes the place of the first page, so the run cannot write it as a regular
    // file. The page from the first run has to be removed before, as mkfifo fails on a path that
    // exists.
    ASSERT_EQ(::mkfifo((Folder / "File1.htm").c_str(), 0644), 0);
    // The first run left this false; it is set again so that the second check rests on the error
    // box alone.
    busyAtBox = true;
    Answer.ThenClick("OK");
    Answer.Then(look);
    PressConvert();
    // Each of the two runs shows a confirmation and one more box, so the error box is the fourth,
    // at index 3.
    ASSERT_EQ(Answer.Boxes.size(), 4u);
    EXPECT_EQ(Answer.Boxes[3].Text, "File access denied.");
    EXPECT_FALSE(busyAtBox) << "error box";
    EXPECT_GE(narrowest, 140);
    // The override cursor must also be gone once the failed run has returned, not just while its
    // box was open.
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
        // Checked after each run, because a reply left over would answer the first box of the next
        // run and shift all that follow. Three runs with two boxes each give the six counted at
        // the end.
        EXPECT_TRUE(Answer.Done());
    }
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
    // The blank after "Subject:" is kept in the title, so the page holds " one" and not "one".
    EXPECT_NE(test::ReadBytes(Folder / "File1.htm").find("<title> one</title>"), std::string::npos);
}

// A file dropped on the window, or named on the command line, is chosen as
// the dialog chooses it: shown whole, its folder the pages' and the
// current one; nothing is converted before Convert. What is no local file
// is not taken.
// A screen reader names the file box by its label's text, and the browse
// button, an icon, for what it does.
TEST_F(WindowTest, TheFileBoxAndItsButtonHaveNames) {
    auto* edit = Child<TFilenameEdit>("DBFilenameEdit");
    EXPECT_EQ(edit->accessibleName(), FromCodePage1251(LabelCaption));
    EXPECT_EQ(Child<QToolButton>("BrowseButton")->accessibleName(), "Choose a file");
}

TEST_F(WindowTest, ADroppedFileOrOneNamedIsChosen) {
    WriteBytes(Folder / "mail.msb", Msb);
    const QString path = QString::fromStdString(Folder / "mail.msb");
    // Plays a whole drag: the enter event first, and the drop only if the window accepted the
    // enter. The result tells whether the drag was accepted. sendEvent delivers at once, so the
    // events can live on the stack.
    auto drop = [&](QMimeData& data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &dropped);
        return true;
    };
    QMimeData text;
    // Plain text that happens to read like a file name carries no URL, so the enter event must be
    // refused.
    text.setText("mail.msb");
    EXPECT_FALSE(drop(text));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_TRUE(drop(file));
    auto* edit = Child<TFilenameEdit>("DBFilenameEdit");
    EXPECT_EQ(edit->FileName(), path);
    EXPECT_EQ(QDir::currentPath(), QString::fromStdString(Folder.Path()));
    EXPECT_FALSE(test::Exists(Folder / "File1.htm"));
    // Named relative to the current folder, it is shown whole.
    std::filesystem::create_directories(Folder / "sub");
    WriteBytes(Folder / "sub/other.msb", Msb);
    // The relative name resolves against the current folder, which is the test's own as checked
    // above, so the full path expected is that folder plus sub/other.msb.
    Form->Take("sub/other.msb");
    EXPECT_EQ(edit->FileName(), QString::fromStdString(Folder / "sub/other.msb"));
    EXPECT_EQ(Answer.Unexpected, 0);
}

// The confirmation comes up even with no file chosen; the failure shows only after OK, when the
// run first reads.
TEST_F(WindowTest, NoFileChosenFailsAtFirstReadWithCode6) {
    SelectType(1);
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 2u);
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
    // The quotes belong to the text on display only: text() has them because the path holds a
    // blank, and FileName() gives the path without them.
    EXPECT_EQ(Edit()->text(), '"' + path + '"');
    EXPECT_EQ(Edit()->FileName(), path);
    // The current folder moves to that of the chosen file, and this is why the pages are looked
    // for in it below.
    EXPECT_EQ(QDir::currentPath(), QString::fromStdString(box));
    SelectType(0);
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    PressConvert();
    EXPECT_TRUE(test::Exists(box + "/File3.htm"));
}

// The dialog opens as the window defines it, whatever state a person left
// for Qt's dialogs in its settings.
TEST_F(WindowTest, TheFileDialogIgnoresTheStateLeftBefore) {
    {
        // Qt's own file dialog keeps its view mode and history under this user-wide name and
        // group. The inner block ends the object's life, and sync writes the values out, before
        // the dialog opens.
        QSettings kept(QSettings::UserScope, QStringLiteral("QtProject"));
        kept.beginGroup(QStringLiteral("FileDialog"));
        kept.setValue(QStringLiteral("viewMode"), QStringLiteral("Detail"));
        kept.setValue(QStringLiteral("history"), QStringList{QStringLiteral("/nowhere")});
        kept.sync();
    }
    WriteBytes(Folder / "mail.msb", Msb);
    // Starts at the value that was planted, so the check for List also fails if the dialog was
    // never inspected.
    QFileDialog::ViewMode mode = QFileDialog::Detail;
    QStringList history{QStringLiteral("unset")};
    // Choose calls this before it sets a folder or a name, so it sees the dialog just as the
    // window opened it.
    Choose(QString::fromStdString(Folder / "mail.msb"), [&](QFileDialog* dialog) {
        mode = dialog->viewMode();
        history = dialog->history();
    });
    EXPECT_EQ(mode, QFileDialog::List);
    EXPECT_FALSE(history.contains(QStringLiteral("/nowhere"))) << history.join(',').toStdString();
    EXPECT_EQ(Edit()->FileName().toStdString(), Folder / "mail.msb");
    // These settings lie outside the test's folder and would outlast it, so the planted group is
    // removed for later dialogs.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
        .remove(QStringLiteral("FileDialog"));
}

// The names that the dialog's file list shows once it shows expected, or after
// two seconds: the list fills in the background.
QStringList Listed(QFileDialog* dialog, const QStringList& expected) {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view) return {};
    auto names = [view] {
        QStringList listed;
        // Counts only the rows under the view's root index, which is the folder on show; the model
        // behind it holds other folders too.
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            listed.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
        }
        // Sorting makes the comparison independent of the order on screen, so callers must pass
        // expected in sorted order.
        listed.sort();
        return listed;
    };
    (void)QTest::qWaitFor([&] { return names() == expected; }, 120000);
    // Read again after the wait, whether it succeeded or not, so that a failing comparison prints
    // the names really listed.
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
            // ASSERT in here leaves only this lambda; Choose still goes on to pick the file and
            // close the dialog.
            ASSERT_NE(types, nullptr);
            QStringList shown;
            for (int i = 0; i < types->count(); ++i) shown.append(types->itemText(i));
            EXPECT_EQ(shown,
                      (QStringList{"Msg files (*.msb)", "Txt files (*.txt)", "All Files (*.*)"}));
            EXPECT_EQ(dialog->selectedNameFilter(), "Msg files (*.msb)");
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
            // Choose sets the folder only after this inspection, so the listing has to be pointed
            // at the test's folder here. Of its three files, the first filter lets through just
            // mail.msb.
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
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath(), folder);
        EXPECT_EQ(dialog->selectedNameFilter(), "Txt files (*.txt)");
        // The list must not be empty before constFirst is called on it.
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        EXPECT_EQ(dialog->selectedFiles().constFirst(), folder + "/mail.txt");
        dialog->reject();
    });
    QTest::keyClick(Edit(), Qt::Key_Down, Qt::AltModifier);  // opens it too
    EXPECT_TRUE(Answer.Done());
    EXPECT_EQ(Edit()->text(), folder + "/mail.txt");
    // Focus may come back to the edit only after further events, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Edit()->hasFocus(); }, 120000));
}

TEST_F(WindowTest, EditIsReadOnlyButCopies) {
    WriteBytes(Folder / "mail.msb", Msb);
    Choose(QString::fromStdString(Folder / "mail.msb"));
    QString chosen = Edit()->text();
    // Text on the clipboard gives Ctrl+V something to insert, so an edit that accepted input would
    // change. It also differs from the path, so the last check shows that a copy took place.
    QApplication::clipboard()->setText("pasted");
    Edit()->setFocus();
    QTest::keyClicks(Edit(), "typed");
    QTest::keyClick(Edit(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    QTest::keyClick(Edit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Edit()->text(), chosen);
    // Copying takes the selected text, so all of it is selected first.
    QTest::keyClick(Edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Edit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), chosen);
}

TEST_F(WindowTest, KeyboardTabsAndPresses) {
    // The tab steps below count from the edit, so the test waits until it has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit()->hasFocus(); }, 120000));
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

    // Once an item is selected the group becomes a tab stop between Convert and the check box. The
    // round is then edit, Convert, the selected item, check box, edit.
    SelectType(1);
    Edit()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), TypeGroup()->Button(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);  // arrows move the selection
    EXPECT_EQ(TypeGroup()->ItemIndex(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Child<QCheckBox>("ArchiveCheckBox"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Edit());

    // Space and Enter press the focused button.
    ConvertButton()->setFocus();
    // A type is selected by now, so each press brings up the confirmation, and Cancel ends the run
    // there. Two presses give two boxes.
    Answer.ThenClick("Cancel");
    QTest::keyClick(ConvertButton(), Qt::Key_Space);
    Answer.ThenClick("Cancel");
    QTest::keyClick(ConvertButton(), Qt::Key_Return);
    EXPECT_EQ(Answer.Boxes.size(), 2u);
    EXPECT_EQ(Answer.Unexpected, 0);
}

TEST_F(WindowTest, LayoutIsFixedAndScrollsWhenSmall) {
    EXPECT_EQ(Form->windowTitle(), "Convert mails from The Bat! to html");
    EXPECT_EQ(Form->size(), QSize(361, 144));
    struct {
        QWidget* Control;
        QRect Place;
    } controls[] = {{Edit(), {8, 8, 345, 21}},
                    {ConvertButton(), {280, 112, 75, 25}},
                    {TypeGroup(), {8, 40, 185, 49}}};
    // Run again after each resize: the positions are relative to the controls' parent, so they
    // must stay the same whether the window grows, shrinks or scrolls.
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
    // Nothing is selected at the start; this is the -1 that the error box reports when Convert is
    // pressed too early.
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
    // Smaller than the layout both ways: Convert reaches to 355 across and 137 down, so both
    // scroll bars must appear.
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
    // If the shadow had the colour of the background, every text pixel next to plain background
    // would count as shadowed and the check would prove nothing.
    ASSERT_NE(shadow, Label()->palette().color(QPalette::Window));
    int textPixels = 0, shadowed = 0;
    // Both loops start at 1 because each text pixel is compared with the one at x - 1, y - 1.
    for (int y = 1; y < picture.height(); ++y) {
        for (int x = 1; x < picture.width(); ++x) {
            // Only the exact text colour counts; pixels blended at the edges of the letters are
            // skipped.
            if (picture.pixelColor(x, y) != text) continue;
            ++textPixels;
            // Where the text is solid, one pixel up and left is shadow or text.
            QColor upLeft = picture.pixelColor(x - 1, y - 1);
            if (upLeft == shadow) ++shadowed;
        }
    }
    EXPECT_GT(textPixels, 50);
    // Inside a thick stroke the pixel up and left is text too, so only a share can be shadowed. At
    // the least count allowed, 51 text pixels, 51 / 10 gives 5, so 6 or more must have the shadow.
    EXPECT_GT(shadowed, textPixels / 10);
}

// A row of input and expected output, used by both suites below.
struct TTextCase {
    const char* Name;
    QString In, Out;
};

class ApplicationTitleTest : public testing::TestWithParam<TTextCase> {};

TEST_P(ApplicationTitleTest, FollowsExecutableName) {
    EXPECT_EQ(ApplicationTitle(GetParam().In), GetParam().Out);
}

// The folder goes first, so a period in it does not matter. The name is then cut at its first
// period, and letters after the first become small: "MyConverter.EXE" gives "Myconverter" and "XY"
// gives "Xy". A first letter that is small stays so, and ".tool" leaves nothing.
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

// Quotes count only when the text begins with one. It is then read up to the next quote, or to the
// end if there is none: "/a" in quotes followed by a tail gives /a. A quote further inside a plain
// path is part of the name.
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
    // GoogleTest takes its own flags out of argc and argv, so the application made below gets only
    // what is left.
    testing::InitGoogleTest(&argc, argv);
    // Qt picks its platform when the application object is made, so the variable has to be set
    // before that. A value already given is kept, which lets the tests run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must live until the tests have run, since widgets can exist only while there is an
    // application object.
    mailfolio::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
