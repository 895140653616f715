// StretchTool: drags the picture from the stroke's start point to the current point.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class StretchTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1110;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "StretchTool",
        .blockName = "StrcPrms",
        .presetCount = 3,
        .strokeQualityAt = 18,
        .replayQualityAt = 20,
        .finalQualityAt = 24,
        .randomByteAt = 16,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.sizeCheck = false},
        .drag = {},
        .linePlan = {}};

    StretchTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~StretchTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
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

    int32_t startX = 0, startY = 0;
    float startXF = 0.0f, startYF = 0.0f;
    uint8_t replayDefer = 0;  // set while a replay records points without drawing them
};
