/*
 * Drives the configuration dialog TAutoCfg through its controls and members, then checks what
 * reaches the run record, the saved file, the stored settings and the message list. Most tests
 * prepare the engine and record of ConfigFixture first and call MakeDialog afterwards, because the
 * controls are filled while the dialog is built. From there LoadControls carries values from a
 * record to the controls and StoreControls carries them back, either called directly or reached
 * through a button. Windows that would wait for a user are answered by the fake file dialogs, a
 * runModal hook, a timer or a BoxAnswerer, each of which has to be in place before the call that
 * opens the window.
 */
#include "config/auto_cfg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "config/add_from_dir.h"
#include "config_fixture.h"
#include "engine/dib.h"
#include "engine/options_format.h"
#include "platform/registry.h"
#include "widgets/bx_button.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_edit_no.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_panel.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/img_box.h"

namespace {

using config_test::ConfigFixture;

class AutoCfgTest : public ConfigFixture {
protected:
    // The dialog works on the fixture's engine and record through plain pointers, so it has to go
    // first. Held in a local of the test body, it does: the fixture's members are destroyed later.
    std::unique_ptr<TAutoCfg> MakeDialog(const TUiLook& look = TUiLook())
    {
        auto dialog = std::make_unique<TAutoCfg>(engine.get(), config.get(), nullptr, look);
        dialog->SetFileDialogs(&dialogs);
        return dialog;
    }

    // Reads column 0 row by row, so that a test can compare what the list shows with the path
    // vector the dialog keeps beside it. Each row must have an item there, since it is
    // dereferenced.
    static std::vector<std::string> RowTexts(const BxArray& list)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < list.rowCount(); ++row)
            texts.push_back(list.item(row, 0)->text().toStdString());
        return texts;
    }
};

TEST_F(AutoCfgTest, WindowSizeFollowsTheUiSizeLetter)
{
    // 'n' is the base size; 'c' is three times as large (778 x 405 becomes 2334 x 1215) and 's'
    // four times (3112 x 1620). The letters between them are not whole multiples, so each size is
    // spelled out.
    const struct {
        char letter;
        QSize size;
    } cases[] = {{'n', {778, 405}},   {'l', {937, 481}},   {'j', {1079, 557}},  {'h', {1273, 683}},
                 {'e', {1556, 835}},  {'g', {1857, 962}},  {'c', {2334, 1215}}, {'s', {3112, 1620}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        const auto dialog = MakeDialog(MakeUiLook('W', c.letter, false));
        EXPECT_EQ(dialog->size(), c.size);
        EXPECT_EQ(dialog->minimumSize(), c.size);
        // The Control page fills its holder at every size.
        EXPECT_EQ(dialog->controlPage->geometry(),
                  dialog->pageHolder->rect().marginsRemoved(dialog->pageHolder->FrameMargins()));
    }
    // At three times the base, the audio box's 8, 242, 454, 94 becomes 24, 726, 1362, 282 and the
    // 11 pixel font becomes 33.
    const auto dialog = MakeDialog(MakeUiLook('W', 'c', false));
    EXPECT_EQ(dialog->audioBox->geometry(), QRect(24, 726, 1362, 282));
    EXPECT_EQ(dialog->saveButton->font().pixelSize(), 33);
    EXPECT_TRUE(dialog->saveButton->font().bold());
    // A dialog made after it, in the plain look, is not touched by the large one.
    const auto plain = MakeDialog();
    // The large dialog is still alive at this point, so a scale shared between dialogs would show
    // up here as wrong sizes.
    EXPECT_EQ(plain->size(), QSize(778, 405));
    EXPECT_EQ(plain->audioBox->geometry(), QRect(8, 242, 454, 94));
    EXPECT_EQ(plain->saveButton->font().pixelSize(), 11);
}

// Without an engine of the caller's, the stored options name the look: the caller learns it
// once, before the widgets are built in it.
TEST(AutoCfgOwnEngine, TakesTheLookOfTheStoredOptions)
{
    const struct {
        char style, size;
        uint8_t dark;
        QSize window;
        uint32_t paper;  // of the dialog
    } cases[] = {{'S', 'h', 1, {1273, 683}, 0xD4D4D4}, {'W', 'n', 0, {778, 405}, 0x242424}, {'C', 'j', 0, {1079, 557}, 0x242424}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.style) + c.size);
        // Made anew for each case and declared before the dialog, so the settings are in place
        // when the dialog reads them and stay until it is gone.
        quoril_test::ScopedSettings settings;
        TQuoOptsRec opts = kDefaultQuoOpts;
        opts.version = 31;
        opts.uiStyle = c.style;
        opts.uiSize = c.size;
        opts.darkFlag = c.dark;
        {
            // The key's scope ends before the dialog is built. A failed write stops the test here
            // instead of turning up later as a wrong look.
            RegKey key(RegScope::User, kRegKeyPath);
            // The options are stored as the raw bytes of the record, so the layout of TQuoOptsRec
            // is also the stored format.
            key.SetBinary("QuoOpts", &opts, int(sizeof opts));
            ASSERT_TRUE(key.Sync());
        }
        std::vector<TUiLook> told;
        // A count can't be -1, so this value tells "never called" apart from "called while there
        // were no panels".
        qsizetype widgetsWhenTold = -1;
        QWidget owner;
        // The look passed in differs from each case at least in its size letter 's', so a match
        // below can only come from the stored options.
        TAutoCfg dialog(nullptr, nullptr, &owner, MakeUiLook('S', 's', true), [&](const TUiLook& look) {
            told.push_back(look);
            widgetsWhenTold = owner.findChildren<BxPanel*>().size();
        });
        // Shows that the search beneath the owner does find the dialog's panels; without it, the
        // count of 0 taken in the callback would prove nothing.
        EXPECT_FALSE(owner.findChildren<BxPanel*>().isEmpty());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(widgetsWhenTold, 0);
        EXPECT_EQ(told[0].runMode, c.style);
        EXPECT_EQ(told[0].size, c.size);
        EXPECT_EQ(told[0].dark, c.dark != 0);
        EXPECT_EQ(dialog.uiLook.runMode, c.style);
        EXPECT_EQ(dialog.uiLook.size, c.size);
        EXPECT_EQ(dialog.size(), c.window);
        EXPECT_EQ(dialog.bgColour, c.paper);
        EXPECT_EQ(dialog.saveButton->UiLook().runMode, c.style);
    }
}

TEST_F(AutoCfgTest, RowsComeFromTheEngineTablesSplitAtCode2000)
{
    const auto dialog = MakeDialog();
    // The expected split is counted from the engine's own codes, so the test holds when actions
    // are added to the engine.
    size_t tools = 0;
    for (int i = 0; i < engine->codeCount; ++i)
        tools += engine->codes[size_t(i)] < 2000 ? 1 : 0;
    // Keeps the test from passing on an empty list, and makes the front() calls below valid.
    ASSERT_GT(tools, 0u);
    EXPECT_EQ(size_t(dialog->toolList->rowCount()), tools);
    EXPECT_EQ(dialog->toolCodes.size(), tools);
    EXPECT_EQ(dialog->effectList->rowCount(), engine->codeCount - int(tools));
    for (int32_t code : dialog->toolCodes)
        EXPECT_LT(code, 2000);
    for (int32_t code : dialog->effectCodes)
        EXPECT_GE(code, 2000);
    // Presumes that the engine's first code is itself below 2000, so that the first tool row bears
    // the first name.
    EXPECT_EQ(dialog->toolRows.front().opt->text().toStdString(), engine->codeNames.front());
    EXPECT_EQ(dialog->mapList->rowCount(), engine->MapCount());
    EXPECT_EQ(dialog->wanderOpts.size(), engine->wanderNames.size());
}

TEST_F(AutoCfgTest, OnlyTheControlPageShowsAtStartAndTabsSwitchPages)
{
    const auto dialog = MakeDialog();
    // Has to stop the test on failure, because the pages are indexed up to 6 below.
    ASSERT_EQ(dialog->tabPages.size(), 7u);
    EXPECT_FALSE(dialog->tabPages[0]->isHidden());
    for (size_t i = 1; i < 7; ++i)
        EXPECT_TRUE(dialog->tabPages[i]->isHidden()) << i;
    EXPECT_TRUE(dialog->tabButtons[0]->selected);

    // A switch has to change both sides: the new page and button turn on, the old ones turn off.
    // Checking only the new page would miss two pages showing at once.
    dialog->tabButtons[3]->click();
    EXPECT_EQ(dialog->curTab, 3);
    EXPECT_TRUE(dialog->tabPages[0]->isHidden());
    EXPECT_FALSE(dialog->tabPages[3]->isHidden());
    EXPECT_TRUE(dialog->tabButtons[3]->selected);
    EXPECT_EQ(dialog->tabButtons[3]->tabFlag, 1);
    EXPECT_FALSE(dialog->tabButtons[0]->selected);
    EXPECT_EQ(dialog->tabButtons[0]->tabFlag, 0);

    // 3 is the current tab, and choosing it again must not hide its page. The other values lie
    // outside 0 to 6 and must leave the choice alone.
    for (int index : {3, -1, 7, 100}) {
        dialog->SelectTab(index);
        EXPECT_EQ(dialog->curTab, 3) << index;
        EXPECT_FALSE(dialog->tabPages[3]->isHidden()) << index;
    }
}

// A record with a value other than the default in every field the dialog edits.
void FillRecord(TRunConfig& c, const TQuoEngine& e)
{
    TRunOptsBlock& o = c.opts;
    o.randomActionsOn = 0;
    o.randomWeight = 7;
    o.sequonsOn = 0;
    o.sequonWeight = 5;
    o.actionsPerImage = 31;
    o.actionsPerRevert = 3;
    o.effectsArea = 2;
    o.scriptsOn = 1;
    o.scriptWeight = 4;
    o.maskingOn = 0;
    o.maskPercent = 77;
    o.maskBackground = 3;
    o.maskMode = 1;
    // A mix of set and clear shapes, so that a dialog which sets or clears them all alike can't
    // pass.
    const uint8_t shapes[5] = {0, 1, 0, 1, 1};
    std::memcpy(o.maskShapes, shapes, sizeof shapes);
    o.randomMaskBackground = 0;
    o.randomMaskStencils = 0;
    o.tilingOn = 0;
    o.tilingPercent = 42;
    o.tileCentering = 1;
    o.tileWandering = 0;
    o.shiftType = 1;
    o.randomRotations = 0;
    o.mappingOn = 0;
    o.mappingPercent = 63;
    o.scriptOrder = 2;
    o.imageSource = 'D';
    o.imageOrder = 'S';
    o.imageSubDirs = 1;
    o.playAudio = 1;
    o.audioLoop = 1;
    o.showPlayer = 0;
    o.audioRandom = 0;
    o.audioSource = 'C';
    o.audioSubDirs = 1;
    o.skipFinalRenders = 1;
    // Effects listed before the tools; each entry with its own weight.
    c.actionEntries.clear();
    // Walks the engine's codes backwards, so the record's order is the reverse of the engine's.
    // Flag and weight follow the engine index i, not the place in the record: index 4 is enabled
    // with weight 5, index 3 is disabled with weight 4. Loading by position instead of by code
    // would mix them up.
    for (int i = e.codeCount - 1; i >= 0; --i)
        c.actionEntries.push_back(MakeWeightEntry(e.codes[size_t(i)], uint8_t(i % 3 != 0), 1 + i % 8));
    // The shift by 3 gives the maps other weights than the actions at the same index: map 0 is
    // disabled with weight 4, map 5 enabled with weight 1.
    for (size_t i = 0; i < c.mapEntries.size(); ++i) {
        c.mapEntries[i].enabled = uint8_t(i % 2);
        c.mapEntries[i].weight = int32_t(1 + (i + 3) % 8);
    }
    // Reads two wander codes from the engine, so the caller must make sure that it has them. They
    // go in swapped, to show later that storing restores the engine's order.
    c.wanderCount = 2;
    c.wanderCodes[0] = e.ctx->wanderCodes[1];
    c.wanderCodes[1] = e.ctx->wanderCodes[0];
    c.scriptPaths = {"/s/b.qrs", "/s/a.qrs"};
    c.galleryPaths = {"/g/Z.jpg", "/g/a.jpg", "/g/B.jpg"};
    c.imageDir = "/pictures";
    c.audioDir = "/music";
    c.cfgPath = "/cfg/mine.quo";
}

TEST_F(AutoCfgTest, LoadThenStoreKeepsEveryControlsValue)
{
    // Must come before FillRecord, which reads the first two wander codes without a check of its
    // own.
    ASSERT_GE(engine->ctx->wanderCount, 2);
    FillRecord(*config, *engine);
    const auto dialog = MakeDialog();
    EXPECT_EQ(dialog->cfgFilePath, "/cfg/mine.quo");
    EXPECT_EQ(dialog->imageDir, "/pictures");
    EXPECT_EQ(dialog->randomValue->text(), "7");
    // The record holds letters where the drop-downs hold positions: 'D' is entry 2 of the image
    // sources and 'C' entry 1 of the audio sources.
    EXPECT_EQ(dialog->imageSourceDrop->currentIndex(), 2);
    EXPECT_EQ(dialog->audioSourceDrop->currentIndex(), 1);
    // Lists are shown sorted by byte value.
    EXPECT_EQ(dialog->galleryFiles, (std::vector<std::string>{"/g/B.jpg", "/g/Z.jpg", "/g/a.jpg"}));
    EXPECT_EQ(dialog->galleryList->rowCount(), 3);
    EXPECT_EQ(dialog->preview->imageCount, 3);

    TRunConfig stored(*engine);
    // Gives the fresh record the folder and sub-folder choice the dialog already holds, so that
    // storing is not taken for a change of image folder.
    stored.imageDir = "/pictures";
    stored.opts.imageSubDirs = 1;
    dialog->StoreControls(stored);
    // Compares the whole block at once, so options without a control have to agree too. A new
    // option is only put to the test here once FillRecord gives it a value other than its default.
    EXPECT_EQ(std::memcmp(&stored.opts, &config->opts, sizeof stored.opts), 0);
    // Actions come back in the engine's order whatever the record's order was.
    ASSERT_EQ(int(stored.actionEntries.size()), std::min(engine->codeCount, TRunConfig::kActionCapacity));
    // Repeats the formulas of FillRecord for the same engine index: at i = 3 the entry is disabled
    // with weight 4, at i = 9 disabled with weight 2.
    for (size_t i = 0; i < stored.actionEntries.size(); ++i) {
        EXPECT_EQ(stored.actionEntries[i].code, engine->codes[i]);
        EXPECT_EQ(stored.actionEntries[i].enabled, uint8_t(i % 3 != 0)) << i;
        EXPECT_EQ(stored.actionEntries[i].weight, int32_t(1 + i % 8)) << i;
    }
    ASSERT_EQ(stored.mapEntries.size(), config->mapEntries.size());
    for (size_t i = 0; i < stored.mapEntries.size(); ++i) {
        EXPECT_EQ(stored.mapEntries[i].enabled, config->mapEntries[i].enabled) << i;
        EXPECT_EQ(stored.mapEntries[i].weight, config->mapEntries[i].weight) << i;
    }
    // Wander codes in the engine's order.
    ASSERT_EQ(stored.wanderCount, 2);
    EXPECT_EQ(stored.wanderCodes[0], engine->ctx->wanderCodes[0]);
    EXPECT_EQ(stored.wanderCodes[1], engine->ctx->wanderCodes[1]);
    EXPECT_EQ(stored.scriptPaths, (std::vector<std::string>{"/s/a.qrs", "/s/b.qrs"}));
    // FillRecord never sets the counts; storing has to bring them in line with the lists.
    EXPECT_EQ(stored.scriptCount, 2);
    EXPECT_EQ(stored.galleryPaths, dialog->galleryFiles);
    EXPECT_EQ(stored.galleryCount, 3);
    EXPECT_EQ(stored.audioDir, "/music");
}

TEST_F(AutoCfgTest, StoreGuardsCountsLettersAndLists)
{
    const auto dialog = MakeDialog();
    // An empty field, zero and negative numbers are all raised to 1 on storing; a valid number
    // such as 12 passes unchanged.
    struct {
        const char* text;
        int32_t stored;
    } counts[] = {{"", 1}, {"0", 1}, {"-5", 1}, {"12", 12}};
    for (const auto& c : counts) {
        dialog->imageCountEdit->setText(c.text);
        dialog->revertCountEdit->setText(c.text);
        // A fresh record in each pass, so that a value left by the case before can't be taken for
        // a stored one.
        TRunConfig record(*engine);
        dialog->StoreControls(record);
        EXPECT_EQ(record.opts.actionsPerImage, c.stored) << c.text;
        EXPECT_EQ(record.opts.actionsPerRevert, c.stored) << c.text;
    }

    // Unknown letters show the first entry and store its letter.
    config->opts.imageSource = '?';
    config->opts.imageOrder = 'q';
    // This is a zero byte, not the character '0', and counts as an unknown letter as well.
    config->opts.audioSource = 0;
    // Positions outside their lists show the first entry too.
    config->opts.effectsArea = 3;
    // Together the three fields try one position past the end (3, where 2 is still valid for the
    // effects area), one below zero and one far beyond.
    config->opts.maskBackground = -1;
    config->opts.scriptOrder = 99;
    config->opts.randomWeight = 0;
    dialog->LoadControls(*config);
    // The lower limit of a weight is applied on storing, not on loading: the control shows 0, yet
    // the record gets 1 below.
    EXPECT_EQ(dialog->randomValue->text(), "0");
    TRunConfig record(*engine);
    dialog->StoreControls(record);
    EXPECT_EQ(record.opts.imageSource, 'G');
    EXPECT_EQ(record.opts.imageOrder, 'R');
    EXPECT_EQ(record.opts.audioSource, 'P');
    EXPECT_EQ(record.opts.effectsArea, 0);
    EXPECT_EQ(record.opts.maskBackground, 0);
    EXPECT_EQ(record.opts.scriptOrder, 0);
    EXPECT_EQ(record.opts.randomWeight, 1);

    // Every wander pattern checked: only as many as the record holds are stored.
    for (BxOpt* opt : dialog->wanderOpts)
        opt->setChecked(true);
    // The same record is stored into a second time, so the count has to be set afresh and not
    // added to the earlier one.
    dialog->StoreControls(record);
    EXPECT_EQ(record.wanderCount, std::min<int>(int(dialog->wanderOpts.size()), TRunConfig::kMaxWander));
}

TEST_F(AutoCfgTest, EmptyActionListLoadsAllCheckedAtWeightOne)
{
    // Cleared before the dialog is built, since that is when the rows take their values from the
    // record.
    config->actionEntries.clear();
    const auto dialog = MakeDialog();
    // Both tables are walked because the actions are divided between them at code 2000.
    for (const auto* rows : {&dialog->toolRows, &dialog->effectRows})
        for (const TWeightRow& row : *rows) {
            EXPECT_TRUE(row.opt->isChecked());
            EXPECT_EQ(row.slider->value(), 1);
            EXPECT_EQ(row.value->text(), "1");
        }
    // Moving a row's slider shows its value.
    dialog->effectRows.front().slider->setValue(6);
    EXPECT_EQ(dialog->effectRows.front().value->text(), "6");
    dialog->maskSlider->setValue(55);
    EXPECT_EQ(dialog->maskValue->text(), "55");
}

TEST_F(AutoCfgTest, ChangedImageFolderOrSubFolderChoiceEmptiesTheFolderList)
{
    config->imageDir = "/pictures";
    config->opts.imageSubDirs = 0;
    const auto dialog = MakeDialog();
    // The starting point is "/pictures" without sub-folders. Keeping both keeps the list; changing
    // either one alone is enough to empty it.
    struct {
        const char* folder;
        bool subDirs;
        bool emptied;
    } cases[] = {{"/pictures", false, false}, {"/other", false, true}, {"/pictures", true, true}};
    for (const auto& c : cases) {
        // Each pass starts from a copy of the untouched record, so a change stored by one case
        // doesn't become the starting point of the next.
        TRunConfig record = *config;
        // Filled by hand, as the list only has to hold something that storing could drop; the
        // folders named here need not exist.
        record.folderFiles = {"a.jpg", "b.jpg"};
        record.folderPos = 1;
        dialog->imageDir = c.folder;
        dialog->imageSubDirsOpt->setChecked(c.subDirs);
        dialog->StoreControls(record);
        EXPECT_EQ(record.folderFiles.empty(), c.emptied) << c.folder << c.subDirs;
        EXPECT_EQ(record.imageDir, c.folder);
        EXPECT_EQ(record.opts.imageSubDirs, c.subDirs ? 1 : 0);
    }
}

TEST_F(AutoCfgTest, GalleryAddsWithoutDuplicatesAndRemovesSelectedRows)
{
    const auto dialog = MakeDialog();
    // Given out of order, to show that the dialog sorts what it adds. The start folder for the
    // next time is the chosen files' folder with its trailing slash.
    dialogs.files = {"/p/e.jpg", "/p/c.jpg", "/p/a.jpg", "/p/d.jpg", "/p/b.jpg"};
    dialog->addGalleryButton->click();
    EXPECT_EQ(dialogs.lastTitle, "Select Image File");
    EXPECT_EQ(dialog->galleryFiles, (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}));
    EXPECT_EQ(dialog->galleryList->rowCount(), 5);
    EXPECT_EQ(dialog->imageDlgDir, "/p/");
    EXPECT_EQ(dialog->preview->imageCount, 5);

    // A file already there, alone: nothing changes, not even the start folder.
    dialogs.files = {"/p/c.jpg"};
    // Unlike the folder of the chosen file, so that a move to "/p/" would be seen.
    dialog->imageDlgDir = "/elsewhere/";
    dialog->AddGalleryFiles();
    EXPECT_EQ(dialog->galleryFiles.size(), 5u);
    EXPECT_EQ(dialog->imageDlgDir, "/elsewhere/");
    // With others, the start folder follows the first chosen file; paths differing in case stay.
    dialogs.files = {"/q/C.jpg", "/p/c.jpg", "/q/C.jpg"};
    dialog->AddGalleryFiles();
    // Of the three paths chosen, "/q/C.jpg" comes twice and is added once, and "/p/c.jpg" is
    // already listed, so 5 becomes 6.
    EXPECT_EQ(dialog->galleryFiles.size(), 6u);
    EXPECT_EQ(dialog->imageDlgDir, "/q/");
    dialogs.confirm = false;
    dialog->AddGalleryFiles();
    EXPECT_EQ(dialog->galleryFiles.size(), 6u);

    dialog->galleryFiles = {"/0", "/1", "/2", "/3", "/4"};
    // Setting galleryFiles alone would leave the old rows on show. Loading a copy of the record
    // with these paths brings the list, its rows and the preview's count back in step.
    dialog->LoadControls([&] {
        TRunConfig record = *config;
        record.galleryPaths = dialog->galleryFiles;
        return record;
    }());
    dialog->RemoveGalleryFiles();  // nothing selected
    EXPECT_EQ(dialog->galleryFiles.size(), 5u);
    // The rows are not neighbours: once row 1 is gone, old row 3 sits at row 2. Removal has to
    // allow for that shift, or "/4" would go in place of "/3".
    SelectRows(*dialog->galleryList, {1, 3});
    dialog->removeGalleryButton->click();
    EXPECT_EQ(dialog->galleryFiles, (std::vector<std::string>{"/0", "/2", "/4"}));
    EXPECT_EQ(RowTexts(*dialog->galleryList), (std::vector<std::string>{"/0", "/2", "/4"}));
    EXPECT_EQ(dialog->preview->imageCount, 3);
}

TEST_F(AutoCfgTest, ScriptsAddWithoutDuplicatesAndMoveTheScriptFolder)
{
    const auto dialog = MakeDialog();
    dialogs.files = {"/s/b.qrs", "/s/a.qrs"};
    dialog->addScriptsButton->click();
    EXPECT_EQ(dialogs.lastTitle, "Select Scripts");
    EXPECT_EQ(dialog->scriptFiles, (std::vector<std::string>{"/s/a.qrs", "/s/b.qrs"}));
    // The start folder for scripts is kept in the engine, while the one for pictures is kept in
    // the dialog.
    EXPECT_EQ(engine->scriptsFolder, "/s/");
    dialogs.files = {"/s/a.qrs"};
    // Unlike the gallery, choosing only a script that is already listed still moves the folder,
    // here from "/x/" to "/s/".
    engine->scriptsFolder = "/x/";
    dialog->AddScripts();
    EXPECT_EQ(dialog->scriptFiles.size(), 2u);
    EXPECT_EQ(engine->scriptsFolder, "/s/");
    SelectRows(*dialog->scriptList, {0});
    dialog->removeScriptsButton->click();
    EXPECT_EQ(dialog->scriptFiles, (std::vector<std::string>{"/s/b.qrs"}));
}

// Add starts in a Scripts folder that exists: the shipped one, else the user's own. With none,
// the file dialog gets no folder and finds its own start; a folder scripts were added from, gone
// since, is still asked for (the dialog opens the nearest folder above it).
TEST_F(AutoCfgTest, ScriptsAddStartsInAScriptsFolderThatExists)
{
    const auto dialog = MakeDialog();
    // Both folders lie in the test's own temporary folder and are not created yet, so no Scripts
    // folder exists for the first two calls.
    engine->commonFolder = Path("common/");
    engine->userFolder = Path("user/");
    engine->scriptsFolder = engine->commonFolder + "Scripts";
    // The fake notes the start folder before it cancels, so each call below tells where it would
    // have opened without adding a script.
    dialogs.confirm = false;
    dialog->AddScripts();
    EXPECT_EQ(dialogs.lastStart, "");
    EXPECT_EQ(engine->scriptsFolder, engine->commonFolder + "Scripts");
    // Neither the shipped nor the user's folder, so it is passed on although it doesn't exist.
    engine->scriptsFolder = Path("gone/");
    dialog->AddScripts();
    EXPECT_EQ(dialogs.lastStart, Path("gone/"));

    // As soon as the user's Scripts folder exists, it is taken in place of the missing one.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(engine->userFolder + "Scripts")));
    dialog->AddScripts();
    EXPECT_EQ(dialogs.lastStart, engine->userFolder + "Scripts");

    // A folder scripts were added from, gone since: the shipped one first.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(engine->commonFolder + "Scripts")));
    // Set again, so that the outcome doesn't hang on what the call before left in the engine.
    engine->scriptsFolder = Path("gone/");
    dialog->AddScripts();
    EXPECT_EQ(dialogs.lastStart, engine->commonFolder + "Scripts");
}

// While it lives, closes each file dialog that opens and keeps the folder it opened in.
class FileDialogWatcher {
public:
    // An Add call blocks in the file dialog's own event loop. The timer goes on firing in that
    // loop, and its reject() is what lets the call return. Modal windows that are not file dialogs
    // are left alone.
    FileDialogWatcher()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            // Read before closing. absolutePath() gives the folder without a trailing slash, which
            // is how the expected paths are written.
            folders.push_back(dialog->directory().absolutePath().toStdString());
            dialog->reject();
        });
        timer_.start(10);
    }
    std::vector<std::string> folders;

private:
    // Declared after the folder list, so it is destroyed first and can't fire into a list that is
    // gone.
    QTimer timer_;
};

// A home folder of its own while it lives.
class ScopedHome {
public:
    // Both members are ready before the body runs: the old value has been read and the temporary
    // folder exists when HOME is changed.
    ScopedHome() : before_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    // HOME is put back before the members go, so it doesn't name the temporary folder while that
    // is being removed.
    ~ScopedHome() { qputenv("HOME", before_); }
    std::string Path() const { return dir_.path().toStdString(); }

private:
    QByteArray before_;
    QTemporaryDir dir_;
};

// A program installed under home keeps its data in ~/.local/share, with no Images or Scripts
// folder: the gallery's Add opens the user's pictures and the Scripts tab's Add the home folder,
// not the program's data folder above the missing ones. A folder pictures were added from, gone
// since, opens the nearest folder above it; a shipped Images folder opens itself.
TEST_F(AutoCfgTest, AddOpensTheUsersFoldersWhereTheInstallHasNoneOfItsOwn)
{
    // Must come first, since the pictures folder asked for on the next line is worked out from
    // HOME.
    const ScopedHome home;
    const std::string pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
    const std::string data = home.Path() + "/.local/share/QuorilSS/";
    // Ends the test if the pictures folder is not found under the new home, because the folders
    // expected below are built on that.
    ASSERT_EQ(pictures, home.Path() + "/Pictures");
    // Images, Scripts and photos/2024 are left out on purpose: the calls below depend on their
    // being missing.
    for (const std::string& folder : {pictures, data, home.Path() + "/photos"})
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    engine->commonFolder = engine->userFolder = data;
    engine->scriptsFolder = data + "Scripts";
    const auto dialog = MakeDialog();
    // Real file dialogs are needed here: the fake reports only the start folder it was handed, not
    // the one a dialog ends up in when that folder is missing.
    BrxImgUt::TQtFileDialogs real(dialog->uiLook.font);
    dialog->SetFileDialogs(&real);

    // Has to run before the first Add, which would otherwise wait for a user.
    FileDialogWatcher watcher;
    dialog->AddGalleryFiles();
    dialog->AddScripts();
    dialog->imageDlgDir = home.Path() + "/photos/2024/";
    dialog->AddGalleryFiles();
    // Created only now, after the first call has shown what happens without it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data + "Images")));
    dialog->imageDlgDir = data + "Images";
    dialog->AddGalleryFiles();
    // One folder for each of the four calls, in their order, so a dialog that failed to open or
    // opened twice would show as well.
    EXPECT_EQ(watcher.folders, (std::vector<std::string>{pictures, home.Path(), home.Path() + "/photos", data + "Images"}));
}

TEST_F(AutoCfgTest, FoldersChangeOnlyWhenConfirmed)
{
    const auto dialog = MakeDialog();
    dialogs.folder = "/chosen";
    dialog->selectImageDirButton->click();
    EXPECT_EQ(dialogs.lastTitle, "Image Directory");
    EXPECT_EQ(dialog->imageDir, "/chosen");
    EXPECT_EQ(dialog->imageDirLabel->text(), "/chosen");
    dialog->selectAudioDirButton->click();
    EXPECT_EQ(dialogs.lastTitle, "Audio Directory");
    EXPECT_EQ(dialog->audioDir, "/chosen");
    dialogs.confirm = false;
    // A name not used before, so that a cancelled choice which still got through would be seen in
    // imageDir.
    dialogs.folder = "/never";
    dialog->SelectImageDir();
    EXPECT_EQ(dialog->imageDir, "/chosen");
}

TEST_F(AutoCfgTest, ClickingAGalleryRowLoadsItsPictureOnce)
{
    const std::string picture = MakePicture("a.bmp");
    // Both paths share a folder and the gallery sorts them, so row 0 is "a.bmp" and row 1 the
    // missing file.
    config->galleryPaths = {picture, Path("missing.bmp")};
    const auto dialog = MakeDialog();
    dialog->galleryList->setCurrentCell(0, 0);
    dialog->PreviewGalleryImage();
    ASSERT_NE(dialog->preview->picture, nullptr);
    EXPECT_TRUE(dialog->preview->showPicture);
    EXPECT_EQ(dialog->preview->picture->width, 40);
    // The held pointer is compared after each further call: the same address means that the
    // picture was kept and not replaced.
    const TDib* loaded = dialog->preview->picture;
    dialog->PreviewGalleryImage();
    EXPECT_EQ(dialog->preview->picture, loaded);
    // A missing file keeps the picture held and still shows it.
    dialog->galleryList->setCurrentCell(1, 0);
    dialog->PreviewGalleryImage();
    EXPECT_EQ(dialog->preview->picture, loaded);
    EXPECT_TRUE(dialog->preview->showPicture);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(AutoCfgTest, SaveWritesTheFileAndNamesItInTheSettingsOnce)
{
    const std::string path = Path("saved.quo");
    config->cfgPath = path;
    {
        const auto dialog = MakeDialog();
        // Gives the save a change to carry, which is then looked for in the record and in the
        // file.
        dialog->tilingOpt->setChecked(false);
        dialog->saveButton->click();
        EXPECT_EQ(dialog->result(), TAutoCfg::kSaved);
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    // Saving has four effects: the file is written, the caller's record takes over the controls,
    // the engine adopts the path and the settings name it.
    EXPECT_EQ(config->opts.tilingOn, 0);
    EXPECT_EQ(engine->cfgPath, path);
    EXPECT_EQ(RegKey(RegScope::User, engine->regKeyPath).String("QuoSSCfg").value_or(""), path);

    // Saving again to the same file leaves the settings alone.
    RegKey(RegScope::User, engine->regKeyPath).SetString("QuoSSCfg", "marker");
    {
        const auto dialog = MakeDialog();
        dialog->SaveAndClose();
        EXPECT_EQ(dialog->result(), TAutoCfg::kSaved);
    }
    // Had the second save written the path again, the marker would be gone.
    EXPECT_EQ(RegKey(RegScope::User, engine->regKeyPath).String("QuoSSCfg").value_or(""), "marker");
    // Read back into a fresh record, which shows that the value is in the file and not just in the
    // record in memory.
    TRunConfig reread(*engine);
    EXPECT_TRUE(LoadRunConfig(reread, path));
    EXPECT_EQ(reread.opts.tilingOn, 0);
}

TEST_F(AutoCfgTest, FailedSaveKeepsTheDialogOpenAndTheRecordUnchanged)
{
    // No folder can be made under /proc, whatever rights the test runs with, so the save is bound
    // to fail.
    engine->userFolder = "/proc/no-such-folder/";
    config->cfgPath = "/proc/no-such-folder/x.quo";
    const TRunOptsBlock before = config->opts;
    const auto dialog = MakeDialog();
    // Shown first, because a dialog that was never shown is not visible either way and the check
    // below would say nothing.
    dialog->show();
    dialog->tilingOpt->setChecked(!dialog->tilingOpt->isChecked());
    dialog->SaveAndClose();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), TAutoCfg::kSaved);
    EXPECT_EQ(std::memcmp(&before, &config->opts, sizeof before), 0);
    EXPECT_FALSE(Messages().empty());
    // The settings must not name a file that was never written.
    EXPECT_FALSE(RegKey(RegScope::User, engine->regKeyPath).Has("QuoSSCfg"));
}

TEST_F(AutoCfgTest, CancelAfterLoadAndNewLeavesTheRecordAsItWas)
{
    // A file to load, with other values than the record's.
    TRunConfig other(*engine);
    other.opts.maskPercent = 99;
    std::string otherPath = Path("other.quo");
    ASSERT_TRUE(SaveRunConfig(other, otherPath));
    config->cfgPath = Path("mine.quo");
    const TRunOptsBlock before = config->opts;

    const auto dialog = MakeDialog();
    dialogs.files = {otherPath};
    dialog->loadButton->click();
    EXPECT_EQ(dialog->maskSlider->value(), 99);
    EXPECT_EQ(dialog->cfgFilePath, otherPath);
    // The controls go from the loaded 99 back to the default, not to the value in the caller's
    // record.
    dialog->newButton->click();
    EXPECT_EQ(dialog->maskSlider->value(), kDefaultRunOpts.maskPercent);
    dialog->show();
    dialog->cancelButton->click();
    EXPECT_EQ(dialog->result(), TAutoCfg::kCancelled);
    EXPECT_FALSE(dialog->isVisible());
    // Load and New change only the controls; the borrowed record stays as it was unless Save is
    // used.
    EXPECT_EQ(std::memcmp(&before, &config->opts, sizeof before), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(config->cfgPath)));
}

TEST_F(AutoCfgTest, SaveAsWritesTheControlsToTheChosenFileOnly)
{
    const auto dialog = MakeDialog();
    dialog->mappingSlider->setValue(12);
    dialogs.files = {Path("copy.quo")};
    dialog->saveAsButton->click();
    // Save As writes the controls to the file but leaves the caller's record alone, unlike Save.
    // The dialog does take over the chosen path.
    TRunConfig copy(*engine);
    ASSERT_TRUE(LoadRunConfig(copy, Path("copy.quo")));
    EXPECT_EQ(copy.opts.mappingPercent, 12);
    EXPECT_NE(config->opts.mappingPercent, 12);
    EXPECT_EQ(dialog->cfgFilePath, Path("copy.quo"));
}

TEST_F(AutoCfgTest, EnterAndEscapeNeverSave)
{
    config->cfgPath = Path("keys.quo");
    const auto dialog = MakeDialog();
    dialog->show();
    // QDialog answers Return and Enter by pressing its default button. Both keys are tried, one on
    // the dialog and one inside a number field, where it could be passed on to the dialog.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QTest::keyClick(dialog->imageCountEdit, Qt::Key_Enter);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(config->cfgPath)));
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), TAutoCfg::kCancelled);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(config->cfgPath)));
    // The controls can still be reached by Tab and by click, so keeping Enter from saving doesn't
    // cost keyboard access.
    for (QWidget* w : {static_cast<QWidget*>(dialog->saveButton), static_cast<QWidget*>(dialog->tilingOpt),
                       static_cast<QWidget*>(dialog->effectsAreaDrop), static_cast<QWidget*>(dialog->galleryList)})
        EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus);
    // A QPushButton in a QDialog is auto-default unless told otherwise, and would then be pressed
    // by Enter.
    EXPECT_FALSE(dialog->saveButton->autoDefault());
}

TEST_F(AutoCfgTest, ABorrowedEngineAndRecordOutliveTheDialog)
{
    {
        const auto dialog = MakeDialog();
        EXPECT_EQ(dialog->ownsEngine, 0);
        EXPECT_EQ(dialog->ownsConfig, 0);
        EXPECT_EQ(dialog->Engine(), engine.get());
    }
    // Still whole: the sanitizer would catch a freed engine or record here.
    EXPECT_GT(engine->codeCount, 0);
    config->opts.tilingOn = 1;
    ComputeWeights(*config);

    // Without them the dialog makes its own and reads the engine's file.
    TAutoCfg own(nullptr, nullptr);
    EXPECT_EQ(own.ownsEngine, 1);
    EXPECT_EQ(own.ownsConfig, 1);
    EXPECT_EQ(own.cfgFilePath, own.Engine()->cfgPath);
    EXPECT_EQ(own.Engine()->ctx->messages.Mode(), platform::TMessageMode::Record);
}

// The dialog the start opens on its own shows its messages to the user when told so; its own
// engine carries them.
TEST_F(AutoCfgTest, AnOwnEngineShowsOrRecordsAsTheStartSays)
{
    // Has to exist before the dialog: the box about the missing file opens while the dialog is
    // being built.
    quoril_test::BoxAnswerer user;
    TAutoCfg shown(nullptr, nullptr, nullptr, TUiLook(), nullptr, platform::TMessageMode::Show);
    EXPECT_EQ(shown.Engine()->ctx->messages.Mode(), platform::TMessageMode::Show);
    ASSERT_EQ(user.boxes.size(), 1u);  // the configuration file is missing
    EXPECT_NE(user.boxes[0].text.indexOf("not found! - Using default config"), -1);
    EXPECT_TRUE(Messages().empty());  // nothing reaches the test's engine
}

// What the dialog asks for opens over it (a cancelled Save As, its help, which finds no file here);
// what Add Images From Directory asks for opens over that one, and once it is closed over the
// dialog again.
TEST_F(AutoCfgTest, BoxesOpenOverTheDialogThatAsked)
{
    // The fixture's engine records its messages, so an engine that shows them is made here. Engine
    // and record are declared before the dialog that borrows them and therefore outlive it.
    TEngineWithParts shown(nullptr, 1, nullptr, platform::TMessageMode::Show);
    shown.helpPath = Path("missing.html");
    TRunConfig record(shown);
    TAutoCfg dialog(&shown, &record);
    dialog.SetFileDialogs(&dialogs);
    dialog.show();
    quoril_test::BoxAnswerer user;
    const QWidget* fromDir = nullptr;
    // Stands in for running the child modally: shows it, lets its help button open a box, then
    // hides it and reports a cancel. The cast throws if the dialog is of another kind, which fails
    // the test.
    dialog.runModal = [&](QDialog& d) {
        d.show();
        // Kept only to compare addresses later; the child may be gone by then, so it must not be
        // dereferenced.
        fromDir = &d;
        dynamic_cast<TAddFromDir&>(d).helpButton->click();
        d.hide();
        return int(TAddFromDir::kCancelled);
    };

    dialogs.confirm = false;
    dialog.saveAsButton->click();
    dialog.dirAddButton->click();
    dialog.helpButton->click();

    // The boxes come in the order of the clicks: the cancelled Save As, the child's help, then the
    // dialog's own help.
    ASSERT_EQ(user.boxes.size(), 3u);
    EXPECT_NE(user.boxes[0].text.indexOf("File not saved!"), -1);
    EXPECT_EQ(user.boxes[0].owner, &dialog);
    EXPECT_NE(user.boxes[1].text.indexOf("No help can be shown"), -1);
    EXPECT_EQ(user.boxes[1].owner, fromDir);
    EXPECT_EQ(user.boxes[2].owner, &dialog);
}

TEST_F(AutoCfgTest, DirAddRefillsTheGalleryOnlyAfterAdd)
{
    MakePicture("b.bmp");
    MakePicture("a.bmp");
    engine->imageFolder = folder.path().toStdString();
    const auto dialog = MakeDialog();
    int runs = 0;
    bool add = false;
    // The hook captures by reference, so the same one serves both runs and flipping `add` changes
    // how the second ends. Files are selected in both, which means that the first run cancels with
    // a selection made.
    dialog->runModal = [&](QDialog& d) {
        ++runs;
        auto& fromDir = dynamic_cast<TAddFromDir&>(d);
        fromDir.AddToSelection(true);
        if (add)
            fromDir.AddToGallery();
        else
            fromDir.CloseCancel();
        return fromDir.result();
    };
    dialog->dirAddButton->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialog->galleryFiles.empty());
    EXPECT_EQ(dialog->preview->imageCount, 0);
    add = true;
    dialog->AddGalleryDir();
    // Sorted by path, although "b.bmp" was made first.
    EXPECT_EQ(dialog->galleryFiles, (std::vector<std::string>{Path("a.bmp"), Path("b.bmp")}));
    EXPECT_EQ(dialog->galleryList->rowCount(), 2);
    EXPECT_EQ(dialog->preview->imageCount, 2);
}

TEST_F(AutoCfgTest, AboutRunsThroughTheModalRunner)
{
    const auto dialog = MakeDialog();
    QString title;
    // Returns without showing the dialog, so nothing waits. The title is copied because the dialog
    // itself need not outlast the call.
    dialog->runModal = [&](QDialog& d) {
        title = d.windowTitle();
        return 0;
    };
    dialog->aboutButton->click();
    EXPECT_EQ(title, "About Quoril Screensaver");
}

}  // namespace
