// StylusTool: pushes the picture along the stroke like a finger in wet paint.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class StylusTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1010;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "StylusTool",
        .blockName = "StylPrms",
        .presetCount = 6,
        .strokeQualityAt = 22,
        .replayQualityAt = 24,
        .finalQualityAt = 28,
        .randomByteAt = 20,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    StylusTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~StylusTool() override;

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
    bool BuildFalloff();

    int32_t falloffLength = 0;
};
