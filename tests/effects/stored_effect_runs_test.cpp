// Quake, Frost, Aura, Beam and Bolt replay their own recorded runs as stored Sequons, on a picture
// of the recorded size and rescaled to another one, and rebuild them from the history.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "effect_fixture.h"
#include "effects/eff_factory.h"
#include "sequons/sequon_library.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// The parameter is an effect's type code. Make builds a new effect for it through the factory, so
// the recording, the history replay and each stored replay start from separate objects that share
// only the engine and its frames.
class StoredEffectRunTest : public EffectFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    std::unique_ptr<TQuoEff> Make() { return MakeEffect(&engine, nullptr, nullptr, GetParam()); }
};

TEST_P(StoredEffectRunTest, RecordedRunReplaysAsAStoredSequonAndFromTheHistory)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    engine.libraryPath = folder.filePath("effects.qlb").toStdString();
    OpenSequonLibrary(engine);
    const int row = engine.CodeIndex(GetParam());
    ASSERT_GE(row, 0);
    MakeFrame(160, 120);

    // A free run, recorded.
    auto live = Make();
    ASSERT_NE(live, nullptr);
    for (int i = 0; i < 40; ++i)
        live->StepRun();
    ASSERT_NE(live->Run, nullptr);
    ASSERT_GT(live->Run->count, 0);
    TDib last;
    last.CopyFrom(work());
    // Copied before ReleaseBuffers, because the history replay, the save and the final comparisons
    // read the record after that call.
    const TEffRunRec recorded(*live->Run);
    live->ReleaseBuffers();

    // The history replay rebuilds the last frame.
    work().CopyFrom(snapshot());
    auto replay = Make();
    replay->ReplayRecord(&recorded);
    // The work frame was set back to the snapshot, so a difference here can only come from the
    // replay.
    EXPECT_FALSE(SamePixels(work(), snapshot()));
    EXPECT_EQ(replay->Run, nullptr);

    TSequonHeader header;
    header.Sign();
    header.code = int16_t(GetParam());
    header.SetName("stored");
    // Must match the size of the frame the run was recorded on: the Rescale expectation below
    // depends on it.
    header.imageWidth = 160;
    header.imageHeight = 120;
    header.rescale = 1;
    header.interval = 100;
    header.runLength = uint16_t(recorded.prms.Frame);
    header.replayFirst = 0;
    header.replayLast = 500;
    header.version = 31;
    ASSERT_TRUE(SaveCustomSequon(engine, row, 0, true, header, &recorded, false));
    // The index is loaded after the save, so that the presets chosen below can find the new entry.
    LoadSequonIndex(engine, row);

    // The heights are 120 and 240, so the second picture doubles both sides and keeps the shape.
    for (const int width : {160, 320}) {
        MakeFrame(width, width * 3 / 4);
        auto stored = Make();
        stored->ChoosePreset(1001, false, 0, 0, 0);
        ASSERT_TRUE(stored->Replaying) << width;
        EXPECT_EQ(stored->Rescale, width != 160);
        // The limit makes a replay that never reports its end fail instead of hanging the test.
        int calls = 1;
        while (!stored->StepRun())
            ASSERT_LT(++calls, 600) << width;
        ASSERT_NE(stored->Run, nullptr);
        EXPECT_EQ(stored->Run->count, recorded.count) << width;
        // Event positions are compared only at the recorded size, where no rescaling may move
        // them; the event count must agree at both sizes.
        if (width == 160) {
            EXPECT_EQ(stored->Run->events[0].X, recorded.events[0].X);
            EXPECT_EQ(stored->Run->events[0].Y, recorded.events[0].Y);
        }
        EXPECT_FALSE(SamePixels(work(), snapshot())) << width;
        stored->ReleaseBuffers();
    }
}

// The type code becomes the test's name suffix, so a failure names its effect.
INSTANTIATE_TEST_SUITE_P(Effects, StoredEffectRunTest, ::testing::Values(2660, 2880, 2770, 2777, 2900),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

}  // namespace
