// TAutoCfg: the configuration dialog. Every option of the saver is edited here on the dialog's
// own controls: the record is filled into them when the dialog opens (LoadControls) and written
// back only by "Save" (StoreControls), so that "Cancel" leaves it as it was.
#pragma once

#include <QDialog>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/message.h"
#include "widgets/ui_scale.h"

class BxArray;
class BxButton;
class BxDrop;
class BxEditNo;
class BxOpt;
class BxPanel;
class BxSlider;
class BxText;
class BxTitleBox;
class ImgBox;
class TQuoEngine;
struct TRunConfig;
struct TCfgFileHooks;
namespace BrxImgUt {
class TFileDialogs;
}

// The check box, slider and value label of one row of the tool, effect or map lists.
struct TWeightRow {
    BxOpt* opt = nullptr;
    BxSlider* slider = nullptr;
    BxText* value = nullptr;
};

class TAutoCfg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSaved = 1;
    static constexpr int kCancelled = 2;
    static constexpr int kTabCount = 7;

    // With no engine and no configuration the dialog makes and owns its own (reading the
    // configuration file the engine names), whose messages are shown or recorded as `messages`
    // says; given the running saver's, it edits those in place. Given a configuration alone (a
    // copy of the running saver's), it edits that with an engine of its own. The widgets take the look the
    // options of an engine of the dialog's own choose, which `lookChosen` (when set) learns before
    // any widget is built; with a given engine they take `look`, the caller's.
    TAutoCfg(TQuoEngine* engine, TRunConfig* config, QWidget* parent = nullptr,
             const TUiLook& look = TUiLook(), std::function<void(const TUiLook&)> lookChosen = nullptr,
             platform::TMessageMode messages = platform::TMessageMode::Record);
    ~TAutoCfg() override;

    TQuoEngine* Engine() const { return engine; }
    TRunConfig* Config() const { return config; }

    // Record to controls and back.
    void LoadControls(const TRunConfig& record);
    void StoreControls(TRunConfig& record);

    // Handlers of the controls.
    void ShowSliderValue(BxSlider* slider, BxText* label);
    void SelectTab(int index);
    void SelectImageDir();
    void SelectAudioDir();
    void AddGalleryFiles();
    void AddGalleryDir();
    void RemoveGalleryFiles();
    void PreviewGalleryImage();
    void AddScripts();
    void RemoveScripts();
    void SaveAndClose();
    void CloseCancel();
    void HelpConfig();
    void ShowAbout();
    void LoadCfgFile();
    void NewCfgFile();
    void SaveCfgFileAs();

    // The file, folder and font dialogs (the program's own unless replaced; not owned then).
    void SetFileDialogs(BrxImgUt::TFileDialogs* dialogs);
    BrxImgUt::TFileDialogs& FileDialogs() const { return *fileDialogs; }
    // Runs the About and Add Images From Directory dialogs; exec() unless replaced.
    std::function<int(QDialog&)> runModal;

    TUiLook uiLook;
    TRunConfig* config = nullptr;
    TQuoEngine* engine = nullptr;
    uint8_t ownsEngine = 0;
    uint8_t ownsConfig = 0;
    std::string cfgFilePath;
    std::string imageDlgDir;
    std::string lastPreviewPath;
    std::string imageDir;
    std::string audioDir;
    QSize designSize{778, 405};
    QSize previewSize;
    int curTab = 0;
    uint32_t bgColour = 0x242424;  // 0x00BBGGRR
    std::vector<std::string> galleryFiles;  // sorted; row i of galleryList is entry i
    std::vector<std::string> scriptFiles;   // sorted; row i of scriptList is entry i

    // panels
    BxPanel* tabPanel = nullptr;
    BxPanel* tabBar = nullptr;
    BxPanel* pageHolder = nullptr;
    BxPanel* controlPage = nullptr;
    BxPanel* countsPanel = nullptr;
    BxPanel* toolsPage = nullptr;
    BxPanel* effectsPage = nullptr;
    BxPanel* masksPage = nullptr;
    BxPanel* tilesPage = nullptr;
    BxPanel* mapsPage = nullptr;
    BxPanel* scriptsPage = nullptr;
    BxPanel* buttonPanel = nullptr;
    BxTitleBox* imageBox = nullptr;
    BxTitleBox* audioBox = nullptr;
    BxTitleBox* displayBox = nullptr;
    BxTitleBox* cfgFileBox = nullptr;
    BxTitleBox* maskShapesBox = nullptr;
    std::vector<BxPanel*> tabPages;
    std::vector<BxButton*> tabButtons;

    // Control page
    BxOpt* randomActionsOpt = nullptr;
    BxSlider* randomSlider = nullptr;
    BxText* randomValue = nullptr;
    BxOpt* sequonsOpt = nullptr;
    BxSlider* sequonSlider = nullptr;
    BxText* sequonValue = nullptr;
    BxEditNo* imageCountEdit = nullptr;
    BxEditNo* revertCountEdit = nullptr;
    BxDrop* effectsAreaDrop = nullptr;
    BxOpt* scriptsOpt = nullptr;
    BxSlider* scriptSlider = nullptr;
    BxText* scriptValue = nullptr;
    // Tools, Effects and Maps pages
    BxArray* toolList = nullptr;
    BxArray* effectList = nullptr;
    BxArray* mapList = nullptr;
    std::array<BxText*, 3> headerLabels{};
    std::vector<int32_t> toolCodes;
    std::vector<int32_t> effectCodes;
    std::vector<int16_t> mapCodes;
    std::vector<TWeightRow> toolRows;
    std::vector<TWeightRow> effectRows;
    std::vector<TWeightRow> mapRows;
    // Masks page
    BxOpt* maskingOpt = nullptr;
    BxSlider* maskSlider = nullptr;
    BxText* maskValue = nullptr;
    BxDrop* maskBackgroundDrop = nullptr;
    BxDrop* maskModeDrop = nullptr;
    std::array<BxOpt*, 5> maskShapeOpts{};
    BxOpt* randomMaskBackgroundOpt = nullptr;
    BxOpt* randomMaskStencilsOpt = nullptr;
    // Tiles page
    BxOpt* tilingOpt = nullptr;
    BxSlider* tilingSlider = nullptr;
    BxText* tilingValue = nullptr;
    BxDrop* centeringDrop = nullptr;
    BxDrop* wanderingDrop = nullptr;
    BxDrop* shiftTypeDrop = nullptr;
    BxOpt* randomRotationsOpt = nullptr;
    BxArray* wanderList = nullptr;
    std::vector<BxOpt*> wanderOpts;
    // Maps page
    BxOpt* mappingOpt = nullptr;
    BxSlider* mappingSlider = nullptr;
    BxText* mappingValue = nullptr;
    // Scripts page
    BxArray* scriptList = nullptr;
    BxDrop* scriptOrderDrop = nullptr;
    BxButton* addScriptsButton = nullptr;
    BxButton* removeScriptsButton = nullptr;
    // Image Selection
    BxDrop* imageSourceDrop = nullptr;
    BxDrop* imageOrderDrop = nullptr;
    BxArray* galleryList = nullptr;
    BxButton* addGalleryButton = nullptr;
    BxButton* dirAddButton = nullptr;
    BxButton* removeGalleryButton = nullptr;
    ImgBox* preview = nullptr;
    BxText* imageDirLabel = nullptr;
    BxButton* selectImageDirButton = nullptr;
    BxOpt* imageSubDirsOpt = nullptr;
    // Audio Options
    BxOpt* playAudioOpt = nullptr;
    BxOpt* audioLoopOpt = nullptr;
    BxOpt* showPlayerOpt = nullptr;
    BxOpt* audioRandomOpt = nullptr;
    BxDrop* audioSourceDrop = nullptr;
    BxText* audioDirLabel = nullptr;
    BxButton* selectAudioDirButton = nullptr;
    BxOpt* audioSubDirsOpt = nullptr;
    // Configuration File, Display Options, buttons
    BxText* cfgFileLabel = nullptr;
    BxButton* loadButton = nullptr;
    BxButton* newButton = nullptr;
    BxButton* saveAsButton = nullptr;
    BxOpt* skipFinalRendersOpt = nullptr;
    BxButton* saveButton = nullptr;
    BxButton* cancelButton = nullptr;
    BxButton* helpButton = nullptr;
    BxButton* aboutButton = nullptr;

public slots:
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void TakeEngineAndConfig(TQuoEngine* givenEngine, TRunConfig* givenConfig, platform::TMessageMode messages);
    void BuildImageBox();
    void BuildAudioBox();
    void BuildTabPanel();
    void BuildControlPage();
    BxText* BuildWeightPage(BxPanel* page, const QString& header, BxArray*& list);
    void BuildMasksPage();
    void BuildTilesPage();
    void BuildMapsPage();
    void BuildScriptsPage();
    void BuildLowerBoxes();
    void AddWeightRow(BxArray* list, const std::string& name, std::vector<TWeightRow>& rows);
    // Marks a tab button as the shown page's or as one of the others.
    void MarkTab(BxButton& button, bool shown);
    void ScaleAndColour();
    void FitLists();
    void MakeKeyboardUsable();
    void BindHandlers();
    TCfgFileHooks CfgFileHooks();
    void RefillPathList(BxArray& list, std::vector<std::string>& paths);
    void ShowPreviewCount();
    void ShowFolder(BxText& label, const std::string& path);
    void SelectDir(std::string& folder, BxText& label, const char* title);
    void RemoveSelected(BxArray& list, std::vector<std::string>& paths);

    std::function<void(const TUiLook&)> lookChosen_;
    std::unique_ptr<BrxImgUt::TFileDialogs> ownDialogs;
    BrxImgUt::TFileDialogs* fileDialogs = nullptr;
    uint32_t rowInk = 0xCAAB8D;
    // What the engine has to tell while the dialog is shown appears over it; ended before an
    // engine of the dialog's own is deleted.
    std::optional<platform::TMessageOwnerScope> messageOwner_;
};

// Reads the machine's font list and opens the fonts the dialog's texts are measured in. The
// first time in a process that costs tens of milliseconds, which a saver pays before it shows
// itself rather than when its user asks for the dialog.
void LoadConfigDialogFonts(const TUiLook& look);
