/*
 * Runs a folder-to-gallery picker on two parallel pairs: row i of each list widget stands for
 * entry i of its path vector, so both are changed together. RefreshFileList fills the left pair
 * from a folder scan, AddToSelection copies full paths into the right pair, and AddToGallery
 * merges these into the caller's list and closes the dialog. Both previews go through one loader
 * that remembers the last path tried for its box. The constructor builds, scales and colours the
 * widgets, lists a starting folder and only then connects the signals.
 */
#include "config/add_from_dir.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "config/cfg_widgets.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "imgutil/image_dir_scan.h"
#include "imgutil/img_util.h"
#include "platform/message.h"
#include "widgets/brx_pix.h"
#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_text.h"
#include "widgets/file_dialog_service.h"
#include "widgets/fit_text.h"
#include "widgets/img_box.h"
#include "widgets/ui_scale.h"

namespace {

constexpr int kDesignWidth = 652, kDesignHeight = 348;
constexpr TColourRef kDialogPaper = 0x242424;
constexpr TColourRef kHintPaper = 0x1C0000;
constexpr TColourRef kHintInk = 0x7FA3B9;
constexpr TColourRef kFolderInk = 0x000000;
constexpr TColourRef kFolderPaper = 0xABABAB;
constexpr TColourRef kAddInk = 0xAA8833;
constexpr TColourRef kRemoveInk = 0x6666CC;
// The base arrow pictures: "ArrRtGr", "rightRnBGY", "ArrLfGr", "leftRnBGY".
constexpr int kArrowPictures[4] = {55, 43, 49, 37};
// The names stand in the order of kArrowPictures and of arrowLabels; the constructor adds a size
// letter to a name to look for that arrow's scaled picture, so the three must keep one order.
constexpr const char* kArrowNames[4] = {"ArrRtGr", "rightRnBGY", "ArrLfGr", "leftRnBGY"};

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
bool IsNameSeparator(char c) { return IsPathSeparator(c) || c == ':'; }

BxText* ArrowLabel(const TUiLook& uiLook, QWidget* parent, QRect rect, int pictureIndex)
{
    auto* label = new BxText(uiLook, parent);
    label->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    label->SetAlign(3);
    label->setPixmap(QPixmap::fromImage(BrxPix::Get(pictureIndex)));
    return label;
}

}  // namespace

// Walks back from the end until the character before `cut` is a separator, so `cut` ends as the
// length of the folder with its separator. "/pics/a.bmp" gives cut 6 and returns "/pics";
// "C:\a.bmp" gives cut 3 and returns "C:\"; a bare "a.bmp" gives cut 0 and returns an empty
// string.
std::string FolderPartOf(const std::string& path)
{
    size_t cut = path.size();
    while (cut > 0 && !IsNameSeparator(path[cut - 1]))
        --cut;
    if (cut == 0)
        return std::string();
    // A root keeps its separator: "/" or a drive such as "C:\".
    const bool root = cut == 1 || (cut == 3 && path[1] == ':') || (cut == 2 && path[1] == ':');
    // Dropping the separator of a root would change its meaning: "/" would become empty and "C:\"
    // the drive's current folder. "C:x.bmp" has cut 2 and keeps "C:".
    return path.substr(0, root ? cut : cut - 1);
}

// Cuts where FolderPartOf does. A path without a separator comes back whole; one ending in a
// separator gives an empty name.
std::string FileNameOf(const std::string& path)
{
    size_t cut = path.size();
    while (cut > 0 && !IsNameSeparator(path[cut - 1]))
        --cut;
    return path.substr(cut);
}

// ---- the preview box ---------------------------------------------------------------------------

AFDImgBox::AFDImgBox(const TUiLook& uiLook, QWidget* parent) : BxPanel(uiLook, parent) {}

void AFDImgBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (picture && picture->HasPixels() && showPicture && engine) {
        painter.drawImage(QPoint(0, 0), FittedPicture(*picture, size(), 0x000000));
        return;
    }
    painter.fillRect(rect(), ToQColor(paper));
}

// ---- the dialog --------------------------------------------------------------------------------

TAddFromDir::TAddFromDir(TQuoEngine* owner, std::vector<std::string>* galleryList,
                         BrxImgUt::TFileDialogs* fileDialogs, const TUiLook& look, QWidget* parent)
    : QDialog(parent), engine(owner), uiLook(look), messages(owner ? &owner->ctx->messages : nullptr), gallery(galleryList),
      imgUtil(owner ? owner->imgUtil : nullptr), dialogs(fileDialogs)
{
    setWindowTitle(QStringLiteral("Add Images From Directory"));
    bgColour = kDialogPaper;
    int width = kDesignWidth, height = kDesignHeight;
    if (uiLook.size != 'n') {
        width = uiLook.ScaleX(width);
        height = uiLook.ScaleY(height);
    }
    setGeometry(0, 0, width, height);
    setFixedSize(width, height);
    CentreOver(this, parent);

    Build();

    BxPanel* const scaled[] = {dirPanel, hintPanel, foundPreviewPanel, foundPreview, foundPanel, addPanel,
                               removePanel, selPreviewPanel, selPreview, selPanel, buttonPanel};
    if (uiLook.size != 'n') {
        for (BxPanel* panel : scaled)
            panel->Rescale(true);
        // Only the two smallest sizes have arrow pictures of their own; larger ones keep the base.
        const char* suffix = uiLook.size == 'l' ? "L" : uiLook.size == 'j' ? "J" : nullptr;
        // A null suffix ends the loop before its first pass. For size 'l' the first name looked up
        // is "ArrRtGrL"; a negative index leaves the label with the picture Build gave it.
        for (int i = 0; suffix && i < 4; ++i) {
            const int index = BrxPixGet(std::string(kArrowNames[i]) + suffix);
            if (index >= 0)
                arrowLabels[i]->setPixmap(QPixmap::fromImage(BrxPix::Get(index)));
        }
    }
    if (uiLook.runMode == 'S') {
        bgColour = uiLook.PaperColour();
        for (BxPanel* panel : scaled)
            panel->ApplySysColours(uiLook.FaceColour());
    }
    // Read after the rescaling, because Preview asks the loader for pictures of this size. The
    // other preview box shares the value: Build gives both the same design size, 146 by 110.
    previewSize = foundPreview->size();
    CondenseToFit(this);

    // The dialog opens where the gallery's first picture lies, or in the engine's image folder
    // when the gallery is empty or absent. With neither, `folder` stays empty and the scan with
    // its message is skipped.
    if (gallery && !gallery->empty())
        folder = FolderPartOf(gallery->front());
    else if (engine)
        folder = engine->imageFolder;
    ShowFolder();
    if (!folder.empty())
        RefreshFileList();

    // Connected last: Build ticks both preview options, and with the signals already bound those
    // ticks would run TogglePreview during construction.
    connect(chooseButton, &QPushButton::clicked, this, [this] { ChooseDir(); });
    connect(addSelectedButton, &QPushButton::clicked, this, [this] { AddToSelection(false); });
    connect(addAllButton, &QPushButton::clicked, this, [this] { AddToSelection(true); });
    connect(removeSelectedButton, &QPushButton::clicked, this, [this] { RemoveFromSelection(false); });
    connect(removeAllButton, &QPushButton::clicked, this, [this] { RemoveFromSelection(true); });
    connect(foundList, &QAbstractItemView::clicked, this, [this] { PreviewFound(); });
    connect(selectedList, &QAbstractItemView::clicked, this, [this] { PreviewSelected(); });
    connect(foundPreviewOpt, &QCheckBox::toggled, this, [this] { TogglePreview(0); });
    connect(selPreviewOpt, &QCheckBox::toggled, this, [this] { TogglePreview(1); });
    connect(addButton, &QPushButton::clicked, this, [this] { AddToGallery(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { CloseCancel(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { HelpAddFromDir(); });
}

// The boxes do not free their pictures, so this is done here, while they still exist: Qt deletes
// the child widgets only after this body has run, in the base destructor.
TAddFromDir::~TAddFromDir()
{
    delete foundPreview->picture;
    foundPreview->picture = nullptr;
    delete selPreview->picture;
    selPreview->picture = nullptr;
}

void TAddFromDir::Build()
{
    const QFont font = uiLook.font;
    const QFont bold = StyledUiFont(uiLook, uiLook.fontHeight, true, false);

    dirPanel = MakePanel(uiLook, this, {10, 36, 152, 63});
    chooseButton = MakeButton(uiLook, dirPanel, QStringLiteral("Select Image Directory"), {6, 2, 140, 22}, 0x889955,
                              bold);
    MakeLabel(uiLook, dirPanel, QStringLiteral("Image Directory"), {35, 30, 82, 14}, 3, kBxInk, font);
    folderLabel = MakeLabel(uiLook, dirPanel, QString(), {0, 46, 152, 17}, 3, kFolderInk, font);
    folderLabel->SetFrame(TBxFrame::ThinInset);
    folderLabel->SetPaper(kFolderPaper, true);

    hintPanel = MakePanel(uiLook, this, {10, 111, 152, 50}, TBxFrame::ThinInset);
    hintPanel->SetPaper(kHintPaper, true);
    MakeLabel(uiLook, hintPanel, QStringLiteral("CTRL-click to select multiple"), {1, 7, 150, 14}, 3, kHintInk, font);
    MakeLabel(uiLook, hintPanel, QStringLiteral("Shift-click to select range"), {1, 27, 150, 14}, 3, kHintInk, font);

    foundPreviewPanel = MakePanel(uiLook, this, {10, 173, 152, 135});
    foundPreviewOpt = MakeOpt(uiLook, foundPreviewPanel, QStringLiteral("Display Selected Image =>"), {4, 2, 146, 17});
    foundPreviewOpt->setChecked(true);
    foundPreview = new AFDImgBox(uiLook, foundPreviewPanel);
    foundPreview->engine = engine;
    foundPreview->SetDesignRect(3, 22, 146, 110, true);

    foundPanel = MakePanel(uiLook, this, {170, 8, 152, 300});
    MakeLabel(uiLook, foundPanel, QStringLiteral("Select Image Files"), {30, 2, 91, 14}, 3, kBxInk, font);
    foundList = MakePathList(uiLook, foundPanel, {0, 18, 152, 282});

    addPanel = MakePanel(uiLook, this, {342, 36, 128, 58});
    arrowLabels[0] = ArrowLabel(uiLook, addPanel, {4, 0, 16, 24}, kArrowPictures[0]);
    addSelectedButton = MakeButton(uiLook, addPanel, QStringLiteral("Add Selected"), {24, 0, 104, 24}, kAddInk, font);
    arrowLabels[1] = ArrowLabel(uiLook, addPanel, {4, 34, 16, 24}, kArrowPictures[1]);
    addAllButton = MakeButton(uiLook, addPanel, QStringLiteral("Add All"), {24, 34, 104, 24}, kAddInk, font);

    removePanel = MakePanel(uiLook, this, {342, 104, 128, 58});
    removeSelectedButton = MakeButton(uiLook, removePanel, QStringLiteral("Remove Selected"), {0, 0, 104, 24},
                                      kRemoveInk, font);
    arrowLabels[2] = ArrowLabel(uiLook, removePanel, {108, 0, 16, 24}, kArrowPictures[2]);
    removeAllButton = MakeButton(uiLook, removePanel, QStringLiteral("Remove All"), {0, 34, 104, 24}, kRemoveInk, font);
    arrowLabels[3] = ArrowLabel(uiLook, removePanel, {108, 34, 16, 24}, kArrowPictures[3]);

    selPreviewPanel = MakePanel(uiLook, this, {330, 173, 152, 135});
    selPreviewOpt = MakeOpt(uiLook, selPreviewPanel, QStringLiteral("Display Selected Image =>"), {4, 2, 146, 17});
    selPreviewOpt->setChecked(true);
    selPreview = new AFDImgBox(uiLook, selPreviewPanel);
    selPreview->engine = engine;
    selPreview->SetDesignRect(3, 22, 146, 110, true);

    selPanel = MakePanel(uiLook, this, {490, 8, 152, 300});
    MakeLabel(uiLook, selPanel, QStringLiteral("Add to Image Gallery"), {2, 2, 147, 14}, 3, kBxInk, font);
    selectedList = MakePathList(uiLook, selPanel, {0, 18, 152, 282});

    buttonPanel = MakePanel(uiLook, this, {173, 317, 306, 22});
    addButton = MakeButton(uiLook, buttonPanel, QStringLiteral("Add"), {0, 0, 66, 22}, 0xDD8866, font);
    cancelButton = MakeButton(uiLook, buttonPanel, QStringLiteral("Cancel"), {120, 0, 66, 22}, 0x6666DD, font);
    helpButton = MakeButton(uiLook, buttonPanel, QStringLiteral("Help"), {240, 0, 66, 22}, 0x88DD66, font);

    // Everything can be reached with Tab; Enter adds and Escape cancels (keyPressEvent).
    for (QWidget* w : std::initializer_list<QWidget*>{chooseButton, foundList, addSelectedButton, addAllButton,
                                                     removeSelectedButton, removeAllButton, selectedList,
                                                     foundPreviewOpt, selPreviewOpt, addButton, cancelButton,
                                                     helpButton})
        w->setFocusPolicy(Qt::StrongFocus);
}

void TAddFromDir::ShowFolder()
{
    folderLabel->setText(ToQ(FitTextToWidth(folder, folderLabel->width(), uiLook.font)));
}

// Empties the list, the names and the preview before scanning, so a folder without pictures leaves
// nothing of the previous one behind. The chosen files on the right are not touched, which lets
// one selection be gathered from several folders.
void TAddFromDir::RefreshFileList()
{
    foundList->setRowCount(0);
    foundFiles.clear();
    delete foundPreview->picture;
    foundPreview->picture = nullptr;
    // Must go with the picture: Preview skips loading when the path equals the remembered one, so
    // clicking the same file after a refresh would otherwise show an empty box.
    lastFoundPath.clear();
    foundPreview->repaint();
    ShowFolder();

    if (engine)
        ScanImageDir(*engine, foundFiles, folder, false);
    if (foundFiles.empty()) {
        messages->Show("No Image Files where found in that Directory!");
        return;
    }
    // Sorted before the rows are added, as row i must stand for foundFiles[i] in AddToSelection
    // and PreviewFound.
    std::sort(foundFiles.begin(), foundFiles.end());
    for (const std::string& name : foundFiles)
        AppendRow(*foundList, ToQ(FileNameOf(name)));
    // The names are joined to `folder` by plain concatenation, so "/pics" becomes "/pics/" and
    // "a.bmp" gives "/pics/a.bmp". An empty folder stays empty, so that no name turns into a path
    // from the root.
    if (!folder.empty() && !IsPathSeparator(folder.back()))
        folder += '/';
}

void TAddFromDir::ChooseDir()
{
    if (!dialogs)
        return;
    // The chooser works on a copy, so cancelling it leaves the current folder and its list as they
    // are.
    std::string chosen = folder;
    if (dialogs->SelectDir(isVisible() ? this : nullptr, imgUtil, chosen, "Image Directory", false, nullptr)) {
        folder = chosen;
        RefreshFileList();
    }
    activateWindow();
    setFocus();
}

// Copies the highlighted rows, or every row with `all`, skipping paths chosen before. With
// "/pics/a.bmp" already chosen, Add All on a.bmp and b.bmp appends only b.bmp. Rows show bare
// names, so two that look alike may be files of different folders.
void TAddFromDir::AddToSelection(bool all)
{
    for (size_t i = 0; i < foundFiles.size(); ++i) {
        if (!all && !RowSelected(*foundList, int(i)))
            continue;
        const std::string path = folder + foundFiles[i];
        if (std::find(selectedFiles.begin(), selectedFiles.end(), path) != selectedFiles.end())
            continue;
        selectedFiles.push_back(path);
        AppendRow(*selectedList, ToQ(FileNameOf(path)));
    }
}

void TAddFromDir::RemoveFromSelection(bool all)
{
    // Runs from the last row to the first, because a removal moves up the rows behind it. With
    // rows 1 and 2 marked, taking out 2 first leaves row 1 in place; going forward, old row 2
    // would slide to 1 and be passed over.
    for (int i = int(selectedFiles.size()) - 1; i >= 0; --i) {
        if (!all && !RowSelected(*selectedList, i))
            continue;
        selectedFiles.erase(selectedFiles.begin() + i);
        selectedList->removeRow(i);
    }
}

// Loads a file only when its path differs from the last one tried for this box; each box has its
// own `lastPath`, so the two lists do not disturb each other. A repeated click merely repaints.
void TAddFromDir::Preview(const std::string& path, std::string& lastPath, AFDImgBox* box)
{
    if (path != lastPath) {
        lastPath = path;
        if (imgUtil && BrxImgUt::FileExists(path)) {
            imgUtil->LoadImageFile(box->picture, path, previewSize.width(), previewSize.height(), false);
            if (box->picture)
                box->picture->SetBrush(0x000000);
        }
    }
    box->repaint();
}

void TAddFromDir::PreviewFound()
{
    const int row = foundList->currentRow();
    if (row >= 0 && size_t(row) < foundFiles.size())
        Preview(folder + foundFiles[size_t(row)], lastFoundPath, foundPreview);
    else
        foundPreview->repaint();
}

void TAddFromDir::PreviewSelected()
{
    const int row = selectedList->currentRow();
    if (row >= 0 && size_t(row) < selectedFiles.size())
        Preview(selectedFiles[size_t(row)], lastSelectedPath, selPreview);
    else
        selPreview->repaint();
}

// Only the flag read by paintEvent changes. The picture stays loaded, so ticking the option again
// shows it without reading the file.
void TAddFromDir::TogglePreview(int which)
{
    if (which == 0)
        foundPreview->showPicture = foundPreviewOpt->isChecked();
    else
        selPreview->showPicture = selPreviewOpt->isChecked();
    // Shown at once rather than at the box's next repaint.
    (which == 0 ? foundPreview : selPreview)->update();
}

// Appends in the order of choice, leaving out paths the gallery already has, and ends exec() with
// kAdded. With nothing chosen it shows a message and the dialog stays open.
void TAddFromDir::AddToGallery()
{
    if (selectedList->rowCount() == 0) {
        messages->Show("No Images were selected to add!");
        return;
    }
    if (gallery) {
        for (const std::string& path : selectedFiles)
            if (std::find(gallery->begin(), gallery->end(), path) == gallery->end())
                gallery->push_back(path);
    }
    done(kAdded);
}

void TAddFromDir::CloseCancel() { done(kCancelled); }

void TAddFromDir::HelpAddFromDir()
{
    if (engine)
        engine->ShowHelpTopic("Aef610.htm");
}

void TAddFromDir::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(bgColour));
}

// Both keys are accepted here and do not reach QDialog, whose own Escape calls reject() and would
// end exec() with 0 in place of kCancelled.
void TAddFromDir::keyPressEvent(QKeyEvent* event)
{
    // "Add" is the default button and "Cancel" the cancel button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        AddToGallery();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        CloseCancel();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
