// DropEff: ripples spreading over the picture like drops falling into water.
//
// Each event adds a circular disturbance to a height field the size of the frame. Every frame
// the field takes one damped wave step (a quarter of the sum of the eight neighbours of the last
// step minus the value two steps back) and the picture is redrawn refracted by the field's slope,
// optionally with a coloured highlight. The events do not fade by themselves: the damping does,
// and a run lasts a drawn number of frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "effects/drawn_rows.h"
#include "effects/quo_eff.h"

// DropPrms. The first seven fields are 32-bit words of which the class reads the low halves.
struct TDropBlock {
    int16_t dropRadius;  // kind "d"
    int16_t unused2;
    int16_t dropAmp;
    int16_t unused6;
    int16_t dropShape;
    int16_t unused10;
    int16_t otherRadius;  // the other kinds
    int16_t unused14;
    int16_t otherAmp;
    int16_t unused18;
    int16_t otherShape;
    int16_t unused22;
    int16_t speed;  // the run's damping shift is 12 minus this
    int16_t unused26;
    uint8_t randomPrms;
    uint8_t colourOn;
    uint8_t colourMode;
    uint8_t randomPreset;
    uint8_t edgeOpt;
    uint8_t unused33[7];
    uint8_t randomColours;
    uint8_t unused41[3];
    int16_t quality[4];
};

static_assert(sizeof(TDropBlock) == 52);
static_assert(offsetof(TDropBlock, dropAmp) == 4 && offsetof(TDropBlock, otherRadius) == 12);
static_assert(offsetof(TDropBlock, speed) == 24 && offsetof(TDropBlock, randomPrms) == 28);
static_assert(offsetof(TDropBlock, edgeOpt) == 32 && offsetof(TDropBlock, randomColours) == 40);
static_assert(offsetof(TDropBlock, quality) == 44);

class DropEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2020;
    static constexpr int32_t kPresetCount = 3;
    static constexpr int kMaxShift = 31;

    DropEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);
    ~DropEff() override;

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
    void PrepareScriptRun() override;
    void AfterScriptBegin() override;
    void ScaleScriptEvent() override;
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    // Tells the effect that heights were written into the buffers from outside; it looks again
    // where the water is not still.
    void HeightsWritten();

    // Fills the shape, radius and amplitude of Event for an event of the given kind.
    void SetParams(char kind, bool random);
    // n steps of the height field without drawing; they stop early at the engine's stop flag.
    void AdvanceHeightsInt(int32_t n);
    void AdvanceHeightsFloat(int32_t n);
    // The refraction of the current heights without a step (integer and bilinear).
    void RenderFrame();
    void RenderFine();

    // The damping shift of the run: 12 minus the block speed, kept to 0..31.
    int ShiftCount() const;
    TDropBlock Block() const;

    // Event fields of this class.
    static int16_t ShapeOf(const TEffEvent& event) { return event.classWord10; }
    static int16_t AmplitudeOf(const TEffEvent& event) { return event.At<int16_t>(kAmpOffset); }
    static void SetShape(TEffEvent& event, int16_t shape) { event.classWord10 = shape; }
    static void SetAmplitude(TEffEvent& event, int16_t amp) { event.SetAt<int16_t>(kAmpOffset, amp); }

    // Per row, the columns of one height buffer that may hold anything but +0; the rest of the
    // row is still water, which a step leaves still and which refracts nothing. Waves spread one
    // cell a step, so the step and the refraction visit only these columns and their neighbours.
    struct TReach {
        std::vector<int32_t> first, last;  // empty rows have last < first

        void Clear(int32_t rows);
        bool Columns(int32_t y, int32_t& x0, int32_t& x1) const;
        void Widen(int32_t y, int32_t x0, int32_t x1);
    };
    // Height buffers: row x frame width + column, row 0 at the top of the frame.
    struct TFreeDeleter {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<int32_t[], TFreeDeleter> HeightA, HeightB;
    std::unique_ptr<float[], TFreeDeleter> HeightFA, HeightFB;
    int32_t* CurInt = nullptr;
    int32_t* PrevInt = nullptr;
    float* CurFloat = nullptr;
    float* PrevFloat = nullptr;
    int64_t CellCount = 0;
    int32_t Flip = 0;
    bool RandomColours = false;
    bool FloatMode = false;
    bool BufFloat = false;
    int16_t StepCount = 0;
    int16_t BurstDone = 0;
    int16_t SavedShape = 0;
    int16_t SavedSize = 0;
    int16_t SavedAmp = 0;
    int16_t StepX = 0;
    int16_t StepY = 0;
    float Divisor = 1.0f;
    // 1: the integer step and refraction take their columns one by one, the reference of the
    // lanes; more: a vector of columns at a time, as wide as the processor has. Both give the
    // same frames.
    int32_t Lanes = 16;

protected:
    void ScaleReplayedEvent() override;
    void PrepareSequonReplay() override;

private:
    static constexpr size_t kAmpOffset = 14;
    static constexpr uint8_t kDome = 3;

    void PlacePresetGroup();
    void PlaceRandomGroup();
    void PlaceAt(int32_t x, int32_t y);
    void UseSavedParams();

    // Whether the integer step and refraction take a vector of columns at a time.
    bool LanesOn() const;
    // Buffers of one mode exist and hold frame width x height cells.
    bool PairReady(bool floatMode) const;
    void MakeBuffers();
    void FreeBuffers();
    bool AllocPair(bool floatMode);
    void PointPairsAtFlip();
    void Disturb();

    // What the step of a row reads and writes besides the buffers.
    struct TStepSetup {
        TSampleArea area;
        int shift = 0;
        float invDivisor = 1.0f;
        bool lanes = false;  // the integer step takes a vector of columns at a time
        bool useFloat = false;
        const TReach* prevReach = nullptr;
        TReach* curReach = nullptr;
    };

    // One frame: the step of the heights and the refraction, row by row.
    bool StepAndRefract(bool useFloat);
    bool StepAndRefractRows(bool useFloat);
    TStepSetup StepSetup(bool useFloat);
    void StepRow(const TStepSetup& s, int32_t y);
    void StepHeights(bool useFloat);
    void AdvanceHeights(int32_t n, bool useFloat);
    void Refract(bool useFloat, bool fine);
    void EndFrameRender(bool useFloat);
    // Names the boxes around what the last refraction wrote, for the next restore.
    void NoteDrawnRows();

    // The reach of HeightA, HeightB, HeightFA, HeightFB.
    TReach& ReachOf(const void* heights);
    void ClearReach(bool floatMode);
    void ScanReach(bool floatMode);

    TReach ReachA, ReachB, ReachFA, ReachFB;
    int64_t IntCells = 0;    // cells of the integer buffers
    int64_t FloatCells = 0;  // cells of the float buffers
    TDrawnRows Drawn;                 // the columns of each row the last refraction wrote
};
