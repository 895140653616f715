// The configuration dialog's window: its controls and their places, scaling and colours, and
// the dialog's life (Save, Cancel, Help, About).
#include "config/auto_cfg.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "config/about_quo.h"
#include "config/cfg_widgets.h"
#include "engine/cfg_file_commands.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "sequons/engine_with_parts.h"
#include "platform/registry.h"
#include "widgets/brx_pix.h"
#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_edit_no.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_panel.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/file_dialog_service.h"
#include "widgets/img_box.h"
#include "widgets/ui_scale.h"

namespace {

constexpr TColourRef kDialogPaper = 0x242424;
constexpr TColourRef kRowInk = 0xCAAB8D;
constexpr TColourRef kCaptionInk = 0x88AABB;
constexpr TColourRef kCaptionPaper = 0x1C0000;
constexpr TColourRef kFolderInk = 0x000000;
constexpr TColourRef kFolderPaper = 0xABABAB;
constexpr TColourRef kHeaderInk = 0x8DABCA;
constexpr TColourRef kCountsPaper = 0x1A120B;
constexpr int kWeightRowHeight = 20;
constexpr int kTitleCentredThinInset = 301;  // centred title with a thin inset frame
constexpr int kTitleCentredNoFrame = 300;
constexpr int kTitleBold = 1;
constexpr int kTitlePlain = 0;
// Name of the user registry value in which SaveAndClose records the path of the chosen
// configuration file.
const char* const kSaveCfgValue = "QuoSSCfg";

struct TTabDef {
    const char* name;
    int x;
    int width;
};
// Each x is the sum of the widths before it, so changing one width moves every later entry: 0 + 49
// = 49, 49 + 39 = 88, and the last tab ends at 250 + 46 = 296, inside the 300 units of the bar.
// The order must match the page list in BuildTabPanel, as button i and page i share an index.
constexpr TTabDef kTabs[TAutoCfg::kTabCount] = {
    {"Control", 0, 49}, {"Tools", 49, 39}, {"Effects", 88, 48}, {"Masks", 136, 43},
    {"Tiles", 179, 32}, {"Maps", 211, 39}, {"Scripts", 250, 46},
};

// Proportional column widths of the tool, effect and map lists.
constexpr int kToolColumns[3] = {50, 98, 14};
// Only the ratios count. Here the name column gets 70 of 178 parts, against 50 of 162 in the tool
// and effect lists.
constexpr int kMapColumns[3] = {70, 94, 14};

BxTitleBox* MakeGroupBox(const TUiLook& uiLook, QWidget* parent, QRect rect, const char* title, TColourRef ink)
{
    auto* box = new BxTitleBox(uiLook, parent);
    box->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height(), true);
    box->SetFrame(TBxFrame::ThinOutset);
    box->SetTitle(QString::fromUtf8(title), 0, ink, kTitleCentredThinInset, kTitleBold);
    return box;
}

BxText* MakeCaption(const TUiLook& uiLook, QWidget* parent, const char* text, QRect rect)
{
    BxText* label = MakeLabel(uiLook, parent, QString::fromUtf8(text), rect, 3, kCaptionInk, uiLook.font);
    label->SetFrame(TBxFrame::ThinInset);
    label->SetPaper(kCaptionPaper, true);
    return label;
}

BxText* MakeFolderLabel(const TUiLook& uiLook, QWidget* parent, QRect rect)
{
    BxText* label = MakeLabel(uiLook, parent, QString(), rect, 3, kFolderInk, uiLook.font);
    label->SetFrame(TBxFrame::ThinInset);
    label->SetPaper(kFolderPaper, true);
    return label;
}

BxSlider* MakeSlider(QWidget* parent, QRect rect, int minimum, int maximum)
{
    auto* slider = new BxSlider(parent);
    slider->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    slider->setRange(minimum, maximum);
    slider->setValue(minimum);
    return slider;
}

BxText* MakeValueLabel(const TUiLook& uiLook, QWidget* parent, QRect rect, int align)
{
    return MakeLabel(uiLook, parent, QString(), rect, align, kBxInk,
                     StyledUiFont(uiLook, uiLook.fontHeight, true, false));
}

// Column widths in proportion to the list's visible width; the last column takes the rest.
void FitColumns(BxArray& list, const int (&proportions)[3])
{
    int visible = list.width() - 2 * list.frameWidth();
    const int rowsHeight = list.rowCount() * list.verticalHeader()->defaultSectionSize();
    // When the rows are taller than the view, a vertical scroll bar will take part of the width.
    // With 20-unit rows in a frameless list 170 high, 8 rows (160) fit and 9 (180) need the bar.
    // The test reads the row count and the section height, so both must be final before this is
    // called.
    if (rowsHeight > list.height() - 2 * list.frameWidth())
        visible -= list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
    const int total = proportions[0] + proportions[1] + proportions[2];
    // Integer division rounds down, and the last column absorbs what is lost. For 240 visible
    // pixels and 50:98:14 the first two widths are 74 and 145, leaving 21.
    const int first = visible * proportions[0] / total;
    const int second = visible * proportions[1] / total;
    // Qt's stretching of the last section and its minimum section size could both override the
    // widths set below.
    list.horizontalHeader()->setStretchLastSection(false);
    list.horizontalHeader()->setMinimumSectionSize(1);
    list.setColumnWidth(0, first);
    list.setColumnWidth(1, second);
    list.setColumnWidth(2, std::max(1, visible - first - second));
}

}  // namespace

// Measures a text in the dialog's regular and bold fonts and drops the result; measuring makes Qt
// load the fonts, so that work is done before the dialog needs them. Both fonts must be asked for
// just as the dialog asks for them, or different ones would be loaded.
void LoadConfigDialogFonts(const TUiLook& look)
{
    for (const QFont& font : {look.font, StyledUiFont(look, look.fontHeight, true, false)})
        QFontMetrics(font).horizontalAdvance(QStringLiteral("Quoril Configuration"));
}

// Works in a fixed order. The engine and the configuration come first, since the later steps
// dereference them; then the widgets are built in design units, scaled and coloured, made
// reachable by keyboard, filled with the configuration's values, and connected to their handlers
// last. A new control has to be created in one of the build steps to take part in all that
// follows.
TAutoCfg::TAutoCfg(TQuoEngine* givenEngine, TRunConfig* givenConfig, QWidget* parent, const TUiLook& look,
                   std::function<void(const TUiLook&)> lookChosen, platform::TMessageMode messages)
    : QDialog(parent), uiLook(look), lookChosen_(std::move(lookChosen))
{
    // How a sub-dialog is run is held in a member, so that something else can be put in place of
    // the blocking exec(); ShowAbout goes through it.
    runModal = [](QDialog& dialog) { return dialog.exec(); };
    TakeEngineAndConfig(givenEngine, givenConfig, messages);
    messageOwner_.emplace(engine->ctx->messages, this);
    ownDialogs = std::make_unique<BrxImgUt::TQtFileDialogs>(uiLook.font);
    fileDialogs = ownDialogs.get();

    setWindowIcon(QIcon(QPixmap::fromImage(BrxPix::Get("QuoIcon"))));
    setWindowTitle(QStringLiteral("Quoril Configuration"));
    imageDlgDir = engine->commonFolder + "Images";
    bgColour = kDialogPaper;
    // Chosen before the build steps, because BuildWeightPage and AddWeightRow give it to the rows
    // as they are made.
    rowInk = uiLook.runMode == 'S' ? 0 : kRowInk;
    int width = designSize.width(), height = designSize.height();
    if (uiLook.size != 'n') {
        width = uiLook.ScaleX(width);
        height = uiLook.ScaleY(height);
    }
    designSize = QSize(width, height);
    setGeometry(0, 0, width, height);
    setMinimumSize(width, height);
    // Opened over the running saver, it comes up in the middle of the saver's screen.
    CentreOver(this, parent);

    BuildImageBox();
    BuildAudioBox();
    BuildTabPanel();
    BuildLowerBoxes();
    // Needs all boxes and list rows to exist: it goes through them one by one, and the column
    // widths depend on the row counts.
    ScaleAndColour();
    previewSize = preview->size();
    CondenseToFit(this);
    MakeKeyboardUsable();

    // The controls are filled before their signals are connected, so loading a value cannot run a
    // handler as if the user had changed it.
    LoadControls(*config);
    BindHandlers();
}

// Tears down in dependency order. The message owner scope refers to the engine's messages and goes
// first; an owned configuration was built on the engine and goes before it. A lent engine or
// configuration is left to its owner. The preview's picture is freed while the preview still
// exists, as Qt deletes child widgets only after this body.
TAutoCfg::~TAutoCfg()
{
    messageOwner_.reset();
    if (preview) {
        delete preview->picture;
        preview->picture = nullptr;
    }
    galleryFiles.clear();
    scriptFiles.clear();
    if (ownsConfig)
        delete config;
    config = nullptr;
    if (ownsEngine)
        delete engine;
    engine = nullptr;
}

// Engine and configuration may each be lent or absent, independently. A lent one is used in place
// and not flagged as owned; an absent one is created here, flagged, and later deleted by the
// destructor. The engine is settled first because a new configuration is built on it and read from
// its cfgPath.
void TAutoCfg::TakeEngineAndConfig(TQuoEngine* givenEngine, TRunConfig* givenConfig, platform::TMessageMode messages)
{
    if (givenEngine) {
        engine = givenEngine;
    } else {
        // The options import names the look before any widget is built.
        engine = new TEngineWithParts(this, 1, LookChoosingHook(uiLook, lookChosen_), messages);
        ownsEngine = 1;
    }
    if (givenConfig) {
        config = givenConfig;
        // A copy of another engine's configuration (the running saver's) is the dialog's while
        // it is open: its messages and files go through the dialog's own engine.
        if (ownsEngine)
            config->engine = engine;
    } else {
        config = new TRunConfig(*engine);
        ownsConfig = 1;
        LoadRunConfig(*config, engine->cfgPath);
    }
}

// Null brings back the dialog's own file dialogs, so the pointer set here is not null. An object
// passed in stays the caller's and must outlive its use by this dialog.
void TAutoCfg::SetFileDialogs(BrxImgUt::TFileDialogs* dialogs)
{
    fileDialogs = dialogs ? dialogs : ownDialogs.get();
}

// ---- building ----------------------------------------------------------------------------------

void TAutoCfg::BuildImageBox()
{
    // Rectangles here and in the other build steps are in design units relative to the parent
    // widget; ScaleAndColour turns them into the final ones.
    imageBox = MakeGroupBox(uiLook, this, {8, 8, 454, 226}, " Image Selection ", 0xAABB66);
    MakeLabel(uiLook, imageBox, QStringLiteral("Image\nSource"), {18, 21, 42, 29}, 2, kBxInk, uiLook.font);
    imageSourceDrop = MakeDrop(uiLook, imageBox, {64, 25, 130, 21}, {"Image Gallery", "Image Directory", "Desktop"});
    MakeLabel(uiLook, imageBox, QStringLiteral("Image\nSequence"), {218, 21, 58, 29}, 2, kBxInk, uiLook.font);
    imageOrderDrop = MakeDrop(uiLook, imageBox, {280, 25, 150, 21},
                              {"Random", "Sequential (begin first)", "Sequential (begin random)"});
    MakeCaption(uiLook, imageBox, "Image Gallery", {8, 56, 78, 16});
    galleryList = MakePathList(uiLook, imageBox, {8, 72, 300, 101});
    addGalleryButton = MakeButton(uiLook, imageBox, QStringLiteral("Add"), {313, 54, 33, 18}, 0x889955, uiLook.font);
    dirAddButton = MakeButton(uiLook, imageBox, QStringLiteral("Dir Add"), {348, 54, 45, 18}, 0xAA8833, uiLook.font);
    removeGalleryButton = MakeButton(uiLook, imageBox, QStringLiteral("Remove"), {395, 54, 49, 18}, 0x6666CC,
                                     uiLook.font);
    preview = new ImgBox(uiLook, imageBox);
    preview->engine = engine;
    preview->SetDesignRect(311, 72, 135, 101, true);
    preview->SetPaper(kCaptionPaper, true);
    MakeCaption(uiLook, imageBox, "Image Directory", {8, 182, 84, 16});
    imageDirLabel = MakeFolderLabel(uiLook, imageBox, {8, 198, 300, 18});
    selectImageDirButton = MakeButton(uiLook, imageBox, QStringLiteral("Select"), {311, 198, 46, 18}, 0x6FCACA,
                                      uiLook.font);
    imageSubDirsOpt = MakeOpt(uiLook, imageBox, QStringLiteral("Inc Sub Dirs"), {368, 199, 84, 17});
}

void TAutoCfg::BuildAudioBox()
{
    audioBox = MakeGroupBox(uiLook, this, {8, 242, 454, 94}, " Audio Options ", 0x7777CC);
    playAudioOpt = MakeOpt(uiLook, audioBox, QStringLiteral("Play Audio"), {30, 22, 77, 17});
    audioLoopOpt = MakeOpt(uiLook, audioBox, QStringLiteral("Loop"), {138, 22, 52, 17});
    showPlayerOpt = MakeOpt(uiLook, audioBox, QStringLiteral("Show Player"), {224, 22, 83, 17});
    audioRandomOpt = MakeOpt(uiLook, audioBox, QStringLiteral("Random Sequence"), {158, 43, 112, 17});
    MakeLabel(uiLook, audioBox, QStringLiteral("Audio Source"), {349, 16, 72, 15}, 3, kBxInk, uiLook.font);
    audioSourceDrop = MakeDrop(uiLook, audioBox, {335, 31, 100, 21}, {"Audio Directory", "Audio CD"});
    MakeCaption(uiLook, audioBox, "Audio Directory", {8, 50, 84, 16});
    audioDirLabel = MakeFolderLabel(uiLook, audioBox, {8, 66, 300, 18});
    selectAudioDirButton = MakeButton(uiLook, audioBox, QStringLiteral("Select"), {311, 66, 46, 18}, 0x66BBBB,
                                      uiLook.font);
    audioSubDirsOpt = MakeOpt(uiLook, audioBox, QStringLiteral("Inc Sub Dirs"), {368, 67, 84, 17});
}

void TAutoCfg::BuildTabPanel()
{
    tabPanel = MakePanel(uiLook, this, {470, 8, 300, 226}, TBxFrame::ThinOutset);
    tabBar = MakePanel(uiLook, tabPanel, {0, 0, 300, 21}, TBxFrame::ThinInset);
    tabBar->SetPaper(0xABABAB, true);
    pageHolder = MakePanel(uiLook, tabPanel, {0, 21, 300, 205}, TBxFrame::ThinInset);
    for (int i = 0; i < kTabCount; ++i) {
        BxButton* button = MakeButton(uiLook, tabBar, QString::fromUtf8(kTabs[i].name),
                                      {kTabs[i].x, 0, kTabs[i].width, 20}, 0, uiLook.font);
        button->SetColours(0, 0xABABAB, 0x3838BC, 0x8A5C28);
        MarkTab(*button, i == 0);
        tabButtons.push_back(button);
    }
    // The pages must fit within the holder's frame, so its margins come off the 300 by 205 units:
    // with a margin of 1 on each side a page would be 298 by 203.
    const QMargins inset = pageHolder->FrameMargins();
    const QRect pageRect(0, 0, 300 - inset.left() - inset.right(), 205 - inset.top() - inset.bottom());
    // Listed in the order of kTabs, since a page is found by its tab's index.
    for (BxPanel** page : {&controlPage, &toolsPage, &effectsPage, &masksPage, &tilesPage, &mapsPage, &scriptsPage}) {
        *page = MakePanel(uiLook, pageHolder, pageRect);
        (*page)->SetPaper(0, true);
        tabPages.push_back(*page);
    }
    BuildControlPage();
    // These two calls create toolList and effectList through their reference argument, so they
    // must come before the loop that adds rows.
    headerLabels[0] = BuildWeightPage(toolsPage, QStringLiteral("Tools Relative Frequency of Occurrence"), toolList);
    headerLabels[1] = BuildWeightPage(effectsPage, QStringLiteral("Effects Relative Frequency of Occurrence"), effectList);
    // Tools have codes below 2000, effects 2000 and above; each row keeps the engine's order.
    for (int i = 0; i < engine->codeCount && i < TQuoEngine::kMaxCodes; ++i) {
        const int32_t code = engine->codes[size_t(i)];
        // A code without a name still gets a row, with an empty caption, because the rows and the
        // code vectors must stay equally long.
        const std::string name = size_t(i) < engine->codeNames.size() ? engine->codeNames[size_t(i)] : std::string();
        // Code and row are added together, so entry i of toolCodes, entry i of toolRows and row i
        // of toolList are the same tool. Codes 1001, 2003, 1002 would give the tools 1001 and 1002
        // and the single effect 2003; 2000 itself is an effect.
        if (code < 2000) {
            toolCodes.push_back(code);
            AddWeightRow(toolList, name, toolRows);
        } else {
            effectCodes.push_back(code);
            AddWeightRow(effectList, name, effectRows);
        }
    }
    BuildMasksPage();
    BuildTilesPage();
    BuildMapsPage();
    BuildScriptsPage();
    for (int i = 1; i < kTabCount; ++i)
        tabPages[size_t(i)]->hide();
}

void TAutoCfg::BuildControlPage()
{
    BxPanel* page = controlPage;
    randomActionsOpt = MakeOpt(uiLook, page, QStringLiteral("Random Tools and Effects"), {10, 22, 154, 17});
    MakeLabel(uiLook, page, QStringLiteral("Relative Frequency"), {180, 8, 98, 14}, 1, kBxInk, uiLook.font);
    // The three frequency sliders of this page share the range 1 to 8 with the weight rows;
    // BindHandlers pairs each with the value label made right after it.
    randomSlider = MakeSlider(page, {174, 22, 88, 20}, 1, 8);
    randomValue = MakeValueLabel(uiLook, page, {272, 23, 14, 15}, 1);
    sequonsOpt = MakeOpt(uiLook, page, QStringLiteral("Tool and Effect Sequons"), {10, 43, 154, 17});
    sequonSlider = MakeSlider(page, {174, 43, 88, 20}, 1, 8);
    sequonValue = MakeValueLabel(uiLook, page, {272, 44, 14, 15}, 1);

    countsPanel = MakePanel(uiLook, page, {18, 67, 264, 99}, TBxFrame::ThinInset);
    countsPanel->SetPaper(kCountsPaper, true);
    MakeLabel(uiLook, countsPanel, QStringLiteral("Tools/Effects before New Image is Loaded"), {8, 12, 208, 15}, 2,
              kBxInk, uiLook.font);
    imageCountEdit = new BxEditNo(uiLook, countsPanel);
    imageCountEdit->SetDesignRect(222, 9, 32, 21);
    imageCountEdit->SetInk(0, false);
    MakeLabel(uiLook, countsPanel, QStringLiteral("Tools/Effects before Image is Reverted"), {8, 42, 208, 15}, 2,
              kBxInk, uiLook.font);
    revertCountEdit = new BxEditNo(uiLook, countsPanel);
    revertCountEdit->SetDesignRect(222, 39, 32, 21);
    revertCountEdit->SetInk(0, false);
    MakeLabel(uiLook, countsPanel, QStringLiteral("Effects Area"), {40, 72, 63, 15}, 2, kBxInk, uiLook.font);
    effectsAreaDrop = MakeDrop(uiLook, countsPanel, {109, 69, 108, 21},
                               {"Within Image", "Full Window", "Random Choice"});

    scriptsOpt = MakeOpt(uiLook, page, QStringLiteral("Scripted Sequences"), {10, 175, 122, 17});
    scriptSlider = MakeSlider(page, {174, 175, 88, 20}, 1, 8);
    scriptValue = MakeValueLabel(uiLook, page, {272, 176, 14, 15}, 1);
}

// Fills a page with a header and an empty list. The list comes back through `list`; the header is
// returned so that ScaleAndColour can set its font again. The three columns take the option, the
// slider and the value label that AddWeightRow puts in, so their number and order belong together.
BxText* TAutoCfg::BuildWeightPage(BxPanel* page, const QString& header, BxArray*& list)
{
    BxText* label = MakeLabel(uiLook, page, header, {28, 7, 240, 16}, 3, kHeaderInk,
                              StyledUiFont(uiLook, uiLook.fontHeight, true, true));
    list = new BxArray(uiLook, page);
    list->SetDesignRect(28, 24, 240, 170);
    list->setColumnCount(3);
    list->setFrameStyle(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->verticalHeader()->setDefaultSectionSize(kWeightRowHeight);
    list->SetColours(rowInk, 0, uiLook.font, false);
    return label;
}

// Adds one row of three widgets and records them in `rows`, whose index then equals the list's
// row. The widgets are made without a parent; setCellWidget hands each to the list, which deletes
// it, so the pointers kept in TWeightRow must not be deleted.
void TAutoCfg::AddWeightRow(BxArray* list, const std::string& name, std::vector<TWeightRow>& rows)
{
    const int row = list->rowCount();
    list->insertRow(row);
    TWeightRow widgets;
    widgets.opt = new BxOpt(uiLook, ToQ(name), nullptr);
    widgets.opt->SetDesignInk(rowInk);
    widgets.slider = new BxSlider(nullptr);
    widgets.slider->setRange(1, 8);
    widgets.slider->setValue(1);
    widgets.slider->owner = list;
    widgets.value = new BxText(uiLook, nullptr);
    widgets.value->setFont(StyledUiFont(uiLook, uiLook.fontHeight, true, false));
    widgets.value->SetAlign(3);
    widgets.value->SetDesignInk(rowInk);
    list->setCellWidget(row, 0, widgets.opt);
    list->setCellWidget(row, 1, widgets.slider);
    list->setCellWidget(row, 2, widgets.value);
    rows.push_back(widgets);
}

void TAutoCfg::BuildMasksPage()
{
    BxPanel* page = masksPage;
    maskingOpt = MakeOpt(uiLook, page, QStringLiteral("Include Masking"), {16, 18, 102, 17});
    MakeLabel(uiLook, page, QStringLiteral("Percent Usage of Masking"), {141, 6, 130, 14}, 1, kBxInk, uiLook.font);
    // The usage sliders on this page and on the tile and map pages are percentages from 0 to 100,
    // where the frequency sliders start at 1.
    maskSlider = MakeSlider(page, {135, 21, 120, 20}, 0, 100);
    maskValue = MakeValueLabel(uiLook, page, {260, 23, 26, 14}, 1);
    MakeLabel(uiLook, page, QStringLiteral("Mask Background"), {29, 52, 96, 14}, 3, kBxInk, uiLook.font);
    maskBackgroundDrop = MakeDrop(uiLook, page, {20, 66, 114, 21},
                                  {"Mask Color", "Original Image", "Last Set Image", "Random Choice"});
    MakeLabel(uiLook, page, QStringLiteral("Mask Mode"), {42, 102, 70, 14}, 3, kBxInk, uiLook.font);
    maskModeDrop = MakeDrop(uiLook, page, {42, 116, 70, 21}, {"On/Off", "Blend", "Random"});

    maskShapesBox = new BxTitleBox(uiLook, page);
    maskShapesBox->SetDesignRect(160, 48, 112, 102, true);
    maskShapesBox->SetFrame(TBxFrame::ThinInset);
    maskShapesBox->SetTitle(QStringLiteral("Mask Shapes"), 0xABABAB, 0, kTitleCentredNoFrame, kTitlePlain);
    const char* const shapes[5] = {"Circle", "Oval", "Diamond", "Hexagon", "Current Stencil"};
    // The options stand 16 units apart from 18 down: 18, 34, 50, 66, 82, the last ending at 98 in
    // a box 102 high. The fifth is 100 wide in place of 84 for its longer caption, and
    // maskShapeOpts keeps the order of `shapes`.
    for (int i = 0; i < 5; ++i)
        maskShapeOpts[size_t(i)] = MakeOpt(uiLook, maskShapesBox, QString::fromUtf8(shapes[i]),
                                           {10, 18 + 16 * i, i < 4 ? 84 : 100, 16});

    randomMaskBackgroundOpt = MakeOpt(uiLook, page, QStringLiteral("Randomly Set Mask Background Image"),
                                      {42, 157, 212, 17});
    randomMaskStencilsOpt = MakeOpt(uiLook, page, QStringLiteral("Randomly Create Mask Stencils"), {42, 178, 180, 17});
}

void TAutoCfg::BuildTilesPage()
{
    BxPanel* page = tilesPage;
    tilingOpt = MakeOpt(uiLook, page, QStringLiteral("Include Tiling"), {20, 22, 88, 17});
    MakeLabel(uiLook, page, QStringLiteral("Percent Usage of Tiling"), {143, 6, 120, 15}, 3, kBxInk, uiLook.font);
    tilingSlider = MakeSlider(page, {121, 20, 150, 21}, 0, 100);
    tilingValue = MakeValueLabel(uiLook, page, {271, 20, 26, 17}, 3);
    MakeLabel(uiLook, page, QStringLiteral("Use Tile Centering"), {12, 48, 100, 15}, 3, kBxInk, uiLook.font);
    centeringDrop = MakeDrop(uiLook, page, {27, 63, 70, 21}, {"Never", "Always", "Random"});
    MakeLabel(uiLook, page, QStringLiteral("Use Tile Wandering"), {12, 91, 100, 15}, 3, kBxInk, uiLook.font);
    wanderingDrop = MakeDrop(uiLook, page, {27, 106, 70, 21}, {"Never", "Always", "Random"});
    MakeLabel(uiLook, page, QStringLiteral("Shift Type"), {12, 134, 100, 15}, 3, kBxInk, uiLook.font);
    shiftTypeDrop = MakeDrop(uiLook, page, {27, 149, 70, 21}, {"Tile", "Image", "Random"});
    randomRotationsOpt = MakeOpt(uiLook, page, QStringLiteral("Random Rotations"), {10, 178, 110, 17});
    MakeLabel(uiLook, page, QStringLiteral("Wander Patterns"), {154, 48, 96, 15}, 3, kBxInk, uiLook.font);

    wanderList = new BxArray(uiLook, page);
    wanderList->SetDesignRect(127, 63, 150, 133);
    wanderList->setColumnCount(1);
    wanderList->setSelectionMode(QAbstractItemView::NoSelection);
    wanderList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One option for each wander pattern of the engine, so wanderOpts[i] belongs to row i and to
    // wanderNames[i]. As in AddWeightRow, the list owns the option once it is set in a cell.
    for (const std::string& name : engine->wanderNames) {
        auto* opt = new BxOpt(uiLook, ToQ(name), nullptr);
        opt->SetDesignInk(0);
        const int row = wanderList->rowCount();
        wanderList->insertRow(row);
        wanderList->setCellWidget(row, 0, opt);
        wanderOpts.push_back(opt);
    }
}

// The list gets the same settings as in BuildWeightPage but its own place, below the mapping
// controls and 130 units high against 170.
void TAutoCfg::BuildMapsPage()
{
    BxPanel* page = mapsPage;
    mappingOpt = MakeOpt(uiLook, page, QStringLiteral("Include Mapping"), {20, 23, 94, 17});
    MakeLabel(uiLook, page, QStringLiteral("Percent Usage of Mapping"), {128, 6, 148, 15}, 3, kBxInk, uiLook.font);
    mappingSlider = MakeSlider(page, {128, 21, 120, 21}, 0, 100);
    mappingValue = MakeValueLabel(uiLook, page, {248, 23, 28, 17}, 2);
    headerLabels[2] = MakeLabel(uiLook, page, QStringLiteral("Maps Relative Frequency of Occurrence"),
                                {20, 48, 256, 16}, 3, kHeaderInk, StyledUiFont(uiLook, uiLook.fontHeight, true, true));
    mapList = new BxArray(uiLook, page);
    mapList->SetDesignRect(20, 64, 256, 130);
    mapList->setColumnCount(3);
    mapList->setFrameStyle(QFrame::NoFrame);
    mapList->setSelectionMode(QAbstractItemView::NoSelection);
    mapList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mapList->verticalHeader()->setDefaultSectionSize(kWeightRowHeight);
    mapList->SetColours(rowInk, 0, uiLook.font, false);
    for (int i = 0; i < engine->MapCount(); ++i) {
        // mapCodes, mapRows and the list's rows grow together, so one index serves all three; a
        // map without a name gets an empty caption.
        mapCodes.push_back(engine->mapCodes[size_t(i)]);
        AddWeightRow(mapList, size_t(i) < engine->mapNames.size() ? engine->mapNames[size_t(i)] : std::string(), mapRows);
    }
}

void TAutoCfg::BuildScriptsPage()
{
    BxPanel* page = scriptsPage;
    scriptList = MakePathList(uiLook, page, {8, 7, 222, 157});
    MakeLabel(uiLook, page, QStringLiteral("Script Sequence"), {15, 176, 90, 15}, 2, kBxInk, uiLook.font);
    scriptOrderDrop = MakeDrop(uiLook, page, {110, 173, 160, 21},
                               {"Random", "Sequential (begin first)", "Sequential (begin random)"});
    addScriptsButton = MakeButton(uiLook, page, QStringLiteral("Add..."), {238, 52, 50, 22}, 0xBF8D37, uiLook.font);
    removeScriptsButton = MakeButton(uiLook, page, QStringLiteral("Remove"), {238, 94, 50, 22}, 0x6565CA, uiLook.font);
}

void TAutoCfg::BuildLowerBoxes()
{
    cfgFileBox = MakeGroupBox(uiLook, this, {8, 344, 454, 52}, " Configuration File ", 0xBFBF4F);
    cfgFileLabel = MakeFolderLabel(uiLook, cfgFileBox, {8, 25, 311, 18});
    loadButton = MakeButton(uiLook, cfgFileBox, QStringLiteral("Load"), {323, 25, 35, 18}, 0x889955, uiLook.font);
    newButton = MakeButton(uiLook, cfgFileBox, QStringLiteral("New"), {360, 25, 33, 18}, 0x3A7ACA, uiLook.font);
    saveAsButton = MakeButton(uiLook, cfgFileBox, QStringLiteral("Save As"), {395, 25, 51, 18}, 0xAA8833, uiLook.font);

    displayBox = MakeGroupBox(uiLook, this, {490, 242, 260, 58}, " Display Options ", 0xBB88AA);
    skipFinalRendersOpt = MakeOpt(uiLook, displayBox, QStringLiteral("Skip Final Improved Quality Renders"),
                                  {35, 30, 200, 17});

    buttonPanel = MakePanel(uiLook, this, {537, 322, 166, 62});
    // ScaleAndColour makes this bold font again for the four buttons, so a button added here must
    // be added to its list too.
    const QFont bold = StyledUiFont(uiLook, uiLook.fontHeight, true, false);
    saveButton = MakeButton(uiLook, buttonPanel, QStringLiteral("Save"), {0, 0, 66, 22}, 0xDD8D65, bold);
    cancelButton = MakeButton(uiLook, buttonPanel, QStringLiteral("Cancel"), {100, 0, 66, 22}, 0x6565DE, bold);
    helpButton = MakeButton(uiLook, buttonPanel, QStringLiteral("Help"), {0, 40, 66, 22}, 0x8DDE65, bold);
    aboutButton = MakeButton(uiLook, buttonPanel, QStringLiteral("About"), {100, 40, 66, 22}, 0x63D4D4, bold);
}

// Two separate steps: sizes and fonts unless the size is 'n', and system colours in run mode 'S'.
// Between them the page geometry and the column widths are set, whatever the size and mode.
void TAutoCfg::ScaleAndColour()
{
    if (uiLook.size != 'n') {
        for (BxPanel* panel : std::initializer_list<BxPanel*>{imageBox, preview, audioBox, tabPanel, tabBar, pageHolder,
                                                             countsPanel, maskShapesBox, displayBox, cfgFileBox,
                                                             buttonPanel})
            panel->Rescale(true);
        for (BxPanel* page : tabPages)
            page->Rescale(false);
        // Fonts other than the plain one are set again after Rescale, so that the bold and styled
        // texts do not depend on the font that call leaves them.
        const QFont bold = StyledUiFont(uiLook, uiLook.fontHeight, true, false);
        for (BxText* label : {randomValue, sequonValue, scriptValue, maskValue, tilingValue, mappingValue})
            label->setFont(bold);
        for (BxButton* button : {saveButton, cancelButton, helpButton, aboutButton})
            button->setFont(bold);
        for (BxText* header : headerLabels)
            header->setFont(StyledUiFont(uiLook, uiLook.fontHeight, true, true));
        // Rows carrying a slider keep room for it at every size.
        for (BxArray* list : {toolList, effectList, mapList})
            list->verticalHeader()->setDefaultSectionSize(uiLook.ScaleY(kWeightRowHeight));
        for (std::vector<TWeightRow>* rows : {&toolRows, &effectRows, &mapRows})
            for (TWeightRow& row : *rows) {
                row.opt->setFont(uiLook.font);
                row.value->setFont(bold);
            }
        for (BxOpt* opt : wanderOpts)
            opt->setFont(uiLook.font);
    }
    // The pages fill their holder at every size.
    const QRect inside = pageHolder->rect().marginsRemoved(pageHolder->FrameMargins());
    // Runs once pageHolder has its scaled size, and replaces the rectangle the pages got in
    // BuildTabPanel.
    for (BxPanel* page : tabPages)
        page->setGeometry(inside);
    // Comes after the rescale, the row heights and the rows themselves, all of which FitColumns
    // reads.
    FitColumns(*toolList, kToolColumns);
    FitColumns(*effectList, kToolColumns);
    FitColumns(*mapList, kMapColumns);

    if (uiLook.runMode == 'S') {
        bgColour = uiLook.PaperColour();
        const TColourRef face = uiLook.FaceColour();
        for (BxPanel* panel : std::initializer_list<BxPanel*>{imageBox, preview, audioBox, tabPanel, tabBar, pageHolder})
            panel->ApplySysColours(face);
        for (BxPanel* page : tabPages)
            page->ApplySysColours(face);
        for (BxPanel* panel : {countsPanel, static_cast<BxPanel*>(displayBox), static_cast<BxPanel*>(cfgFileBox), buttonPanel})
            panel->ApplySysColours(face);
        // maskShapesBox takes the two colours the other way round: paper on the box and face on
        // its title, where the group boxes have face on the box and paper on the title.
        maskShapesBox->ApplySysColours(uiLook.PaperColour());
        for (BxTitleBox* box : {imageBox, audioBox, displayBox, cfgFileBox})
            box->title->SetPaper(uiLook.PaperColour(), false);
        maskShapesBox->title->SetPaper(face, false);
    }
}

// findChildren searches the whole tree, so the options and sliders inside list cells are reached
// too. It has to run after all building, since a control made later would keep its own focus
// policy.
void TAutoCfg::MakeKeyboardUsable()
{
    // The widgets take no focus of their own; in this dialog every control is reached with Tab
    // and worked with the keys. No button is a default button, so Enter never saves.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<BxButton*>(w) || qobject_cast<BxOpt*>(w) || qobject_cast<BxDrop*>(w) ||
            qobject_cast<BxEditNo*>(w) || qobject_cast<BxSlider*>(w) || qobject_cast<BxArray*>(w))
            w->setFocusPolicy(Qt::StrongFocus);
    }
}

void TAutoCfg::BindHandlers()
{
    // `i` is captured by value, so each button keeps its own index after the loop has moved on.
    for (int i = 0; i < kTabCount; ++i)
        connect(tabButtons[size_t(i)], &QPushButton::clicked, this, [this, i] { SelectTab(i); });
    connect(saveButton, &QPushButton::clicked, this, [this] { SaveAndClose(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { CloseCancel(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { HelpConfig(); });
    connect(aboutButton, &QPushButton::clicked, this, [this] { ShowAbout(); });
    // Slider and label are captured as copies of the pointers, so the handler stays valid after
    // this function returns and does not depend on the row vectors they were read from. Naming
    // `this` as context ends the connection with the dialog.
    auto bindSlider = [this](BxSlider* slider, BxText* label) {
        connect(slider, &QSlider::valueChanged, this, [this, slider, label] { ShowSliderValue(slider, label); });
    };
    bindSlider(randomSlider, randomValue);
    bindSlider(sequonSlider, sequonValue);
    bindSlider(scriptSlider, scriptValue);
    bindSlider(maskSlider, maskValue);
    bindSlider(tilingSlider, tilingValue);
    bindSlider(mappingSlider, mappingValue);
    for (std::vector<TWeightRow>* rows : {&toolRows, &effectRows, &mapRows})
        for (TWeightRow& row : *rows)
            bindSlider(row.slider, row.value);
    connect(addScriptsButton, &QPushButton::clicked, this, [this] { AddScripts(); });
    connect(removeScriptsButton, &QPushButton::clicked, this, [this] { RemoveScripts(); });
    connect(galleryList, &QAbstractItemView::clicked, this, [this] { PreviewGalleryImage(); });
    connect(addGalleryButton, &QPushButton::clicked, this, [this] { AddGalleryFiles(); });
    connect(dirAddButton, &QPushButton::clicked, this, [this] { AddGalleryDir(); });
    connect(removeGalleryButton, &QPushButton::clicked, this, [this] { RemoveGalleryFiles(); });
    connect(selectImageDirButton, &QPushButton::clicked, this, [this] { SelectImageDir(); });
    connect(selectAudioDirButton, &QPushButton::clicked, this, [this] { SelectAudioDir(); });
    connect(loadButton, &QPushButton::clicked, this, [this] { LoadCfgFile(); });
    connect(newButton, &QPushButton::clicked, this, [this] { NewCfgFile(); });
    connect(saveAsButton, &QPushButton::clicked, this, [this] { SaveCfgFileAs(); });
}

void TAutoCfg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(bgColour));
}

// ---- the dialog's life -------------------------------------------------------------------------

void TAutoCfg::SaveAndClose()
{
    // The values go to a copy first: a save that fails leaves the record (and the running
    // saver's settings) as they were, and the dialog stays open.
    TRunConfig record = *config;
    StoreControls(record);
    // A copy as well, so that a failed save cannot alter cfgFilePath.
    std::string path = cfgFilePath;
    if (!SaveRunConfig(record, path)) {
        // Works the weights out again from the configuration still in force, not from the copy
        // that could not be saved.
        ComputeWeights(*config);
        return;
    }
    *config = record;
    // Taken from the record just assigned, so that the dialog and the configuration name the same
    // file.
    cfgFilePath = config->cfgPath;
    // Engine and registry are touched only when the file is another one; saving again to the same
    // file writes no registry value.
    if (cfgFilePath != engine->cfgPath) {
        engine->cfgPath = cfgFilePath;
        RegKey key(RegScope::User, engine->regKeyPath);
        key.SetString(kSaveCfgValue, cfgFilePath);
        key.Sync();
    }
    done(kSaved);
}

// Uses done() rather than reject(), because reject() is overridden to come here and the two would
// call each other without end.
void TAutoCfg::CloseCancel() { done(kCancelled); }

// Qt calls reject() on Escape and when the window is closed; both then end exec() with kCancelled
// instead of QDialog's 0.
void TAutoCfg::reject() { CloseCancel(); }

void TAutoCfg::HelpConfig() { engine->ShowHelpTopic("Aef600.htm"); }

// The About dialog lives on the stack, so it must be finished when runModal returns; one that
// merely showed it would see it destroyed at the end of this function. The window flag is set
// before showing, since changing it on a visible window hides that window.
void TAutoCfg::ShowAbout()
{
    TAboutQuo about(engine, uiLook, this);
    about.setWindowFlag(Qt::Tool, true);
    about.setWindowModality(Qt::ApplicationModal);
    runModal(about);
    activateWindow();
}
