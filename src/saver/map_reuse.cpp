#include "saver/map_reuse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/parallel_rows.h"
#include "saver/complex_map.h"

namespace map_reuse {

namespace {

constexpr int16_t kReadsAny = -1;  // a block whose pixels may read anywhere (their position is computed)
constexpr std::array<int16_t, 4> kReadsNone{1, 1, 0, 0};  // a block that reads no frame pixel

int32_t BlocksOver(int32_t pixels) { return (std::max(pixels, 0) + kBlock - 1) / kBlock; }

// The folded 64 x 64 -> 128-bit product: every bit of both words reaches every bit of the result,
// so a change anywhere in a block moves its hash (two blocks share one by chance alone).
inline uint64_t FoldedProduct(uint64_t a, uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}

constexpr uint64_t kHashKeys[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull, 0x8ebc6af09c88c6e3ull,
                                   0x589965cc75374cc3ull};

inline uint64_t HashBytes(uint64_t h, const uint8_t* bytes, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint64_t lo, hi;
        std::memcpy(&lo, bytes + i, 8);
        std::memcpy(&hi, bytes + i + 8, 8);
        h = FoldedProduct(lo ^ kHashKeys[0], hi ^ h ^ kHashKeys[1]);
    }
    if (i < count) {
        uint8_t tail[16] = {};
        std::memcpy(tail, bytes + i, count - i);
        uint64_t lo, hi;
        std::memcpy(&lo, tail, 8);
        std::memcpy(&hi, tail + 8, 8);
        h = FoldedProduct(lo ^ kHashKeys[0], hi ^ h ^ kHashKeys[1] ^ (count - i));
    }
    return h;
}

// The hash of block (bx, by) of the frame as it starts, before its rows are added.
inline uint64_t BlockSeed(int32_t bx, int32_t by) { return kHashKeys[2] ^ (uint64_t(uint32_t(bx)) << 32 | uint32_t(by)); }

// Block (bx, by)'s hash with the bytes of its row y added.
inline uint64_t AddBlockRow(uint64_t h, const TDib& frame, int32_t bx, int32_t y)
{
    const int32_t x0 = bx * kBlock;
    const int32_t x1 = std::min(frame.width, x0 + kBlock);
    return HashBytes(h, frame.Row(y) + size_t(x0) * 3, size_t(x1 - x0) * 3);
}

inline uint64_t FinishedBlock(uint64_t h) { return FoldedProduct(h ^ kHashKeys[3], kHashKeys[0]); }

// While frames change (nearly) every block, one block in kProbeEvery keeps being hashed, spread
// over the frame, to tell when the changes become local again.
constexpr int32_t kProbeEvery = 16;

bool IsProbe(int32_t bx, int32_t by) { return (bx + 5 * by) % kProbeEvery == 0; }

// The hashes of the probed blocks, in block order; block rows on every core.
std::vector<uint64_t> ProbeHashes(const TDib& frame)
{
    std::vector<uint64_t> hashes;
    if (!frame.HasPixels())
        return hashes;
    const int32_t wide = BlocksOver(frame.width);
    const int32_t high = BlocksOver(frame.height);
    std::vector<size_t> firstOfRow(size_t(high) + 1, 0);  // where each block row's probes start
    for (int32_t by = 0; by < high; ++by) {
        size_t probes = 0;
        for (int32_t bx = 0; bx < wide; ++bx)
            probes += IsProbe(bx, by) ? 1 : 0;
        firstOfRow[size_t(by) + 1] = firstOfRow[size_t(by)] + probes;
    }
    hashes.resize(firstOfRow.back());
    platform::ParallelRows(0, high, [&](int32_t by0, int32_t by1) {
        for (int32_t by = by0; by < by1; ++by) {
            uint64_t* out = hashes.data() + firstOfRow[size_t(by)];
            for (int32_t bx = 0; bx < wide; ++bx) {
                if (!IsProbe(bx, by))
                    continue;
                uint64_t h = BlockSeed(bx, by);
                for (int32_t y = by * kBlock; y < std::min(frame.height, (by + 1) * kBlock); ++y)
                    h = AddBlockRow(h, frame, bx, y);
                *out++ = FinishedBlock(h);
            }
        }
    }, 1);
    return hashes;
}

// The probed blocks' hashes picked out of all of them.
std::vector<uint64_t> ProbesOf(const std::vector<uint64_t>& all, int32_t wide, int32_t high)
{
    std::vector<uint64_t> probes;
    for (int32_t by = 0; by < high; ++by)
        for (int32_t bx = 0; bx < wide; ++bx)
            if (IsProbe(bx, by))
                probes.push_back(all[size_t(by) * size_t(wide) + size_t(bx)]);
    return probes;
}

// So many of `count` that hashing the rest saves too little to pay for the hashes: 15 in 16.
bool NearlyAll(size_t part, size_t count) { return count > 0 && part * 16 >= count * 15; }

// The frames a run of whole redraws lasts at most before every block is hashed again, so that a run
// which only the probed blocks keep going still ends now and then.
constexpr int32_t kLongestWholeRun = 32;

// The frame pixels that the bilinear read at position v (one axis) may touch, [first, last] in a
// frame of `size` pixels, or first > last: none. A read takes the pixel at the truncated position
// and the next one; positions that are not numbers read none.
void ReadSpan(float v, int32_t size, int32_t& first, int32_t& last)
{
    if (std::isnan(v)) {
        first = 1;
        last = 0;
        return;
    }
    const float kept = std::clamp(v, -8.0f, float(size) + 8.0f);
    const auto at = int32_t(std::floor(kept));
    first = std::max(at - 1, 0);
    last = std::min(at + 2, size - 1);
}

// The frame blocks that the pixels of tile block row `by` read, block by block.
void FindBlockRowReads(const uint8_t* records, const TTile& tile, int32_t frameWidth, int32_t frameHeight, int32_t by,
                       std::array<int16_t, 4>* reads)
{
    const int32_t tileBlocksWide = BlocksOver(tile.xEnd - tile.xBegin);
    const int32_t y0 = tile.yBegin + by * kBlock;
    const int32_t y1 = std::min(tile.yEnd, y0 + kBlock);
    for (int32_t bx = 0; bx < tileBlocksWide; ++bx) {
        const int32_t x0 = tile.xBegin + bx * kBlock;
        const int32_t x1 = std::min(tile.xEnd, x0 + kBlock);
        int32_t left = frameWidth, right = -1, top = frameHeight, bottom = -1;
        bool any = false;
        for (int32_t y = y0; y < y1 && !any; ++y) {
            const uint8_t* record = records + (size_t(y) * size_t(tile.recordWidth) + size_t(x0)) * complex_map::kept_map::kRecordBytes;
            for (int32_t x = x0; x < x1; ++x, record += complex_map::kept_map::kRecordBytes) {
                uint64_t bits = 0;
                std::memcpy(&bits, record, sizeof bits);
                const complex_map::kept_map::TRecord kept = complex_map::kept_map::Unpack(bits);
                if (kept.centreComputed) {
                    any = true;
                    break;
                }
                int32_t fx0, fx1, fy0, fy1;
                ReadSpan(kept.x, frameWidth, fx0, fx1);
                ReadSpan(kept.y, frameHeight, fy0, fy1);
                if (fx0 > fx1 || fy0 > fy1)
                    continue;
                left = std::min(left, fx0);
                right = std::max(right, fx1);
                top = std::min(top, fy0);
                bottom = std::max(bottom, fy1);
            }
        }
        if (any)
            reads[bx] = {kReadsAny, 0, 0, 0};
        else if (right < left || bottom < top)
            reads[bx] = kReadsNone;
        else
            reads[bx] = {int16_t(left / kBlock), int16_t(top / kBlock), int16_t(right / kBlock), int16_t(bottom / kBlock)};
    }
}

std::vector<std::array<int16_t, 4>> FindBlockReads(const uint8_t* records, const TTile& tile, int32_t frameWidth,
                                                   int32_t frameHeight)
{
    const int32_t wide = BlocksOver(tile.xEnd - tile.xBegin);
    const int32_t high = BlocksOver(tile.yEnd - tile.yBegin);
    std::vector<std::array<int16_t, 4>> reads(size_t(wide) * size_t(high));
    platform::ParallelRows(0, high, [&](int32_t by0, int32_t by1) {
        for (int32_t by = by0; by < by1; ++by)
            FindBlockRowReads(records, tile, frameWidth, frameHeight, by, reads.data() + size_t(by) * size_t(wide));
    }, 1);
    return reads;
}

// Counts of changed frame blocks summed from the top left, one row and column of zeros ahead, so
// that any rectangle of blocks is asked in four reads.
class TChangedBlocks {
public:
    TChangedBlocks(const std::vector<uint64_t>& before, const std::vector<uint64_t>& now, int32_t wide, int32_t high)
        : wide_(wide), sums_(size_t(wide + 1) * size_t(high + 1), 0)
    {
        for (int32_t by = 0; by < high; ++by)
            for (int32_t bx = 0; bx < wide; ++bx) {
                const size_t at = size_t(by) * size_t(wide) + size_t(bx);
                const int32_t changed = before[at] != now[at] ? 1 : 0;
                Sum(bx + 1, by + 1) = changed + Sum(bx, by + 1) + Sum(bx + 1, by) - Sum(bx, by);
            }
        count_ = high > 0 && wide > 0 ? size_t(Sum(wide, high)) : 0;
        any_ = count_ > 0;
    }

    bool Any() const { return any_; }
    size_t Count() const { return count_; }
    bool AnyIn(int32_t bx0, int32_t by0, int32_t bx1, int32_t by1) const
    {
        return Sum(bx1 + 1, by1 + 1) - Sum(bx0, by1 + 1) - Sum(bx1 + 1, by0) + Sum(bx0, by0) > 0;
    }

private:
    int32_t& Sum(int32_t x, int32_t y) { return sums_[size_t(y) * size_t(wide_ + 1) + size_t(x)]; }
    int32_t Sum(int32_t x, int32_t y) const { return sums_[size_t(y) * size_t(wide_ + 1) + size_t(x)]; }

    int32_t wide_;
    std::vector<int32_t> sums_;
    size_t count_ = 0;
    bool any_ = false;
};

}  // namespace

std::vector<uint64_t> FrameBlockHashes(const TDib& frame)
{
    const int32_t wide = BlocksOver(frame.width);
    const int32_t high = BlocksOver(frame.height);
    std::vector<uint64_t> hashes(size_t(wide) * size_t(high));
    if (!frame.HasPixels())
        return hashes;
    platform::ParallelRows(0, high, [&](int32_t by0, int32_t by1) {
        for (int32_t by = by0; by < by1; ++by) {
            uint64_t* row = hashes.data() + size_t(by) * size_t(wide);
            for (int32_t bx = 0; bx < wide; ++bx)
                row[bx] = BlockSeed(bx, by);
            const int32_t y1 = std::min(frame.height, (by + 1) * kBlock);
            for (int32_t y = by * kBlock; y < y1; ++y)
                for (int32_t bx = 0; bx < wide; ++bx)
                    row[bx] = AddBlockRow(row[bx], frame, bx, y);
            for (int32_t bx = 0; bx < wide; ++bx)
                row[bx] = FinishedBlock(row[bx]);
        }
    }, 1);
    return hashes;
}

std::pair<int32_t, int32_t> TRedraw::BlockRows() const
{
    if (all)
        return {0, blocksHigh};
    int32_t first = blocksHigh, end = 0;
    for (int32_t by = 0; by < blocksHigh; ++by) {
        const auto row = blocks.begin() + ptrdiff_t(by) * blocksWide;
        if (std::find(row, row + blocksWide, uint8_t(1)) == row + blocksWide)
            continue;
        first = std::min(first, by);
        end = by + 1;
    }
    return {std::min(first, end), end};
}

TRedraw PlanOneSampleRedraw(TMapReuse& state, const std::vector<int64_t>& key, const TDib& frame,
                            const uint8_t* records, const TTile& tile)
{
    TRedraw plan;
    plan.blocksWide = BlocksOver(tile.xEnd - tile.xBegin);
    plan.blocksHigh = BlocksOver(tile.yEnd - tile.yBegin);
    const int32_t frameWide = BlocksOver(frame.width);
    const int32_t frameHigh = BlocksOver(frame.height);
    const bool sameKey = !state.key.empty() && state.key == key &&
                         state.reads.size() == size_t(plan.blocksWide) * size_t(plan.blocksHigh);
    if (!sameKey) {
        state.key = key;
        state.reads = FindBlockReads(records, tile, frame.width, frame.height);
        state.frameHashes = FrameBlockHashes(frame);
        state.wholeRun = 0;
        state.probeHashes.clear();
        return plan;
    }

    // A run of frames that change (nearly) every block is drawn whole, with few blocks hashed; it
    // ends where those show a local change, or after the longest run, with every block hashed so
    // that the next frame is compared again.
    if (state.wholeRun > 0) {
        std::vector<uint64_t> probes = ProbeHashes(frame);
        size_t changed = 0;
        for (size_t i = 0; i < probes.size() && probes.size() == state.probeHashes.size(); ++i)
            changed += probes[i] != state.probeHashes[i] ? 1 : 0;
        if (probes.size() == state.probeHashes.size() && NearlyAll(changed, probes.size()) &&
            state.wholeRun < kLongestWholeRun) {
            ++state.wholeRun;
            state.probeHashes = std::move(probes);
            return plan;
        }
        state.wholeRun = 0;
        state.probeHashes.clear();
        state.frameHashes = FrameBlockHashes(frame);
        return plan;
    }

    std::vector<uint64_t> hashes = FrameBlockHashes(frame);
    if (state.frameHashes.size() != hashes.size()) {
        state.frameHashes = std::move(hashes);
        return plan;
    }
    const TChangedBlocks changed(state.frameHashes, hashes, frameWide, frameHigh);
    plan.all = false;
    plan.blocks.assign(state.reads.size(), 0);
    size_t drawn = 0;
    for (size_t i = 0; i < state.reads.size(); ++i) {
        const std::array<int16_t, 4>& r = state.reads[i];
        if (r[0] == kReadsAny)
            plan.blocks[i] = changed.Any() ? 1 : 0;
        else if (r[0] <= r[2] && r[1] <= r[3])
            plan.blocks[i] = changed.AnyIn(r[0], r[1], r[2], r[3]) ? 1 : 0;
        drawn += plan.blocks[i];
    }
    if (NearlyAll(changed.Count(), hashes.size()) && NearlyAll(drawn, plan.blocks.size())) {
        state.wholeRun = 1;
        state.probeHashes = ProbesOf(hashes, frameWide, frameHigh);
        state.frameHashes.clear();
        return plan;
    }
    state.frameHashes = std::move(hashes);
    return plan;
}

}  // namespace map_reuse
