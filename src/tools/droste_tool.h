// DrosteTool: repeats the picture into itself in a spiral about a centre.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"

class DrosteTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1555;

    DrosteTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~DrosteTool() override;

    void PrepareStroke() override;
    void StartAt(int32_t x, int32_t y) override;
    void RandomizeParams() override;
    bool StrokeTo(int32_t x, int32_t y) override;
    void ReleaseBuffers() override;
    void ChoosePreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y) override;
    void PlanStroke() override;
    bool StepStroke() override;
    void ReplayRecord(TStrokeRec* record) override;
    bool SetQuality(bool store, uint8_t quality, uint8_t mode) override;

    void SetParams(bool random);
    void ApplyWarp();
    bool BuildDrosteShape();
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();

    // Working values of the drag (the centre is startX, startY and the brush centre).
    float zoom = 0.1f;                            // size3 / 100
    float arms = 1.0f;                            // strength
    int16_t angle = 0;                            // parameter bytes 24-25, degrees
    float shapeShifts[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // signed parameter bytes 28..31 / 100
    uint8_t alphaShape = 0;
    uint8_t shapeReady = 0;

    int32_t startX = 0, startY = 0;
    int32_t shapeWidth = -8;
    int16_t dragMode = 0;
    uint8_t fitToHole = 0;
    uint8_t shapeFlag = 0;
};
