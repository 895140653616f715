// TDrawnRows: the columns a row-parallel render wrote in each row of the frame, so that the next
// restore copies back only those (or the cells of a field a build reached, so that a pass over the
// field skips the rest). Each row is marked by the band that renders it, so marking needs no
// lock; the boxes are named afterwards, in row order, on one thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

class TDrawnRows {
public:
    // Every row of a frame of `rows` rows unwritten; the storage is kept from frame to frame.
    void Reset(int32_t rows)
    {
        rows = std::max(rows, 0);
        first_.assign(size_t(rows), INT32_MAX);
        last_.assign(size_t(rows), INT32_MIN);
    }

    // Row y had columns first..last (inclusive) written; an empty range (last < first) marks
    // nothing. Rows outside the frame are not marked.
    void Mark(int32_t y, int32_t first, int32_t last)
    {
        if (last < first || y < 0 || size_t(y) >= first_.size())
            return;
        first_[size_t(y)] = std::min(first_[size_t(y)], first);
        last_[size_t(y)] = std::max(last_[size_t(y)], last);
    }

    // The marked columns first..last of row y; false when the row has none (or lies outside).
    bool Columns(int32_t y, int32_t& first, int32_t& last) const
    {
        if (y < 0 || size_t(y) >= first_.size() || last_[size_t(y)] < first_[size_t(y)])
            return false;
        first = first_[size_t(y)];
        last = last_[size_t(y)];
        return true;
    }

    // Calls note(left, end, top, endY) with boxes of [left, end) x [top, endY) that together cover
    // every written pixel: one box around the written rows of each block of rows, the blocks so
    // tall that a frame gives at most kMaxBoxes of them.
    template <class Note>
    void NameBoxes(Note&& note) const
    {
        const int32_t rows = int32_t(first_.size());
        const int32_t block = std::max(kMinBlockRows, (rows + kMaxBoxes - 1) / kMaxBoxes);
        for (int32_t top = 0; top < rows; top += block) {
            const int32_t end = std::min(rows, top + block);
            int32_t left = INT32_MAX, right = INT32_MIN, firstRow = -1, lastRow = -1;
            for (int32_t y = top; y < end; ++y) {
                if (last_[size_t(y)] < first_[size_t(y)])
                    continue;
                left = std::min(left, first_[size_t(y)]);
                right = std::max(right, last_[size_t(y)]);
                if (firstRow < 0)
                    firstRow = y;
                lastRow = y;
            }
            if (firstRow >= 0)
                note(left, right + 1, firstRow, lastRow + 1);
        }
    }

private:
    static constexpr int32_t kMinBlockRows = 8;
    static constexpr int32_t kMaxBoxes = 200;  // below the restore trace's own limit

    std::vector<int32_t> first_, last_;
};
