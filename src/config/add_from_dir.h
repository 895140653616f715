// TAddFromDir: the Add Images From Directory dialog behind the gallery's "Dir Add". The user
// picks a folder, chooses some or all of its pictures into a second list, previews a file of
// either list, and "Add" appends the chosen paths to the gallery list it was given.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "platform/message.h"
#include "widgets/bx_panel.h"

class BxArray;
class BxButton;
class BxOpt;
class BxText;
class TDib;
class TQuoEngine;
namespace BrxImgUt {
class TFileDialogs;
class TImgUtil;
}  // namespace BrxImgUt

// A preview box of the dialog: the picture fitted on black, or its paper.
class AFDImgBox : public BxPanel {
    Q_OBJECT
public:
    explicit AFDImgBox(const TUiLook& uiLook, QWidget* parent = nullptr);

    TQuoEngine* engine = nullptr;
    TDib* picture = nullptr;  // owned by the dialog
    bool showPicture = true;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TAddFromDir : public QDialog {
    Q_OBJECT
public:
    // End codes of exec().
    static constexpr int kAdded = 1;
    static constexpr int kCancelled = 2;

    // `gallery` is the caller's list; only "Add" changes it. `dialogs` answers the folder chooser.
    // The dialog is built in `look`, its owner's.
    TAddFromDir(TQuoEngine* engine, std::vector<std::string>* gallery, BrxImgUt::TFileDialogs* dialogs,
                const TUiLook& look, QWidget* parent = nullptr);
    ~TAddFromDir() override;

    // The handlers of the dialog's controls.
    void ChooseDir();
    void AddToSelection(bool all);
    void RemoveFromSelection(bool all);
    void PreviewFound();
    void PreviewSelected();
    void TogglePreview(int which);
    void AddToGallery();
    void CloseCancel();
    void HelpAddFromDir();
    // Lists the pictures of `folder` anew.
    void RefreshFileList();

    TQuoEngine* engine;
    TUiLook uiLook;
    platform::TMessageSink messages;  // the engine's; the dialog's own record without one
    platform::TMessageOwnerScope messageOwner{*messages, this};  // its boxes, the engine's help's too
    std::vector<std::string>* gallery;
    BrxImgUt::TImgUtil* imgUtil;
    BrxImgUt::TFileDialogs* dialogs;
    std::string folder;
    std::string lastFoundPath;
    std::string lastSelectedPath;
    TColourRef bgColour = 0x242424;
    QSize previewSize;
    std::vector<std::string> foundFiles;     // names relative to `folder`, sorted by byte
    std::vector<std::string> selectedFiles;  // full paths, in the order they were chosen

    BxPanel* dirPanel;
    BxPanel* hintPanel;
    BxPanel* foundPreviewPanel;
    BxPanel* foundPanel;
    BxPanel* addPanel;
    BxPanel* removePanel;
    BxPanel* selPreviewPanel;
    BxPanel* selPanel;
    BxPanel* buttonPanel;
    AFDImgBox* foundPreview;
    AFDImgBox* selPreview;
    BxOpt* foundPreviewOpt;
    BxOpt* selPreviewOpt;
    BxText* folderLabel;
    BxText* arrowLabels[4];
    BxArray* foundList;
    BxArray* selectedList;
    BxButton* chooseButton;
    BxButton* addSelectedButton;
    BxButton* addAllButton;
    BxButton* removeSelectedButton;
    BxButton* removeAllButton;
    BxButton* addButton;
    BxButton* cancelButton;
    BxButton* helpButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    void ShowFolder();
    void Preview(const std::string& path, std::string& lastPath, AFDImgBox* box);
};

// The folder part of a path, without its last separator unless that is a root ("/", "C:\").
std::string FolderPartOf(const std::string& path);
// The text after the last "\", "/" or ":".
std::string FileNameOf(const std::string& path);
