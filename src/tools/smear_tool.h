// SmearTool: smears the picture along the stroke.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class SmearTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1440;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "SmearTool",
        .blockName = "SmerPrms",
        .presetCount = 6,
        .randomByteAt = 14,
        .qualityRender = 0,
        .qualityMode = TQualityMode::Stored,
        .needs = {.snapshot = true},
        .drag = {},
        .linePlan = {50, 44, 44, 0, 66, true}};

    SmearTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~SmearTool() override;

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
    // Averages the pixels under the brush along the current segment and lays them as trail.
    void ApplyWarp();

    float smearLength = 0.0f;
};
