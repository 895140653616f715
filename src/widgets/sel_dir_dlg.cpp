/*
 * Runs Qt's own file dialog as a folder chooser and tracks the folder it will return in one
 * string, selection. Run prepares that string, builds the panel and connects the dialog's signals
 * to SelDirUpdate, which keeps existing folders and refreshes the label through ShowSelection. The
 * accept button takes the dialog's choice once more before closing, while Clear empties the
 * selection and closes without that step. The pointers to the dialog and to the panel's widgets
 * hold values only during Run.
 */
#include "widgets/sel_dir_dlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "imgutil/img_util.h"
#include "widgets/bx_common.h"
#include "widgets/fit_text.h"
#include "widgets/ui_scale.h"

namespace BrxImgUt {

namespace {

constexpr TColourRef kBoxGrey = 0x888888;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

void PaintBackground(QWidget* widget, TColourRef colour)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, ToQColor(colour));
    pal.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(pal);
}

// The file dialog whose OK ends it with the tracked folder, whatever is typed in the name box.
class TSelDirWindow : public QFileDialog {
public:
    TSelDirWindow(QWidget* owner, const QString& title, const QString& folder,
                  std::function<void()> beforeAccept)
        : QFileDialog(owner, title, folder), beforeAccept_(std::move(beforeAccept))
    {
    }
    // QFileDialog::done is protected, so this opens it to TSelDirDlg::Clear. It closes with the
    // accepted result and skips accept(), so beforeAccept_ does not run.
    void Finish() { QFileDialog::done(QDialog::Accepted); }
    // QFileDialog::accept would check the name box and could refuse to close; here the callback
    // updates the selection and the dialog ends in any case.
    void accept() override
    {
        beforeAccept_();
        Finish();
    }

private:
    std::function<void()> beforeAccept_;
};

}  // namespace

TSelDirDlg::TSelDirDlg(QWidget* owner, TImgUtil* util, TModalRunner runner)
    : uiFont(TUiLook().font), util(util), owner(owner), runner(std::move(runner))
{
}

QWidget* TSelDirDlg::MakePanel()
{
    QWidget* panel = GreyPanel(TemplateRect(uiFont, 0, 0, 228, 50).size());

    auto* heading = new QLabel(QStringLiteral("Selected Directory"), panel);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(uiFont);
    heading->setGeometry(TemplateRect(uiFont, 72, 4, 84, 10));

    shown_ = new QLabel(panel);
    shown_->setObjectName(QStringLiteral("selectedDirectory"));
    shown_->setTextFormat(Qt::PlainText);
    shown_->setAlignment(Qt::AlignCenter);
    shown_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    shown_->setFont(uiFont);
    shown_->setGeometry(TemplateRect(uiFont, 4, 15, 220, 10));

    subDirsBox_ = new QCheckBox(QStringLiteral("Include Sub-Directories"), panel);
    subDirsBox_->setFont(uiFont);
    PaintBackground(subDirsBox_, kBoxGrey);
    subDirsBox_->setGeometry(TemplateRect(uiFont, 14, 30, 92, 14));
    // Run sets showCheck only together with a non-null pointer, so the dereference holds here and
    // in the handler. The box writes straight to the caller's variable, so a change stays even
    // when the dialog is cancelled.
    if (showCheck) {
        subDirsBox_->setChecked(*includeSubDirs);
        QObject::connect(subDirsBox_, &QCheckBox::toggled, panel,
                         [this](bool on) { *includeSubDirs = on; });
    } else {
        subDirsBox_->hide();
    }

    auto* clearButton = new QPushButton(QStringLiteral("Clear Selected Directory"), panel);
    clearButton->setObjectName(QStringLiteral("clearSelectedDirectory"));
    // Keeps Enter from pressing this button, which would end the dialog with an empty folder.
    clearButton->setAutoDefault(false);
    clearButton->setFont(uiFont);
    clearButton->setGeometry(TemplateRect(uiFont, 126, 30, 88, 14));
    QObject::connect(clearButton, &QPushButton::clicked, panel, [this] { Clear(); });
    return panel;
}

bool TSelDirDlg::Run(std::string& folder, const std::string& title, bool wantCheck, bool* subDirs)
{
    const std::string home = QDir::homePath().toStdString();
    const std::string start = DialogStartFolder(folder, home, home);
    // A folder that is gone is not offered: the panel shows the one the dialog opens in.
    selection = folder.empty() || DirExists(folder) ? folder : start;
    showCheck = wantCheck && subDirs != nullptr;
    includeSubDirs = subDirs;
    cleared = false;

    TSelDirWindow dlg(owner, FromUtf8(title), FromUtf8(start), [this, &dlg] {
        // "Select" takes what the dialog shows: the highlighted folder, or the open one.
        const QStringList chosen = dlg.selectedFiles();
        if (!chosen.isEmpty())
            SelDirUpdate(chosen.first().toStdString());
    });
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Folder Name:"));
    for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
        if (QWidget* part = dlg.findChild<QWidget*>(QLatin1String(name)))
            part->hide();
    }
    // MakePanel reads showCheck and includeSubDirs and sets shown_, so it comes after the
    // assignments above and before ShowSelection.
    AddPanelOnTop(dlg, MakePanel());
    QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg,
                     [this](const QString& current) { SelDirUpdate(current.toStdString()); });
    QObject::connect(&dlg, &QFileDialog::directoryEntered, &dlg,
                     [this](const QString& entered) { SelDirUpdate(entered.toStdString()); });
    ShowSelection();
    dlg.adjustSize();
    CentreOver(&dlg, owner);
    GiveRoomWhenShown(dlg, owner);

    dialog = &dlg;
    const int result = runner(dlg);
    // The panel goes away with dlg at the end of this method, so the signals are cut and the
    // pointers into it cleared first.
    dlg.disconnect();
    dialog = nullptr;
    shown_ = nullptr;
    subDirsBox_ = nullptr;
    if (result != QDialog::Accepted)
        return false;
    folder = cleared ? std::string() : selection;
    return true;
}

void TSelDirDlg::SelDirUpdate(const std::string& candidate)
{
    // Once cleared, the dialog is ending with the empty folder.
    if (cleared)
        return;
    // A missing path leaves the last good folder in place.
    if (!candidate.empty() && DirExists(candidate))
        selection = candidate;
    ShowSelection();
}

void TSelDirDlg::ShowSelection()
{
    if (shown_ == nullptr)
        return;
    const QString full = FromUtf8(selection);
    // Four pixels are kept free beside the text; the tooltip carries the full path whether or not
    // the label is shortened.
    const int room = shown_->contentsRect().width() - 4;
    shown_->setText(FitTextToWidth(full, room, shown_->font()));
    shown_->setToolTip(full);
}

void TSelDirDlg::Clear()
{
    selection.clear();
    // Set before the name box is emptied and the dialog closed, so that a signal either step
    // causes finds SelDirUpdate shut and cannot bring a folder back.
    cleared = true;
    ShowSelection();
    if (dialog == nullptr)
        return;
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    // The cast holds because Run alone sets dialog, and to a TSelDirWindow.
    static_cast<TSelDirWindow*>(dialog)->Finish();
}

}  // namespace BrxImgUt
