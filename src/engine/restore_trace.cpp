#include "engine/restore_trace.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/dib.h"
#include "engine/region_copy.h"
#include "platform/parallel_rows.h"

namespace {

using TSpans = std::vector<std::pair<int32_t, int32_t>>;

// Copies back the column spans [first, second) of row y, merged so that overlaps are copied once.
void CopyMergedSpans(TSpans& spans, const TDib& snapshot, TDib& work, int32_t y)
{
    std::sort(spans.begin(), spans.end());
    size_t i = 0;
    while (i < spans.size()) {
        const int32_t spanLeft = spans[i].first;
        int32_t spanEnd = spans[i].second;
        for (++i; i < spans.size() && spans[i].first <= spanEnd; ++i)
            spanEnd = std::max(spanEnd, spans[i].second);
        CopySamePlace(snapshot, work, spanLeft, spanEnd, y, y + 1);
    }
}

// Copies back rows [y0, y1) of `boxes`, row by row the spans of the boxes on the row merged.
void CopyRowsOfBoxSpans(const std::vector<TRestoreTrace::TBox>& boxes, const TDib& snapshot, TDib& work, int32_t y0,
                        int32_t y1)
{
    TSpans spans;
    spans.reserve(boxes.size());
    for (int32_t y = y0; y < y1; ++y) {
        spans.clear();
        for (const TRestoreTrace::TBox& b : boxes)
            if (b.top <= y && y < b.endY)
                spans.emplace_back(b.left, b.end);
        CopyMergedSpans(spans, snapshot, work, y);
    }
}

}  // namespace

bool TRestoreTrace::Traces(const TDib& snapshot, const TDib& work, uint32_t snapshotStamp) const
{
    return known_ && work_ == work.pixels && snapshot_ == snapshot.pixels && snapshotStamp_ == snapshotStamp &&
           width_ == work.width && height_ == work.height;
}

void TRestoreTrace::RememberRestore(const TDib& snapshot, const TDib& work, uint32_t snapshotStamp)
{
    work_ = work.pixels;
    snapshot_ = snapshot.pixels;
    snapshotStamp_ = snapshotStamp;
    width_ = work.width;
    height_ = work.height;
    restored_ = true;
}

bool TRestoreTrace::Restore(const TDib& snapshot, TDib& work, uint32_t snapshotStamp)
{
    const bool same = Traces(snapshot, work, snapshotStamp);
    Forget();
    if (same)
        CopyBoxesBack(snapshot, work);
    else if (!work.CopyFrom(snapshot))
        return false;
    RememberRestore(snapshot, work, snapshotStamp);
    return true;
}

bool TRestoreTrace::BeginRowRestore(const TDib& snapshot, TDib& work, uint32_t snapshotStamp)
{
    const bool same = Traces(snapshot, work, snapshotStamp);
    Forget();
    rowsWhole_ = !same;
    rowBoxes_.clear();
    rowBoxesReachedEnd_.clear();
    if (same) {
        // The boxes are named anew from the next Track on: the old ones move to the row restore.
        rowBoxes_.swap(boxes_);
        std::sort(rowBoxes_.begin(), rowBoxes_.end(), [](const TBox& a, const TBox& b) { return a.top < b.top; });
        int32_t reached = 0;
        for (const TBox& b : rowBoxes_) {
            reached = std::max(reached, b.endY);
            rowBoxesReachedEnd_.push_back(reached);
        }
    } else if (!work.CopyAllButPixelsFrom(snapshot)) {
        return false;
    }
    RememberRestore(snapshot, work, snapshotStamp);
    return true;
}

void TRestoreTrace::RestoreRows(const TDib& snapshot, TDib& work, int32_t y0, int32_t y1) const
{
    y0 = std::max(y0, 0);
    y1 = std::min(y1, work.height);
    if (y0 >= y1 || &snapshot == &work || !snapshot.pixels || !work.pixels || snapshot.width != work.width ||
        snapshot.height != work.height || snapshot.stride != work.stride)
        return;
    if (!rowsWhole_) {
        CopyRowsOfBoxes(rowBoxes_, rowBoxesReachedEnd_, snapshot, work, y0, y1);
        return;
    }
    // Rows lie bottom-up, so rows y0..y1 - 1 are one run of memory that starts at row y1 - 1.
    std::memcpy(work.Row(y1 - 1), snapshot.Row(y1 - 1), size_t(y1 - y0) * size_t(work.stride));
}

void TRestoreTrace::CopyRowsOfBoxes(const std::vector<TBox>& boxes, const std::vector<int32_t>& reachedEnd,
                                    const TDib& snapshot, TDib& work, int32_t y0, int32_t y1)
{
    // Boxes before the first that reaches below y0 all end above it; from there on, they are
    // taken while they start above y1.
    std::vector<TBox> near;
    const auto from = size_t(std::upper_bound(reachedEnd.begin(), reachedEnd.end(), y0) - reachedEnd.begin());
    for (size_t i = from; i < boxes.size() && boxes[i].top < y1; ++i)
        if (boxes[i].endY > y0)
            near.push_back(boxes[i]);
    if (!near.empty())
        CopyRowsOfBoxSpans(near, snapshot, work, y0, y1);
}

bool TRestoreTrace::RestoreAround(const TDib& snapshot, TDib& work, uint32_t snapshotStamp, const TBox& rewritten)
{
    const bool same = Traces(snapshot, work, snapshotStamp);
    Forget();
    std::vector<TBox> pieces;
    if (same) {
        for (const TBox& b : boxes_)
            AddPiecesOutside(b, rewritten, pieces);
        boxes_.swap(pieces);
        CopyBoxesBack(snapshot, work);
    } else {
        // A work picture that is resized here holds no pixels worth keeping: it is copied whole.
        const bool sized = work.pixels && work.width == snapshot.width && work.height == snapshot.height;
        if (!sized || !work.CopyAllButPixelsFrom(snapshot)) {
            if (!work.CopyFrom(snapshot))
                return false;
        } else {
            AddPiecesOutside(TBox{0, work.width, 0, work.height}, rewritten, pieces);
            for (const TBox& b : pieces)
                CopySamePlace(snapshot, work, b.left, b.end, b.top, b.endY);
        }
    }
    RememberRestore(snapshot, work, snapshotStamp);
    return true;
}

void TRestoreTrace::AddPiecesOutside(const TBox& box, const TBox& cut, std::vector<TBox>& pieces)
{
    auto add = [&](int32_t left, int32_t end, int32_t top, int32_t endY) {
        if (left < end && top < endY)
            pieces.push_back(TBox{left, end, top, endY});
    };
    if (cut.left >= cut.end || cut.top >= cut.endY || cut.end <= box.left || box.end <= cut.left ||
        cut.endY <= box.top || box.endY <= cut.top) {
        add(box.left, box.end, box.top, box.endY);
        return;
    }
    const int32_t midTop = std::max(box.top, cut.top);
    const int32_t midEnd = std::min(box.endY, cut.endY);
    add(box.left, box.end, box.top, midTop);
    add(box.left, std::min(box.end, cut.left), midTop, midEnd);
    add(std::max(box.left, cut.end), box.end, midTop, midEnd);
    add(box.left, box.end, midEnd, box.endY);
}

const std::vector<TRestoreTrace::TBox>* TRestoreTrace::KnownDifferences(const TDib& snapshot, const TDib& work,
                                                                        uint32_t snapshotStamp) const
{
    const bool same =
        Traces(snapshot, work, snapshotStamp) && snapshot.width == work.width && snapshot.height == work.height;
    return same ? &boxes_ : nullptr;
}

void TRestoreTrace::Track(const TDib& work)
{
    const bool afterRestore = restored_ && work_ == work.pixels;
    Forget();
    if (!afterRestore)
        return;
    known_ = true;
    boxes_.clear();
}

void TRestoreTrace::Note(int32_t left, int32_t end, int32_t top, int32_t endY)
{
    if (!known_)
        return;
    left = std::clamp(left, 0, width_);
    end = std::clamp(end, left, width_);
    top = std::clamp(top, 0, height_);
    endY = std::clamp(endY, top, height_);
    if (left == end || top == endY)
        return;
    // Past this many boxes the rows' span lists cost more than they save: one box holds them all.
    constexpr size_t kMaxBoxes = 256;
    if (boxes_.size() < kMaxBoxes) {
        boxes_.push_back(TBox{left, end, top, endY});
        return;
    }
    TBox all{left, end, top, endY};
    for (const TBox& b : boxes_) {
        all.left = std::min(all.left, b.left);
        all.end = std::max(all.end, b.end);
        all.top = std::min(all.top, b.top);
        all.endY = std::max(all.endY, b.endY);
    }
    boxes_.assign(1, all);
}

void TRestoreTrace::CopyBoxesBack(const TDib& snapshot, TDib& work) const
{
    if (boxes_.empty())
        return;
    int32_t top = boxes_.front().top, endY = boxes_.front().endY;
    int32_t left = boxes_.front().left, end = boxes_.front().end;
    for (const TBox& b : boxes_) {
        top = std::min(top, b.top);
        endY = std::max(endY, b.endY);
        left = std::min(left, b.left);
        end = std::max(end, b.end);
    }
    // Rows are copied on every core, a band worth waking a worker for at a time. Row by row, the
    // spans of the boxes on the row merged, so that overlaps are copied once.
    constexpr int64_t kBandBytes = int64_t(1) << 16;
    const int32_t rowsPerBand = platform::RowsPerBandFor(int64_t(std::max(end - left, 1)) * 3, kBandBytes, 8);
    platform::ParallelRows(top, endY, [&](int32_t y0, int32_t y1) {
        CopyRowsOfBoxSpans(boxes_, snapshot, work, y0, y1);
    }, rowsPerBand);
}
