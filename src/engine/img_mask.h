// TImgMask: an 8-bit plane of levels (0..255), one per pixel, built from a TDib.
//
// Row k of the plane belongs to memory row k of the picture it was built from, so the plane is
// stored bottom-up like the picture. The tools and the mask code weight or gate their work by
// the levels; MaskedCopy lets a picture through where the level reaches the threshold.
#pragma once

#include <cstdint>
#include <vector>

class TDib;

class TImgMask {
public:
    TImgMask();  // 1 x 1 with a one-byte plane, threshold 128, contrast 100
    ~TImgMask();
    TImgMask(const TImgMask&) = delete;
    TImgMask& operator=(const TImgMask&) = delete;

    // Frees the levels and the cached gate plane; the size stays.
    void Clear();
    // Drops the cached gate plane, and the levels too when asked.
    void DropBitmap(bool freeLevels);
    // Stores the new size and allocates an undefined plane of it; false for a side below 1
    // (no plane is held then) or when the plane cannot be had.
    bool Resize(int32_t w, int32_t h);
    // Levels from the picture by channel: 0 the average of B, G, R, 1 red, 2 green, 3 blue,
    // contrast-stretched unless `contrastPercent` is 100, complemented when `invert` is set.
    bool FromDib(const TDib* dib, bool invert, uint8_t contrastPercent, int channel);
    // The mask at the target size from a plane of w x h levels, rescaled with the halftone
    // stretch. Without levels (or with a side below 1) the mask's own plane is rescaled.
    bool FromBytes(int32_t targetW, int32_t targetH, const uint8_t* source, int32_t w, int32_t h);
    // Copies the other mask's mean level and levels (not its threshold or contrast).
    bool CopyFrom(const TImgMask& other);
    // Copies `source` into `dest` at (x, y) where the level, after the stored contrast,
    // reaches the threshold; the destination stays as it was elsewhere.
    void MaskedCopy(const TDib& source, TDib& dest, int32_t x, int32_t y);

    bool HasLevels() const { return levels != nullptr; }
    // Plane row k (bottom-up, as the picture's memory rows).
    uint8_t* LevelRow(int32_t k) { return levels + int64_t(k) * width; }
    const uint8_t* LevelRow(int32_t k) const { return levels + int64_t(k) * width; }

    int32_t width = 1;
    int32_t height = 1;
    int32_t meanLevel = 0;
    uint8_t* levels = nullptr;  // width x height bytes, or none
    int16_t threshold = 128;
    uint8_t contrast = 100;

private:
    // Makes sure a plane of the given size is held: resizes when the size differs or when no
    // plane is held (after Clear or a failed resize).
    bool EnsureLevels(int32_t w, int32_t h);
    void BuildGate();

    // The cached gate standing in for the 1-bit mask bitmap: 255 where the source goes through.
    std::vector<uint8_t> gate_;
    int16_t gateThreshold_ = 0;
    uint8_t gateContrast_ = 0;
};
