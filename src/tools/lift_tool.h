// LiftTool: lifts a box or pyramid of the picture off the page about a centre.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

// LiftPrms, the class option block.
#pragma pack(push, 1)
struct TLiftBlock {
    int16_t width;
    int16_t height;
    int16_t renderer;
    int16_t cellSide;
    int16_t liftHeight;
    uint8_t unused10[6];
    int16_t invert;
    uint8_t wholePicture;
    uint8_t unused19;
    int16_t dragMode;
    uint8_t randomPrms;
    uint8_t unused23[21];
    uint8_t strokeQuality;
    uint8_t unused45;
    uint8_t replayQuality;
    uint8_t unused47[3];
    uint8_t finalQuality;
    uint8_t unused51;
};
#pragma pack(pop)
static_assert(sizeof(TLiftBlock) == sizeof(class_block_defaults::kLiftPrms));
static_assert(offsetof(TLiftBlock, invert) == 16 && offsetof(TLiftBlock, wholePicture) == 18);
static_assert(offsetof(TLiftBlock, dragMode) == 20 && offsetof(TLiftBlock, randomPrms) == 22);
static_assert(offsetof(TLiftBlock, strokeQuality) == 44 && offsetof(TLiftBlock, finalQuality) == 50);
inline constexpr TLiftBlock kLiftDefaults = std::bit_cast<TLiftBlock>(class_block_defaults::kLiftPrms);

// Lift's names of the stroke block's fields.
struct [[gnu::may_alias]] TLiftPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t width;  // of the rectangle
    int16_t liftHeight;
    int16_t height;  // of the rectangle
    int16_t cellSide;
    int16_t renderer;
    uint8_t effectsArea;
    uint8_t wholePicture;
    uint8_t byteC, byteD;
    uint32_t tick;
    int16_t colourMode;
    int16_t option;
    uint32_t colour;
    uint8_t useCanvasWrap;
    uint8_t byteE, byteF, byteG;
    int16_t invert;  // dark parts rise instead of bright ones
    int16_t valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TLiftPrms, wholePicture) == 17 && offsetof(TLiftPrms, invert) == 36);

class LiftTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1747;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "LiftTool",
        .blockName = "LiftPrms",
        .presetCount = 4,
        .strokeQualityAt = 44,
        .replayQualityAt = 46,
        .finalQualityAt = 50,
        .randomByteAt = 22,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {.budget = {{22, 33}, {33, 66}}, .presetBudget = {{16, 22}, {33, 44}}},
        .linePlan = {}};

    LiftTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~LiftTool() override;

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
    void DrawLift0();
    void DrawLift1();
    void DrawLift2();
    void DrawLift3();
    void DrawLift4();
    // The renderer of the parameter variant.
    void DrawLift();
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;

    int32_t centreX = 0, centreY = 0;
    // The rectangle the renderers lift, placed anew at every step.
    void PlaceLiftRect();
    int32_t rectLeft = 0, rectTop = 0, rectWidth = 0, rectHeight = 0;

    int16_t dragMode = 0;
    int32_t liftSize2 = 0;
    int32_t liftStrength = 0;
    int32_t liftValueH = 0;
    uint8_t rebuild = 1;

    // The kernel: the blurred grey map of the streaks and the crease lines of the cells.
    bool BlurSource();
    void DrawCreaseLine();
    int32_t creaseX1 = 0, creaseY1 = 0, creaseX2 = 0, creaseY2 = 0;
    int32_t mapWidth = 0, mapHeight = 0;
    int32_t blurredMax = 0, blurredMin = 0;
    std::vector<uint8_t> greyMap;  // rows from the top
};
