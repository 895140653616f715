// TScaleWarpTool: what Grow and Shrink share. Both re-render a disc around the stroke's start
// point from the snapshot at every step, scaled by how far the stroke has moved right or down.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"

// ShrkPrms and GrowPrms, the class option block.
#pragma pack(push, 1)
struct TScaleWarpBlock {
    int16_t size;
    uint8_t unused2[2];
    int16_t variant;
    uint8_t unused6[2];
    int16_t strength;
    uint8_t unused10[2];
    uint8_t wrap;
    uint8_t unused13[7];
    uint8_t randomPrms;
    uint8_t unused21;
    uint8_t strokeQuality;
    uint8_t unused23;
    uint8_t replayQuality;
    uint8_t unused25[3];
    uint8_t finalQuality;
    uint8_t unused29[3];
};
#pragma pack(pop)
static_assert(sizeof(TScaleWarpBlock) == sizeof(class_block_defaults::kShrkPrms));
static_assert(offsetof(TScaleWarpBlock, variant) == 4 && offsetof(TScaleWarpBlock, strength) == 8);
static_assert(offsetof(TScaleWarpBlock, wrap) == 12 && offsetof(TScaleWarpBlock, randomPrms) == 20);
static_assert(offsetof(TScaleWarpBlock, strokeQuality) == 22 && offsetof(TScaleWarpBlock, replayQuality) == 24);
static_assert(offsetof(TScaleWarpBlock, finalQuality) == 28);
static_assert(sizeof(TScaleWarpBlock) == sizeof(class_block_defaults::kGrowPrms));
inline constexpr TScaleWarpBlock kShrinkDefaults = std::bit_cast<TScaleWarpBlock>(class_block_defaults::kShrkPrms);
inline constexpr TScaleWarpBlock kGrowDefaults = std::bit_cast<TScaleWarpBlock>(class_block_defaults::kGrowPrms);

class TScaleWarpTool : public TQuoTool {
public:
    TScaleWarpTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~TScaleWarpTool() override;

    void PrepareStroke() override;
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    void ScriptStep(int32_t code) override;
    void RenderLastStep() override;

    // Draws the parameters; Grow and Shrink differ only in the random strength range.
    void SetParams(bool random);
    virtual void ApplyWarp() = 0;

    int32_t centreX = 0, centreY = 0;
    int32_t variant = 0;  // 1 smooth profile, other values piecewise linear
    int32_t reach = 0;    // footprint half-size: trunc(outer radius + 0.5)
    int32_t plannedEndX = 0, plannedLength = 0;
    float centreXF = 0.0f, centreYF = 0.0f;
    float innerRadius = 2.0f;  // b: the parameter size
    float outerRadius = 2.0f;  // a: size x 8 / strength
    uint8_t replayDefer = 0;   // set while a replay records points without drawing them

protected:
    // Runs the shared kernel; `shrink` selects the profile.
    void RunScaleKernel(bool shrink);

private:
    virtual int32_t MaxRandomStrength() const = 0;
    // The range of the random part of a planned stroke's length.
    virtual int32_t PlannedLengthDraw() const = 0;
};
