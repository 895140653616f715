// CombTool: drags the picture along the stroke with a row of teeth.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class CombTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1020;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "CombTool",
        .blockName = "CombPrms",
        .presetCount = 7,
        .strokeQualityAt = 30,
        .replayQualityAt = 32,
        .finalQualityAt = 36,
        .randomByteAt = 28,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    CombTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~CombTool() override;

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
    // Brush, tooth and footprint sizes from the parameter block.
    void TakeToothSizes();

    float toothCount = 0.0f;
    float toothSpacing = 0.0f;
    float halfWidth = 0.0f;
    int32_t footprintMargin = 0;
    uint8_t evenTeeth = 0;
    int32_t falloffLength = 0;

    // The tooth spacing the kernel uses: at least a pixel.
    float ToothSpacing() const;
};
