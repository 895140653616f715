// The open and save dialogs of the program: Qt's own file dialog (not the desktop's, so that
// panels can be added to it), centred over the owner, with UTF-8 results.
//
// TOpImgDlg opens pictures or videos with a live preview and the picture's size; TOpFileDlg
// opens any files; TSvFileDlg saves one. ChooseFontDlg asks for a font. Each takes a modal
// runner: the program shows the dialog with exec(), tests drive it and return its result.
#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QFileDialog;
class QLabel;
class QWidget;
class TDib;

namespace BrxImgUt {

class TImgUtil;

// Shows `dialog` modally and returns its result code (QDialog::Accepted or Rejected).
using TModalRunner = std::function<int(QDialog& dialog)>;
int RunModal(QDialog& dialog);

// What the dialogs report to their wrapper.
enum TNotifyCode : int {
    kNotifyInit = 0,
    kNotifySelChange = 1,
    kNotifyFolderChange = 2,
    kNotifyTypeChange = 3,
};

// The dialog filter "name (patterns)" from a name and ";"-separated patterns.
QString DialogFilter(const std::string& name, const std::string& patterns);
// Splits the dialog's selection: two or more files go to `fileList` with the last in `file`;
// one file goes to `file` alone with `fileList` empty.
void TakeSelection(const QStringList& selected, std::string& file, std::vector<std::string>& fileList);

// Where a file dialog asked to open in `folder` starts. An existing folder is kept and a file
// gives its folder. A missing folder inside `home` gives the nearest existing folder above it
// there (where a renamed or deleted folder lay). Anything else (nothing asked, or a missing
// folder outside home: a data folder the install lacks, a disk no longer there) gives
// `fallback` when it exists, else `home`. Qt's dialog itself would open the parent of a missing
// folder with the missing name typed in as the file name.
std::string DialogStartFolder(const std::string& folder, const std::string& fallback, const std::string& home);
// The file to preselect: `file` as it is, or its bare name when the folder it names is missing
// (selecting it would move the dialog into that folder).
QString PreselectedFile(const std::string& file);

// Gives the texts of a laid-out file dialog room at the dialog's font: the Size and Date
// Modified columns of the detail view fit their widest values, the Type column the types of the
// files it shows, each column its header, the file-type list its widest filter, and the dialog
// grows to show them as far as its screen lets it (beyond that the Name column narrows).
void GiveFileDialogRoom(QFileDialog& dialog);
// Does that when the dialog is shown, and centres it over `owner` again; then widens the Type
// column (and grows the dialog) to the types of the files as the dialog lists its folders.
void GiveRoomWhenShown(QFileDialog& dialog, QWidget* owner);

// A rectangle of a dialog template, given in dialog units of the UI font, as pixels.
QRect TemplateRect(const QFont& uiFont, int x, int y, int width, int height);
// Puts an added panel above the file dialog's own controls, centred.
void AddPanelOnTop(QFileDialog& dialog, QWidget* panel);
// The sunken grey panel the dialogs add, of a fixed size; its parent is set when it is added.
QWidget* GreyPanel(const QSize& size);

// Base of the wrappers: the dialog while it is shown, its added panel, the current path.
class TOpSvDlg {
public:
    TOpSvDlg(QWidget* owner, TImgUtil* util, TModalRunner runner);
    virtual ~TOpSvDlg();
    TOpSvDlg(const TOpSvDlg&) = delete;
    TOpSvDlg& operator=(const TOpSvDlg&) = delete;

    // The dialog is built and about to show; the base centres it over the owner.
    virtual void OnInitDone();
    // The selection, the folder or the file type changed.
    virtual void OnNotifyChange(int code);
    // A control of the added panel was used.
    virtual void OnCommand(int id);

    QFileDialog* Dialog() const { return dialog; }
    QWidget* Child() const { return child; }
    const std::string& CurrentPath() const { return path; }

    // Font of the added panel's controls: the UI font of the owner's look.
    QFont uiFont;
    // Where the dialog starts when the folder it is given cannot be opened (DialogStartFolder).
    std::string fallbackFolder;

protected:
    // The folder the dialog opens in when asked for `folder`.
    QString StartFolder(const std::string& folder) const;
    // Makes the dialog with the common options; `file` is preselected when not empty.
    void Prepare(QFileDialog& dlg, const std::string& file, const QString& filter);
    // Shows it through the runner; the added panel (when any) sits on top, centred.
    int Show(QFileDialog& dlg, QWidget* panel);
    void CentreOverOwner();

    TImgUtil* util;
    QWidget* owner;
    QFileDialog* dialog = nullptr;
    QWidget* child = nullptr;
    std::string path;
    TModalRunner runner;
};

// Opens pictures (or videos) with a preview of the highlighted file: the picture fitted on
// black, its file name and its size. "Show Preview" is kept in ImgOpts.
class TOpImgDlg : public TOpSvDlg {
public:
    // The readers skip metadata while the dialog object lives.
    TOpImgDlg(QWidget* owner, TImgUtil* util, TModalRunner runner = RunModal);
    // Stores a changed "Show Preview" choice in ImgOpts and writes it at once.
    ~TOpImgDlg() override;

    // kind: 'b' pictures and videos, 'v' videos, anything else pictures. `file` is the
    // preselected file in and the chosen one out; see TakeSelection for several.
    bool Run(std::string& file, const std::string& title, const std::string& folder, char kind,
             bool multiple);

    void OnInitDone() override;
    void OnNotifyChange(int code) override;
    void OnCommand(int id) override;

    static constexpr int kShowPreviewId = 101;

    uint8_t showPreview;
    bool multipleSelection = false;
    char filterKind = 0;
    QSize previewSize{160, 120};
    TDib* previewImage = nullptr;
    std::vector<std::string> fileList;

    // The panel's parts while the dialog shows.
    QImage PreviewPicture() const { return preview_; }
    QString NameLine() const;
    QString SizeLine() const;

private:
    QWidget* MakePanel();

    QImage preview_;
    QWidget* area_ = nullptr;
    QLabel* nameLine_ = nullptr;
    QLabel* sizeLine_ = nullptr;
    QCheckBox* showBox_ = nullptr;
};

// Opens any files of the given filter.
class TOpFileDlg : public TOpSvDlg {
public:
    TOpFileDlg(QWidget* owner, TImgUtil* util, TModalRunner runner = RunModal);
    bool Run(std::string& file, const std::string& title, const std::string& folder,
             const std::string& filterName, const std::string& patterns, bool multiple);

    bool multipleSelection = false;
    std::vector<std::string> fileList;
};

// Saves a file; the default extension is added when the user types none, and an existing file
// is replaced only after asking.
class TSvFileDlg : public TOpSvDlg {
public:
    TSvFileDlg(QWidget* owner, TImgUtil* util, TModalRunner runner = RunModal);
    // A file or folder of 260 bytes or more gets a second dialog with the bare name and no
    // folder when the first returns nothing.
    bool Run(std::string& file, const std::string& title, const std::string& folder,
             const std::string& filterName, const std::string& patterns,
             const std::string& defaultExt);
};

// Asks for a font. Face, point size, weight (100..900), italic (0 or 1) and character set go
// in and, after OK, come out; the character set is kept as given. `flags` 0 is the default.
bool ChooseFontDlg(QWidget* owner, std::string& face, int16_t& points, int16_t& weight,
                   uint8_t& italic, uint8_t& charset, uint32_t flags,
                   const TModalRunner& runner = RunModal);

}  // namespace BrxImgUt
