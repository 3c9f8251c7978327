#include "main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "app/application.h"
#include "app/code_page.h"
#include "app/message_box.h"
#if MAILFOLIO_ARCHIVE
#include "archive/module_loader.h"
#include "window/archive_request.h"
#endif
#include "convert/conversion_run.h"
#include "convert/input_kind.h"
#include "convert/text.h"
#include "files/io_error.h"
#include "files/output_folder.h"
#include "files/posix_file_system.h"
#include "ui/filename_edit.h"
#include "ui/radio_group.h"
#include "ui/rx_label.h"
#include "window/window_rules.h"

namespace mailfolio {

namespace {

// The client area implied by an outer size of 369 by 171 with the classic
// sizeable frame (4 pixels a side) and caption bar (19 pixels).
constexpr QSize ClientSize(361, 144);

QFont FormFont(bool bold) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// The window program has no standard input: the empty file name fails at its
// first read with an invalid handle, as a program started from the desktop does.
class TWindowFileSystem : public TPosixFileSystem {
  public:
    int StandardInput() override { return -1; }
};

// The run's two exchanges go through the shell's boxes.
class TShellDialog : public TRunDialog {
  public:
    ~TShellDialog() override { SetBusy(false); }

    // The window takes no input while the run goes on: the busy cursor says so,
    // from the confirmation to the end of the run.
    bool Confirm(std::string_view text, std::string_view caption) override {
        bool ok = AppMessageBox(text, caption, MB_OKCANCEL) == IDOK;
        SetBusy(ok);
        return ok;
    }
    void Inform(std::string_view text) override {
        SetBusy(false);
        ShowInformation(text);
    }
    // The run shows its own progress, which takes input: no busy cursor.
    void Idle() { SetBusy(false); }

  private:
    void SetBusy(bool busy) {
        if (busy == Busy) return;
        Busy = busy;
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }

    bool Busy = false;
};

void RunWith(EInputKind kind, const QString& fileName, const QString& pageFolder) {
    TWindowFileSystem system;
    TShellDialog dialog;
    ConvertFile(kind, QFile::encodeName(fileName).toStdString(),
                QFile::encodeName(pageFolder).toStdString(), system, dialog);
}

#if MAILFOLIO_ARCHIVE
// How an archive's run on its thread stands, as the window's thread reads it.
struct TArchiveProgress {
    std::atomic<std::uint64_t> Bytes{0};
    std::atomic<int> Messages{0};
    std::atomic<bool> Stop{false};
};

// Runs the archive on a thread of its own, the window's events going on: a
// progress dialog, once the run has lasted a moment, shows how far it is, and
// its Cancel stops the run after the message it is at. Gives the module's
// code.
int RunShowingProgress(const TArchiveModule& module, TMailfolioArchiveRequest& request,
                       TMailfolioArchiveSummary& summary, char* text, std::size_t textSize,
                       const std::string& folder, std::uint64_t total) {
    TArchiveProgress state;
    request.Context = &state;
    request.Progress = [](void* context, std::uint64_t bytes, int messages) {
        auto* progress = static_cast<TArchiveProgress*>(context);
        progress->Bytes = bytes;
        progress->Messages = messages;
    };
    request.Stop = [](void* context) {
        return static_cast<TArchiveProgress*>(context)->Stop.load() ? 1 : 0;
    };
    QProgressDialog progress(QApplication::activeWindow());
    progress.setObjectName(QStringLiteral("ArchiveProgress"));
    progress.setWindowTitle(TApplication::Instance()->Title());
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setRange(0, total > 0 ? 1000 : 0);
    progress.setCancelButtonText(QStringLiteral("Cancel"));
    progress.setMinimumWidth(420);
    const QString caption = QString::fromStdString(ArchiveProgressCaption(folder));
    progress.setLabelText(caption);
    progress.hide();
    QObject::connect(&progress, &QProgressDialog::canceled, [&] {
        state.Stop = true;
        progress.setLabelText(caption + '\n' +
                              QString::fromStdString(std::string(ArchiveStoppingText)));
        progress.setCancelButton(nullptr);
    });
    QEventLoop loop;
    int code = 1;
    std::thread worker([&] {
        code = module.Run(&request, &summary, text, textSize);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const auto start = std::chrono::steady_clock::now();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A short run ends before a dialog would only flash.
        if (seconds < 0.4) return;
        std::uint64_t bytes = state.Bytes;
        if (!state.Stop)
            progress.setLabelText(
                caption + '\n' +
                QString::fromStdString(ArchiveProgressText(bytes, total, state.Messages, seconds)));
        if (total > 0)
            progress.setValue(
                static_cast<int>(std::min<std::uint64_t>(bytes, total) * 1000 / total));
        if (!progress.isVisible()) progress.show();
    });
    timer.start(100);
    loop.exec();
    worker.join();
    timer.stop();
    progress.hide();
    return code;
}
#endif

QRect Place(const TControlPlace& place) {
    return {place.Left, place.Top, place.Width, place.Height};
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(FromCodePage1251(MainWindowCaption));
    setFont(FormFont(false));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // Controls lie at fixed places on a client of fixed size; a smaller window scrolls.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroller->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroller);
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(ClientSize);
    scroller->setWidget(client);

    // Created in this order, each later one lying over the earlier ones.
    RxLabel1 = new TRxLabel(client);
    RxLabel1->setObjectName(QStringLiteral("RxLabel1"));
    RxLabel1->setFont(FormFont(true));
    QPalette labelPalette = RxLabel1->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    RxLabel1->setPalette(labelPalette);
    RxLabel1->move(LabelPlace.Left, LabelPlace.Top);
    RxLabel1->SetCaption(FromCodePage1251(LabelCaption));

    DBFilenameEdit = new TFilenameEdit(client);
    DBFilenameEdit->setObjectName(QStringLiteral("DBFilenameEdit"));
    DBFilenameEdit->setGeometry(Place(EditPlace));
    DBFilenameEdit->DialogTitle = FromCodePage1251(DialogTitle);
    // Named for a screen reader by the label's text, as it reads.
    DBFilenameEdit->setAccessibleName(FromCodePage1251(LabelCaption));
    DBFilenameEdit->Filter = FromCodePage1251(DialogFilter);

    ConvertButton = new QPushButton(FromCodePage1251(ConvertCaption), client);
    ConvertButton->setObjectName(QStringLiteral("ConvertButton"));
    ConvertButton->setGeometry(Place(ConvertPlace));
    ConvertButton->setDefault(false);
    // Enter presses the button while it has the focus; it is no default button.
    ConvertButton->setAutoDefault(true);

    STypeRadioGroup = new TRadioGroup(client);
    STypeRadioGroup->setObjectName(QStringLiteral("STypeRadioGroup"));
    STypeRadioGroup->setTitle(FromCodePage1251(TypeGroupCaption));
    STypeRadioGroup->setGeometry(Place(GroupPlace));
    STypeRadioGroup->SetItems({std::string(MessageBaseItem), std::string(TextExportItem)});

    // In the room right of the group; the other controls keep their places.
    ArchiveCheckBox = new QCheckBox(FromCodePage1251(ArchiveCheckCaption), client);
    ArchiveCheckBox->setObjectName(QStringLiteral("ArchiveCheckBox"));
    ArchiveCheckBox->setGeometry(Place(ArchiveCheckPlace));

    setTabOrder(DBFilenameEdit, ConvertButton);
    setTabOrder(ConvertButton, STypeRadioGroup->Button(0));
    setTabOrder(STypeRadioGroup->Button(0), STypeRadioGroup->Button(1));
    setTabOrder(STypeRadioGroup->Button(1), ArchiveCheckBox);

    connect(ConvertButton, &QPushButton::clicked, this, &TMainForm::Convert);
    connect(DBFilenameEdit, &TFilenameEdit::FileChosen, this, &TMainForm::UseFolderOf);

    setAcceptDrops(true);
    resize(ClientSize);
    move(-1, 1);
    DBFilenameEdit->setFocus(Qt::OtherFocusReason);
}

void TMainForm::Convert() {
    // An exception must not cross Qt's signal delivery: it is shown here.
    Guarded([this] {
        const std::string& caption = STypeRadioGroup->Item(STypeRadioGroup->ItemIndex());
        if (ArchiveCheckBox->isChecked()) {
            ArchiveFile(KindOfCaption(caption) == EInputKind::MessageBase);
        } else if (KindOfCaption(caption) == EInputKind::MessageBase) {
            ConvertMsb();
        } else {
            ConvertTxt();
        }
    });
}

void TMainForm::Take(const QString& path) { DBFilenameEdit->Take(path); }

namespace {

// The first local file of what is dragged, if any.
QString DraggedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return {};
    const QUrl& url = data->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    QString path = DraggedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    Take(path);
    activateWindow();
}

void TMainForm::UseFolderOf(const QString& path) {
    PageFolder = QFileInfo(path).absolutePath();
    QDir::setCurrent(PageFolder);
}

void TMainForm::ConvertMsb() {
    RunWith(EInputKind::MessageBase, DBFilenameEdit->FileName(), PageFolder);
}

void TMainForm::ArchiveFile(bool messageBase) {
    QString fileName = DBFilenameEdit->FileName();
    // As a conversion run, the input is opened before anything is asked; no
    // file chosen is the standard input, which the window program has none of.
    if (!fileName.isEmpty()) {
        TWindowFileSystem system;
        TLineFile input(TLineFile::DefaultBufferSize, system);
        input.AssignName(QFile::encodeName(fileName).toStdString());
        input.OpenRead();
        input.Close();
    }
    TShellDialog dialog;
    if (!dialog.Confirm(ConfirmationText, ConfirmationCaption)) return;
    if (fileName.isEmpty()) throw InOutError(InvalidHandle);
#if !MAILFOLIO_ARCHIVE
    (void)messageBase;
    throw Exception("this build has no archive mode");
#else
    std::string why;
    std::optional<TArchiveModule> module = LoadArchiveModule(why);
    if (!module) throw Exception(why);
    QFileInfo input(fileName);
    std::string name = QFile::encodeName(input.absoluteFilePath()).toStdString();
    std::string folder = ArchiveFolderOf(std::string_view(name));
    MakeFolders(folder, SystemFileSystem());
    TMailfolioArchiveRequest request =
        WindowArchiveRequest(messageBase ? EInputKind::MessageBase : EInputKind::TextExport,
                             name.c_str(), folder.c_str());
    TMailfolioArchiveSummary summary{};
    char text[4096] = "";
    dialog.Idle();
    if (RunShowingProgress(*module, request, summary, text, sizeof text, folder,
                           static_cast<std::uint64_t>(input.size())) != 0)
        throw Exception(text);
    // The completion line and, each on a line of its own, the warnings.
    dialog.Inform(ArchiveDoneText(text, folder));
    if (AskYesNo(OpenArchiveQuestion)) {
        QString index =
            QFile::decodeName(folder.c_str()) + QStringLiteral("/" MAILFOLIO_INDEX_NAME);
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(index)))
            ShowInformation(BrowserFailedText(QFile::encodeName(index).toStdString()));
    }
#endif
}

void TMainForm::ConvertTxt() {
    RunWith(EInputKind::TextExport, DBFilenameEdit->FileName(), PageFolder);
}

}  // namespace mailfolio
