#include <algorithm>
#include <cstring>
#include <random>

#include "display_host_fake.h"
#include "resample_lanes.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map.h"
#include "saver/map_reuse.h"

namespace {

using namespace display_test;

std::vector<uint8_t> BytesOf(const TDib& dib) { return {dib.pixels, dib.pixels + dib.ByteSize()}; }

// A 150 x 110 frame whose picture (the tile rectangle) starts at (13, 9): blocks of the frame and
// of the tile do not line up, and both end in part blocks.
class MapReuseTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        PlacePicture(Canvas(), kWidth, kHeight, 13, 9, 120, 90);
        Geom().mirrorMarginsActive = 0;
        Geom().mapSamplingLevel = 0;  // one sample per pixel, as while the saver runs
        Canvas().ctx->quoOpts[28] = 0;
    }

    TCanvasGeom& Geom() { return Canvas().Geom(); }
    TDib& Frame() { return *Canvas().work; }

    // The map of the frame drawn as it is drawn while running (the changed blocks only), and the
    // whole map drawn anew into another picture: the two must have the same bytes. `drawn` gets
    // what the running redraw said it drew.
    void ExpectRedrawIsWhole(const char* what, TMapDrawn* drawn = nullptr)
    {
        Canvas().dirty = 1;
        ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
        if (drawn)
            *drawn = Canvas().mapDrawn;
        TDib whole;
        ASSERT_TRUE(whole.Create(kWidth, kHeight, 0, 0));
        Canvas().dirty = 1;
        ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), &whole), nullptr);
        EXPECT_TRUE(BytesOf(*Canvas().mappedFrame) == BytesOf(whole)) << what << ", map " << Geom().mapCode;
    }

    // For each map code, on every width of lanes and on one thread and many: a fresh map of a
    // gradient frame, its first redraw checked, then `body(code)`.
    template <class TBody>
    void ForEachFreshMap(std::initializer_list<int16_t> codes, TBody body)
    {
        for (const int16_t code : codes) {
            for (const int32_t lanes : ResampleLaneWidths()) {
                for (const int32_t threads : {1, 8}) {
                    platform::TRowThreadLimit limit(threads);
                    complex_map::TResampleLanesLimit lanesLimit(lanes);
                    Geom().mapCode = code;
                    Canvas().work = MakeGradient(kWidth, kHeight);
                    Canvas().dirty = 1;
                    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
                    ExpectRedrawIsWhole("first");
                    body(code);
                }
            }
        }
    }

    void Paint(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t value)
    {
        for (int32_t y = y0; y < std::min(y0 + h, kHeight); ++y)
            for (int32_t x = x0; x < std::min(x0 + w, kWidth); ++x)
                std::memset(Frame().Row(y) + 3 * x, value + x + y, 3);
    }

    static constexpr int32_t kWidth = 150, kHeight = 110;
};

// Small changes anywhere in the frame, many at once, none, and all of it, one after another: every
// redraw has the bytes of a whole one, on one thread and on many, on every width of lanes, for maps
// of every kind (folds, poles and positions that the resample computes).
TEST_F(MapReuseTest, RedrawingTheChangedBlocksGivesTheWholeMap)
{
    std::mt19937 random(99);
    ForEachFreshMap({7011, 7022, 7024, 7055}, [&](int16_t) {
        for (int round = 0; round < 12; ++round) {
            const int spots = round % 4 == 3 ? 0 : 1 + int(random() % 5);
            for (int i = 0; i < spots; ++i)
                Paint(int32_t(random() % kWidth), int32_t(random() % kHeight), 1 + int32_t(random() % 6),
                      1 + int32_t(random() % 6), uint8_t(random()));
            ExpectRedrawIsWhole(spots == 0 ? "unchanged" : "spots");
        }
        Paint(0, 0, kWidth, kHeight, 77);
        ExpectRedrawIsWhole("all");
        Paint(kWidth - 1, kHeight - 1, 1, 1, 5);  // the last pixel, in a part block of both
        ExpectRedrawIsWhole("corner");
    });
}

// Frames that change all over, one after another, are drawn whole while few of their blocks are
// hashed, and such a run is checked against every block now and then. The first local change
// ends it, and is drawn whole; a frame put back as it was before the run is then drawn all over,
// and from then on a local change draws only the blocks that read changed ones. Every frame has
// the bytes of a whole redraw, on one thread and on many, on every width of lanes.
TEST_F(MapReuseTest, FramesChangedAllOverAreDrawnWholeUntilTheChangesAreLocalAgain)
{
    ForEachFreshMap({7011, 7022}, [&](int16_t code) {
        const std::vector<uint8_t> before = BytesOf(Frame());
        const TMapReuse& reuse = Canvas().mapReuse;
        TMapDrawn drawn;
        int endedRuns = 0;
        for (int frame = 0; frame < 40; ++frame) {
            Paint(0, 0, kWidth, kHeight, uint8_t(17 * frame));
            ExpectRedrawIsWhole("all over");
            endedRuns += reuse.wholeRun == 0 ? 1 : 0;
        }
        EXPECT_GT(reuse.wholeRun, 0) << "map " << code;
        EXPECT_EQ(endedRuns, 1) << "map " << code;  // the longest run checks every block once

        Paint(70, 50, 3, 3, 9);
        ExpectRedrawIsWhole("first local change", &drawn);
        EXPECT_EQ(reuse.wholeRun, 0) << "map " << code;
        EXPECT_TRUE(drawn.whole);

        // The frame as before the run but for the spot: hashes kept from then would see
        // the spot alone.
        std::vector<uint8_t> restored = before;
        for (int32_t y = 50; y < 53; ++y) {
            const size_t at = size_t(Frame().Row(y) - Frame().pixels) + size_t(3 * 70);
            std::memcpy(restored.data() + at, Frame().pixels + at, 3 * 3);
        }
        std::memcpy(Frame().pixels, restored.data(), restored.size());
        ExpectRedrawIsWhole("as before the run but for the spot");
        ExpectRedrawIsWhole("unchanged after a change all over");
        Paint(100, 20, 4, 4, 60);
        ExpectRedrawIsWhole("local change", &drawn);
        EXPECT_FALSE(drawn.whole) << "map " << code;
        ExpectRedrawIsWhole("unchanged", &drawn);
        EXPECT_FALSE(drawn.whole) << "map " << code;
        EXPECT_TRUE(drawn.boxes.empty()) << "map " << code;
    });
}

// Tiles of every width modulo eight, so that rows and the spans of changed blocks end after whole
// groups of eight, of four and in single pixels: every width of lanes draws the bytes of four
// lanes, on one thread and on many, over a fresh map and after a few spots changed.
TEST_F(MapReuseTest, EveryLaneWidthDrawsTheBytesOfFourLanesAtEveryTileWidth)
{
    for (const int32_t w : {1, 3, 4, 5, 7, 8, 9, 12, 13, 15, 16, 17, 23, 29, 45, 101}) {
        for (const int16_t code : {int16_t(7011), int16_t(7055)}) {
            PlacePicture(Canvas(), kWidth, kHeight, 11, 7, w, 70);
            Geom().mirrorMarginsActive = 0;
            Geom().mapSamplingLevel = 0;
            Geom().mapCode = code;
            Canvas().work = MakeGradient(kWidth, kHeight);
            Canvas().dirty = 1;
            ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
            std::vector<std::vector<uint8_t>> drawn[2];  // by four lanes, then by every width
            for (const int32_t lanes : ResampleLaneWidths()) {
                for (const int32_t threads : {1, 8}) {
                    platform::TRowThreadLimit limit(threads);
                    complex_map::TResampleLanesLimit lanesLimit(lanes);
                    Canvas().work = MakeGradient(kWidth, kHeight);
                    Canvas().mapReuse.Reset();
                    Canvas().dirty = 1;
                    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
                    std::vector<uint8_t> bytes = BytesOf(*Canvas().mappedFrame);
                    Paint(30, 20, 5, 5, 40);
                    Paint(11 + w - 1, 60, 40, 3, 90);
                    Canvas().dirty = 1;
                    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
                    const std::vector<uint8_t> spots = BytesOf(*Canvas().mappedFrame);
                    bytes.insert(bytes.end(), spots.begin(), spots.end());
                    drawn[lanes == 4 ? 0 : 1].push_back(std::move(bytes));
                }
            }
            for (const std::vector<uint8_t>& bytes : drawn[1])
                EXPECT_TRUE(bytes == drawn[0][0]) << w << " wide, map " << code;
            for (const std::vector<uint8_t>& bytes : drawn[0])
                EXPECT_TRUE(bytes == drawn[0][0]) << w << " wide, map " << code << ", four lanes";
        }
    }
}

// What the resample depends on besides the frame's pixels: a change of any of them draws the whole
// tile again.
TEST_F(MapReuseTest, AChangeBesidesTheFrameDrawsEverything)
{
    Geom().mapCode = 7022;
    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
    ExpectRedrawIsWhole("first");

    Geom().clipLastX = kWidth - 20;  // the clip rectangle cuts the bilinear reads
    Geom().clipLastY = kHeight - 30;
    ExpectRedrawIsWhole("clipped");

    Geom().mapSamplingLevel = 2;  // nine samples draw the mapped frame, then one again
    Canvas().dirty = 1;
    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
    Geom().mapSamplingLevel = 0;
    ExpectRedrawIsWhole("after nine samples");

    // Records written anew: a position moved to a corner of the frame that nothing changed.
    uint64_t bits = complex_map::kept_map::Pack({2.0f, 3.0f, complex_map::kept_map::TAxisRule::None,
                                                 complex_map::kept_map::TAxisRule::None, false});
    std::memcpy(Canvas().mapRecords.data() + (size_t(50) * size_t(kWidth) + size_t(60)) * 8, &bits, 8);
    ++Canvas().mapRecordsStamp;
    ExpectRedrawIsWhole("records rewritten");
    EXPECT_EQ(PixelAt(*Canvas().mappedFrame, 60, 50), PixelAt(Frame(), 2, 3));

    Geom().mapCode = 7055;  // another function
    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
    Paint(70, 50, 3, 3, 9);
    ExpectRedrawIsWhole("another function");
}

// A bilinear read takes the pixel at its position and the next one on each axis, which may lie in
// the next block of the frame: a change there alone is drawn.
TEST_F(MapReuseTest, AReadAcrossABlockEdgeSeesTheNextBlock)
{
    struct Case {
        float x, y;          // the position a map pixel reads
        int32_t cx, cy;      // the one frame pixel that changes
    };
    for (const Case c : {Case{31.5f, 20.5f, 32, 20}, {20.5f, 31.5f, 20, 32}, {31.75f, 31.75f, 32, 32}}) {
        Geom().mapCode = 7011;
        Canvas().work = MakeGradient(kWidth, kHeight);
        Canvas().dirty = 1;
        ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
        const uint64_t bits = complex_map::kept_map::Pack(
            {c.x, c.y, complex_map::kept_map::TAxisRule::None, complex_map::kept_map::TAxisRule::None, false});
        for (int32_t y = 41; y < 73; ++y)  // the whole block of the tile around (60, 50) reads there
            for (int32_t x = 45; x < 77; ++x)
                std::memcpy(Canvas().mapRecords.data() + (size_t(y) * size_t(kWidth) + size_t(x)) * 8, &bits, 8);
        ++Canvas().mapRecordsStamp;
        ExpectRedrawIsWhole("before");
        const Bgr before = PixelAt(*Canvas().mappedFrame, 60, 50);
        std::memset(Frame().Row(c.cy) + 3 * c.cx, 250, 3);
        ExpectRedrawIsWhole("after");
        EXPECT_NE(PixelAt(*Canvas().mappedFrame, 60, 50), before) << c.x << ", " << c.y;
    }
}

// A redraw that finds nothing changed leaves the mapped frame as it is, pixel for pixel, even
// where something else wrote it (the frame alone decides).
TEST_F(MapReuseTest, AnUnchangedFrameDrawsNothing)
{
    Geom().mapCode = 7011;
    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
    Canvas().dirty = 1;
    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);  // the first one-sample draw
    TDib& mapped = *Canvas().mappedFrame;
    std::memset(mapped.Row(40) + 3 * 40, 1, 3);
    Canvas().dirty = 1;
    ASSERT_EQ(BuildComplexMap(Canvas(), &Frame(), nullptr), nullptr);
    EXPECT_EQ(PixelAt(mapped, 40, 40), (Bgr{1, 1, 1}));
}

// The rows of blocks a redraw hands out: from the first row with a block to draw to the last, none
// when no block is drawn, all of them when everything is.
TEST(MapReusePlan, TheRowsHandedOutSpanTheBlocksDrawn)
{
    map_reuse::TRedraw plan;
    plan.blocksWide = 3;
    plan.blocksHigh = 6;
    EXPECT_EQ(plan.BlockRows(), std::make_pair(0, 6));
    plan.all = false;
    plan.blocks.assign(18, 0);
    const std::pair<int32_t, int32_t> none = plan.BlockRows();
    EXPECT_EQ(none.first, none.second);
    plan.blocks[2 * 3 + 2] = 1;
    EXPECT_EQ(plan.BlockRows(), std::make_pair(2, 3));
    plan.blocks[4 * 3] = 1;
    EXPECT_EQ(plan.BlockRows(), std::make_pair(2, 5));
    plan.blocks[5 * 3 + 1] = 1;
    plan.blocks[1] = 1;
    EXPECT_EQ(plan.BlockRows(), std::make_pair(0, 6));
}

// Changes that weaker hashes miss: single bits anywhere in a block, the top bit of two words side
// by side, two pixels or two rows that swap places, the bytes of a part block.
TEST(MapReuseHashes, EveryChangeOfABlockMovesItsHash)
{
    constexpr int32_t kW = 70, kH = 40;  // part blocks on the right and at the bottom
    auto frame = MakeGradient(kW, kH);
    const std::vector<uint64_t> before = map_reuse::FrameBlockHashes(*frame);
    ASSERT_EQ(before.size(), 3u * 2u);
    const auto blockOf = [](int32_t x, int32_t y) { return size_t(y / map_reuse::kBlock) * 3 + size_t(x / map_reuse::kBlock); };
    const auto expectOnly = [&](size_t block, const char* what, int detail) {
        const std::vector<uint64_t> after = map_reuse::FrameBlockHashes(*frame);
        for (size_t b = 0; b < before.size(); ++b)
            EXPECT_EQ(after[b] != before[b], b == block) << what << " " << detail << ", block " << b;
    };

    for (int32_t y : {0, 31, 32, 39})
        for (int32_t byte = 0; byte < kW * 3; ++byte)
            for (int bit : {0, 7}) {
                frame->Row(y)[byte] ^= uint8_t(1 << bit);
                expectOnly(blockOf(byte / 3, y), "bit of row", y * 10000 + byte * 10 + bit);
                frame->Row(y)[byte] ^= uint8_t(1 << bit);
            }

    for (int32_t offset : {0, 16, 40, 72}) {  // bytes 7 and 15 after the offset: two words' top bytes
        uint8_t* row = frame->Row(5);
        row[offset + 7] ^= 0x80;
        row[offset + 15] ^= 0x80;
        expectOnly(blockOf((offset + 7) / 3, 5), "top bits", offset);
        row[offset + 7] ^= 0x80;
        row[offset + 15] ^= 0x80;
    }

    uint8_t* row = frame->Row(10);
    std::swap_ranges(row + 3 * 2, row + 3 * 3, row + 3 * 9);
    expectOnly(blockOf(2, 10), "swapped pixels", 0);
    std::swap_ranges(row + 3 * 2, row + 3 * 3, row + 3 * 9);

    std::vector<uint8_t> saved(frame->Row(3), frame->Row(3) + 3 * kW);
    std::memcpy(frame->Row(3), frame->Row(4), 3 * kW);
    std::memcpy(frame->Row(4), saved.data(), 3 * kW);
    const std::vector<uint64_t> swapped = map_reuse::FrameBlockHashes(*frame);
    for (size_t b = 0; b < 3; ++b)
        EXPECT_NE(swapped[b], before[b]) << "swapped rows, block " << b;
}

}  // namespace
