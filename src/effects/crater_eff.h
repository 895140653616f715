// CraterEff: craters punched into the picture, throwing rocks.
//
// Each event is one crater: a shaded bowl and rim with a noisy outline, coloured from the picture
// or from the event's colours, with the picture around the rim pushed outwards into a ring. While
// the crater is young it throws rocks that fly along parabolas, leave shaded trails and land as
// small shaded stones. Drawing is cumulative: each crater is stamped once, in the first render
// after it is placed, later frames only add trails and stones, and the work image is never
// restored during a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/quo_eff.h"
#include "engine/dib.h"

#pragma pack(push, 1)
// CratPrms: "d" fields for kind "d" craters, "p" fields for every other kind.
struct TCraterBlock {
    int16_t dSize, dShape, dBumps, dStrength, dInnerMode, dRimMode;
    uint32_t dBowlColour, dRimColour;
    int16_t word20, dLife, dFillMode, dEjecta;
    uint32_t dFillColour;
    uint8_t pad32[4];
    int16_t pSize, pShape, pBumps, pStrength, pInnerMode, pRimMode;
    uint32_t pBowlColour, pRimColour;
    int16_t word56, pLife, pFillMode, pEjecta;
    uint32_t pFillColour;
    uint8_t pad68[4];
    int16_t speed;
    uint8_t randomPrms, pad75;
    int16_t quality[4];
    uint8_t edgeOpt, pad85[11];
};

struct TCraterEvent {
    char kind;     // 'd' crater, 'p' trail or pattern crater, ' ' before a trail or pattern
    uint8_t seed;  // noise seed; the rocks' seeds derive from it
    int16_t word2;
    int16_t x, y;
    int16_t startFrame;
    int16_t shape;     // 0..3
    int16_t size;      // radius
    int16_t life10;    // rocks per frame x 10
    int16_t rimTurn;   // 0..255: degrees and noise seed of the rim outline
    int16_t bowlTurn;  // 0..255: degrees and noise seed of the bowl outline
    float turnOffset;
    float outlineFreq;  // bumps / 2 pi
    uint8_t pad28[4];
    float zero32, one36;
    float strength;
    uint8_t pad44[4];
    uint32_t fillColour;
    uint8_t pad52[12];
    int16_t placedX, placedY;
    uint8_t pad68[16];
    uint32_t bowlColour;
    uint32_t rimColour;
    int16_t bumps;
    int16_t strength100;
    uint8_t pad96[8];
    uint8_t innerMode, rimMode, fillMode, ejecta;
};
#pragma pack(pop)

static_assert(sizeof(TCraterBlock) == 96);
static_assert(offsetof(TCraterBlock, dBowlColour) == 12 && offsetof(TCraterBlock, dLife) == 22);
static_assert(offsetof(TCraterBlock, dFillColour) == 28 && offsetof(TCraterBlock, pSize) == 36);
static_assert(offsetof(TCraterBlock, pBowlColour) == 48 && offsetof(TCraterBlock, pLife) == 58);
static_assert(offsetof(TCraterBlock, pFillColour) == 64 && offsetof(TCraterBlock, speed) == 72);
static_assert(offsetof(TCraterBlock, randomPrms) == 74 && offsetof(TCraterBlock, quality) == 76);
static_assert(offsetof(TCraterBlock, edgeOpt) == 84);
static_assert(sizeof(TCraterEvent) == sizeof(TEffEvent));
static_assert(offsetof(TCraterEvent, life10) == 14 && offsetof(TCraterEvent, turnOffset) == 20);
static_assert(offsetof(TCraterEvent, strength) == 40 && offsetof(TCraterEvent, fillColour) == 48);
static_assert(offsetof(TCraterEvent, placedX) == 64 && offsetof(TCraterEvent, bowlColour) == 84);
static_assert(offsetof(TCraterEvent, bumps) == 92 && offsetof(TCraterEvent, innerMode) == 104);

// One thrown rock; positions are offsets from the crater centre, y growing downwards.
struct CraterRock {
    int16_t startX = 0, startY = 0;
    int16_t endX = 0, endY = 0;
    int16_t curX = 0, curY = 0;
    int16_t midX10 = 0, midY10 = 0;
    int16_t controlX10 = 0, controlY10 = 0;
    uint16_t distance10 = 0;
    int16_t bulge10 = 0;
    float direction = 0.0f;
    float curvature = 0.0f;
    uint16_t steps = 2;
    uint16_t stepCounter = 0;
    uint16_t radius = 2;
    uint16_t haloRadius = 2;
    uint16_t outlineAmp10 = 0;
    int16_t seed = 0;
    uint16_t trailWidth = 2;
    uint8_t colour[3] = {0, 0, 0};  // blue, green, red
    uint8_t landed = 0;
};

struct CraterShape {
    int32_t x = 0, y = 0;
    uint16_t shape = 0;
    uint16_t size = 0;
    uint16_t outerRadius = 0;
    int16_t outerDiameter = 0;
    float R1 = 1.0f;
    float A1 = 0.0f;
    int16_t innerMode = 0;
    int16_t rimMode = 0;
    float R2 = 1.0f;
    float A2 = 0.0f;
    std::unique_ptr<TDib> craterImage;
    std::vector<CraterRock> rocks;  // size() is the capacity; rockCount of them are in use
    std::unique_ptr<TDib> fillImage;
    float life = 0.0f;
    float spawnFraction = 0.0f;
    uint8_t fillMode = 0;
    uint8_t ejecta = 0;
    uint16_t rockCount = 0;
    uint8_t stamped = 0;
    uint8_t state = 0;  // 0 throwing, 1 waiting for its rocks to land, 2 done

    bool Drawable() const { return craterImage && fillImage; }
};

class CraterEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2606;
    static constexpr int32_t kPresetCount = 4;
    static constexpr int32_t kShapeRoom = 32;
    static constexpr int32_t kShapeGrowth = 16;
    static constexpr uint16_t kRockRoom = 32;
    static constexpr uint16_t kRockGrowth = 16;
    static constexpr uint16_t kMaxRocks = 65535;  // a crater with this many cannot grow

    CraterEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);
    ~CraterEff() override;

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
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    void SetParams(char kind, bool random);
    void SetPresetColour(int slot, int16_t mode, uint32_t colour, bool random, bool force);
    void BuildEventShape();
    void RenderFrame();
    TCraterBlock Block() const;

    // The rim profile of a shape at distance d beyond the bowl (u = d / R2).
    static float RimProfile(int shape, float d, float R2);
    // A new rock of a crater: index q, the crater's event and record.
    static CraterRock MakeRock(int32_t q, const TCraterEvent& e, const CraterShape& s);
    // Appends a rock; false (and nothing stored) when the array cannot hold another one.
    static bool AddRock(CraterShape& s, const CraterRock& rock);

    std::vector<CraterShape> Shapes;  // one per event of the run
    int32_t ShapeCount = 0;
    int16_t TrailLength = 0;  // free runs: craters in the trail; preset runs: set-up done
    int16_t TrailCount = 0;
    int16_t MarginX = 0, MarginY = 0;
    int16_t PatternSize = 0;
    // Works out every pixel of a crater's or a stone's square instead of only those within its
    // reach: the plain form the reach-limited stamps must match byte for byte.
    bool StampWholeSquare = false;

private:
    void PlacePresetEvent();
    void PlaceFreeEvent();
    void FreeShapes();
    void ShadeCrater(CraterShape& s, const TCraterEvent& e) const;
    bool StampCrater(const TCraterEvent& e, CraterShape& s, TDib& temp);
    void RockPass(const TCraterEvent& e, CraterShape& s);
    void DrawTrail(const TCraterEvent& e, const CraterRock& rock, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y);
    void StampStone(const TCraterEvent& e, const CraterRock& rock);
};
