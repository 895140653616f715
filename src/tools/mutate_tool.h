// MutateTool: maps the picture through an elliptic function about a centre.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

class MutateTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1565;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "MutateTool",
        .blockName = "MutaPrms",
        .presetCount = 6,
        .strokeQualityAt = 48,
        .replayQualityAt = 50,
        .finalQualityAt = 54,
        .randomByteAt = 30,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {.budget = {{16, 16}, {44, 55}}, .presetBudget = {{12, 12}, {33, 44}}, .phase = {{11, 6}, {22, 11}}, .preciseReplay = true},
        .linePlan = {}};

    MutateTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~MutateTool() override;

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
    void BuildEllipticTables();
    // Jacobi functions sn, cn, dn of the parameter 1/2 for the arguments u1 and u2.
    struct TJacobi {
        double sn = 0.0, cn = 1.0, dn = 1.0;
    };
    void MutateCoefficients(double u1, double u2, TJacobi& first, TJacobi& second) const;
    TJacobi Jacobi(double u) const;
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;

    // Working values of the drag, in double precision as the kernel takes them.
    double centreXD = 0.0, centreYD = 0.0;
    int32_t centreX = 0, centreY = 0;
    double strengthD = 1.0;
    int16_t angle = 0;  // parameter bytes 24-25, degrees
    double q1 = 0.0, q2 = 0.0;  // signed parameter bytes 30, 31 / 100
    uint8_t kernelFlags[5] = {0, 0, 0, 0, 0};
    int32_t fadeWidth = 15;

    int16_t dragMode = 0;
    // Elliptic-function tables of the kernel.
    double ellM = 0.5;
    double ellK = 0.0;
    double ellInvK = 0.0;
    double quarterPeriod = 0.0;
    double agmA[16] = {};
    double agmC[16] = {};
    double agmG[16] = {};
    int32_t agmSteps = 0;
};
