// TintTool: tints the picture with hue bands about a centre.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

class TintTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1707;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "TintTool",
        .blockName = "TintPrms",
        .presetCount = 7,
        .strokeQualityAt = 52,
        .replayQualityAt = 54,
        .finalQualityAt = 58,
        .randomByteAt = 49,
        .qualityRender = 0,
        .qualityMode = TQualityMode::Stored,
        .needs = {.snapshot = true},
        .drag = {.budget = {{33, 44}, {44, 101}}, .presetBudget = {{33, 44}, {44, 101}}, .resignSteps = false, .xOnlyMode = 2},
        .linePlan = {}};

    TintTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~TintTool() override;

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

    void SetParams(bool random);
    void ApplyWarp();
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;

    int32_t centreX = 0, centreY = 0;

    int16_t dragMode = 0;
    int16_t kind = 0;
    int16_t tintVariant = 0;
    int16_t tintStrength = 0;
    float weight2 = 0.0f;     // size 2 / 100
    int16_t hue = 0;          // degrees
    float hueRad = 0.0f;
    float weight1 = 0.0f;     // strength / 100
    int16_t steps = 0;
    int16_t bandBytes[3] = {0, 0, 0};
    float bandWidths[3] = {0.0f, 0.0f, 0.0f};
    float hueAngles[3] = {0.0f, 0.0f, 0.0f};
    float levels[3] = {0.0f, 0.0f, 0.0f};
    float shifts[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t plain = 0;
    int16_t fadeWidth = 25;
};
