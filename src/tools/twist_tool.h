// TwistTool: turns the picture about the stroke's start point in a ring peaking at the tool's size.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class TwistTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1220;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "TwistTool",
        .blockName = "TwstPrms",
        .presetCount = 3,
        .strokeQualityAt = 18,
        .replayQualityAt = 20,
        .finalQualityAt = 24,
        .randomByteAt = 16,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    TwistTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~TwistTool() override;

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

    int32_t centreX = 0, centreY = 0;
    int32_t variant = 0;
    float centreXF = 0.0f, centreYF = 0.0f;
    float size = 0.0f;
    uint8_t replayDefer = 0;  // set while a replay records points without drawing them
};
