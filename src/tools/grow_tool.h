// GrowTool: magnifies a disc around the stroke's start point; the farther the stroke moves right
// or down, the stronger the magnification.
#pragma once

#include <cstdint>

#include "tools/scale_warp_tool.h"

class GrowTool : public TScaleWarpTool {
public:
    static constexpr int32_t kTypeCode = 1140;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "GrowTool",
        .blockName = "GrowPrms",
        .presetCount = 2,
        .strokeQualityAt = 22,
        .replayQualityAt = 24,
        .finalQualityAt = 28,
        .randomByteAt = 20,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {},
        .linePlan = {}};

    GrowTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~GrowTool() override;

    void StartAt(int32_t x, int32_t y) override;
    void ApplyWarp() override;

private:
    int32_t MaxRandomStrength() const override { return 4; }
    int32_t PlannedLengthDraw() const override { return 6; }
};
