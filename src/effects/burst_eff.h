// BurstEff: parts of the picture burst into radial streaks.
//
// Each event owns a small burst image (the central fifth of the picture around it, or a painted
// colour disc) and a polar grid of rays. While the event lives, simplex noise over the grid
// decides, column by column of angle, how far a ray shoots out; a pixel on a ray shows the burst
// image at a radius proportional to the ray's length, dim at the core and fading toward the tip.
// Rays persist and new ones keep appearing, and the work image is never restored: bursts are
// drawn over whatever the picture already shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/quo_eff.h"
#include "engine/dib.h"

#pragma pack(push, 1)
// BustPrms: "d" fields for single bursts, "p" fields for chain points.
struct TBurstBlock {
    int16_t dWidth, dHeight, dShape, dDensity, word8, dSpin, dDrift, word14, word16, dColourPreset;
    uint32_t dColour1, dColour2;
    uint8_t dBig, pad29[3];
    int16_t pWidth, pHeight, pShape, pDensity, word40, pSpin, pDrift, word46, word48, pColourPreset;
    uint32_t pColour1, pColour2;
    int16_t word60;
    int16_t speed;
    uint8_t randomPrms, pad65;
    int16_t quality[4];
    uint8_t edgeOpt, pad75[13];
};

struct TBurstEvent {
    char kind;        // 'd' single burst, 'p' chain point, ' ' before a new chain
    uint8_t big;      // covers the whole effect area
    int16_t drift;
    int16_t x, y;
    int16_t startFrame;
    int16_t shape;    // 0 rays, 1 fans, 2 slanted fans, 3 arrow fans
    int16_t width;    // Size
    int16_t word14;   // 4
    int16_t spin;
    int16_t seed;     // noise seed 0..255
    int32_t word20;
    float densityNow;
    uint8_t pad28[4];
    int32_t word32;
    float angularSpeed;
    float strength;
    uint8_t pad44[8];
    float radialSpeed;
    int32_t word56, word60;
    int16_t placedX, placedY;
    float radialScroll;
    float angularScroll;
    uint8_t pad76[8];
    uint32_t colour1;  // rim
    uint32_t colour2;  // centre
    int16_t height;
    int16_t density;
    int16_t octaves;
    uint8_t pad98[6];
    uint8_t colourMode;  // 0: the burst image is the picture; else a painted disc
    uint8_t pad105[3];
};
#pragma pack(pop)

static_assert(sizeof(TBurstBlock) == 88);
static_assert(offsetof(TBurstBlock, dColourPreset) == 18 && offsetof(TBurstBlock, dColour1) == 20);
static_assert(offsetof(TBurstBlock, dBig) == 28 && offsetof(TBurstBlock, pWidth) == 32);
static_assert(offsetof(TBurstBlock, pColourPreset) == 50 && offsetof(TBurstBlock, pColour2) == 56);
static_assert(offsetof(TBurstBlock, speed) == 62 && offsetof(TBurstBlock, randomPrms) == 64);
static_assert(offsetof(TBurstBlock, quality) == 66 && offsetof(TBurstBlock, edgeOpt) == 74);
static_assert(sizeof(TBurstEvent) == sizeof(TEffEvent));
static_assert(offsetof(TBurstEvent, seed) == 18 && offsetof(TBurstEvent, densityNow) == 24);
static_assert(offsetof(TBurstEvent, angularSpeed) == 36 && offsetof(TBurstEvent, strength) == 40);
static_assert(offsetof(TBurstEvent, radialSpeed) == 52 && offsetof(TBurstEvent, placedX) == 64);
static_assert(offsetof(TBurstEvent, radialScroll) == 68 && offsetof(TBurstEvent, colour1) == 84);
static_assert(offsetof(TBurstEvent, height) == 92 && offsetof(TBurstEvent, octaves) == 96);
static_assert(offsetof(TBurstEvent, colourMode) == 104);

// The polar grid and burst image of one event.
struct BurstShape {
    int32_t x = 0, y = 0;
    int32_t W = 0, H = 0;
    int16_t R = 0, C = 0;  // grid rows (radius steps) and columns (angle steps)
    float radialFreq = 0.0f, angularFreq = 0.0f;
    float radialScroll = 0.0f, angularScroll = 0.0f;
    float densityNow = 0.0f;
    uint32_t colour2 = 0, colour1 = 0;
    std::vector<float> tip;         // R x C: source radius of the ray covering a cell; 0 = none
    std::vector<float> noise;       // shape 0: the fixed higher octaves; else this frame's noise
    std::vector<float> brightness;  // R x C
    std::vector<float> rayTip;      // R: the source radius a ray whose tip is row t gives its cells
    std::vector<float> rayBright;   // R x R: brightness of row u' of a ray whose tip is row t
    float Rb = 0.0f;
    float e = 0.0f, oneMinusE2 = 1.0f, invRootOneMinusE2 = 1.0f;
    float core = 0.0f;
    int32_t imageOffsetX = 0, imageOffsetY = 0;
    int32_t w = 0, h = 0;
    uint8_t shape = 0;
    bool wide = true;
    uint8_t densityByte = 1;
    int8_t driftSign = 1;
    int16_t seed = 0;  // noise seed of both axes
    std::unique_ptr<TDib> image;
    bool big = false;

    bool HasGrid() const { return !tip.empty(); }
    size_t Cell(int32_t u, int32_t v) const { return size_t(u) * size_t(C) + size_t(v); }
};

class BurstEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2332;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kRayThreshold = 0.44f;
    static constexpr float kDeadStrength = 0.5f;
    static constexpr float kStartStrength = 4.0f;
    static constexpr int32_t kShapeRoom = 32;
    static constexpr int32_t kShapeGrowth = 16;

    BurstEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);
    ~BurstEff() override;

    void BeginRun(bool fromOptions) override;
    void StartAt(int16_t x, int16_t y, char kind) override;
    void RandomizeParams() override;
    void ChoosePreset(int32_t preset, bool random, int32_t unused1, int32_t unused2,
                      int32_t unused3) override;
    bool StepRun() override;
    void PlaceStep() override;
    bool AnimateStep() override;
    void ReleaseBuffers() override;
    void ReplayRecord(const TEffRunRec* record) override;
    void ScriptStep(int32_t code) override;
    void ScaleScriptEvent() override;
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    void SetParams(char kind, bool random);
    void PickColours(int16_t preset, bool random, bool forceRandom);
    // Builds the shape record of the newest event of the run, with its burst image.
    void BuildEventShape();
    // One frame's noise pass: grows the rays of one shape record.
    void RenderNoise(BurstShape& shape) const;
    // Draws every burst over the work image.
    void RenderFrame();
    TBurstBlock Block() const;

    // The polar grid of a burst of w x h pixels: rows and columns.
    static void GridSize(int32_t w, int32_t h, int16_t& rows, int16_t& columns);
    // Spectrum entry j of the rim colour, from entry i of the centre: brought into 0..n-1 by a
    // true modulo.
    static int32_t WrapEntry(int64_t j, int32_t n);

    std::vector<BurstShape> Shapes;  // one per event of the run
    int32_t ShapeCount = 0;
    bool DrawingOn = true;
    bool BigPlaced = false;
    int16_t Stage = 0;     // pattern stage; free mode: length of the chain
    int16_t SubStep = 0;   // free mode: points of the chain placed; pattern 3: width of its bursts
    int16_t SizeY2 = 0;
    int16_t SizeX = 0, SizeY = 0;
    int16_t OffsetX = 0, OffsetY = 0;
    int16_t OffsetX2 = 0, OffsetY2 = 0;

protected:
    void ScaleReplayedEvent() override;

private:
    void PlacePresetEvents();
    void PlaceFreeEvent();
    void PlaceBurst(int32_t x, int32_t y, int32_t width, int32_t height);
    void FreeShapes();
    void PaintDisc(BurstShape& shape) const;
    static void BuildRayTable(BurstShape& shape);
    void AddFixedOctaves(BurstShape& shape, int32_t octaves, int16_t seed) const;
    void DrawBurst(const BurstShape& shape, TDib& work);
};
