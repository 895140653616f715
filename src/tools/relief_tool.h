// ReliefTool: embosses the picture along the stroke.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class ReliefTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1771;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "ReliefTool",
        .blockName = "RelfPrms",
        .presetCount = 6,
        .strokeQualityAt = 36,
        .replayQualityAt = 38,
        .finalQualityAt = 42,
        .randomByteAt = 34,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {.snapshot = true},
        .neverRepeated = true,
        .drag = {},
        .linePlan = {50, 44, 55, -1, 99, false}};

    ReliefTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~ReliefTool() override;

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

    float fromX = 0.0f, fromY = 0.0f, toX = 0.0f, toY = 0.0f;
    float distance = 0.0f;
    int32_t triple[3] = {1, 1, 1};
};
