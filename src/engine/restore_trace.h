// What a render changed in the work picture since it was restored from the snapshot, so that the
// next restore copies back only that instead of the whole picture.
#pragma once

#include <cstdint>
#include <vector>

class TDib;

class TRestoreTrace {
public:
    struct TBox {
        int32_t left = 0, end = 0, top = 0, endY = 0;
    };

    // Copies the snapshot into the work picture: only the boxes named since the previous restore
    // while they can be trusted (the same pictures, their size and the snapshot's stamp unchanged),
    // else the whole picture. False where the whole copy fails.
    bool Restore(const TDib& snapshot, TDib& work, uint32_t snapshotStamp);
    // Restore, except inside `rewritten`, which the caller redraws whole (each of its pixels from
    // the snapshot or anew) before anything reads the work picture.
    bool RestoreAround(const TDib& snapshot, TDib& work, uint32_t snapshotStamp, const TBox& rewritten);
    // Restore in two parts, for a render that copies its rows back in its own bands just before it
    // redraws them: BeginRowRestore decides what is copied and readies the work picture (false
    // where the whole copy fails), then RestoreRows copies back what rows [y0, y1) need, from any
    // thread. Every row of the picture must be restored once before anything reads the work
    // picture's pixels, and before the next BeginRowRestore or Restore.
    bool BeginRowRestore(const TDib& snapshot, TDib& work, uint32_t snapshotStamp);
    void RestoreRows(const TDib& snapshot, TDib& work, int32_t y0, int32_t y1) const;
    // Right after a restore of `work`, a render that writes only inside boxes it names starts
    // naming them; anywhere else, the next restore copies the whole picture.
    void Track(const TDib& work);
    // A box of [left, end) x [top, endY) the render writes, while tracking.
    void Note(int32_t left, int32_t end, int32_t top, int32_t endY);
    // The next restore copies the whole picture.
    void Forget() { known_ = restored_ = false; }
    // The boxes outside which `work` is `snapshot` (stamped `snapshotStamp`) pixel for pixel, as
    // the render named them after its restore; null where that is not known of these pictures.
    const std::vector<TBox>* KnownDifferences(const TDib& snapshot, const TDib& work, uint32_t snapshotStamp) const;

private:
    // The boxes are known and were named of these pictures.
    bool Traces(const TDib& snapshot, const TDib& work, uint32_t snapshotStamp) const;
    // After a restore of `work` from `snapshot`: the pictures that tracking may follow.
    void RememberRestore(const TDib& snapshot, const TDib& work, uint32_t snapshotStamp);
    // The parts of `box` outside `cut` (at most four), appended to `pieces`.
    static void AddPiecesOutside(const TBox& box, const TBox& cut, std::vector<TBox>& pieces);
    // Copies the boxes back, each pixel once however they overlap.
    void CopyBoxesBack(const TDib& snapshot, TDib& work) const;

    // Copies back the parts of rows [y0, y1) that `boxes` (sorted by top, `reachedEnd[i]` the
    // largest endY of the first i + 1 of them) name, each pixel once however they overlap.
    static void CopyRowsOfBoxes(const std::vector<TBox>& boxes, const std::vector<int32_t>& reachedEnd,
                                const TDib& snapshot, TDib& work, int32_t y0, int32_t y1);

    const uint8_t* work_ = nullptr;
    const uint8_t* snapshot_ = nullptr;
    uint32_t snapshotStamp_ = 0;
    int32_t width_ = 0, height_ = 0;
    std::vector<TBox> boxes_;  // cut to the picture, none empty
    bool known_ = false;
    bool restored_ = false;  // a restore went before and tracking may start
    // The row restore under way: the whole picture, or the boxes of the render before it.
    bool rowsWhole_ = false;
    std::vector<TBox> rowBoxes_;
    std::vector<int32_t> rowBoxesReachedEnd_;
};
