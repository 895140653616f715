// CloudEff: soft, slowly churning clouds over the picture.
//
// Each event is a patch of fractal simplex-noise texture cut out by a soft envelope (a dome, or a
// mushroom of a cap on a narrowing stem) and coloured by a blend between two colours of the
// event; the patch's edge, and more of its thin parts as it fades, are blended translucently into
// the picture. The fractal octaves are computed once per event into its shape record; each frame
// samples one moving octave per covered pixel, so the texture scrolls and its gradients turn.
//
// BlazeEff draws its flames with the same machinery: the shape records, their array and the
// frame render live here, and the hooks below are what a flame does differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/quo_eff.h"

#pragma pack(push, 1)
// ClodPrms: "d" fields for single clouds, "p" fields for chain points and every other kind.
struct TCloudBlock {
    int16_t dWidth, dHeight, dShape, dDensity, dStrength, dSpin, dDrift;
    int16_t unused14, unused16;
    int16_t dColourPreset;
    uint32_t dColour1, dColour2;
    uint8_t dFullWidth, pad29;
    int16_t dSwap;
    int16_t pWidth, pHeight, pShape, pDensity, pStrength, pSpin, pDrift;
    int16_t unused46, unused48;
    int16_t pColourPreset;
    uint32_t pColour1, pColour2;
    int16_t pSwap;
    int16_t speed;
    int16_t randomPrms;
    uint8_t pad66[8];
    uint8_t edgeOpt;
    uint8_t pad75[13];
};

// The event words of a cloud. Flames keep the same places for everything the render reads.
struct TCloudEvent {
    char kind;          // 'd' single cloud, 'p' chain point, ' ' a chain about to start
    uint8_t fullWidth;  // 1.1 x the effect-area width, centred on the area
    int16_t drift;      // thousandths of the width per frame (flames: rise speed)
    int16_t x, y;
    int16_t startFrame;
    int16_t shape;
    int16_t width;
    int16_t strength0;
    int16_t spin;
    int16_t seed;       // 0..255
    float angle0;
    uint8_t pad24[8];
    float angle;        // degrees, 0..360
    float spinPerFrame;
    float strength;
    uint8_t pad44[8];
    float driftPerFrame;  // flames: rise per frame
    uint32_t zero56;
    uint32_t zero60;      // flames: sway per frame (a float)
    int16_t placedX, placedY;
    float scroll1;
    float scroll2;
    uint8_t pad76[8];
    uint32_t colour1;  // 0x00BBGGRR
    uint32_t colour2;
    int16_t height;
    int16_t density;
    int16_t octaves;   // flames: always 6
    uint8_t pad98[6];
    uint8_t swap;      // flames: frames aged since the sway turned
    uint8_t pad105[3];
};
#pragma pack(pop)

static_assert(sizeof(TCloudBlock) == 88);
static_assert(offsetof(TCloudBlock, dColourPreset) == 18 && offsetof(TCloudBlock, dColour1) == 20);
static_assert(offsetof(TCloudBlock, dFullWidth) == 28 && offsetof(TCloudBlock, dSwap) == 30);
static_assert(offsetof(TCloudBlock, pWidth) == 32 && offsetof(TCloudBlock, pColourPreset) == 50);
static_assert(offsetof(TCloudBlock, pColour1) == 52 && offsetof(TCloudBlock, pSwap) == 60);
static_assert(offsetof(TCloudBlock, speed) == 62 && offsetof(TCloudBlock, randomPrms) == 64);
static_assert(offsetof(TCloudBlock, edgeOpt) == 74);
static_assert(sizeof(TCloudEvent) == sizeof(TEffEvent));
static_assert(offsetof(TCloudEvent, angle0) == 20 && offsetof(TCloudEvent, angle) == 32);
static_assert(offsetof(TCloudEvent, strength) == 40 && offsetof(TCloudEvent, driftPerFrame) == 52);
static_assert(offsetof(TCloudEvent, placedX) == 64 && offsetof(TCloudEvent, scroll1) == 68);
static_assert(offsetof(TCloudEvent, colour1) == 84 && offsetof(TCloudEvent, height) == 92);
static_assert(offsetof(TCloudEvent, octaves) == 96 && offsetof(TCloudEvent, swap) == 104);

// The precomputed texture and envelope of one event; the buffers hold W x H floats, row-major
// from the top row. A record without buffers draws nothing.
struct CloudShape {
    int32_t x = 0, y = 0;
    int32_t W = 0, H = 0;
    float fx = 0.0f, fy = 0.0f;  // noise frequency per pixel
    float turnSin = 0.0f, turnCos = 0.0f;  // -sin and cos of the event angle; 0 while unturned
    float scroll1 = 0.0f, scroll2 = 0.0f;
    uint32_t colourA = 0;  // where the blend value is 0
    uint32_t colourB = 0;  // where it is 1
    std::vector<float> envelope;
    std::vector<float> octaveSum;  // the octaves after the first
    std::vector<float> slopeSum;   // their weighted derivative differences
    float highSum = 0.0f;          // each octave's highest value, summed
    // Per row, the columns [spanFirst, spanEnd) outside which the envelope draws nothing.
    std::vector<int32_t> spanFirst;
    std::vector<int32_t> spanEnd;

    bool Drawable() const { return W > 0 && H > 0 && !envelope.empty(); }
    void Free();
    // Finds the spans of a built envelope: a frame then visits no cell outside them.
    void FindSpans();
};

class CloudEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2400;
    static constexpr int32_t kPresetCount = 3;
    static constexpr int32_t kFirstShapes = 32;
    static constexpr int32_t kShapeGrowth = 16;

    CloudEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);
    ~CloudEff() override;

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

    virtual void SetParams(char kind, bool random);
    virtual void PickColours(int32_t preset, bool random, bool forceRandom);
    // Builds the shape record of the newest event (record i belongs to event i).
    void BuildEventShape();
    void RenderFrame();
    // RenderFrame taking each cell's noise and blend one at a time, as the render's reference.
    void RenderFrameCellByCell();
    TCloudBlock Block() const;

    const std::vector<CloudShape>& Shapes() const { return ShapeArray; }
    int32_t ShapeCapacity = 0;
    int32_t ShapeCount = 0;

    int16_t Stage = 0;    // pattern 2: pair 1..3; pattern 3: group; free: chain length
    int16_t SubStep = 0;  // pattern 2: side; free: chain points placed
    int16_t SavedShape = 0;
    int16_t ColumnStep = 0;
    int16_t CloudHeight = 0;
    int16_t RowOffset = 0;
    int16_t MushroomWidth = 0;
    uint8_t SavedSwap = 0;
    uint32_t SavedColour1 = 0;
    uint32_t SavedColour2 = 0;

protected:
    // For the classes drawn with this machinery, which seed their own library row.
    CloudEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode, bool seedRow);

    // The options of the class block that a run begins with.
    struct TRunOptions {
        int16_t speed = 0;
        uint8_t edgeOpt = 0;
        bool randomPrms = false;
    };
    virtual TRunOptions RunOptions() const;

    // How the shared render draws this class's events.
    enum class TTexture { kScroll, kMushroom, kRadial };
    struct TLook {
        float edge = 0.2f;        // edge threshold N = edge x M x J
        float biasSlope = 0.7f;   // row bias = slope x M x G x (1 - k / H) - offset x M x G
        float biasOffset = 0.35f;
        float octaveSign = 1.0f;  // S' = S x (n + S + sign x octave sum)
        bool flatBias = false;    // no row bias
        TTexture texture = TTexture::kScroll;
        bool fullWidth = false;   // the event's full-width flag counts
    };
    virtual TLook LookOf(const TCloudEvent& e) const;
    // Fills the record from the event: size, frequencies, colours, envelope and octaves.
    virtual void BuildShape(CloudShape& shape, const TCloudEvent& e);
    // Ages one live, started event beyond strength and angle.
    virtual void AgeEvent(TCloudEvent& e);
    // The per-frame motion words of an event being placed.
    virtual void SetMotion(TCloudEvent& e);
    // The shape record takes the event's turn and scrolls.
    void FollowEvent(CloudShape& shape, const TCloudEvent& e) const;
    // Makes room for one more record; false leaves the array as it was.
    virtual bool GrowShapeArray();
    // Sizes the three buffers of a W x H record; false for a size that is no size.
    static bool AllocShape(CloudShape& shape);
    // The octave sums and the high sum of a record whose buffers are allocated.
    void BuildOctaves(CloudShape& shape, const TCloudEvent& e, int32_t octaves, float slopeWeight,
                      bool rawHigh) const;
    void FreeShapes();
    void PlaceAt(int32_t x, int32_t y);
    void ScaleReplayedEvent() override;

    std::vector<CloudShape> ShapeArray;

    // One event of a free run: the next point of a chain, a single event or a new chain.
    void PlaceFreeEvent();

private:
    void RenderFrameAs(bool cellByCell);
    void PlacePresetEvents();
    void NewGroupParams();
};
