/*
 * Decides which blocks of the tile picture a build may leave untouched. TakeFrameChanges compares
 * the frame's block hashes with those kept in the caller's state, and PlanRedraw checks each tile
 * block's reads against the result. Whatever cannot be compared counts as changed, which leads to
 * a full draw. FoldSpan bounds the reads of a turned tile, and SameRepeat tracks the later copy to
 * the target under a separate key.
 */
#include "saver/tile_reuse.h"

#include <algorithm>
#include <cmath>

namespace tile_reuse {

// Rounds up so that a partial block at the edge counts; zero or negative sizes give 0.
int32_t BlocksOver(int32_t pixels) { return (std::max(pixels, 0) + kBlock - 1) / kBlock; }

TFrameChanges::TFrameChanges(const std::vector<uint64_t>& before, const std::vector<uint64_t>& now, int32_t wide,
                             int32_t high)
    : known_(true), wide_(wide), high_(high), sums_(size_t(wide + 1) * size_t(high + 1), 0)
{
    for (int32_t by = 0; by < high; ++by)
        for (int32_t bx = 0; bx < wide; ++bx) {
            const size_t at = size_t(by) * size_t(wide) + size_t(bx);
            const int32_t changed = before[at] != now[at] ? 1 : 0;
            // Sums the rectangle from the top left: the part to the left plus the part above, less
            // their overlap. It reads entries filled earlier, so the loops must run in ascending
            // order.
            sums_[size_t(by + 1) * size_t(wide + 1) + size_t(bx + 1)] = changed + Sum(bx, by + 1) + Sum(bx + 1, by) - Sum(bx, by);
        }
    any_ = wide > 0 && high > 0 && Sum(wide, high) > 0;
}

bool TFrameChanges::AnyIn(int32_t bx0, int32_t by0, int32_t bx1, int32_t by1) const
{
    if (!known_)
        return true;
    // Clamping comes first because Sum does no bounds check; a range wholly outside the frame
    // comes out empty and unchanged.
    bx0 = std::max(bx0, 0);
    by0 = std::max(by0, 0);
    bx1 = std::min(bx1, wide_ - 1);
    by1 = std::min(by1, high_ - 1);
    if (bx0 > bx1 || by0 > by1)
        return false;
    return Sum(bx1 + 1, by1 + 1) - Sum(bx0, by1 + 1) - Sum(bx1 + 1, by0) + Sum(bx0, by0) > 0;
}

TFrameChanges TakeFrameChanges(TTileReuse& state, const std::vector<int64_t>& key, const TDib& frame)
{
    // A new key drops the old hashes without taking new ones. The second build under that key
    // stores hashes, and the third is the first that can compare.
    if (key.empty() || state.key != key) {
        state.key = key;
        state.frameHashes.clear();
        return {};
    }
    std::vector<uint64_t> hashes = map_reuse::FrameBlockHashes(frame);
    TFrameChanges changes;
    if (state.frameHashes.size() == hashes.size())
        changes = TFrameChanges(state.frameHashes, hashes, BlocksOver(frame.width), BlocksOver(frame.height));
    state.frameHashes = std::move(hashes);
    return changes;
}

TRedraw PlanRedraw(const TFrameChanges& changes, const std::vector<TReads>& reads, int32_t blocksWide,
                   int32_t blocksHigh)
{
    TRedraw plan;
    plan.blocksWide = blocksWide;
    plan.blocksHigh = blocksHigh;
    if (!changes.Known() || reads.size() != size_t(blocksWide) * size_t(blocksHigh))
        return plan;
    plan.all = false;
    plan.blocks.assign(reads.size(), 0);
    // A block that reads no frame pixel keeps its 0, since no frame change can alter it.
    for (size_t i = 0; i < reads.size(); ++i) {
        const TReads& r = reads[i];
        if (r.anywhere)
            plan.blocks[i] = changes.Any() ? 1 : 0;
        else if (r.left <= r.right && r.top <= r.bottom)
            plan.blocks[i] = changes.AnyIn(r.left / kBlock, r.top / kBlock, r.right / kBlock, r.bottom / kBlock) ? 1 : 0;
    }
    return plan;
}

void FoldSpan(double& lo, double& hi, int32_t first, int32_t last)
{
    const double period = double(last) - double(first);
    if (period <= 0.0) {
        lo = hi = first;
        return;
    }
    // A position lies on run k of the fold, k whole periods from the first edge; even runs go
    // forward from the first edge, odd ones back from the last.
    const auto run = [&](double v) { return std::floor((v - first) / period); };
    const auto fold = [&](double v, double k) {
        const double t = v - first - k * period;
        return std::fmod(k, 2.0) == 0.0 ? first + t : last - t;
    };
    const double kLo = run(lo);
    const double kHi = run(hi);
    // Two or more edges crossed means at least one whole run is covered, so the span is the full
    // range.
    if (kHi - kLo >= 2.0) {
        lo = first;
        hi = last;
        return;
    }
    const double a = fold(lo, kLo);
    const double b = fold(hi, kHi);
    double low = std::min(a, b);
    double high = std::max(a, b);
    // Folding the ends alone would miss the turning point. With edges 0 and 10, the span 8 to 13
    // folds to 8 and 7, but passes 10 on the way, giving 7 to 10.
    if (kHi != kLo) {  // turns at the edge between the two runs
        if (std::fmod(kHi, 2.0) == 0.0)
            low = first;
        else
            high = last;
    }
    lo = std::clamp<double>(low, first, last);
    hi = std::clamp<double>(high, first, last);
}

bool SameRepeat(TTileReuse& state, const std::vector<int64_t>& key)
{
    // An empty stored key matches nothing, so clearing it forces a full repeat next time.
    const bool same = !state.repeatKey.empty() && state.repeatKey == key;
    state.repeatKey = key;
    return same;
}

}  // namespace tile_reuse
