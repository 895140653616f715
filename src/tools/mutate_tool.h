// MutateTool: maps the picture through an elliptic function about a centre.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

// MutaPrms, the class option block.
#pragma pack(push, 1)
struct TMutateBlock {
    int16_t size;
    int16_t strength;
    int16_t size2;
    int16_t variant;
    int16_t angle;      // degrees
    int16_t shifts[4];  // in their low bytes; the last two are q1 and q2 x 100
    uint8_t wholePicture;
    uint8_t unused19;
    uint8_t spiral;
    uint8_t unused21;
    uint8_t postMap;
    uint8_t unused23;
    uint8_t elliptic;
    uint8_t unused25;
    int16_t dragMode;
    uint8_t edgeFade;
    uint8_t unused29;
    uint8_t randomPrms;
    uint8_t unused31;
    uint8_t wrap;
    uint8_t oneSector;
    uint8_t unused34[14];
    uint8_t strokeQuality;
    uint8_t unused49;
    uint8_t replayQuality;
    uint8_t unused51[3];
    uint8_t finalQuality;
    uint8_t unused55;
};
#pragma pack(pop)
static_assert(sizeof(TMutateBlock) == sizeof(class_block_defaults::kMutaPrms));
static_assert(offsetof(TMutateBlock, shifts) == 10 && offsetof(TMutateBlock, wholePicture) == 18);
static_assert(offsetof(TMutateBlock, elliptic) == 24 && offsetof(TMutateBlock, dragMode) == 26);
static_assert(offsetof(TMutateBlock, edgeFade) == 28 && offsetof(TMutateBlock, oneSector) == 33);
static_assert(offsetof(TMutateBlock, strokeQuality) == 48 && offsetof(TMutateBlock, finalQuality) == 54);
inline constexpr TMutateBlock kMutateDefaults = std::bit_cast<TMutateBlock>(class_block_defaults::kMutaPrms);

// Mutate's names of the stroke block's fields.
struct [[gnu::may_alias]] TMutatePrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;
    int16_t size2;
    int16_t size3;
    int16_t strength;
    int16_t variant;
    uint8_t effectsArea;
    uint8_t wholePicture;
    uint8_t edgeFade;
    uint8_t postMap;
    uint32_t tick;
    int16_t angle;  // degrees
    uint8_t spiral;
    uint8_t elliptic;
    int8_t shifts[4];  // x 100; the last two are q1 and q2
    uint8_t useCanvasWrap;
    uint8_t oneSector;  // the full turn is one sector
    uint8_t byteF, byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TMutatePrms, edgeFade) == 18 && offsetof(TMutatePrms, angle) == 24);
static_assert(offsetof(TMutatePrms, spiral) == 26 && offsetof(TMutatePrms, shifts) == 28);
static_assert(offsetof(TMutatePrms, oneSector) == 33);

// The kernel's kept map of first samples (defined beside the kernel).
struct TMutateMapCache;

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
    // The first sample of every pixel of the figure up to where a drag's angle and shifts come
    // in, by offset from the centre: steps that only move the centre or change those values
    // finish the kept values instead of mapping each pixel anew.
    std::shared_ptr<TMutateMapCache> mapCache;
};
