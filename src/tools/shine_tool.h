// ShineTool: lights the picture with a coloured shine about a centre.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/img_mask.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

class ShineTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1777;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "ShineTool",
        .blockName = "ShinPrms",
        .presetCount = 8,
        .strokeQualityAt = 60,
        .replayQualityAt = 62,
        .finalQualityAt = 66,
        .randomByteAt = 38,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {.budget = {{22, 33}, {44, 55}}, .presetBudget = {{16, 22}, {33, 44}}},
        .linePlan = {}};

    ShineTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~ShineTool() override;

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
    void SetPresetColour(int16_t preset);
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;
    static int32_t DragKindFor(int32_t kind, int16_t variant, bool planned);
    void BuildColourRamp(int16_t kind);
    void BuildShineTables();

    int32_t centreX = 0, centreY = 0;
    int16_t shineStrength = 0;
    int16_t tableStrength = 0;  // the strength the tables were built with
    int16_t shineSize3 = 1;
    int16_t byte19 = 0, byte24 = 0, byte25 = 0;
    uint32_t baseColour = 0, complement = 0xFFFFFF, secondColour = 0;
    int16_t rampKind = 0;
    uint8_t fade = 0;
    int32_t fadeWidth = 15;

    int16_t dragMode = 0;

    int32_t blurRadius = 0;
    std::array<uint8_t, 256> ramp{};  // mask level to table index
    std::array<uint8_t, 256> blueTable{}, greenTable{}, redTable{};
    std::unique_ptr<TImgMask> shineMask;  // blurred brightness of the snapshot
};
