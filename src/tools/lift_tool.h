// LiftTool: lifts a box or pyramid of the picture off the page about a centre.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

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
