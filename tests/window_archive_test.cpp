// The window's readable archive: made when asked for, shown with its
// progress, stopped by Cancel.

#include "tests/window_support.h"

namespace mailfolio {
namespace {

using namespace window_test;

// Whether this process has mapped a file whose path holds name.
bool Mapped(const std::string& name) {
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
    EXPECT_FALSE(Mapped("mailfolio-archive.so"));
    EXPECT_FALSE(Mapped("libgmime"));

    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->isChecked());
    // Cancel writes nothing.
    Answer.ThenClick("Cancel");
    PressConvert();
    EXPECT_FALSE(test::Exists(Folder / "mail archive"));
    // OK archives beside the file, tells how many, and asks to open it.
    Answer.ThenClick("OK");
    Answer.ThenClick("OK");
    Answer.ThenClick("No");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 6u) << Answer.Boxes.back().Text.toStdString();
    EXPECT_EQ(Answer.Boxes[3].Title, "Confirmation");
    EXPECT_EQ(Answer.Boxes[3].Text, "Process whith selected file ?");
    // It says where the archive went.
    EXPECT_EQ(Answer.Boxes[4].Text.toStdString(),
              "Archive complete, 3 messages\nThe archive is in " + Folder / "mail archive.");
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
    ASSERT_EQ(Answer.Boxes.size(), 9u) << Answer.Boxes.back().Text.toStdString();
    EXPECT_TRUE(Answer.Boxes[7].Text.startsWith("Archive complete, 1 message\n"))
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
    EXPECT_TRUE(Answer.Boxes[10].Text.startsWith("Archive updated, 2 new messages, 3 in all\n"))
        << Answer.Boxes[10].Text.toStdString();
    // A failure shows in the error box, and the window goes on.
    Choose(QString::fromStdString(Folder / "missing.msb"));
    Answer.ThenClick("OK");
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 13u);
    EXPECT_EQ(Answer.Boxes[12].Text, "File not found.");
    EXPECT_EQ(Answer.Boxes[12].Icon, QMessageBox::Critical);
    EXPECT_EQ(Answer.Unexpected, 0);
}

// A long run shows its progress while the window goes on; Cancel stops it
// after the message it is at, keeps what is written and says so. With no
// browser to start, a box says where the index is.
TEST_F(WindowTest, ALongArchiveShowsItsProgressAndCancelStopsIt) {
    std::string big;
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
        shown = progress->labelText();
        for (QPushButton* button : progress->findChildren<QPushButton*>())
            if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
    });
    Answer.ThenClick("OK");
    Answer.ThenClick("Yes");
    Answer.ThenClick("OK");
    // The offscreen platform opens no document: the browser cannot start.
    PressConvert();
    ASSERT_EQ(Answer.Boxes.size(), 4u) << Answer.Boxes.back().Text.toStdString();
    const std::string folder = Folder / "big archive";
    EXPECT_TRUE(shown.startsWith(QString::fromStdString("Archiving into " + folder + "\n")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(" messages, ")) << shown.toStdString();
    QString told = Answer.Boxes[1].Text;
    EXPECT_TRUE(told.startsWith("Archive stopped after ")) << told.toStdString();
    EXPECT_TRUE(
        told.endsWith("; what is written stays, and a run of the same file goes on from "
                      "there\nThe archive is in " +
                      QString::fromStdString(folder) + "."))
        << told.toStdString();
    EXPECT_NE(test::ReadBytes(folder + "/index.htm").find("This archive was stopped after "),
              std::string::npos);
    EXPECT_FALSE(told.contains("60,000")) << told.toStdString();
    EXPECT_EQ(Answer.Boxes[2].Text, "Open the archive in the browser?");
    EXPECT_EQ(Answer.Boxes[3].Text.toStdString(),
              "No browser could be started. Open " + folder + "/index.htm in a browser.");
    EXPECT_TRUE(test::Exists(folder + "/index.htm"));
    EXPECT_FALSE(test::Exists(folder + "/File60000.htm"));
    EXPECT_EQ(Answer.Unexpected, 0);
}

}  // namespace
}  // namespace mailfolio
