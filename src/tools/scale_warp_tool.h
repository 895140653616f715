// TScaleWarpTool: what Grow and Shrink share. Both re-render a disc around the stroke's start
// point from the snapshot at every step, scaled by how far the stroke has moved right or down.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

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
