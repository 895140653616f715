// ShineTool: lights the picture with a coloured shine about a centre.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/class_blocks.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

// ShinPrms, the class option block.
#pragma pack(push, 1)
struct TShineBlock {
    int16_t size;
    int16_t strength;
    int16_t variant;
    uint8_t unused6[2];
    uint32_t colour;  // 0x00BBGGRR, the colour of presets 111 to 221
    uint8_t unused12[8];
    int16_t colourPreset;
    int16_t size2;
    int16_t reliefGain;  // read by their low bytes
    int16_t offset;
    int16_t maskContrast;
    int16_t rampStep;
    uint8_t wholePicture;
    uint8_t unused33;
    int16_t dragMode;
    uint8_t edgeFade;
    uint8_t unused37;
    uint8_t randomPrms;
    uint8_t unused39[2];
    uint8_t deepen;
    uint8_t unused42[18];
    uint8_t strokeQuality;
    uint8_t unused61;
    uint8_t replayQuality;
    uint8_t unused63[3];
    uint8_t finalQuality;
    uint8_t unused67;
};
#pragma pack(pop)
static_assert(sizeof(TShineBlock) == sizeof(class_block_defaults::kShinPrms));
static_assert(offsetof(TShineBlock, colour) == 8 && offsetof(TShineBlock, colourPreset) == 20);
static_assert(offsetof(TShineBlock, reliefGain) == 24 && offsetof(TShineBlock, maskContrast) == 28);
static_assert(offsetof(TShineBlock, rampStep) == 30 && offsetof(TShineBlock, dragMode) == 34);
static_assert(offsetof(TShineBlock, edgeFade) == 36 && offsetof(TShineBlock, deepen) == 41);
static_assert(offsetof(TShineBlock, strokeQuality) == 60 && offsetof(TShineBlock, finalQuality) == 66);
inline constexpr TShineBlock kShineDefaults = std::bit_cast<TShineBlock>(class_block_defaults::kShinPrms);

// Shine's names of the stroke block's fields.
struct [[gnu::may_alias]] TShinePrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t rampStep;
    int16_t strength;  // the table strength, 0 to 22
    int16_t variant;
    uint8_t effectsArea;
    uint8_t wholePicture;
    uint8_t edgeFade;
    uint8_t reliefGain;
    uint32_t tick;
    uint8_t offset;        // pixels between the two neighbouring points
    uint8_t maskContrast;  // percent
    int16_t option;
    uint32_t colour;  // 0x00BBGGRR
    uint8_t useCanvasWrap;
    uint8_t deepen;
    uint8_t byteF, byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TShinePrms, rampStep) == 10 && offsetof(TShinePrms, reliefGain) == 19);
static_assert(offsetof(TShinePrms, offset) == 24 && offsetof(TShinePrms, maskContrast) == 25);
static_assert(offsetof(TShinePrms, colour) == 28 && offsetof(TShinePrms, deepen) == 33);

class ShineTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1777;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "ShineTool",
        .blockName = "ShinPrms",
        .presetCount = 8,
        .strokeQualityAt = 60,
        .replayQualityAt = 62,
        .finalQualityAt = 66,
        .randomByteAt = 38,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {.budget = {{22, 33}, {44, 55}}, .presetBudget = {{16, 22}, {33, 44}}},
        .linePlan = {}};

    ShineTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~ShineTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
    void RandomizeParams() override;
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;
    void RenderLastStep() override;

    void SetParams(bool random);
    void ApplyWarp();
    void SetPresetColour(int16_t preset);
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // The values the drag edits, kept in the class block and in the stroke record's copy.
    enum class TDragValue : uint8_t { Strength, RampStep, ReliefGain, Offset, MaskContrast };
    void StoreDragValue(TDragValue value, int16_t v, TShinePrms* copy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;
    static int32_t DragKindFor(int32_t kind, int16_t variant, bool planned);
    void BuildColourRamp(int16_t kind);
    // The tables of a new strength or mask contrast: the plain levels of the snapshot (kept while
    // the snapshot and the contrast stay) and the blur's divisions. The blur itself is done over
    // the rectangles the steps read.
    void BuildShineTables();
    // Blurs the levels of picture rectangle [left, end) x [top, endY) unless the last blurred
    // rectangle holds it.
    void BlurShineMask(int32_t left, int32_t end, int32_t top, int32_t endY);

    int32_t centreX = 0, centreY = 0;
    int16_t shineStrength = 0;
    int16_t tableStrength = 0;  // the strength the tables were built with
    int16_t shineSize3 = 1;
    int16_t byte19 = 0, byte24 = 0, byte25 = 0;
    uint32_t baseColour = 0, complement = 0xFFFFFF, secondColour = 0;
    int16_t rampKind = 0;
    uint8_t fade = 0;
    int32_t fadeWidth = 15;

    int16_t dragMode = 0;

    int32_t blurRadius = 0;
    std::array<uint8_t, 256> ramp{};  // mask level to table index
    std::array<uint8_t, 256> blueTable{}, greenTable{}, redTable{};
    std::unique_ptr<TImgMask> shineMask;  // blurred brightness of the snapshot

private:
    bool KeepPlainLevels(const TDib& snapshot, uint8_t contrast);

    std::unique_ptr<TImgMask> plainLevels;  // the snapshot's brightness before the blur
    const uint8_t* plainLevelsOf = nullptr;  // the snapshot pixels they were taken of
    uint32_t plainLevelsStamp = 0;
    uint8_t plainLevelsContrast = 0;
    std::vector<uint8_t> blurDivide;  // a tent sum to its level
    int32_t blurredLeft = 0, blurredEnd = 0, blurredTop = 0, blurredEndY = 0;  // valid in shineMask
    uint32_t levelsGeneration = 0;  // rises whenever shineMask's levels are written
    // The last quality-0 step's colours before the blend by the effect's share (3 bytes a pixel
    // each) and the bytes of everything they came from: a drag that edits only the share blends
    // them again instead of shading every pixel anew.
    std::vector<uint8_t> keptLookKey, keptBase, keptLook;
};
