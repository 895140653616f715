// PlopEff: blobs of colour plop onto the picture and swell.
//
// Every event owns a small painted plop image, an elliptic disc running from a centre colour to
// a rim colour. Each frame the picture is restored and every plop is drawn, in event order, into
// an elliptic region around its centre whose inner radius grows and wobbles with the angle; six
// shapes decide the ring around it: a lens that stretches the picture outwards, a soft halo, or
// rims frayed and textured by noise that turns with the event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/quo_eff.h"
#include "engine/dib.h"

#pragma pack(push, 1)
// PlopPrms: "d" fields for single plops, "p" fields for chain points.
struct TPlopBlock {
    int16_t dWidth, dHeight, dShape, dDensity, dStrength, dSpin, dDrift, word14, dGrowth, dColourPreset;
    uint32_t dColour1, dColour2;
    int16_t dGradient, pad30;
    int16_t pWidth, pHeight, pShape, pDensity, pStrength, pSpin, pDrift, word46, pGrowth, pColourPreset;
    uint32_t pColour1, pColour2;
    int16_t pGradient;
    int16_t speed;
    uint8_t randomPrms, pad65;
    int16_t quality[4];
    uint8_t edgeOpt, pad75[13];
};

struct TPlopEvent {
    char kind;  // 'd' single plop, 'p' chain point, ' ' before a new chain
    uint8_t byte1;
    int16_t drift;  // gives the ring factor
    int16_t x, y;
    int16_t startFrame;
    int16_t shape;   // 0 lens, 1 halo, 2 frayed, 3 crackled, 4 veined, 5 marbled
    int16_t width;   // Size
    int16_t growth;  // gives the growth factor
    int16_t spin;
    int16_t seed;    // noise seed 0..255
    float turnAngle;
    float angularFreq;
    uint8_t pad28[4];
    float turnSine, turnCosine;
    float strength;  // never changes
    uint8_t pad44[4];
    float turnSpeed;
    uint8_t pad52[4];
    float growthFactor;
    float ringFactor;
    int16_t placedX, placedY;
    uint8_t pad68[16];
    uint32_t colour1;  // rim
    uint32_t colour2;  // centre
    int16_t height;
    int16_t density;
    int16_t strengthPercent;
    uint8_t pad98[6];
    uint8_t colourMode;    // 0: colours picked from the picture
    uint8_t gradientMode;  // 0, 1 or 2
    uint8_t pad106[2];
};
#pragma pack(pop)

static_assert(sizeof(TPlopBlock) == 88);
static_assert(offsetof(TPlopBlock, dColour1) == 20 && offsetof(TPlopBlock, dGradient) == 28);
static_assert(offsetof(TPlopBlock, pWidth) == 32 && offsetof(TPlopBlock, pColour1) == 52);
static_assert(offsetof(TPlopBlock, pGradient) == 60 && offsetof(TPlopBlock, speed) == 62);
static_assert(offsetof(TPlopBlock, quality) == 66 && offsetof(TPlopBlock, edgeOpt) == 74);
static_assert(sizeof(TPlopEvent) == sizeof(TEffEvent));
static_assert(offsetof(TPlopEvent, turnAngle) == 20 && offsetof(TPlopEvent, turnSine) == 32);
static_assert(offsetof(TPlopEvent, strength) == 40 && offsetof(TPlopEvent, turnSpeed) == 48);
static_assert(offsetof(TPlopEvent, growthFactor) == 56 && offsetof(TPlopEvent, placedX) == 64);
static_assert(offsetof(TPlopEvent, colour1) == 84 && offsetof(TPlopEvent, height) == 92);
static_assert(offsetof(TPlopEvent, strengthPercent) == 96 && offsetof(TPlopEvent, colourMode) == 104);

struct PlopShape {
    int32_t x = 0, y = 0;
    int32_t W = 0, H = 0;
    uint32_t centreColour = 0, rimColour = 0;
    int32_t halfWidth = 0, halfHeight = 0;
    float Rb = 0.0f;
    float R1 = 0.0f;
    float R2 = 0.0f;
    float ratio = 1.0f;
    float angularFreq = 0.0f;
    float strength = 0.0f;
    float oneMinusE2 = 1.0f, invRootOneMinusE2 = 1.0f;
    std::unique_ptr<TDib> image;
    uint8_t shape = 0;
    bool wide = true;
};

class PlopEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2500;
    static constexpr int32_t kPresetCount = 5;
    static constexpr int32_t kShapeRoom = 32;
    static constexpr int32_t kShapeGrowth = 16;

    PlopEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);
    ~PlopEff() override;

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
    void AfterScriptBegin() override;
    void ScaleScriptEvent() override;
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    void SetParams(char kind, bool random);
    void PickColours(int16_t preset, int16_t gradientMode, bool random, bool forceRandom, bool randomGradient);
    void BuildEventShape();
    void RenderFrame();
    TPlopBlock Block() const;

    // The rim colour gradient mode 0 derives from a centre colour (COLORREF values).
    static uint32_t DerivedRim(uint32_t centre);
    // The half extents of a plop's region: the long side from s, the short one from ratio x s.
    static void HalfExtents(PlopShape& shape, float s);
    // Rin or Rout at angle phi with the seam near 0 degrees closed: between 356 and 4 degrees the
    // values at those two angles are blended linearly.
    static float SeamBlend(float phi, float at4, float at356, bool& blended, float& t);
    // The elliptic radius beyond which a plop's samples keep the picture's colour, whatever the
    // angle: above the largest inner radius the noise can give, times the ring's scale, and
    // above R2; infinite where no such bound holds (angles turned beyond the noise's lattice).
    static float ReachOf(const PlopShape& shape, float ringScale, float turn);

    std::vector<PlopShape> Shapes;  // one per event of the run
    int32_t ShapeCount = 0;
    bool DrawingOn = true;
    float ExtentFactor = 1.0f;
    int16_t Stage = 0;
    int16_t SubStep = 0;
    int16_t PatternX = 0, PatternY = 0;
    int16_t RingRadius = 0;
    int16_t DiagonalOffset = 0;

protected:
    void ScaleReplayedEvent() override;

private:
    void PlacePresetEvents();
    void PlaceFreeEvent();
    void PlaceAt(char kind, int32_t x, int32_t y, int16_t shape);
    void FreeShapes();
    void PaintPlop(PlopShape& shape, uint8_t gradientMode) const;
    bool DrawPlop(const TPlopEvent& e, const PlopShape& s, TDib& region);
};
