// Restoring only what the previous render wrote: the base's bookkeeping of the drawn boxes, and
// the effects that name their boxes giving the very frames of a whole copy at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "effect_fixture.h"
#include "effects/aura_eff.h"
#include "effects/beam_eff.h"
#include "effects/bolt_eff.h"
#include "effects/bubble_eff.h"
#include "effects/cloud_eff.h"
#include "effects/drawn_rows.h"
#include "effects/drop_eff.h"
#include "effects/frost_eff.h"
#include "effects/melt_eff.h"
#include "effects/mirage_eff.h"
#include "effects/quake_eff.h"
#include "effects/plop_eff.h"
#include "effects/quo_eff.h"
#include "effects/vortex_eff.h"
#include "effects/wave_eff.h"
#include "engine/canvas.h"
#include "engine/canvas_geom.h"
#include "engine/dib.h"
#include "engine/shared_ctx.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 160;
constexpr int kH = 120;

// Opens the base's restore and box bookkeeping to the tests.
class BoxEff : public TQuoEff {
public:
    explicit BoxEff(TQuoEngine* engine) : TQuoEff(engine, nullptr, nullptr, 0) {}
    using TQuoEff::BeginRunCommon;
    using TQuoEff::FinishRender;
    using TQuoEff::ForgetDrawnBoxes;
    using TQuoEff::NoteDrawnBox;
    using TQuoEff::ReleaseCommon;
    using TQuoEff::RestoreFromSnapshot;
    using TQuoEff::RestoreFromSnapshotAround;
    using TQuoEff::TrackDrawnBoxes;
};

class DrawnBoxesTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    void Scribble(int x, int y)
    {
        uint8_t* p = work().Row(y) + 3 * x;
        p[0] = uint8_t(~p[0]);
        p[1] = uint8_t(p[1] + 77);
    }
    bool Restored(int x, int y) { return std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) == 0; }
};

TEST_F(DrawnBoxesTest, OnlyTheNamedBoxesAreCopiedBack)
{
    BoxEff eff(&engine);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    eff.TrackDrawnBoxes();
    eff.NoteDrawnBox(10, 20, 5, 15);
    eff.NoteDrawnBox(40, 50, 30, 40);
    eff.NoteDrawnBox(90, 90, 0, kH);  // empty: widens nothing
    // Inside the union (also between the two boxes), on its edges, and just outside.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 5}, {49, 39}, {30, 20}, {45, 5}, {9, 5}, {50, 20}, {20, 40}, {90, 60}})
        Scribble(x, y);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    EXPECT_TRUE(Restored(10, 5));
    EXPECT_TRUE(Restored(49, 39));
    // Pixels outside the boxes were never written by the render, so they are left as they are:
    // also those between the boxes.
    EXPECT_FALSE(Restored(30, 20));
    EXPECT_FALSE(Restored(45, 5));
    EXPECT_FALSE(Restored(9, 5));
    EXPECT_FALSE(Restored(50, 20));
    EXPECT_FALSE(Restored(20, 40));
    EXPECT_FALSE(Restored(90, 60));
}

TEST_F(DrawnBoxesTest, BoxesReachingPastThePictureAreCutToIt)
{
    BoxEff eff(&engine);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    eff.TrackDrawnBoxes();
    eff.NoteDrawnBox(-500, kW + 500, -7, 3);
    eff.NoteDrawnBox(kW - 2, 40000, kH - 1, 40000);
    eff.NoteDrawnBox(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN + 5);  // wholly outside
    Scribble(0, 0);
    Scribble(kW - 1, kH - 1);
    Scribble(5, 50);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    EXPECT_TRUE(Restored(0, 0));
    EXPECT_TRUE(Restored(kW - 1, kH - 1));
    EXPECT_FALSE(Restored(5, 50));
}

TEST_F(DrawnBoxesTest, OverlappingBoxesAndManyBoxesAreAllCopiedBack)
{
    BoxEff eff(&engine);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    eff.TrackDrawnBoxes();
    // Boxes nested, overlapping and touching on one row, then more boxes than are kept apart.
    eff.NoteDrawnBox(10, 30, 10, 11);
    eff.NoteDrawnBox(15, 20, 10, 11);
    eff.NoteDrawnBox(25, 40, 10, 11);
    eff.NoteDrawnBox(40, 45, 10, 11);
    for (int y = 0; y < kH; y += 2)
        for (int x = 0; x < kW; x += 20)
            eff.NoteDrawnBox(x, x + 1, y, y + 1);
    for (int x = 0; x < kW; ++x)
        Scribble(x, 10);
    Scribble(130, 30);
    Scribble(150, 30);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    for (int x = 10; x < 45; ++x)
        EXPECT_TRUE(Restored(x, 10)) << x;
    // Too many boxes: the first ones are held in one box around them all, which ends at the
    // grid's last column.
    EXPECT_TRUE(Restored(130, 30));
    EXPECT_FALSE(Restored(150, 30));
}

// A frame tall and wide enough for the restore to split its rows into bands on several threads:
// every pixel of the boxes comes back, and none outside them.
TEST_F(DrawnBoxesTest, ManyBoxesOverATallFrameAreCopiedBackOnEveryCore)
{
    constexpr int kTallW = 1024;
    constexpr int kTallH = 600;
    MakeFrame(kTallW, kTallH);
    platform::TRowThreadLimit threads(8);
    BoxEff eff(&engine);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    eff.TrackDrawnBoxes();
    struct Box {
        int left, end, top, endY;
    };
    const Box boxes[] = {{0, 300, 0, 250}, {200, 700, 100, 101}, {650, kTallW, 240, 599}, {10, 20, 380, kTallH}};
    for (const Box& b : boxes)
        eff.NoteDrawnBox(b.left, b.end, b.top, b.endY);
    for (int y = 0; y < kTallH; ++y)
        for (int x = 0; x < kTallW; ++x)
            Scribble(x, y);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    for (int y = 0; y < kTallH; ++y)
        for (int x = 0; x < kTallW; ++x) {
            const bool named = std::any_of(std::begin(boxes), std::end(boxes), [&](const Box& b) {
                return b.left <= x && x < b.end && b.top <= y && y < b.endY;
            });
            ASSERT_EQ(Restored(x, y), named) << x << "," << y;
        }
}

// Whatever happens between two restores, a pixel the render did not name is copied back only
// when the box bookkeeping can no longer be trusted.
TEST_F(DrawnBoxesTest, TheWholePictureIsCopiedWheneverTheBoxesAreUnknown)
{
    struct Case {
        const char* name;
        std::function<void(TCanvas&, BoxEff&)> between;  // after the render named its box
        bool track = true;                                       // the render names its boxes
        bool wholeCopy = true;
    };
    const std::vector<Case> cases = {
        {"nothing else happened", [](TCanvas&, BoxEff&) {}, true, false},
        {"the render named no box", [](TCanvas&, BoxEff&) {}, false, true},
        {"the snapshot changed", [](TCanvas& c, BoxEff&) { c.SnapshotChanged(); }, true, true},
        {"a new run began", [](TCanvas&, BoxEff& e) { e.BeginRunCommon(); }, true, true},
        {"the run was released", [](TCanvas&, BoxEff& e) { e.ReleaseCommon(); }, true, true},
        {"the boxes were forgotten", [](TCanvas&, BoxEff& e) { e.ForgetDrawnBoxes(); }, true, true},
        {"the work image is another picture",
         [](TCanvas& c, BoxEff&) {
             auto other = std::make_unique<TDib>();
             ASSERT_TRUE(other->CopyFrom(*c.work));
             c.work = std::move(other);
         },
         true, true},
        {"the snapshot is another picture",
         [](TCanvas& c, BoxEff&) {
             auto other = std::make_unique<TDib>();
             ASSERT_TRUE(other->CopyFrom(*c.snapshot));
             c.snapshot = std::move(other);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFrame(kW, kH);
        BoxEff eff(&engine);
        ASSERT_TRUE(eff.RestoreFromSnapshot());
        if (c.track)
            eff.TrackDrawnBoxes();
        eff.NoteDrawnBox(10, 20, 10, 20);
        Scribble(15, 15);
        c.between(canvas(), eff);
        Scribble(100, 100);
        ASSERT_TRUE(eff.RestoreFromSnapshot());
        EXPECT_TRUE(Restored(15, 15));
        EXPECT_EQ(Restored(100, 100), c.wholeCopy);
    }
}

TEST_F(DrawnBoxesTest, BoxesNamedWithoutARestoreBeforeThemAreNotTrusted)
{
    BoxEff eff(&engine);
    eff.TrackDrawnBoxes();  // no restore yet: the first frame copies the whole picture
    eff.NoteDrawnBox(10, 20, 10, 20);
    Scribble(100, 100);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    EXPECT_TRUE(Restored(100, 100));
}

TEST_F(DrawnBoxesTest, RefilledMarginsAreCopiedBackWithTheBoxes)
{
    // The picture in the middle of the frame with mirrored margins around it.
    MakeFrame(kW, kH, 30, 20, 100, 80);
    canvas().Geom().mirrorMarginsActive = 1;
    BoxEff eff(&engine);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    eff.TrackDrawnBoxes();
    eff.NoteDrawnBox(40, 50, 30, 40);
    eff.FinishRender();
    // Every side of the margins, their corners and their edges next to the picture; the box; a
    // picture pixel outside the box, and the picture's own corner.
    const std::vector<std::pair<int, int>> margins = {{0, 0},    {2, 2},   {kW - 1, kH - 1}, {kW - 1, 19}, {29, 20},
                                                      {29, 50},  {130, 50}, {130, 99},       {60, 19},     {60, 100},
                                                      {80, 100}, {0, 119},  {0, kH - 1},     {159, 0}};
    for (const auto& [x, y] : margins)
        Scribble(x, y);
    Scribble(45, 35);
    Scribble(100, 70);
    Scribble(30, 20);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    for (const auto& [x, y] : margins)
        EXPECT_TRUE(Restored(x, y)) << x << "," << y;
    EXPECT_TRUE(Restored(45, 35));
    EXPECT_FALSE(Restored(100, 70));
    EXPECT_FALSE(Restored(30, 20));
}

// Margins around an empty picture rectangle, or one reaching out of the frame, are not boxes the
// next restore can trust.
TEST_F(DrawnBoxesTest, RefilledMarginsAroundNoPictureOrOneOutsideTheFrameMakeTheNextRestoreCopyEverything)
{
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty picture" : "picture outside the frame");
        MakeFrame(kW, kH, 30, 20, 100, 80);
        canvas().Geom().mirrorMarginsActive = 1;
        canvas().Geom().picEndX = empty ? canvas().Geom().picLeft : kW + 5;
        BoxEff eff(&engine);
        ASSERT_TRUE(eff.RestoreFromSnapshot());
        eff.TrackDrawnBoxes();
        eff.NoteDrawnBox(40, 50, 30, 40);
        eff.FinishRender();
        Scribble(100, 70);
        ASSERT_TRUE(eff.RestoreFromSnapshot());
        EXPECT_TRUE(Restored(100, 70));
    }
}

// A render that redraws a box whole from the snapshot has everything but that box restored: the
// named boxes less the box while they are known, else the whole picture less the box.
TEST_F(DrawnBoxesTest, ARestoreAroundABoxLeavesOnlyThatBoxAlone)
{
    const std::vector<std::pair<int, int>> inside = {{40, 30}, {99, 79}, {70, 50}};  // the box [40, 100) x [30, 80)
    const std::vector<std::pair<int, int>> named = {{39, 30}, {100, 79}, {70, 29}, {70, 80}, {5, 5}};
    const std::vector<std::pair<int, int>> unnamed = {{150, 110}, {0, 119}, {38, 55}};
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "boxes known" : "boxes unknown");
        MakeFrame(kW, kH);
        BoxEff eff(&engine);
        ASSERT_TRUE(eff.RestoreFromSnapshot());
        if (known)
            eff.TrackDrawnBoxes();
        // One box around the kept one on every side, one far from it.
        eff.NoteDrawnBox(39, 101, 29, 81);
        eff.NoteDrawnBox(0, 10, 0, 10);
        for (const auto& points : {inside, named, unnamed})
            for (const auto& [x, y] : points)
                Scribble(x, y);
        ASSERT_TRUE(eff.RestoreFromSnapshotAround(40, 100, 30, 80));
        for (const auto& [x, y] : inside)
            EXPECT_FALSE(Restored(x, y)) << x << "," << y;
        for (const auto& [x, y] : named)
            EXPECT_TRUE(Restored(x, y)) << x << "," << y;
        for (const auto& [x, y] : unnamed)
            EXPECT_EQ(Restored(x, y), !known) << x << "," << y;
    }
    // The box named after such a restore is trusted: a plain restore copies it back, and one
    // around it again copies nothing.
    MakeFrame(kW, kH);
    BoxEff eff(&engine);
    ASSERT_TRUE(eff.RestoreFromSnapshotAround(40, 100, 30, 80));
    eff.TrackDrawnBoxes();
    eff.NoteDrawnBox(40, 100, 30, 80);
    Scribble(50, 50);
    Scribble(120, 50);
    ASSERT_TRUE(eff.RestoreFromSnapshotAround(40, 100, 30, 80));
    EXPECT_FALSE(Restored(50, 50));
    EXPECT_FALSE(Restored(120, 50));
    eff.TrackDrawnBoxes();
    eff.NoteDrawnBox(40, 100, 30, 80);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    EXPECT_TRUE(Restored(50, 50));
    EXPECT_FALSE(Restored(120, 50));
    // A snapshot of another size is never copied partly.
    ASSERT_TRUE(canvas().snapshot->Create(kW / 2, kH / 2, 0, 0));
    EXPECT_FALSE(eff.RestoreFromSnapshotAround(0, 10, 0, 10));
    EXPECT_TRUE(eff.CannotDraw);
}

TEST_F(DrawnBoxesTest, AFrameOfAnotherSizeIsNeverCopiedPartly)
{
    BoxEff eff(&engine);
    ASSERT_TRUE(eff.RestoreFromSnapshot());
    eff.TrackDrawnBoxes();
    eff.NoteDrawnBox(0, 10, 0, 10);
    ASSERT_TRUE(canvas().snapshot->Create(kW / 2, kH / 2, 0, 0));
    EXPECT_FALSE(eff.RestoreFromSnapshot());
    EXPECT_TRUE(eff.CannotDraw);
}

// The boxes named from the rows a render marked cover every marked pixel, hold no row that was
// not marked at their top or bottom, and stay few however tall the frame.
TEST(DrawnRowsTest, BoxesCoverEveryMarkedPixelAndStayFew)
{
    struct Case {
        const char* name;
        int32_t rows;
        std::vector<std::array<int32_t, 3>> marks;  // row, first, last
    };
    const std::vector<Case> cases = {
        {"nothing marked", 40, {}},
        {"one pixel", 40, {{17, 5, 5}}},
        {"rows in two blocks and an empty range", 40, {{3, 10, 12}, {4, 2, 3}, {9, 30, 31}, {20, 7, 6}}},
        {"a row marked twice widens", 40, {{0, 10, 12}, {0, 20, 25}, {39, 0, 0}}},
        {"rows outside the frame", 40, {{-1, 0, 5}, {40, 0, 5}, {5, 1, 1}}},
        {"a tall frame", 5000, {{0, 0, 9}, {2500, 3, 4}, {4999, 100, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDrawnRows rows;
        rows.Reset(c.rows);
        for (const auto& m : c.marks)
            rows.Mark(m[0], m[1], m[2]);
        std::vector<std::array<int32_t, 4>> boxes;
        rows.NameBoxes([&](int32_t left, int32_t end, int32_t top, int32_t endY) {
            boxes.push_back({left, end, top, endY});
        });
        EXPECT_LE(boxes.size(), 256u);
        auto covered = [&](int32_t x, int32_t y) {
            for (const auto& b : boxes)
                if (b[0] <= x && x < b[1] && b[2] <= y && y < b[3])
                    return true;
            return false;
        };
        for (const auto& m : c.marks) {
            if (m[0] < 0 || m[0] >= c.rows)
                continue;
            for (int32_t x = m[1]; x <= m[2]; ++x)
                EXPECT_TRUE(covered(x, m[0])) << x << "," << m[0];
        }
        auto marked = [&](int32_t y) {
            for (const auto& m : c.marks)
                if (m[0] == y && m[1] <= m[2])
                    return true;
            return false;
        };
        for (const auto& b : boxes) {
            EXPECT_LT(b[0], b[1]);
            EXPECT_TRUE(marked(b[2]) && marked(b[3] - 1)) << b[2] << ".." << b[3];
        }
        // A frame used again starts unmarked.
        rows.Reset(c.rows);
        int named = 0;
        rows.NameBoxes([&](int32_t, int32_t, int32_t, int32_t) { ++named; });
        EXPECT_EQ(named, 0);
    }
}

// ---- the effects that name their boxes -------------------------------------------------------

struct EffectCase {
    const char* name;
    std::function<std::unique_ptr<TQuoEff>(TQuoEngine*)> start;  // opens a run with its events
    uint8_t quality;
    bool margins = false;  // the picture lies inside the frame and every render refills the margins
};

// Fills the margins around the picture rectangle from its nearest edge pixels, as the saver's
// filler writes only there, from the picture as the render left it.
void FillMarginsFromEdges(TCanvas& canvas)
{
    TDib& work = *canvas.work;
    const TCanvasGeom& g = canvas.Geom();
    for (int y = 0; y < work.height; ++y)
        for (int x = 0; x < work.width; ++x) {
            if (x >= g.picLeft && x < g.picEndX && y >= g.picTop && y < g.picEndY)
                continue;
            const int sx = std::clamp(x, g.picLeft, g.picEndX - 1), sy = std::clamp(y, g.picTop, g.picEndY - 1);
            std::memcpy(work.Row(y) + 3 * x, work.Row(sy) + 3 * sx, 3);
        }
}

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<TQuoEff> StartPlops(TQuoEngine* engine)
{
    auto plop = std::make_unique<PlopEff>(engine, nullptr, nullptr);
    plop->BeginRun(true);
    // Plops on the picture's edges too, where their boxes are cut and their reads reflected.
    const int at[][2] = {{40, 40}, {120, 70}, {5, 110}, {155, 3}, {80, 60}};
    for (int i = 0; i < 5; ++i) {
        TPlopEvent e{};
        e.kind = 'd';
        e.x = int16_t(at[i][0]);
        e.y = int16_t(at[i][1]);
        e.width = int16_t(30 + 6 * i);
        e.height = int16_t(24 + 4 * i);
        e.shape = int16_t(i % 6);
        e.density = 11;
        e.strengthPercent = 40;
        e.growth = 9;
        e.drift = 5;
        e.seed = int16_t(30 * i + 7);
        e.colourMode = uint8_t(i % 2 ? 4 : 0);
        e.startFrame = int16_t(2 * i);
        StoreEvent(plop->Event, e);
        plop->PlaceStep();
    }
    return plop;
}

std::unique_ptr<TQuoEff> StartBubbles(TQuoEngine* engine)
{
    auto bubble = std::make_unique<BubbleEff>(engine, nullptr, nullptr);
    bubble->BeginRun(true);
    // Moving lenses that cross each other and bounce off the clip.
    const int layout[][5] = {{30, 30, 18, 40, 3}, {120, 90, 24, 60, -4}, {80, 20, 12, 30, 5}, {10, 100, 20, 50, 2}};
    for (const auto& s : layout) {
        TBubbleEvent e{};
        e.kind = 'd';
        e.x = int16_t(s[0]);
        e.y = int16_t(s[1]);
        e.size = int16_t(s[2]);
        e.amplitude = int16_t(s[3]);
        e.vx = int16_t(s[4]);
        e.vy = int16_t(-s[4] / 2 + 1);
        bubble->Store(e);
        bubble->PlaceStep();
    }
    return bubble;
}

std::unique_ptr<TQuoEff> StartClouds(TQuoEngine* engine)
{
    auto cloud = std::make_unique<CloudEff>(engine, nullptr, nullptr);
    cloud->BeginRun(true);
    // Clouds of every shape, one reaching past the picture and one across the whole width.
    const int layout[][5] = {{40, 30, 50, 36, 0}, {130, 90, 60, 40, 1}, {10, 110, 40, 30, 2}, {90, 50, 70, 24, 3}};
    for (int i = 0; i < 4; ++i) {
        TCloudEvent e = EventAs<TCloudEvent>(cloud->Event);
        e.kind = 'd';
        e.fullWidth = uint8_t(i == 3 ? 1 : 0);
        e.x = int16_t(layout[i][0]);
        e.y = int16_t(layout[i][1]);
        e.width = int16_t(layout[i][2]);
        e.height = int16_t(layout[i][3]);
        e.shape = int16_t(layout[i][4]);
        e.octaves = 5;
        e.density = 22;
        e.strength0 = 22;
        e.spin = 4;
        e.drift = 6;
        e.seed = int16_t(9 + 20 * i);
        e.colour1 = 0xFFFFFF;
        e.colour2 = 0x000000;
        e.swap = 0;
        StoreEvent(cloud->Event, e);
        cloud->PlaceStep();
    }
    return cloud;
}

std::unique_ptr<TQuoEff> StartBolts(TQuoEngine* engine)
{
    auto bolt = std::make_unique<BoltEff>(engine, nullptr, nullptr);
    bolt->BeginRun(true);
    // Bolts of every colour mode, revealed in steps, some leaving the picture.
    for (int i = 0; i < 6; ++i) {
        TBoltEvent e{};
        e.kind = 'd';
        e.x = int16_t(20 + 25 * i);
        e.y = int16_t(i % 2 ? 110 : 10);
        e.shape = int16_t(i % 4);
        e.thickness = int16_t(5 + 2 * i);
        e.depth = 3;
        e.colourMode = int16_t(i);
        e.reveal = int16_t(i % 3);
        e.direction = i % 2 ? 1.4f : 4.6f;
        e.digitPhase = 1.0f + 0.7f * float(i);
        e.digitStep = 5.0f * 0.017453292f;
        e.maxLength = float(kW);
        e.specStep = 2.0f;
        e.specIndex0 = 50.0f;
        e.colourStepParam = 3.0f;
        e.band = uint8_t(i % 2);
        StoreEvent(bolt->Event, e);
        bolt->PlaceStep();
    }
    return bolt;
}

std::unique_ptr<TQuoEff> StartAuras(TQuoEngine* engine)
{
    auto aura = std::make_unique<AuraEff>(engine, nullptr, nullptr);
    aura->BeginRun(true);
    // Halos of every shape and colour mode drifting across the picture's edges and bouncing,
    // some with the look of a table, one larger than the frame.
    const int layout[][5] = {{20, 20, 0, 14, 5}, {140, 30, 1, 22, -4}, {60, 100, 2, 18, 3},
                             {150, 110, 3, 16, -6}, {80, 60, 0, 40, 2}, {5, 60, 1, 30, 4},
                             {80, 60, 2, 120, 1}};
    int mode = 0;
    for (const auto& l : layout) {
        TAuraEvent e{};
        e.kind = 'd';
        e.x = int16_t(l[0]);
        e.y = int16_t(l[1]);
        e.shape = int16_t(l[2]);
        e.radius = int16_t(l[3]);
        e.moving = 1;
        e.driftX = int16_t(l[4]);
        e.driftY = int16_t(-l[4] / 2 + 1);
        e.amplitude = 80;
        e.colourMode = int16_t(mode++ % 6);
        e.specIndex0 = 60.0f;
        e.specStep0 = 2.0f;
        e.colourStep0 = 3.0f;
        e.spin = 0.1f;
        e.band = uint8_t(mode % 2);
        e.bandCount = 6;
        StoreEvent(aura->Event, e);
        aura->PlaceStep();
    }
    return aura;
}

std::unique_ptr<TQuoEff> StartBeams(TQuoEngine* engine)
{
    auto beam = std::make_unique<BeamEff>(engine, nullptr, nullptr);
    beam->BeginRun(true);
    // Lines, rays and short beams of every direction: level, upright, slanted, leaving the
    // picture, each with its own wave style and colour mode.
    const float angles[] = {0.0f, 1.5707964f, 0.4f, 2.6f, 3.3f, 4.0f, 5.5f, 3.1415927f, 0.9f, 6.0f};
    for (int i = 0; i < 10; ++i) {
        TBeamEvent e{};
        e.kind = i % 3 ? 'd' : 'p';
        e.x = int16_t(10 + 16 * i);
        e.y = int16_t(i % 2 ? 100 : 15);
        e.angle = angles[i];
        e.lengthKind = float(i % 4);
        e.radius = int16_t(4 + 2 * i);
        e.amplitude = 90;
        e.colourMode = int16_t(i % 7);
        e.shape = int16_t(i % 4);
        e.specIndex0 = int16_t(30 * i);
        e.specStep0 = 1.0f;
        e.colourStep0 = -2.0f;
        e.profile = uint8_t(i % 2);
        e.band = uint8_t(i % 3 != 1);
        e.bandCount = 8;
        StoreEvent(beam->Event, e);
        beam->PlaceStep();
    }
    return beam;
}

std::unique_ptr<TQuoEff> StartShortBeams(TQuoEngine* engine)
{
    auto beam = std::make_unique<BeamEff>(engine, nullptr, nullptr);
    beam->BeginRun(true);
    // Short beams apart from each other, level, upright and slanted: their boxes end at their
    // ends, not at the picture's edges.
    const float angles[] = {0.0f, 3.1415927f, 1.5707964f, 0.5f, 4.2f};
    const int at[][2] = {{20, 20}, {150, 60}, {30, 110}, {90, 90}, {120, 20}};
    for (int i = 0; i < 5; ++i) {
        TBeamEvent e{};
        e.kind = i % 2 ? 'd' : 'p';
        e.x = int16_t(at[i][0]);
        e.y = int16_t(at[i][1]);
        e.angle = angles[i];
        e.lengthKind = float(2 + i % 2);
        e.radius = 6;
        e.amplitude = 90;
        e.colourMode = int16_t(2 * i % 7);
        e.shape = int16_t(i % 4);
        e.specIndex0 = int16_t(40 * i);
        e.specStep0 = 1.0f;
        e.colourStep0 = -2.0f;
        e.band = 1;
        e.bandCount = 8;
        StoreEvent(beam->Event, e);
        beam->PlaceStep();
    }
    return beam;
}

std::unique_ptr<TQuoEff> StartMirages(TQuoEngine* engine)
{
    auto mirage = std::make_unique<MirageEff>(engine, nullptr, nullptr);
    mirage->BeginRun(true);
    // Local mirages that drift, turn and breathe across the edges, and whole-width ones on
    // both sides of their lines.
    const int layout[][5] = {{40, 40, 0, 0, 111}, {120, 90, 0, 1, 111}, {10, 110, 0, 0, 101},
                             {150, 5, 0, 1, 110}, {80, 60, 1, 0, 11}, {80, 30, 1, 1, 1}};
    for (const auto& l : layout) {
        TMirageEvent e{};
        e.kind = l[2] ? 'd' : 'p';
        e.wholeWidth = uint8_t(l[2]);
        e.x = int16_t(l[0]);
        e.y = int16_t(l[1]);
        e.side = int16_t(l[3]);
        e.width = 50;
        e.bandHeight = 36.0f;
        e.scale = 30.0f;
        e.amplitude = 30;
        e.squeeze = l[0] > 100 ? 2.5f : 1.0f;
        e.bandOffset = l[2] ? -60.0f : 0.0f;  // the whole-width bands leave the middle rows alone
        e.modeCode = float(l[4]);
        e.driftX = 5;
        e.driftY = -4;
        e.seed = int16_t(l[0] + l[1]);
        StoreEvent(mirage->Event, e);
        mirage->PlaceStep();
    }
    return mirage;
}

// Swirls drawn one over another, drifting across the picture's edges where their reads fold or
// take the background, one that has faded and stands still.
std::unique_ptr<TQuoEff> StartVortices(TQuoEngine* engine)
{
    auto vortex = std::make_unique<VortexEff>(engine, nullptr, nullptr);
    vortex->BeginRun(true);
    const int layout[][5] = {{40, 40, 30, 5, 9}, {60, 50, 24, 6, -12}, {5, 100, 20, 4, 7}, {150, 8, 26, 8, -5},
                             {100, 70, 12, 1, 4}};
    for (const auto& l : layout) {
        TVortexEvent e{};
        e.kind = 'd';
        e.x = int16_t(l[0]);
        e.y = int16_t(l[1]);
        e.size = int16_t(l[2]);
        e.amplitude = int16_t(l[3]);
        e.spin = int16_t(l[4]);
        e.vx = int16_t(l[4] / 2);
        e.vy = int16_t(-l[4] / 3);
        vortex->Store(e);
        vortex->PlaceStep();
    }
    return vortex;
}

// Melts of every profile running down over one another, one at the picture's side.
std::unique_ptr<TQuoEff> StartMelts(TQuoEngine* engine)
{
    auto melt = std::make_unique<MeltEff>(engine, nullptr, nullptr);
    melt->BeginRun(true);
    const int layout[][5] = {{40, 20, 20, 4, 0}, {55, 30, 16, 6, 1}, {3, 50, 12, 5, 2}, {120, 5, 30, 3, 1}};
    for (const auto& l : layout) {
        TMeltEvent e{};
        e.kind = 'd';
        e.x = int16_t(l[0]);
        e.y = int16_t(l[1]);
        e.size = int16_t(l[2]);
        e.amplitude = int16_t(l[3]);
        e.profile = int16_t(l[4]);
        melt->Store(e);
        melt->PlaceStep();
    }
    return melt;
}

// The tint that Drop's and Wave's slopes give the picture in these cases, on or off.
template <class TPrms>
void TintSlopes(TPrms& prms, bool colourOn)
{
    prms.ColourOn = colourOn ? 1 : 0;
    prms.ColourMode = 0;
    prms.Colour[0] = 2;
    prms.Colour[1] = -1;
    prms.Colour[2] = 1;
}

// Rings spreading from drops of every shape, some near the picture's edges, one placed late
// and one stepped in the coloured highlight.
std::unique_ptr<TQuoEff> StartDropsIn(TQuoEngine* engine, bool fine, bool colourOn)
{
    auto drop = std::make_unique<DropEff>(engine, nullptr, nullptr);
    if (fine)
        drop->SetQuality(true, 1, 0);
    drop->BeginRun(true);
    TintSlopes(drop->Prms, colourOn);
    const int layout[][5] = {{40, 40, 12, 900, 0}, {130, 90, 18, -700, 1}, {6, 112, 9, 600, 2}, {150, 4, 14, 800, 3}};
    for (const auto& d : layout) {
        drop->Event = TEffEvent{};
        drop->Event.Kind = 'd';
        drop->Event.X = int16_t(d[0]);
        drop->Event.Y = int16_t(d[1]);
        drop->Event.Size = int16_t(d[2]);
        DropEff::SetShape(drop->Event, int16_t(d[4]));
        DropEff::SetAmplitude(drop->Event, int16_t(d[3]));
        drop->PlaceStep();
    }
    return drop;
}

std::unique_ptr<TQuoEff> StartDrops(TQuoEngine* engine) { return StartDropsIn(engine, false, false); }
std::unique_ptr<TQuoEff> StartDropsFine(TQuoEngine* engine) { return StartDropsIn(engine, true, false); }
std::unique_ptr<TQuoEff> StartDropsTinted(TQuoEngine* engine) { return StartDropsIn(engine, false, true); }

// Frost patches that drift and bounce off the clip, of every filter, one reaching past the
// picture; with `whole`, a whole-picture event under them.
std::unique_ptr<TQuoEff> StartFrostIn(TQuoEngine* engine, bool whole)
{
    auto frost = std::make_unique<FrostEff>(engine, nullptr, nullptr);
    frost->BeginRun(true);
    frost->Prms.ColourOn = 1;
    const int layout[][5] = {{30, 30, 14, 5, -3}, {120, 80, 20, -6, 2}, {150, 110, 16, 4, 4}, {60, 100, 10, 0, -5}};
    for (int i = 0; i < 4 + (whole ? 1 : 0); ++i) {
        TFrostEvent e = EventAs<TFrostEvent>(frost->Event);
        const bool isWhole = i == 4;
        e.kind = isWhole ? 'd' : 'p';
        e.wholePicture = isWhole ? 1 : 0;
        e.x = int16_t(isWhole ? 80 : layout[i][0]);
        e.y = int16_t(isWhole ? 60 : layout[i][1]);
        e.radius = int16_t(isWhole ? 66 : layout[i][2]);
        e.driftX = int16_t(isWhole ? 0 : layout[i][3]);
        e.driftY = int16_t(isWhole ? 0 : layout[i][4]);
        e.amplitude = int16_t(isWhole ? 20 : 60);
        e.filter = int16_t(isWhole ? 1 : i);
        e.step = int16_t(isWhole ? 40 : 3 + 2 * i);
        StoreEvent(frost->Event, e);
        frost->PlaceStep();
    }
    return frost;
}

std::unique_ptr<TQuoEff> StartFrostPatches(TQuoEngine* engine) { return StartFrostIn(engine, false); }
std::unique_ptr<TQuoEff> StartFrostWhole(TQuoEngine* engine) { return StartFrostIn(engine, true); }

// Quake bumps of every shape that swing and drift, one at the picture's corner; with `waves`,
// whole-picture repeats as well.
std::unique_ptr<TQuoEff> StartQuakeIn(TQuoEngine* engine, bool waves)
{
    auto quake = std::make_unique<QuakeEff>(engine, nullptr, nullptr);
    quake->BeginRun(true);
    const int layout[][7] = {{40, 40, 0, 30, 24, 4, -2}, {120, 70, 1, 40, 30, -5, 3}, {150, 110, 2, 36, 36, 3, 3},
                             {2, 2, 1, 20, 16, 0, 0}, {80, 60, 0, 50, 40, 0, 0}};
    for (int i = 0; i < 4 + (waves ? 1 : 0); ++i) {
        TQuakeEvent e{};
        e.kind = 'd';
        e.x = int16_t(layout[i][0]);
        e.y = int16_t(layout[i][1]);
        e.shape = int16_t(layout[i][2]);
        e.width = int16_t(layout[i][3]);
        e.drawnHeight = float(layout[i][4]);
        e.driftX = int16_t(layout[i][5]);
        e.driftY = int16_t(layout[i][6]);
        e.amplitude = int16_t(300 + 100 * i);
        e.phaseSpeed = 35.0f;
        e.localFlag = i == 4 ? 0.0f : 1.0f;
        StoreEvent(quake->Event, e);
        quake->PlaceStep();
    }
    return quake;
}

std::unique_ptr<TQuoEff> StartQuakeLocal(TQuoEngine* engine) { return StartQuakeIn(engine, false); }
std::unique_ptr<TQuoEff> StartQuakeWaves(TQuoEngine* engine) { return StartQuakeIn(engine, true); }

// Wave fronts gliding over one another and turning at the clip: trains (one chirped) that move
// every pixel and a packet, or with `packetsOnly` packets alone, which leave most pixels still and
// pass over pixels they moved the frame before. With `colourOn` their slopes tint the picture.
std::unique_ptr<TQuoEff> StartWavesIn(TQuoEngine* engine, bool colourOn, bool packetsOnly = false)
{
    auto wave = std::make_unique<WaveEff>(engine, nullptr, nullptr);
    wave->BeginRun(true);
    TintSlopes(wave->Prms, colourOn);
    const int layout[][6] = {{30, 20, 12, 90, 5, 0}, {130, 100, 20, -160, -4, 1}, {80, 10, 9, 70, 6, 0},
                             {5, 110, 14, 110, 3, 0}};
    for (int i = 0; i < 4; ++i) {
        TWaveEvent e{};
        e.kind = i == 2 || packetsOnly ? 'p' : 'd';
        e.x = int16_t(layout[i][0]);
        e.y = int16_t(layout[i][1]);
        e.size = int16_t(layout[i][2]);
        e.amplitude = int16_t(layout[i][3]);
        e.speed = int16_t(layout[i][4]);
        e.subKind = int16_t(layout[i][5]);
        wave->Store(e);
        wave->PlaceStep();
    }
    return wave;
}

std::unique_ptr<TQuoEff> StartWaves(TQuoEngine* engine) { return StartWavesIn(engine, false); }
std::unique_ptr<TQuoEff> StartWavesTinted(TQuoEngine* engine) { return StartWavesIn(engine, true); }
std::unique_ptr<TQuoEff> StartWavePackets(TQuoEngine* engine) { return StartWavesIn(engine, false, true); }

class RestoredFramesTest : public EffectFixture, public ::testing::WithParamInterface<EffectCase> {};

// Every frame of a run is the frame a whole copy of the snapshot before each step gives.
TEST_P(RestoredFramesTest, EveryFrameEqualsTheFrameOfAWholeRestore)
{
    constexpr int kFrames = 40;
    const EffectCase& c = GetParam();
    auto run = [&](bool wholeRestore) {
        if (c.margins) {
            MakeFrame(kW, kH, 14, 11, kW - 30, kH - 20);
            canvas().Geom().mirrorMarginsActive = 1;
            engine.ctx->marginFiller = &FillMarginsFromEdges;
        } else {
            MakeFrame(kW, kH);
        }
        SeedRandom(777);
        std::vector<std::unique_ptr<TDib>> frames;
        auto eff = c.start(&engine);
        eff->CurQuality = c.quality;
        for (int f = 0; f < kFrames; ++f) {
            if (wholeRestore) {
                canvas().SnapshotChanged();  // the bookkeeping no longer trusted: a whole copy
                // and the work picture the snapshot already, whatever the render restores itself
                EXPECT_TRUE(work().CopyFrom(snapshot()));
            }
            eff->AnimateStep();
            frames.push_back(std::make_unique<TDib>());
            EXPECT_TRUE(frames.back()->CopyFrom(work()));
        }
        eff->ReleaseBuffers();
        engine.ctx->marginFiller = nullptr;
        return frames;
    };
    const auto partly = run(false);
    const auto whole = run(true);
    ASSERT_EQ(partly.size(), whole.size());
    int changedFrames = 0;
    for (size_t f = 0; f < partly.size(); ++f) {
        EXPECT_TRUE(SamePixels(*partly[f], *whole[f])) << "frame " << f;
        changedFrames += SamePixels(*whole[f], snapshot()) ? 0 : 1;
    }
    // The run must really draw, or the comparison shows nothing.
    EXPECT_GT(changedFrames, kFrames / 2);
}

INSTANTIATE_TEST_SUITE_P(Effects, RestoredFramesTest,
                         ::testing::Values(EffectCase{"Plop", StartPlops, 0}, EffectCase{"PlopQuality", StartPlops, 1},
                                           EffectCase{"Bubble", StartBubbles, 0},
                                           EffectCase{"BubbleQuality", StartBubbles, 1},
                                           EffectCase{"Cloud", StartClouds, 0}, EffectCase{"Bolt", StartBolts, 0},
                                           EffectCase{"BoltQuality", StartBolts, 1},
                                           EffectCase{"Aura", StartAuras, 0}, EffectCase{"Beam", StartBeams, 0},
                                           EffectCase{"ShortBeam", StartShortBeams, 0},
                                           EffectCase{"Mirage", StartMirages, 0},
                                           EffectCase{"MirageQuality", StartMirages, 1},
                                           EffectCase{"PlopMargins", StartPlops, 0, true},
                                           EffectCase{"BubbleMargins", StartBubbles, 1, true},
                                           EffectCase{"CloudMargins", StartClouds, 0, true},
                                           EffectCase{"BoltMargins", StartBolts, 0, true},
                                           EffectCase{"AuraMargins", StartAuras, 0, true},
                                           EffectCase{"BeamMargins", StartBeams, 0, true},
                                           EffectCase{"MirageMargins", StartMirages, 0, true},
                                           EffectCase{"Drop", StartDrops, 0}, EffectCase{"DropFine", StartDropsFine, 1},
                                           EffectCase{"DropTinted", StartDropsTinted, 0},
                                           EffectCase{"FrostPatches", StartFrostPatches, 0},
                                           EffectCase{"FrostPatchesFine", StartFrostPatches, 1},
                                           EffectCase{"FrostWhole", StartFrostWhole, 0},
                                           EffectCase{"QuakeLocal", StartQuakeLocal, 0},
                                           EffectCase{"QuakeLocalFine", StartQuakeLocal, 1},
                                           EffectCase{"QuakeWaves", StartQuakeWaves, 0},
                                           EffectCase{"DropMargins", StartDrops, 0, true},
                                           EffectCase{"FrostPatchesMargins", StartFrostPatches, 0, true},
                                           EffectCase{"QuakeLocalMargins", StartQuakeLocal, 0, true},
                                           EffectCase{"Vortex", StartVortices, 0},
                                           EffectCase{"VortexQuality", StartVortices, 1},
                                           EffectCase{"VortexMargins", StartVortices, 0, true},
                                           EffectCase{"Melt", StartMelts, 0}, EffectCase{"MeltQuality", StartMelts, 1},
                                           EffectCase{"MeltMargins", StartMelts, 0, true},
                                           EffectCase{"Wave", StartWaves, 0}, EffectCase{"WaveQuality", StartWaves, 1},
                                           EffectCase{"WaveTinted", StartWavesTinted, 0},
                                           EffectCase{"WavePackets", StartWavePackets, 0},
                                           EffectCase{"WavePacketsQuality", StartWavePackets, 1},
                                           EffectCase{"WavePacketsMargins", StartWavePackets, 0, true},
                                           EffectCase{"WaveMargins", StartWaves, 0, true},
                                           EffectCase{"WaveTintedMargins", StartWavesTinted, 1, true}),
                         [](const ::testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

}  // namespace
