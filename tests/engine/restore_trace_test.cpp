// Copying the work picture back from the snapshot: the row-by-row restore, whose bands a render
// runs in any order on any thread, leaves exactly the bytes of the restore in one call.
#include "engine/restore_trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/dib.h"

namespace {

// 13 pixels are 39 bytes: every row ends in a byte of padding.
constexpr int32_t kW = 13;
constexpr int32_t kH = 17;
constexpr uint32_t kStamp = 5;

void Paint(TDib& dib, uint8_t seed)
{
    for (int64_t i = 0; i < dib.ByteSize(); ++i)
        dib.pixels[i] = uint8_t(seed + i * 7);
}

bool SameBytes(const TDib& a, const TDib& b)
{
    return a.width == b.width && a.height == b.height && a.ByteSize() == b.ByteSize() &&
           std::memcmp(a.pixels, b.pixels, size_t(a.ByteSize())) == 0;
}

struct TRestoreCase {
    std::string name;
    std::vector<TRestoreTrace::TBox> boxes;  // what the render before the restore named
    bool snapshotChanged = false;             // its stamp moves on: nothing named can be trusted
    int32_t resizedWidth = 0;                 // the work picture is remade at this width first
};

// One work picture and its trace, after a whole restore, a render that names `boxes` and writes
// everywhere (also where it named nothing, which a trusted restore must then leave alone).
struct TRendered {
    TDib work;
    TRestoreTrace trace;

    TRendered(const TDib& snapshot, const TRestoreCase& c)
    {
        work.Create(kW, kH, 0, 0);
        Paint(work, 1);
        EXPECT_TRUE(trace.Restore(snapshot, work, kStamp));
        trace.Track(work);
        for (const TRestoreTrace::TBox& b : c.boxes)
            trace.Note(b.left, b.end, b.top, b.endY);
        Paint(work, 99);
        if (c.resizedWidth > 0) {
            work.Create(c.resizedWidth, kH, 0, 0);
            Paint(work, 42);
        }
    }
};

class RestoreTraceRowsTest : public ::testing::TestWithParam<TRestoreCase> {};

TEST_P(RestoreTraceRowsTest, BandsInAnyOrderGiveTheBytesOfOneRestore)
{
    const TRestoreCase& c = GetParam();
    TDib snapshot;
    snapshot.Create(kW, kH, 0, 0);
    Paint(snapshot, 3);
    const uint32_t stamp = c.snapshotChanged ? kStamp + 1 : kStamp;

    TRendered whole(snapshot, c);
    ASSERT_TRUE(whole.trace.Restore(snapshot, whole.work, stamp));

    TRendered rows(snapshot, c);
    ASSERT_TRUE(rows.trace.BeginRowRestore(snapshot, rows.work, stamp));
    // Bands of three rows from the bottom up, the last one short.
    for (int32_t y1 = kH; y1 > 0; y1 -= 3)
        rows.trace.RestoreRows(snapshot, rows.work, y1 - 3, y1);
    EXPECT_TRUE(SameBytes(whole.work, rows.work));

    // Tracking goes on from the row restore as from the other.
    rows.trace.Track(rows.work);
    rows.trace.Note(2, 4, 6, 8);
    const auto* known = rows.trace.KnownDifferences(snapshot, rows.work, stamp);
    ASSERT_NE(known, nullptr);
    ASSERT_EQ(known->size(), 1u);
    EXPECT_EQ(known->front().left, 2);
    EXPECT_EQ(known->front().endY, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTraceRowsTest,
    ::testing::Values(
        TRestoreCase{"OverlappingBoxesAcrossBands", {{1, 6, 0, 5}, {4, 12, 2, 9}, {0, 13, 8, 10}, {5, 7, 3, 16}}},
        // Listed bottom first, with a tall box in front that keeps later short ones in reach.
        TRestoreCase{"UnsortedAndNested", {{0, 2, 1, 17}, {3, 9, 14, 17}, {2, 11, 4, 6}, {3, 4, 4, 5}, {9, 13, 11, 12}}},
        TRestoreCase{"NothingNamed", {}},
        TRestoreCase{"ChangedSnapshotIsCopiedWhole", {{1, 6, 0, 5}}, true},
        TRestoreCase{"ResizedWorkIsRemadeAndCopiedWhole", {{1, 6, 0, 5}}, false, 20}),
    [](const ::testing::TestParamInfo<TRestoreCase>& info) { return info.param.name; });

// Rows outside the picture, empty ranges and ranges that run past an edge copy only what lies
// inside; a whole restore with one row left out leaves that row as the render left it.
TEST(RestoreTraceRows, RangesAreCutToThePicture)
{
    TDib snapshot;
    snapshot.Create(kW, kH, 0, 0);
    Paint(snapshot, 3);
    TRestoreCase changed{"", {}, true};
    TRendered rendered(snapshot, changed);
    ASSERT_TRUE(rendered.trace.BeginRowRestore(snapshot, rendered.work, kStamp + 1));
    TDib& work = rendered.work;
    rendered.trace.RestoreRows(snapshot, work, -4, 6);
    rendered.trace.RestoreRows(snapshot, work, 9, 9);
    rendered.trace.RestoreRows(snapshot, work, 7, kH + 5);
    for (int32_t y = 0; y < kH; ++y) {
        const bool same = std::memcmp(work.Row(y), snapshot.Row(y), size_t(work.stride)) == 0;
        EXPECT_EQ(same, y != 6) << "row " << y;
    }
}

}  // namespace
