// Presets, stored Sequons and their point replay.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "sequons/sequon_library.h"
#include "tool_fixture.h"
#include "tools/bloom_tool.h"
#include "tools/grow_tool.h"
#include "tools/stylus_tool.h"
#include "tools/wipe_tool.h"

namespace {

using quoril_test::ToolCanvas;

class ToolPresets : public ToolCanvas {
protected:
    // Every test gets a library of its own.
    void SetUp() override
    {
        ToolCanvas::SetUp();
        ASSERT_TRUE(dir_.isValid());
        engine->libraryPath = dir_.path().toStdString() + "/QuoLib.qlb";
        OpenSequonLibrary(*engine);
    }

    // Appends a stored Sequon of `code` to its library row: `points` recorded points from
    // (start x, start y) in steps of 10 pixels to the right.
    void StoreSequon(int32_t code, TSequonHeader head, int16_t size, int count = 5)
    {
        const int row = engine->CodeIndex(code);
        ASSERT_GE(row, 0);
        TToolPrms p;
        p.typeCode = uint16_t(code);
        p.x = 150;
        p.y = 120;
        p.size = size;
        p.size2 = 40;
        auto record = std::make_unique<TStrokeRec>(p, 0);
        for (int i = 0; i < count; ++i) {
            TStrokePt pt;
            pt.x = int16_t(150 + 10 * (i + 1));
            pt.y = 120;
            AddStrokePoint(record.get(), pt, 0);
        }
        head.Sign();
        head.code = int16_t(code);
        head.count = uint16_t(count);
        head.replayLast = uint16_t(count);
        head.SetName("stored " + std::to_string(++stored_));
        ASSERT_TRUE(SaveCustomSequon(*engine, row, -1, true, head, record.get(), false));
    }

    bool LibraryOpen() const { return engine->seqLibrary && engine->seqLibrary->IsOpen(); }

    int stored_ = 0;
    QTemporaryDir dir_;
};

TEST_F(ToolPresets, DrawsBeyondTheBuiltInPresetsNameTheStoredSequons)
{
    MakeGradient(400, 300);
    // A library that no longer opens in a fresh folder is a fault, not a reason to skip.
    ASSERT_TRUE(LibraryOpen());
    for (int i = 0; i < 3; ++i)
        StoreSequon(StylusTool::kTypeCode, TSequonHeader{}, 25);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    ASSERT_EQ(tool.presetCount, 6);
    for (auto [draw, expected] : {std::pair{0, 1}, {5, 6}, {6, 1001}, {7, 1002}, {8, 1003}}) {
        ScriptRandom({draw});
        EXPECT_EQ(tool.DrawPresetNumber(false), expected) << draw;
    }
}

TEST_F(ToolPresets, WithoutStoredSequonsBloomFavoursItsLaterPresets)
{
    MakeGradient(400, 300);
    BloomTool tool(engine.get(), nullptr, nullptr, BloomTool::kTypeCode);
    const int expected[8] = {1, 2, 3, 3, 4, 4, 5, 5};
    for (int r = 0; r < 8; ++r) {
        ScriptRandom({r});
        EXPECT_EQ(tool.DrawPresetNumber(true), expected[r]) << r;
    }
}

TEST_F(ToolPresets, AMissingStoredSequonStartsNoStroke)
{
    MakeGradient(400, 300);
    // A library that no longer opens in a fresh folder is a fault, not a reason to skip.
    ASSERT_TRUE(LibraryOpen());
    StoreSequon(StylusTool::kTypeCode, TSequonHeader{}, 25);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    const int32_t before = engine->canvas->Geom().HistoryCount();
    tool.ChoosePreset(1002, false, false, 0, 0);
    EXPECT_EQ(tool.presetMode, 0);
    EXPECT_EQ(tool.sequonReplay, 0);
    EXPECT_EQ(tool.record, nullptr);
    EXPECT_EQ(engine->canvas->Geom().HistoryCount(), before);
}

TEST_F(ToolPresets, ASequonRecordedOnHalfTheSizeIsScaledByTwo)
{
    MakeGradient(800, 600);
    // A library that no longer opens in a fresh folder is a fault, not a reason to skip.
    ASSERT_TRUE(LibraryOpen());
    TSequonHeader head;
    head.rescale = 1;
    head.imageWidth = 400;
    head.imageHeight = 300;
    head.startX = 100;
    head.startY = 100;
    head.interval = 5;  // too short to be a frame interval: kept out
    StoreSequon(StylusTool::kTypeCode, head, 25);
    StoreSequon(WipeTool::kTypeCode, head, 25);
    const int32_t interval = engine->frameInterval;

    StylusTool stylus(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    stylus.ChoosePreset(1001, false, false, 0, 0);
    ASSERT_EQ(stylus.scaled, 1);
    EXPECT_FLOAT_EQ(stylus.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(stylus.scaleY, 2.0f);
    EXPECT_FLOAT_EQ(stylus.sizeScale, 2.0f);
    EXPECT_EQ(stylus.prms.size, 50);
    EXPECT_EQ(stylus.prms.size2, 80);
    // The recorded start (150, 120) lay 50, 20 from the recorded origin: 100, 40 now.
    EXPECT_EQ(stylus.recStartX, 150);
    ASSERT_NE(stylus.record, nullptr);
    EXPECT_EQ(stylus.record->prms.x, 100);
    EXPECT_EQ(stylus.record->prms.y, 40);
    EXPECT_EQ(engine->frameInterval, interval);

    WipeTool wipe(engine.get(), nullptr, nullptr, WipeTool::kTypeCode);
    engine->canvas->original = std::make_unique<TDib>();
    engine->canvas->original->CopyFrom(*engine->canvas->work);
    wipe.ChoosePreset(1001, false, false, 0, 0);
    EXPECT_EQ(wipe.prms.size, 51);
}

TEST_F(ToolPresets, ASequonOfTheSameSizeIsNotScaled)
{
    MakeGradient(400, 300);
    // A library that no longer opens in a fresh folder is a fault, not a reason to skip.
    ASSERT_TRUE(LibraryOpen());
    TSequonHeader head;
    head.rescale = 1;
    head.imageWidth = 400;
    head.imageHeight = 300;
    head.interval = 60;
    StoreSequon(StylusTool::kTypeCode, head, 25);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    tool.ChoosePreset(1001, false, false, 0, 0);
    EXPECT_EQ(tool.scaled, 0);
    EXPECT_EQ(tool.prms.size, 25);
    EXPECT_EQ(engine->frameInterval, 60);
}

TEST_F(ToolPresets, AStoredSequonScalesOnlyItsAxisOfOtherSize)
{
    MakeGradient(800, 300);
    // A library that no longer opens in a fresh folder is a fault, not a reason to skip.
    ASSERT_TRUE(LibraryOpen());
    TSequonHeader head;
    head.rescale = 1;
    head.imageWidth = 400;
    head.imageHeight = 300;
    StoreSequon(StylusTool::kTypeCode, head, 20);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    tool.ChoosePreset(1001, false, false, 0, 0);
    EXPECT_FLOAT_EQ(tool.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(tool.scaleY, 1.0f);
    EXPECT_FLOAT_EQ(tool.sizeScale, 1.5f);
    EXPECT_EQ(tool.prms.size, 30);
}

// ---------------------------------------------------------------------------------------------
// Point replay

class SequonReplay : public ToolCanvas {
protected:
    // A Grow tool replaying `xs` (recorded from the start 100, 100) with scale s.
    void Load(GrowTool& tool, const std::vector<int16_t>& xs, float s)
    {
        TToolPrms p;
        p.typeCode = GrowTool::kTypeCode;
        p.x = 100;
        p.y = 100;
        p.size = 20;
        p.strength = 3;
        auto stored = std::make_unique<TStrokeRec>(p, 0);
        for (int16_t x : xs) {
            TStrokePt pt;
            pt.x = x;
            pt.y = int16_t(200 - x);
            AddStrokePoint(stored.get(), pt, 0);
        }
        tool.storedRecord.reset(stored.release());
        tool.prms = p;
        tool.prms.x = 150;
        tool.prms.y = 120;
        tool.recStartX = 100;
        tool.recStartY = 100;
        tool.scaled = s != 1.0f ? 1 : 0;
        tool.scaleX = tool.scaleY = tool.sizeScale = s;
        tool.replayIndex = 0;
        tool.replayCount = int32_t(xs.size());
        tool.PrepareStroke();
        tool.sequonReplay = 1;
    }
};

TEST_F(SequonReplay, OffsetsAreScaledWithHalvesAwayFromZero)
{
    MakeGradient(300, 200);
    GrowTool tool(engine.get(), nullptr, nullptr, GrowTool::kTypeCode);
    Load(tool, {97, 103, 110}, 0.5f);
    ASSERT_FALSE(tool.StepStroke());
    EXPECT_EQ(tool.lastX, 150 - 2);  // -3 x 0.5 = -1.5 gives -2
    EXPECT_EQ(tool.lastY, 120 + 2);
    ASSERT_FALSE(tool.StepStroke());
    EXPECT_EQ(tool.lastX, 150 + 2);
    EXPECT_EQ(tool.lastY, 120 - 2);
    // The last recorded point ends the stroke in the same call.
    EXPECT_TRUE(tool.StepStroke());
    EXPECT_EQ(tool.lastX, 155);
    EXPECT_EQ(tool.sequonReplay, 0);
    EXPECT_EQ(tool.record, nullptr);
}

TEST_F(SequonReplay, PointsThatDrawNothingArePassedWithinOneCall)
{
    MakeGradient(300, 200);
    GrowTool tool(engine.get(), nullptr, nullptr, GrowTool::kTypeCode);
    // 0.5 x 1 rounds to 1; the first two points map onto the start itself and are skipped.
    Load(tool, {100, 100, 120, 140}, 0.5f);
    TStrokeRec* rec = tool.record;
    ASSERT_FALSE(tool.StepStroke());
    EXPECT_EQ(tool.replayIndex, 3);
    EXPECT_EQ(tool.lastX, 160);
    EXPECT_EQ(rec->count, 1);
}

TEST_F(SequonReplay, AStartBeyondTheCountEndsAtOnce)
{
    MakeGradient(300, 200);
    GrowTool tool(engine.get(), nullptr, nullptr, GrowTool::kTypeCode);
    Load(tool, {110, 120}, 1.0f);
    tool.replayIndex = 2;
    TStrokeRec* rec = tool.record;
    EXPECT_TRUE(tool.StepStroke());
    EXPECT_EQ(rec->count, 0);
}

}  // namespace
