// WarpTool: displaces a square of the picture, or the whole picture, by a noise field.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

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
