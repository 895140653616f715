// SlashTool: cuts the picture along the stroke and shifts its sides apart.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class SlashTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1666;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "SlashTool",
        .blockName = "SlshPrms",
        .presetCount = 3,
        .strokeQualityAt = 44,
        .replayQualityAt = 46,
        .finalQualityAt = 50,
        .randomByteAt = 42,
        .qualityRender = 1,
        .qualityMode = TQualityMode::NoInPlace,
        .needs = {},
        .drag = {},
        .linePlan = {}};

    SlashTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~SlashTool() override;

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
    // The kernel for the current segment, after the earlier segments of a round corner.
    void DrawStep();
    void SetPresetColour(int16_t preset, bool second);

    int32_t secondSizeInt = 0;
    float cutLength = 0.0f;
    float spacing = 2.0f;
    float shadeScale = 1.0f;
    uint8_t firstRgb[3] = {0, 0, 0};
    uint8_t secondRgb[3] = {0, 0, 0};
    uint8_t startFlag = 0;
    int16_t penState = 0;  // 2: the pen is up; the next step only records
};
