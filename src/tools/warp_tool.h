// WarpTool: displaces a square of the picture, or the whole picture, by a noise field.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class WarpTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1669;

    WarpTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~WarpTool() override;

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
    bool SetQuality(bool store, uint8_t quality, uint8_t mode) override;

    void SetParams(bool random);
    void ApplyWarp();
    // Working values of the first drawn step of a stroke.
    void BeginDrag();
    // Turns the motion since the last step into parameter changes by the drag mode.
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();

    int32_t centreX = 0, centreY = 0;
    int32_t permOffset = 0;  // parameter bytes 26-27
    float centreXF = 0.0f, centreYF = 0.0f;
    float fieldOffsetX = 0.0f, fieldOffsetY = 0.0f;  // signed parameter bytes 28, 29 / 100
    float squashX = 0.0f, squashY = 0.0f;            // signed parameter bytes 30, 31 / 100
    int16_t scale = 1;       // parameter strength, at least 1
    int16_t turn = 0;        // gradient turn in degrees, parameter bytes 24-25
    int16_t fadeWidth = 25;
    int16_t dragMode = 0;
    uint8_t fade = 0;
};
