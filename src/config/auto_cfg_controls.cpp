// The configuration dialog's controls filled from a record and written back into one.
#include <algorithm>

#include "config/auto_cfg.h"
#include "config/cfg_widgets.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "platform/data_folders.h"
#include "widgets/bx_array.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_edit_no.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/img_box.h"

namespace {

// Splits one code list over two pages: LoadControls and StoreControls both send a code below this
// to the tool rows and the rest to the effect rows, so 1999 is looked up in toolCodes and 2000 in
// effectCodes. Both directions must use the same limit, or a row would be loaded from one list and
// stored from the other.
constexpr int32_t kFirstEffectCode = 2000;

// Any nonzero byte shows as checked, but StoredCheck gives back only 0 or 1, so a stored 5 becomes
// 1 after a save.
void LoadCheck(BxOpt& opt, uint8_t value) { opt.setChecked(value != 0); }
uint8_t StoredCheck(const BxOpt& opt) { return opt.isChecked() ? 1 : 0; }

// The slider takes what its range allows; the label shows the stored value as it is.
void LoadSlider(BxSlider& slider, BxText& label, int value)
{
    // With signals blocked, no slot connected to the slider runs during the load, so the label
    // ends up with the record's number and not the slider's. Were the range to end at 100, a
    // stored 150 would read 150 here, while StoreControls takes whatever the slider holds.
    slider.blockSignals(true);
    slider.setValue(value);
    slider.blockSignals(false);
    label.setText(QString::number(value));
}

// The entry's code is not looked at: the caller has to pair the entry with its row.
void LoadRow(const TWeightRow& row, const TWeightEntry& entry)
{
    row.opt->setChecked(entry.enabled != 0);
    LoadSlider(*row.slider, *row.value, entry.weight);
}

void ResetRows(const std::vector<TWeightRow>& rows)
{
    // Only the enabled flag and the weight reach the row, so the code 0 passed here has no effect.
    for (const TWeightRow& row : rows)
        LoadRow(row, MakeWeightEntry(0, 1, 1));
}

// An edit without a value counts as 1, and 0 or a negative number is raised to 1, so the record
// never receives a count below 1.
int32_t StoredCount(const BxEditNo& edit) { return std::max<int32_t>(edit.Value().value_or(1), 1); }

// Letters of the drop lists whose record field is a letter, by entry position.
int PositionOfLetter(char letter, char second, char third)
{
    // A letter that is neither of the two falls to position 0. For the image source, 'D' gives 2,
    // 'F' gives 1, and 'G' or an unknown letter gives 0, which StoreControls writes back as 'G'.
    return letter == third ? 2 : letter == second ? 1 : 0;
}

}  // namespace

// Besides the controls this fills scriptFiles, galleryFiles, imageDir and audioDir, the dialog's
// working copies that StoreControls reads back. All controls must be built and the engine and its
// ctx set, since none of these pointers is checked.
void TAutoCfg::LoadControls(const TRunConfig& record)
{
    const TRunOptsBlock& o = record.opts;
    LoadCheck(*randomActionsOpt, o.randomActionsOn);
    LoadSlider(*randomSlider, *randomValue, o.randomWeight);
    LoadCheck(*sequonsOpt, o.sequonsOn);
    LoadSlider(*sequonSlider, *sequonValue, o.sequonWeight);
    imageCountEdit->SetValue(o.actionsPerImage);
    revertCountEdit->SetValue(o.actionsPerRevert);
    SelectDropPosition(*effectsAreaDrop, o.effectsArea);
    LoadCheck(*scriptsOpt, o.scriptsOn);
    LoadSlider(*scriptSlider, *scriptValue, o.scriptWeight);

    // Codes the record does not list show enabled at weight 1; entries without a row are left out.
    ResetRows(toolRows);
    // Both resets come before the entries are applied; otherwise rows whose codes this record
    // lacks would keep the state of the record loaded before.
    ResetRows(effectRows);
    for (const TWeightEntry& entry : record.actionEntries) {
        const bool effect = entry.code >= kFirstEffectCode;
        const std::vector<int32_t>& codes = effect ? effectCodes : toolCodes;
        const std::vector<TWeightRow>& rows = effect ? effectRows : toolRows;
        // Codes and rows are parallel lists, hence the check against both sizes. If the record
        // lists a code twice, the later entry wins.
        for (size_t i = 0; i < codes.size() && i < rows.size(); ++i)
            if (codes[i] == entry.code)
                LoadRow(rows[i], entry);
    }

    LoadCheck(*maskingOpt, o.maskingOn);
    LoadSlider(*maskSlider, *maskValue, o.maskPercent);
    SelectDropPosition(*maskBackgroundDrop, o.maskBackground);
    SelectDropPosition(*maskModeDrop, o.maskMode);
    for (size_t i = 0; i < maskShapeOpts.size(); ++i)
        LoadCheck(*maskShapeOpts[i], o.maskShapes[i]);
    LoadCheck(*randomMaskBackgroundOpt, o.randomMaskBackground);
    LoadCheck(*randomMaskStencilsOpt, o.randomMaskStencils);

    LoadCheck(*tilingOpt, o.tilingOn);
    LoadSlider(*tilingSlider, *tilingValue, o.tilingPercent);
    SelectDropPosition(*centeringDrop, o.tileCentering);
    SelectDropPosition(*wanderingDrop, o.tileWandering);
    SelectDropPosition(*shiftTypeDrop, o.shiftType);
    LoadCheck(*randomRotationsOpt, o.randomRotations);
    const TSharedCtx& ctx = *engine->ctx;
    // The record's count limits the index into its wanderCodes, so it is first brought into 0 to
    // kMaxWander; a negative count reads no codes.
    const int wanderCount = std::clamp(record.wanderCount, 0, TRunConfig::kMaxWander);
    for (size_t i = 0; i < wanderOpts.size(); ++i) {
        bool on = false;
        // Option i stands for the engine's code i, wherever the record lists it. With engine codes
        // 3, 5, 7 and record codes 7, 3, options 0 and 2 are checked. Options past the engine's
        // count stay unchecked.
        if (i < ctx.wanderCodes.size() && int(i) < ctx.wanderCount)
            for (int k = 0; k < wanderCount; ++k)
                on |= record.wanderCodes[size_t(k)] == ctx.wanderCodes[i];
        wanderOpts[i]->setChecked(on);
    }

    LoadCheck(*mappingOpt, o.mappingOn);
    LoadSlider(*mappingSlider, *mappingValue, o.mappingPercent);
    // Map entries go to the rows by position.
    for (size_t i = 0; i < record.mapEntries.size() && i < mapRows.size(); ++i)
        LoadRow(mapRows[i], record.mapEntries[i]);

    scriptFiles = record.scriptPaths;
    RefillPathList(*scriptList, scriptFiles);
    SelectDropPosition(*scriptOrderDrop, o.scriptOrder);

    SelectDropPosition(*imageSourceDrop, PositionOfLetter(o.imageSource, 'F', 'D'));
    SelectDropPosition(*imageOrderDrop, PositionOfLetter(o.imageOrder, 'S', 'X'));

    galleryFiles = record.galleryPaths;
    RefillPathList(*galleryList, galleryFiles);
    // A folder already set is kept when another record is loaded.
    if (imageDlgDir.empty() && !galleryFiles.empty())
        imageDlgDir = platform::FolderOf(galleryFiles.front());
    galleryList->clearSelection();
    ShowPreviewCount();

    imageDir = record.imageDir;
    ShowFolder(*imageDirLabel, imageDir);
    LoadCheck(*imageSubDirsOpt, o.imageSubDirs);
    LoadCheck(*playAudioOpt, o.playAudio);
    LoadCheck(*audioLoopOpt, o.audioLoop);
    LoadCheck(*showPlayerOpt, o.showPlayer);
    LoadCheck(*audioRandomOpt, o.audioRandom);
    // Every letter but 'C' shows as position 0, which is stored as 'P'.
    SelectDropPosition(*audioSourceDrop, o.audioSource == 'C' ? 1 : 0);
    audioDir = record.audioDir;
    ShowFolder(*audioDirLabel, audioDir);
    LoadCheck(*audioSubDirsOpt, o.audioSubDirs);
    LoadCheck(*skipFinalRendersOpt, o.skipFinalRenders);

    // A record never saved has no file yet: it goes to the one the saver reads.
    cfgFilePath = record.cfgPath.empty() ? engine->cfgPath : record.cfgPath;
    // StoreControls does not write this path into the record.
    ShowFolder(*cfgFileLabel, cfgFilePath);

    preview->repaint();
    galleryList->setFocus();
}

// Updates the record in place, so fields without a control keep what they held.
void TAutoCfg::StoreControls(TRunConfig& record)
{
    TRunOptsBlock& o = record.opts;
    o.randomActionsOn = StoredCheck(*randomActionsOpt);
    o.randomWeight = int16_t(randomSlider->value());
    o.sequonsOn = StoredCheck(*sequonsOpt);
    o.sequonWeight = int16_t(sequonSlider->value());
    o.actionsPerImage = StoredCount(*imageCountEdit);
    o.actionsPerRevert = StoredCount(*revertCountEdit);
    o.effectsArea = DropPosition(*effectsAreaDrop);
    o.scriptsOn = StoredCheck(*scriptsOpt);
    o.scriptWeight = int16_t(scriptSlider->value());

    // Every code of the engine, in its order, as far as the record has room.
    record.actionEntries.clear();
    // The list is rebuilt from the engine's codes, so entries for codes the engine lacks are
    // dropped.
    for (int i = 0; i < engine->codeCount && i < TRunConfig::kActionCapacity && i < TQuoEngine::kMaxCodes; ++i) {
        const int32_t code = engine->codes[size_t(i)];
        // Matches what ResetRows shows; a code without a row is stored this way, enabled at weight
        // 1.
        TWeightEntry entry = MakeWeightEntry(code, 1, 1);
        const bool effect = code >= kFirstEffectCode;
        const std::vector<int32_t>& codes = effect ? effectCodes : toolCodes;
        const std::vector<TWeightRow>& rows = effect ? effectRows : toolRows;
        // The position in the code list is also the row's index: with effectCodes 2000, 2005, code
        // 2005 takes effectRows[1].
        const auto found = std::find(codes.begin(), codes.end(), code);
        if (found != codes.end() && size_t(found - codes.begin()) < rows.size()) {
            const TWeightRow& row = rows[size_t(found - codes.begin())];
            entry.enabled = StoredCheck(*row.opt);
            entry.weight = row.slider->value();
        }
        record.actionEntries.push_back(entry);
    }

    o.maskingOn = StoredCheck(*maskingOpt);
    o.maskPercent = int16_t(maskSlider->value());
    o.maskBackground = int16_t(DropPosition(*maskBackgroundDrop));
    o.maskMode = int16_t(DropPosition(*maskModeDrop));
    for (size_t i = 0; i < maskShapeOpts.size(); ++i)
        o.maskShapes[i] = StoredCheck(*maskShapeOpts[i]);
    o.randomMaskBackground = StoredCheck(*randomMaskBackgroundOpt);
    o.randomMaskStencils = StoredCheck(*randomMaskStencilsOpt);
    o.tilingOn = StoredCheck(*tilingOpt);
    o.tilingPercent = int16_t(tilingSlider->value());
    o.tileCentering = uint8_t(DropPosition(*centeringDrop));
    o.tileWandering = uint8_t(DropPosition(*wanderingDrop));
    o.shiftType = uint8_t(DropPosition(*shiftTypeDrop));
    o.randomRotations = StoredCheck(*randomRotationsOpt);

    // Only the first eleven patterns have room in the record.
    const TSharedCtx& ctx = *engine->ctx;
    // Checked codes are packed from the front: options 0 and 2 of codes 3, 5, 7 store 3, 7 and a
    // count of 2. Slots past the count keep old codes, so readers must go by the count.
    record.wanderCount = 0;
    for (size_t i = 0; i < wanderOpts.size() && i < size_t(TRunConfig::kMaxWander) && i < ctx.wanderCodes.size(); ++i)
        if (wanderOpts[i]->isChecked())
            record.wanderCodes[size_t(record.wanderCount++)] = ctx.wanderCodes[i];

    o.mappingOn = StoredCheck(*mappingOpt);
    o.mappingPercent = int16_t(mappingSlider->value());
    for (size_t i = 0; i < mapRows.size() && i < record.mapEntries.size(); ++i) {
        // Unlike actionEntries, map entries are not rebuilt: their number, order and codes stay,
        // and only the flag and weight change.
        record.mapEntries[i].enabled = StoredCheck(*mapRows[i].opt);
        record.mapEntries[i].weight = mapRows[i].slider->value();
    }

    record.scriptPaths = scriptFiles;
    // The count is stored apart from the list and must be set along with it, as for the gallery
    // below.
    record.scriptCount = int32_t(scriptFiles.size());
    o.scriptOrder = int16_t(DropPosition(*scriptOrderDrop));
    const int source = DropPosition(*imageSourceDrop);
    // The reverse of the letters given to PositionOfLetter in LoadControls; a change to the drop's
    // order has to be made in both.
    o.imageSource = source == 2 ? 'D' : source == 1 ? 'F' : 'G';
    const int order = DropPosition(*imageOrderDrop);
    o.imageOrder = order == 2 ? 'X' : order == 1 ? 'S' : 'R';
    record.galleryPaths = galleryFiles;
    record.galleryCount = int32_t(galleryFiles.size());

    // A changed folder (or its sub-folder choice) makes the saver scan it again.
    const uint8_t subDirs = StoredCheck(*imageSubDirsOpt);
    // The comparison needs the record's old values, so they are replaced only inside the branch.
    // When neither changed, folderFiles and folderPos are left as they were.
    if (imageDir != record.imageDir || subDirs != o.imageSubDirs) {
        record.imageDir = imageDir;
        o.imageSubDirs = subDirs;
        record.folderFiles.clear();
        record.folderPos = 0;
    }

    o.playAudio = StoredCheck(*playAudioOpt);
    o.audioLoop = StoredCheck(*audioLoopOpt);
    o.showPlayer = StoredCheck(*showPlayerOpt);
    o.audioSource = DropPosition(*audioSourceDrop) == 1 ? 'C' : 'P';
    o.audioRandom = StoredCheck(*audioRandomOpt);
    record.audioDir = audioDir;
    o.audioSubDirs = StoredCheck(*audioSubDirsOpt);
    o.skipFinalRenders = StoredCheck(*skipFinalRendersOpt);
}
