// RumpleTool: crumples the picture with lit folds.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class RumpleTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1661;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "RumpleTool",
        .blockName = "RumpPrms",
        .presetCount = 2,
        .strokeQualityAt = 28,
        .replayQualityAt = 30,
        .finalQualityAt = 34,
        .randomByteAt = 26,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {.snapshot = true},
        .drag = {},
        .linePlan = {}};

    RumpleTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~RumpleTool() override;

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
    void DrawRumple();
    void DrawRumpleStep();

    float lightFactor = 1.0f;

private:
    // Clamps of the stroke's first call and the sizes taken from them.
    void TakeRumpleSizes();
    // Crumples the rectangle from (ox, oy) to the current point, reading `source`; `stepwise`
    // selects the wave constants of the step renderer.
    void Crumple(const TDib& source, float ox, float oy, int32_t footX, int32_t footY, float length, bool stepwise);
};
