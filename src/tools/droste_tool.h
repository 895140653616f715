// DrosteTool: repeats the picture into itself in a spiral about a centre.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/class_blocks.h"
#include "engine/img_mask.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

// DrstPrms, the class option block.
#pragma pack(push, 1)
struct TDrosteBlock {
    int16_t size;
    int16_t zoom;  // percent
    int16_t arms;
    int16_t size2;
    int16_t form;
    int16_t angle;      // degrees
    int16_t shifts[4];  // in their low bytes, percent
    uint8_t wholePicture;
    uint8_t unused21;
    int16_t alphaShape;
    int16_t fitToHole;
    int16_t dragMode;
    uint8_t edgeFade;
    uint8_t unused29;
    uint8_t randomPrms;
    uint8_t unused31;
    uint8_t wrap;
    uint8_t unused33[15];
    uint8_t strokeQuality;
    uint8_t unused49;
    uint8_t replayQuality;
    uint8_t unused51[3];
    uint8_t finalQuality;
    uint8_t unused55;
};
#pragma pack(pop)
static_assert(sizeof(TDrosteBlock) == sizeof(class_block_defaults::kDrstPrms));
static_assert(offsetof(TDrosteBlock, angle) == 10 && offsetof(TDrosteBlock, shifts) == 12);
static_assert(offsetof(TDrosteBlock, wholePicture) == 20 && offsetof(TDrosteBlock, alphaShape) == 22);
static_assert(offsetof(TDrosteBlock, dragMode) == 26 && offsetof(TDrosteBlock, edgeFade) == 28);
static_assert(offsetof(TDrosteBlock, randomPrms) == 30 && offsetof(TDrosteBlock, wrap) == 32);
static_assert(offsetof(TDrosteBlock, strokeQuality) == 48 && offsetof(TDrosteBlock, finalQuality) == 54);
inline constexpr TDrosteBlock kDrosteDefaults = std::bit_cast<TDrosteBlock>(class_block_defaults::kDrstPrms);

// Droste's names of the stroke block's fields.
struct [[gnu::may_alias]] TDrostePrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t size;      // half side of the square footprint
    int16_t size2;     // picture scale
    int16_t size3;     // zoom, percent
    int16_t strength;  // arms, the sign the sense of winding
    int16_t variant;   // the form
    uint8_t effectsArea;
    uint8_t wholePicture;
    uint8_t edgeFade;
    uint8_t byteD;
    uint32_t tick;
    int16_t angle;  // degrees
    uint8_t alphaShape;  // the shape follows the source's alpha
    uint8_t optionHigh;
    int8_t shifts[4];  // percent: the spiral centre, then the shape
    uint8_t useCanvasWrap;
    uint8_t byteE, byteF, byteG;
    int16_t valueH, valueI, valueJ, valueK, valueL, valueM;
};
static_assert(offsetof(TDrostePrms, edgeFade) == 18 && offsetof(TDrostePrms, angle) == 24);
static_assert(offsetof(TDrostePrms, alphaShape) == 26 && offsetof(TDrostePrms, shifts) == 28);

class DrosteTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1555;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "DrosteTool",
        .blockName = "DrstPrms",
        .presetCount = 5,
        .strokeQualityAt = 48,
        .replayQualityAt = 50,
        .finalQualityAt = 54,
        .randomByteAt = 30,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {.budget = {{22, 22}, {44, 55}}, .presetBudget = {{11, 22}, {33, 44}}, .phase = {{11, 6}, {22, 11}}, .xOnlyMode = 4},
        .linePlan = {}};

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
    void ScriptStep(int32_t code) override;
    void RenderLastStep() override;

    void SetParams(bool random);
    void ApplyWarp();
    // Builds the frame: the shape mask (0 = hole, 255 = frame), its centre, unit radius and
    // aspect, the hole's bounds and, for a shape taken from the alpha plane, the hole mask.
    void BuildDrosteShape();
    // Takes the shape from the picture's alpha plane (shape not ready) or from the present mask
    // (shape ready), finds the hole, fits the zoom to it when asked and builds the hole mask.
    void FindShapeBounds();
    // The shape of a stroke step: built when missing; false when it cannot be had.
    bool EnsureDrosteShape();
    // Fits the zoom, the shape offsets and the aspect to an alpha hole with these bounds.
    void FitZoomToHole(int32_t minX, int32_t maxX, int32_t minY, int32_t maxY);
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;

    // Working values of the drag (the centre is startX, startY and the brush centre).
    float zoom = 0.1f;                            // size3 / 100
    float arms = 1.0f;                            // strength
    int16_t angle = 0;                            // parameter bytes 24-25, degrees
    float shapeShifts[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // signed parameter bytes 28..31 / 100
    uint8_t alphaShape = 0;
    uint8_t shapeReady = 0;

    int32_t startX = 0, startY = 0;
    int16_t dragMode = 0;
    uint8_t fitToHole = 0;

    // The shape (W x H levels; rows of the masks are stored bottom-up like the pictures').
    std::unique_ptr<TImgMask> shapeMask;
    std::unique_ptr<TImgMask> holeMask;  // the hole's outline enlarged by 1/zoom, or none
    int32_t shapeWidth = -8, shapeHeight = 0;
    int32_t holeHalfW = 0, holeHalfH = 0;
    int32_t shapeCx = 0, shapeCy = 0;             // centre inside the mask (column, row from the top)
    int32_t holeX0 = 0, holeX1 = 0, holeY0 = 0, holeY1 = 0;  // inclusive bounds the hole can touch
    int32_t fadeWidth = 20;
    float shapeRadius = 5.0f;                     // r0, the unit length of the mapping
    float aspectX = 1.0f, aspectY = 1.0f;         // half sizes of the frame's outer box in r0
    float holeOffsetX = 0.0f, holeOffsetY = 0.0f; // the shape centre in the hole mask
    uint8_t circular = 0;
    uint8_t fullFrame = 0;  // the alpha hole reaches across the whole shape
    uint8_t fadeOn = 0;
};
