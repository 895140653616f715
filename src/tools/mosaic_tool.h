// MosaicTool: lays the picture out in mosaic cells about a centre.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/class_blocks.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

// MoscPrms, the class option block.
#pragma pack(push, 1)
struct TMosaicBlock {
    int16_t width;
    int16_t height;
    int16_t cellKind;
    int16_t cellSize;
    int16_t bevelWidth;
    int16_t groutWidth;
    int16_t snapLevel;
    int16_t jitter;
    uint8_t colourStyle;
    uint8_t unused17;
    int16_t edgeJitter;
    uint8_t unused20[2];
    int16_t lightAngle;
    uint8_t unused24[8];
    uint8_t wholePicture;
    uint8_t valueJ;
    uint8_t groutOn;
    uint8_t unused35;
    int16_t dragMode;
    uint8_t randomPrms;
    uint8_t unused39[21];
    uint8_t strokeQuality;
    uint8_t unused61;
    uint8_t replayQuality;
    uint8_t unused63[3];
    uint8_t finalQuality;
    uint8_t unused67;
};
#pragma pack(pop)
static_assert(sizeof(TMosaicBlock) == sizeof(class_block_defaults::kMoscPrms));
static_assert(offsetof(TMosaicBlock, colourStyle) == 16 && offsetof(TMosaicBlock, lightAngle) == 22);
static_assert(offsetof(TMosaicBlock, wholePicture) == 32 && offsetof(TMosaicBlock, dragMode) == 36);
static_assert(offsetof(TMosaicBlock, randomPrms) == 38 && offsetof(TMosaicBlock, finalQuality) == 66);
inline constexpr TMosaicBlock kMosaicDefaults = std::bit_cast<TMosaicBlock>(class_block_defaults::kMoscPrms);

// Mosaic's names of the stroke block's fields.
struct [[gnu::may_alias]] TMosaicPrms {
    uint16_t typeCode;
    int16_t x, y;
    int16_t width;  // of the footprint
    int16_t bevelWidth;
    int16_t height;
    int16_t cellSize;
    int16_t cellKind;  // 4 squares, 6 hexagons, 8 octagons and squares, else triangles
    uint8_t effectsArea;
    uint8_t wholePicture;
    int16_t snapLevel;  // percent
    uint32_t tick;
    uint8_t colourStyle;
    uint8_t groutOn;
    int16_t lightAngle;  // degrees
    uint32_t highlight;  // 0x00BBGGRR
    uint8_t useCanvasWrap;
    uint8_t shadow[3];  // red, green, blue
    int16_t groutWidth;
    int16_t jitter;
    int16_t valueJ;
    int16_t edgeJitter;
    int16_t valueM;
};
static_assert(offsetof(TMosaicPrms, snapLevel) == 18 && offsetof(TMosaicPrms, colourStyle) == 24);
static_assert(offsetof(TMosaicPrms, highlight) == 28 && offsetof(TMosaicPrms, shadow) == 33);
static_assert(offsetof(TMosaicPrms, groutWidth) == 36 && offsetof(TMosaicPrms, edgeJitter) == 42);

class MosaicTool : public TQuoTool {
public:
    static constexpr int32_t kTypeCode = 1717;
    static constexpr TToolTraits kTraits{
        .typeCode = kTypeCode,
        .className = "MosaicTool",
        .blockName = "MoscPrms",
        .presetCount = 8,
        .strokeQualityAt = 60,
        .replayQualityAt = 62,
        .finalQualityAt = 66,
        .randomByteAt = 38,
        .qualityRender = 1,
        .qualityMode = TQualityMode::ReRender,
        .needs = {.snapshot = true},
        .drag = {.budget = {{22, 33}, {33, 66}}, .presetBudget = {{16, 22}, {33, 44}}},
        .linePlan = {}};

    MosaicTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    ~MosaicTool() override;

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
    // Drag adjustment: the first drawn step places the figure, later steps edit it.
    void BeginDrag();
    void AdjustByDrag(int32_t dx, int32_t dy);
    // Automatic drags reverse their steps so that the edited values stay in their bands.
    void BoundDragSteps();
    // The kinds of the automatic drag strokes: a random kind, and the drag mode and steps of one.
    int32_t DrawDragKind(bool whole, int16_t variant) const;
    strokes::TDragSteps DragStepsOf(int32_t kind, int16_t variant) const;

    int32_t centreX = 0, centreY = 0;

    int16_t dragMode = 0;
    uint32_t highlight = 0;
    uint8_t highlightRgb[3] = {0, 0, 0};
    uint32_t shadow = 0;
    uint8_t shadowRgb[3] = {0, 0, 0};
    float snapLevel = 0.0f;
    int32_t bevelWidth = 0;
    uint8_t colourStyle = 0;
    int32_t groutWidth = 0;
    float jitter = 0.0f;
    int32_t cellKind = 0;
    int32_t lightAngle = 0;
    int32_t cellSize = 0;
    uint8_t flagJ = 0;
    uint8_t edgeJitter = 0;
    uint8_t rebuild = 1;

    // The kernel: the footprint, the grey and edge maps it snaps corners to, and one tile.
    bool PrepareMosaicCells(int32_t left, int32_t top, int32_t width, int32_t height);
    void DrawMosaicCells();
    void DrawMosaicCell(const int32_t* corners, int32_t count);
    int32_t footLeft = 0, footTop = 0, footWidth = 0, footHeight = 0;
    float lightX = 0.0f, lightY = 0.0f;
    int32_t mapWidth = 0, mapHeight = 0;
    std::vector<uint8_t> greyMap, edgeMap;  // rows from the top
};
