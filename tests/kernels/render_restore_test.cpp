// The tools that render every step afresh from the snapshot copy back only what their previous
// step wrote: the frames must be the very bytes of a whole-picture copy before every step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../tools/tool_fixture.h"
#include "platform/parallel_rows.h"
#include "tools/droste_tool.h"
#include "tools/grow_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mutate_tool.h"
#include "tools/shine_tool.h"
#include "tools/shrink_tool.h"
#include "tools/stretch_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"

namespace {

using namespace quoril_test;

constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

// The same tool with the kept rectangle forgotten before every step: the whole picture is copied.
template <class Tool>
class WholeCopyTool : public Tool {
public:
    using Tool::Tool;
    bool StrokeTo(int32_t x, int32_t y) override
    {
        this->ForgetRenderArea();
        return Tool::StrokeTo(x, y);
    }
};

struct TStroke {
    int32_t x, y;
    int16_t size, size2, strength, variant;
    std::vector<std::pair<int32_t, int32_t>> points;
};

// Makes the tool of the row, on `engine`, as it draws the stroke.
using TMakeTool = std::function<std::unique_ptr<TQuoTool>(TQuoEngine*, bool wholeCopy)>;

template <class Tool>
TMakeTool Maker()
{
    return [](TQuoEngine* engine, bool wholeCopy) -> std::unique_ptr<TQuoTool> {
        if (wholeCopy)
            return std::make_unique<WholeCopyTool<Tool>>(engine, nullptr, nullptr, Tool::kTypeCode);
        return std::make_unique<Tool>(engine, nullptr, nullptr, Tool::kTypeCode);
    };
}

// Droste with its centre following the stroke (drag mode 1) and its edge faded, so that a step
// reads what the restore left under the footprint's rim.
TMakeTool MovingDroste()
{
    return [](TQuoEngine* engine, bool wholeCopy) -> std::unique_ptr<TQuoTool> {
        std::unique_ptr<DrosteTool> tool;
        if (wholeCopy)
            tool = std::make_unique<WholeCopyTool<DrosteTool>>(engine, nullptr, nullptr, DrosteTool::kTypeCode);
        else
            tool = std::make_unique<DrosteTool>(engine, nullptr, nullptr, DrosteTool::kTypeCode);
        tool->dragMode = 1;
        tool->prms.As<TDrostePrms>().edgeFade = 1;
        return tool;
    };
}

// A tool with its centre following the stroke (drag mode 0) after `configure`.
template <class Tool>
TMakeTool MovingCentre(std::function<void(Tool&)> configure)
{
    return [configure](TQuoEngine* engine, bool wholeCopy) -> std::unique_ptr<TQuoTool> {
        std::unique_ptr<Tool> tool;
        if (wholeCopy)
            tool = std::make_unique<WholeCopyTool<Tool>>(engine, nullptr, nullptr, Tool::kTypeCode);
        else
            tool = std::make_unique<Tool>(engine, nullptr, nullptr, Tool::kTypeCode);
        tool->dragMode = 0;
        configure(*tool);
        return tool;
    };
}

// Shine with its edge faded, a neighbour offset of 3 and a full-contrast mask; `whole` lights the
// whole tile.
TMakeTool MovingShine(bool whole)
{
    return MovingCentre<ShineTool>([whole](ShineTool& t) {
        TShinePrms& p = t.prms.As<TShinePrms>();
        p.edgeFade = 1;
        p.wholePicture = whole ? 1 : 0;
        p.offset = 3;
        p.maskContrast = 100;
        p.rampStep = 2;
        p.reliefGain = 8;
        p.colour = 0x002197CA;
    });
}

// Mutate with its edge faded; `elliptic` adds the elliptic pre-map (variants 0 and 1 are plain
// discs without it).
TMakeTool MovingMutate(bool elliptic)
{
    return MovingCentre<MutateTool>([elliptic](MutateTool& t) {
        TMutatePrms& p = t.prms.As<TMutatePrms>();
        p.edgeFade = 1;
        p.elliptic = elliptic ? 1 : 0;
        p.angle = 30;
    });
}

// Tint with its square following the stroke, its edge faded or not.
TMakeTool MovingTint(bool faded)
{
    return MovingCentre<TintTool>([faded](TintTool& t) { t.prms.As<TTintPrms>().edgeFade = faded ? 1 : 0; });
}

class RenderRestore : public ToolCanvas {
protected:
    // A busy picture: every pixel differs from its neighbours.
    void MakeBusy()
    {
        MakePicture(kW, kH, [](int32_t x, int32_t y) {
            return std::tuple<int, int, int>{(x * 37 + y * 11) % 256, (x * 7 + y * 53) % 256, (x ^ y) % 256};
        });
    }

    void Begin(TQuoTool& tool, const TStroke& s, uint8_t quality)
    {
        tool.prms.x = int16_t(s.x);
        tool.prms.y = int16_t(s.y);
        tool.prms.size = s.size;
        tool.prms.size2 = s.size2;
        tool.prms.strength = s.strength;
        tool.prms.variant = s.variant;
        tool.quality = quality;
        tool.PrepareStroke();
    }

    std::vector<uint8_t> Frame() const
    {
        const TDib& w = *engine->canvas->work;
        return std::vector<uint8_t>(w.pixels, w.pixels + w.ByteSize());
    }

    // The frames after every step, drawn by the tool made with `wholeCopy`.
    std::vector<std::vector<uint8_t>> Draw(const TMakeTool& make, const TStroke& s, bool wholeCopy, uint8_t quality)
    {
        MakeBusy();
        SeedRandom(5);
        auto tool = make(engine.get(), wholeCopy);
        Begin(*tool, s, quality);
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& [x, y] : s.points) {
            tool->StrokeTo(x, y);
            frames.push_back(Frame());
        }
        tool->ReleaseBuffers();
        return frames;
    }
};

struct TRow {
    const char* name;
    TMakeTool make;
    TStroke stroke;
};

// Strokes whose footprints move, grow and shrink, and one that reaches over the frame's edges.
std::vector<TRow> Rows()
{
    return {
        {"Grow", Maker<GrowTool>(), {80, 60, 30, 0, 4, 0, {{90, 60}, {120, 70}, {85, 62}, {150, 110}, {80, 60}}}},
        {"Shrink", Maker<ShrinkTool>(), {30, 25, 20, 0, 8, 0, {{40, 25}, {60, 30}, {31, 25}, {70, 25}}}},
        {"Twist", Maker<TwistTool>(), {80, 60, 20, 0, 0, 0, {{125, 50}, {90, 62}, {150, 115}, {81, 60}}}},
        {"StretchBox", Maker<StretchTool>(), {60, 60, 10, 0, 0, 0, {{80, 60}, {140, 100}, {62, 58}, {5, 5}}}},
        {"StretchDrag", Maker<StretchTool>(), {60, 60, 10, 0, 0, 1, {{100, 70}, {20, 110}, {60, 61}}}},
        {"Warp", Maker<WarpTool>(), {80, 60, 50, 40, 6, 0, {{81, 60}, {140, 20}, {10, 100}, {81, 61}}}},
        {"DrosteRectangle", Maker<DrosteTool>(), {70, 50, 30, 1, 2, 1, {{90, 60}, {120, 70}, {85, 62}, {150, 110}}}},
        {"DrosteMovingFaded", MovingDroste(), {70, 50, 30, 1, 2, 1, {{90, 60}, {120, 70}, {85, 62}, {150, 110}}}},
        {"DrosteCircleAtTheEdge", MovingDroste(), {12, 110, 25, 20, -1, 0, {{30, 100}, {5, 118}, {60, 90}}}},
        {"ShineMovingFaded", MovingShine(false), {70, 50, 30, 70, 2, 6, {{90, 60}, {120, 70}, {85, 62}, {150, 110}, {5, 5}}}},
        {"ShineRelief", MovingShine(false), {40, 40, 25, 100, 0, 11, {{60, 50}, {130, 100}, {41, 40}}}},
        {"ShineWholeTile", MovingShine(true), {80, 60, 30, 80, 3, 2, {{90, 70}, {60, 40}}}},
        {"MutatePlainDisc", MovingMutate(false), {70, 50, 30, 1, 2, 0, {{90, 60}, {120, 70}, {85, 62}, {150, 110}, {3, 4}}}},
        {"MutateSphere", MovingMutate(true), {60, 60, 25, 30, 1, 2, {{100, 70}, {20, 110}, {60, 61}}}},
        {"MutateUnrolled", MovingMutate(true), {80, 60, 35, 1, -2, 1, {{81, 60}, {140, 20}, {10, 100}}}},
        {"TintRingsFaded", MovingTint(false), {70, 50, 30, 40, 20, 1, {{90, 60}, {120, 70}, {85, 62}, {150, 110}, {3, 4}}}},
        {"TintSquaresAtTheEdge", MovingTint(false), {60, 60, 25, 30, 20, 2, {{100, 70}, {5, 115}, {60, 61}}}},
        // Webs grow as the stroke goes down and shrink as it goes up.
        {"MeshRegularWeb", Maker<MeshTool>(), {80, 60, 30, 0, 6, 0, {{85, 90}, {120, 75}, {60, 110}, {90, 65}}}},
        {"MeshIrregularWeb", Maker<MeshTool>(), {80, 60, 30, 1, 9, 0, {{85, 90}, {120, 75}, {60, 110}, {90, 65}}}},
        {"MeshWebAtTheEdge", Maker<MeshTool>(), {10, 110, 30, 5, 4, 0, {{15, 150}, {40, 118}, {5, 170}}}},
    };
}

TEST_F(RenderRestore, EveryStepGivesTheBytesOfAWholePictureCopy)
{
    for (const TRow& row : Rows())
        for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(::testing::Message() << row.name << " quality " << int(quality));
            const auto kept = Draw(row.make, row.stroke, false, quality);
            const auto whole = Draw(row.make, row.stroke, true, quality);
            ASSERT_EQ(kept.size(), whole.size());
            bool changed = false;
            for (size_t i = 0; i < kept.size(); ++i) {
                EXPECT_TRUE(kept[i] == whole[i]) << "step " << i;
                changed |= i > 0 && kept[i] != kept[i - 1];
            }
            EXPECT_TRUE(changed) << "the stroke must draw something for the comparison to mean anything";
        }
}

TEST_F(RenderRestore, OneThreadAndManyGiveTheSameSteps)
{
    const TRow row = Rows()[2];
    std::vector<std::vector<uint8_t>> serial;
    {
        platform::TRowThreadLimit one(1);
        serial = Draw(row.make, row.stroke, false, 1);
    }
    EXPECT_TRUE(serial == Draw(row.make, row.stroke, false, 1));
}

// A snapshot taken again between two steps (a replay, a script, a path tool's trail) or a work
// image made anew must not be patched from what the previous step wrote: the next step copies
// the whole new picture.
TEST_F(RenderRestore, ANewSnapshotOrWorkImageIsCopiedWhole)
{
    for (const bool newWork : {false, true}) {
        SCOPED_TRACE(newWork ? "new work image" : "new snapshot");
        MakeBusy();
        TwistTool twist(engine.get(), nullptr, nullptr, TwistTool::kTypeCode);
        Begin(twist, {80, 60, 10, 0, 0, 0, {}}, 0);
        ASSERT_TRUE(twist.StrokeTo(100, 60));
        TCanvas& c = *engine->canvas;
        if (newWork) {
            auto fresh = std::make_unique<TDib>();
            ASSERT_TRUE(fresh->Create(kW, kH, 0, 0));
            fresh->SetBrush(0x00102030);
            fresh->Fill();
            c.work = std::move(fresh);
        } else {
            TDib inverted;
            ASSERT_TRUE(inverted.CopyFrom(*c.snapshot));
            for (int64_t i = 0; i < inverted.ByteSize(); ++i)
                inverted.pixels[i] = uint8_t(255 - inverted.pixels[i]);
            ASSERT_TRUE(c.SnapshotImage(inverted, false));
        }
        ASSERT_TRUE(twist.StrokeTo(101, 60));
        // Far from the twist's disc (radius 20 around (80, 60)) the frame is the snapshot.
        for (const auto& [x, y] : {std::pair{2, 2}, std::pair{150, 110}, std::pair{5, 100}, std::pair{79, 60 + 30}})
            EXPECT_EQ(0, std::memcmp(WorkAt(x, y), SnapAt(x, y), 3)) << x << "," << y;
        EXPECT_GT(ChangedPixels(), 100);
        EXPECT_LT(ChangedPixels(), 41 * 41);
        twist.ReleaseBuffers();
    }
}

}  // namespace
