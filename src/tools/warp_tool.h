// WarpTool: displaces a square of the picture, or the whole picture, by a noise field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

// WarpPrms, the class option block.
#pragma pack(push, 1)
struct TWarpBlock {
    int16_t size;
    int16_t variant;
    int16_t permOffset;
    int16_t scale;
    int16_t size2;
    int16_t turn;       // degrees
    int16_t shifts[4];  // in their low bytes, percent: the field offset, then the squash
    uint8_t wholePicture;
    uint8_t unused21;
    int16_t dragMode;
    uint8_t edgeFade;
    uint8_t unused25;
    uint8_t randomPrms;
    uint8_t unused27;
    uint8_t wrap;
    uint8_t unused29[15];
    uint8_t strokeQuality;
    uint8_t unused45;
    uint8_t replayQuality;
    uint8_t unused47[3];
    uint8_t finalQuality;
    uint8_t unused51;
};
#pragma pack(pop)
static_assert(sizeof(TWarpBlock) == sizeof(class_block_defaults::kWarpPrms));
static_assert(offsetof(TWarpBlock, turn) == 10 && offsetof(TWarpBlock, shifts) == 12);
static_assert(offsetof(TWarpBlock, wholePicture) == 20 && offsetof(TWarpBlock, dragMode) == 22);
static_assert(offsetof(TWarpBlock, edgeFade) == 24 && offsetof(TWarpBlock, randomPrms) == 26);
static_assert(offsetof(TWarpBlock, wrap) == 28 && offsetof(TWarpBlock, finalQuality) == 50);
inline constexpr TWarpBlock kWarpDefaults = std::bit_cast<TWarpBlock>(class_block_defaults::kWarpPrms);

// Warp's names of the stroke block's fields.
struct [[gnu::may_alias]] TWarpPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t size3;
    int16_t strength;  // the field's scale
    int16_t variant;
    uint8_t effectsArea;
    uint8_t wholePicture;
    uint8_t edgeFade;
    uint8_t byteD;
    uint32_t tick;
    int16_t turn;        // degrees
    int16_t permOffset;  // 0 to 255
    int8_t shifts[4];    // percent: the field offset x and y, then the squash x and y
    uint8_t useCanvasWrap;
    uint8_t byteE, byteF, byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TWarpPrms, edgeFade) == 18 && offsetof(TWarpPrms, turn) == 24);
static_assert(offsetof(TWarpPrms, permOffset) == 26 && offsetof(TWarpPrms, shifts) == 28);

class WarpTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1669;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "WarpTool",
        .blockName = "WarpPrms",
        .presetCount = 7,
        .strokeQualityAt = 44,
        .replayQualityAt = 46,
        .finalQualityAt = 50,
        .randomByteAt = 26,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {.budget = {{33, 77}, {55, 141}}, .presetBudget = {{33, 55}, {55, 111}}, .resignSteps = false, .xOnlyMode = 2},
        .linePlan = {}};

    WarpTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~WarpTool() override;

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
    // Working values of the first drawn step of a stroke.
    void BeginDrag();
    // Turns the motion since the last step into parameter changes by the drag mode.
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;

    int32_t centreX = 0, centreY = 0;
    int32_t permOffset = 0;  // parameter bytes 26-27
    float centreXF = 0.0f, centreYF = 0.0f;
    float fieldOffsetX = 0.0f, fieldOffsetY = 0.0f;  // signed parameter bytes 28, 29 / 100
    float squashX = 0.0f, squashY = 0.0f;            // signed parameter bytes 30, 31 / 100
    int16_t scale = 1;       // parameter strength, at least 1
    int16_t turn = 0;        // gradient turn in degrees, parameter bytes 24-25
    int16_t fadeWidth = 25;
    int16_t dragMode = 0;
    uint8_t fade = 0;
};
