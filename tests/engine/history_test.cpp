// The history list of a canvas geometry and the records it makes and clones.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/canvas.h"
#include "engine/history.h"
#include "engine/shared_ctx.h"
#include "platform/tick_clock.h"

namespace {

// Each test starts with a new context and a new canvas, so the list begins empty. Records go in
// through AddHistory, made there from a code or handed over ready made, and are read back by index
// through geom.
class HistoryTest : public ::testing::Test {
protected:
    // The canvas holds a pointer to ctx, so a source replaced here counts for records made
    // afterwards even though the canvas already exists. The tick is captured by value and stands
    // still, which lets a test compare stamps exactly.
    void SetTick(uint32_t tick)
    {
        ctx.tickSource = [tick] { return tick; };
    }

    // A picture record whose code tells the records apart.
    THistRec* AddNumbered(int32_t n)
    {
        // With no record given, AddHistory makes one from the code, and this range gives picture
        // records. The remainder keeps the code within 5000 to 5999: 512 gives 5512, while 1000
        // would give 5000 again.
        return AddHistory(canvas, nullptr, 5000 + n % 1000);
    }

    // Fills a stroke before handing it to the list, which owns it from then on. The returned
    // pointer is a plain view and must not be used once the list has dropped the record.
    TStrokeRec* AddStroke(int points)
    {
        TToolPrms prms;
        prms.typeCode = 1020;
        auto* record = new TStrokeRec(prms, ctx.Ticks());
        // Point i holds the values i, 2i, 0 and i, so a point that was lost, doubled or moved
        // shows up in a byte comparison.
        for (int i = 0; i < points; ++i)
            AddStrokePoint(record, TStrokePt{int16_t(i), int16_t(2 * i), 0, i}, ctx.Ticks());
        AddHistory(canvas, THistRecPtr(record), prms.typeCode);
        return record;
    }

    // Must stand before canvas: members are destroyed in reverse order, so the context outlives
    // the canvas that points to it.
    TSharedCtx ctx;
    TCanvas canvas{1, &ctx, nullptr};
    TCanvasGeom& geom = canvas.Geom();
};

// Reads a field by its byte offset from the start of a record, which pins the memory layout apart
// from the field names. The copy through memcpy needs no alignment at that offset. Nothing checks
// the bounds, so offset plus the size of V must stay within the record.
template <class V>
V ReadAt(const void* record, size_t offset)
{
    V value{};
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(V));
    return value;
}

}  // namespace

TEST_F(HistoryTest, FreshListIsEmptyWith32Entries)
{
    // Room for 32 entries is reported before anything is added. An empty list answers -1 as its
    // last index, and an index past the end gives null instead of failing.
    EXPECT_EQ(geom.HistoryCount(), 0);
    EXPECT_EQ(geom.HistoryCapacity(), 32);
    EXPECT_EQ(geom.LastHistoryIndex(), -1);
    EXPECT_EQ(geom.HistoryAt(0), nullptr);
}

TEST_F(HistoryTest, ListGrowsBy32)
{
    // Records 1 to 32 fill the first block, and the 33rd needs a second one: 32 + 32 = 64. The
    // last index is the count less one, here 32.
    for (int i = 0; i < 33; ++i)
        AddNumbered(i);
    EXPECT_EQ(geom.HistoryCount(), 33);
    EXPECT_EQ(geom.HistoryCapacity(), 64);
    EXPECT_EQ(geom.LastHistoryIndex(), 32);
}

TEST_F(HistoryTest, The513thRecordDropsTheOldest)
{
    // Codes 5000 to 5511 fill the list to its limit of 512 records.
    for (int i = 0; i < 512; ++i)
        AddNumbered(i);
    // Kept as a pointer, not a code, to prove below that the same object moves from index 1 to
    // index 0 when the oldest goes.
    const THistRec* second = geom.HistoryAt(1);
    EXPECT_EQ(geom.HistoryCapacity(), 512);

    // Record 5000 is dropped and the others move down one place, so 5001 stands first and 5512
    // last. The capacity stays at 512 instead of growing by another 32.
    AddNumbered(512);
    EXPECT_EQ(geom.HistoryCount(), 512);
    EXPECT_EQ(geom.LastHistoryIndex(), 511);
    EXPECT_EQ(geom.HistoryAt(0), second);
    EXPECT_EQ(geom.HistoryAt(0)->code, 5001);
    EXPECT_EQ(geom.HistoryAt(511)->code, 5512);
    EXPECT_EQ(geom.HistoryCapacity(), 512);
}

TEST_F(HistoryTest, ACodeThatMakesNoRecordAddsAndDropsNothing)
{
    // 4999 lies just below the picture codes and makes no record, so null comes back and the count
    // stays at zero.
    EXPECT_EQ(AddHistory(canvas, nullptr, 4999), nullptr);
    EXPECT_EQ(geom.HistoryCount(), 0);

    for (int i = 0; i < 512; ++i)
        AddNumbered(i);
    // On a full list the oldest record may go only once there is a new one to take its place. If
    // room were made before the code was looked at, code 1010 would cost the list a record and
    // give nothing back.
    const THistRec* oldest = geom.HistoryAt(0);
    EXPECT_EQ(AddHistory(canvas, nullptr, 1010), nullptr);
    EXPECT_EQ(geom.HistoryCount(), 512);
    EXPECT_EQ(geom.HistoryAt(0), oldest);
}

TEST_F(HistoryTest, AGivenRecordIsAddedWhateverTheCode)
{
    TEffPrms prms;
    prms.TypeCode = 2020;
    // The raw pointer is kept for the comparisons below. Ownership passes to the list in the next
    // call, so the test must not delete it.
    auto* run = new TEffRunRec(prms, 0);
    EXPECT_EQ(AddHistory(canvas, THistRecPtr(run), 4), run);
    EXPECT_EQ(geom.HistoryAt(0), run);
    EXPECT_EQ(geom.LastHistoryIndex(), 0);
}

TEST_F(HistoryTest, RecordKindFollowsTheCode)
{
    struct Case {
        int32_t code;
        int32_t kind;
    };
    // The kind follows from the range the code falls in. 7999 and 8000 stand on either side of the
    // border between map and display records, and 9000 shows that display codes reach further than
    // one thousand.
    for (const Case& c : {Case{5005, kHistPicture}, Case{6006, kHistMask}, Case{7000, kHistMap},
                          Case{7999, kHistMap}, Case{8000, kHistDisplay}, Case{9000, kHistDisplay}}) {
        const THistRec* record = AddHistory(canvas, nullptr, c.code);
        ASSERT_NE(record, nullptr) << c.code;
        EXPECT_EQ(record->kind, c.kind) << c.code;
    }
}

TEST_F(HistoryTest, PictureRecordCarriesItsCodeAndTick)
{
    SetTick(5150);
    const auto* record = static_cast<const TPictureRec*>(AddHistory(canvas, nullptr, 5005));
    EXPECT_EQ(record->code, 5005);
    EXPECT_EQ(record->tick, 5150u);
    // The code is stored a second time as 16 bits at offset 12, and the tick again at offset 56,
    // beside the fields that the other records have too.
    EXPECT_EQ(ReadAt<int16_t>(record, 12), 5005);
    EXPECT_EQ(ReadAt<uint32_t>(record, 56), 5150u);
    // The 16-bit code ends at byte 13 and the second tick starts at byte 56, so the 42 bytes
    // between them must all be zero.
    for (size_t offset = 14; offset < 56; ++offset)
        EXPECT_EQ(ReadAt<uint8_t>(record, offset), 0) << offset;
}

// Each canvas stamps its records with the clock of its own context, so that two engines in one
// process (or two tests) never see each other's time.
TEST(HistoryClock, RecordsTakeTheClockOfTheirCanvasContext)
{
    TSharedCtx first;
    TSharedCtx second;
    // The sources are set before the canvases are made, since each canvas has a tick on its
    // picture before any history is added. The second value lies 16 ticks below the 32-bit wrap,
    // so a stamp passed through a signed or narrower type would differ.
    first.tickSource = [] { return 1000u; };
    second.tickSource = [] { return 0xFFFFFFF0u; };
    TCanvas a{1, &first, nullptr};
    TCanvas b{2, &second, nullptr};
    EXPECT_EQ(a.Geom().Picture().tick, 1000u);
    EXPECT_EQ(b.Geom().Picture().tick, 0xFFFFFFF0u);
    for (const int32_t code : {5005, 6006, 7000, 8000}) {
        EXPECT_EQ(AddHistory(a, nullptr, code)->tick, 1000u) << code;
        EXPECT_EQ(AddHistory(b, nullptr, code)->tick, 0xFFFFFFF0u) << code;
    }
}

TEST(HistoryClock, ContextWithoutAClockAndCanvasWithoutAContextReadTheRealClock)
{
    TSharedCtx ctx;
    // Read before the canvases exist, because their pictures are stamped without any call to
    // AddHistory. The closing read must likewise come after the last record, or a tick could fall
    // outside the span.
    const uint32_t before = platform::TickCount();
    TCanvas withCtx{1, &ctx, nullptr};
    TCanvas without{2, nullptr, nullptr};
    const uint32_t fromCtx = AddHistory(withCtx, nullptr, 5005)->tick;
    const uint32_t fromNone = AddHistory(without, nullptr, 8000)->tick;
    // Example for the check below: with before at 0xFFFFFFFE, tick at 1 and after at 2, the
    // unsigned differences are 3 and 4, and the test passes although tick is the smaller number.
    const uint32_t after = platform::TickCount();
    // Differences, so that a clock wrapping between the reads still passes.
    for (const uint32_t tick : {withCtx.Geom().Picture().tick, without.Geom().Picture().tick, fromCtx, fromNone})
        EXPECT_LE(uint32_t(tick - before), uint32_t(after - before));
}

TEST_F(HistoryTest, MapRecordMadeWhileMappingIsOffHasCode7000)
{
    // With mapping off the record keeps the bare code 7000, yet the chosen map 7011 is still
    // stored at offset 14.
    geom.mapping = 0;
    geom.mapCode = 7011;
    const auto* off = static_cast<const TMapRec*>(AddHistory(canvas, nullptr, 7000));
    EXPECT_EQ(off->code, 7000);
    EXPECT_EQ(ReadAt<uint8_t>(off, 12), 0);
    EXPECT_EQ(ReadAt<int16_t>(off, 14), 7011);

    // The same call with mapping on gives the record the code of the map, so 7000 passed in comes
    // back as 7011.
    geom.mapping = 1;
    const auto* on = static_cast<const TMapRec*>(AddHistory(canvas, nullptr, 7000));
    EXPECT_EQ(on->code, 7011);
    EXPECT_EQ(ReadAt<uint8_t>(on, 12), 1);
}

TEST_F(HistoryTest, MaskRecordStampComesFromTheCode)
{
    // Three different stamps make the source of each result plain. Codes up to 6649 take the
    // clock, 6650 and 6655 take maskSrcStamp, and 6660 and 6700 take maskBgStamp.
    canvas.maskSrcStamp = 111;
    canvas.maskBgStamp = 222;
    SetTick(333);
    struct Case {
        int32_t code;
        uint32_t stamp;
    };
    for (const Case& c : {Case{6006, 333u}, Case{6649, 333u}, Case{6650, 111u}, Case{6655, 111u},
                          Case{6660, 222u}, Case{6700, 222u}}) {
        const auto* record = static_cast<const TMaskRec*>(AddHistory(canvas, nullptr, c.code));
        EXPECT_EQ(record->tick, c.stamp) << c.code;
        // The stamp is held both in the record and in its block, and the two must agree.
        EXPECT_EQ(record->block.stamp, c.stamp) << c.code;
        EXPECT_EQ(record->block.code, c.code);
    }
}

TEST_F(HistoryTest, MaskRecordTakesThePictureOrShapeSettings)
{
    geom.maskOn = 1;
    geom.maskBgMode = 1;
    geom.maskShape = 2;
    geom.maskColour = 0x00445566;
    geom.shapeInvert = 1;
    // The shape and picture settings differ in contrast, threshold and mode, 90, 100 and 1 against
    // 166, 140 and 3, so a value taken from the wrong set is caught.
    geom.shapeContrast = 90;
    geom.shapeThreshold = 100;
    geom.shapeMaskMode = 1;
    geom.pictureContrast = 166;
    geom.pictureThreshold = 140;
    geom.pictureMaskMode = 3;
    geom.stencilFile = "/pictures/star.png";
    geom.tiling = 1;

    const auto* shape = static_cast<const TMaskRec*>(AddHistory(canvas, nullptr, 6000));
    EXPECT_EQ(shape->block.maskOn, 1);
    EXPECT_EQ(shape->block.backgroundMode, 1);
    EXPECT_EQ(shape->block.shape, 2);
    EXPECT_EQ(shape->block.colour, 0x00445566u);
    EXPECT_EQ(shape->block.shapeInvert, 1);
    EXPECT_EQ(shape->block.contrast, 90);
    EXPECT_EQ(shape->block.threshold, 100);
    EXPECT_EQ(shape->block.mode, 1);
    EXPECT_EQ(shape->stencilFile, "/pictures/star.png");
    EXPECT_EQ(shape->tilingOn, 1);

    // The code stays 6000, so this flag alone moves contrast, threshold and mode over to the
    // picture settings.
    geom.pictureMask = 1;
    const auto* picture = static_cast<const TMaskRec*>(AddHistory(canvas, nullptr, 6000));
    EXPECT_EQ(picture->block.pictureMask, 1);
    EXPECT_EQ(picture->block.contrast, 166);
    EXPECT_EQ(picture->block.threshold, 140);
    EXPECT_EQ(picture->block.mode, 3);
}

TEST_F(HistoryTest, DisplayRecordTakesTheViewState)
{
    geom.tiling = 1;
    geom.tileCentring = 1;
    geom.centreLeft = 10;
    geom.centreTop = 20;
    geom.centreWidth = 30;
    geom.centreHeight = 40;
    geom.shiftX = -5;
    geom.shiftY = 6;
    geom.viewValues = {90, 1, 3};
    geom.viewFlag = 1;
    const auto* record = static_cast<const TDisplayRec*>(AddHistory(canvas, nullptr, 8000));
    EXPECT_EQ(ReadAt<uint8_t>(record, 12), 1);
    // The offsets follow the order of the settings: two flags at 12 and 13, four 32-bit centring
    // values from 16 to 28, the shifts at 32 and 36, three 16-bit view values from 50 to 54, and
    // the view flag at 56.
    EXPECT_EQ(ReadAt<uint8_t>(record, 13), 1);
    EXPECT_EQ(ReadAt<int32_t>(record, 16), 10);
    EXPECT_EQ(ReadAt<int32_t>(record, 28), 40);
    EXPECT_EQ(ReadAt<int32_t>(record, 32), -5);
    EXPECT_EQ(ReadAt<int32_t>(record, 36), 6);
    EXPECT_EQ(ReadAt<int16_t>(record, 50), 90);
    EXPECT_EQ(ReadAt<int16_t>(record, 54), 3);
    EXPECT_EQ(ReadAt<uint8_t>(record, 56), 1);
}

TEST_F(HistoryTest, CloningAStrokeKeepsTheCapacityAndCopiesThePoints)
{
    SetTick(777);
    const TStrokeRec* stroke = AddStroke(40);
    // Forty points leave spare room in the array. The clone has to keep the capacity of 64 and not
    // shrink to the count.
    ASSERT_EQ(stroke->capacity, 64);
    THistRecPtr clone = CloneHistRec(kHistStroke, stroke);
    ASSERT_NE(clone, nullptr);
    const auto* copy = static_cast<const TStrokeRec*>(clone.get());
    EXPECT_EQ(copy->kind, kHistStroke);
    EXPECT_EQ(copy->code, 1020);
    EXPECT_EQ(copy->tick, 777u);
    EXPECT_EQ(copy->capacity, 64);
    EXPECT_EQ(copy->count, 40);
    // The clone needs an array of its own, or the two records would share points that each may
    // change or free. The comparison after this covers the 40 points in use and leaves the spare
    // room out.
    EXPECT_NE(copy->points, stroke->points);
    EXPECT_EQ(std::memcmp(copy->points, stroke->points, 40 * sizeof(TStrokePt)), 0);
}

TEST_F(HistoryTest, CloningARunKeepsTheCapacityAndCopiesTheEvents)
{
    TEffPrms prms;
    prms.TypeCode = 2400;
    // This run lives on the stack and stays with the test, as cloning reads its source without
    // taking it over.
    TEffRunRec run(prms, 0);
    for (int i = 0; i < 20; ++i) {
        TEffEvent event;
        event.Size = int16_t(i);
        AddEvent(&run, event);
    }
    THistRecPtr clone = CloneHistRec(kHistEffRun, &run);
    const auto* copy = static_cast<const TEffRunRec*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->capacity, 32);
    EXPECT_EQ(copy->count, 20);
    EXPECT_NE(copy->events, run.events);
    // The last of the 20 events carries its own index, so a copy that stopped one short would fail
    // here.
    EXPECT_EQ(copy->events[19].Size, 19);
    EXPECT_EQ(copy->prms.TypeCode, 2400);
}

TEST_F(HistoryTest, CloningMaskMapAndDisplayRecordsCopiesEveryField)
{
    geom.stencilFile = "stencil.png";
    geom.mapping = 1;
    geom.mapCode = 7033;
    geom.shiftX = 12;
    // These codes make a mask, a map and a display record in that order, which is why indexes 0, 1
    // and 2 are used for them further down.
    for (int32_t code : {6655, 7000, 8100}) {
        const THistRec* record = AddHistory(canvas, nullptr, code);
        THistRecPtr clone = CloneHistRec(record->kind, record);
        ASSERT_NE(clone, nullptr) << code;
        EXPECT_NE(clone.get(), record);
        EXPECT_EQ(clone->kind, record->kind);
        EXPECT_EQ(clone->code, record->code);
        EXPECT_EQ(clone->tick, record->tick);
    }
    const auto* mask = static_cast<const TMaskRec*>(geom.HistoryAt(0));
    THistRecPtr maskClone = CloneHistRec(kHistMask, mask);
    EXPECT_EQ(static_cast<const TMaskRec*>(maskClone.get())->stencilFile, "stencil.png");
    // The block is compared byte by byte. The stencil file is held outside it and so needs its own
    // check.
    EXPECT_EQ(std::memcmp(&static_cast<const TMaskRec*>(maskClone.get())->block, &mask->block,
                          sizeof(TMaskBlock)),
              0);
    THistRecPtr mapClone = CloneHistRec(kHistMap, geom.HistoryAt(1));
    EXPECT_EQ(static_cast<const TMapRec*>(mapClone.get())->mapCode, 7033);
    THistRecPtr displayClone = CloneHistRec(kHistDisplay, geom.HistoryAt(2));
    EXPECT_EQ(static_cast<const TDisplayRec*>(displayClone.get())->shiftX, 12);
}

TEST_F(HistoryTest, CloningGivesNoneForMissingRecordsAndOtherKinds)
{
    EXPECT_EQ(CloneHistRec(kHistStroke, nullptr), nullptr);
    THistRec plain;
    plain.kind = 3000;
    // The kind matches the record here, but 3000 is not one that can be cloned, so the answer is
    // null.
    EXPECT_EQ(CloneHistRec(3000, &plain), nullptr);
    // A kind that is not the record's own is refused rather than copied as the wrong type.
    const THistRec* picture = AddNumbered(1);
    EXPECT_EQ(CloneHistRec(kHistStroke, picture), nullptr);
}

TEST_F(HistoryTest, ClearHistoryEmptiesTheList)
{
    AddStroke(3);
    AddNumbered(2);
    ClearHistory(geom);
    EXPECT_EQ(geom.HistoryCount(), 0);
    EXPECT_EQ(geom.LastHistoryIndex(), -1);
    // The list stays usable after clearing, and numbering starts again at index 0.
    AddNumbered(3);
    EXPECT_EQ(geom.LastHistoryIndex(), 0);
}

TEST_F(HistoryTest, TakingAndInsertingMovesTheRecordsBehind)
{
    for (int i = 0; i < 4; ++i)
        AddNumbered(i);
    // Taking hands the record to the caller and closes the gap: 5000, 5002 and 5003 remain, so
    // index 1 now holds 5002.
    THistRecPtr taken = geom.TakeHistoryAt(1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->code, 5001);
    EXPECT_EQ(geom.HistoryCount(), 3);
    EXPECT_EQ(geom.HistoryAt(1)->code, 5002);

    // Inserting at the front moves the rest back one place, giving 5001, 5000, 5002, 5003.
    // Deleting index 3 then removes 5003.
    geom.InsertHistoryAt(0, std::move(taken));
    EXPECT_EQ(geom.HistoryAt(0)->code, 5001);
    EXPECT_EQ(geom.HistoryAt(1)->code, 5000);
    EXPECT_EQ(geom.LastHistoryIndex(), 3);

    geom.DeleteHistoryAt(3);
    EXPECT_EQ(geom.HistoryCount(), 3);
    // With three records left, index 3 is one past the end. Taking there, or at -1, gives null.
    EXPECT_EQ(geom.TakeHistoryAt(3), nullptr);
    EXPECT_EQ(geom.TakeHistoryAt(-1), nullptr);
}

TEST_F(HistoryTest, InsertingIntoAFullListGrowsItBy32)
{
    for (int i = 0; i < 32; ++i)
        AddNumbered(i);
    // Taking record 5031 and adding one more brings the list back to 32 entries with 5031 still in
    // hand, so the insertion is what has to grow it to 64.
    THistRecPtr last = geom.TakeHistoryAt(31);
    AddNumbered(99);
    ASSERT_EQ(geom.HistoryCapacity(), 32);
    geom.InsertHistoryAt(5, std::move(last));
    EXPECT_EQ(geom.HistoryCount(), 33);
    EXPECT_EQ(geom.HistoryCapacity(), 64);
    EXPECT_EQ(geom.HistoryAt(5)->code, 5031);
}
