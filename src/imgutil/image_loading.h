// What the image readers share: the reduced size and nearest-neighbour row and column choice
// used while reading, the pixel limit every reader checks before it allocates, the creation of
// the picture at the file's resolution, and the hook for video files.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class TDib;

namespace BrxImgUt {

class TImgUtil;

// Pictures with more pixels than the image utility's pixel limit (full size, as the file declares
// it) are refused, so that a damaged or hostile header cannot make a reader allocate or loop
// without bound. True for 1 <= width, height and width x height <= limit.
bool SizeAcceptable(int64_t width, int64_t height, int64_t limit);

// The size a width x height picture is read at under the limits maxW x maxH: unchanged unless
// both limits are positive and the picture exceeds both; otherwise fitted into the box keeping
// its aspect ratio, never below 1 pixel on either side.
struct TReducedSize {
    int32_t width;
    int32_t height;
};
TReducedSize ReducedSize(int32_t width, int32_t height, int32_t maxW, int32_t maxH);

// Nearest-neighbour choice of the source rows and columns that make up the reduced picture.
// Rows are offered in the file's order, one call of TakeRow per source row; columns are given
// as a table of the source column for each destination column.
class TDownSampler {
public:
    // A reader whose file cannot hold any source column from `columnsHeld` on (a file cut short of
    // its first row) has the table end before the first destination column taken from there.
    TDownSampler(int32_t width, int32_t height, int32_t maxW, int32_t maxH,
                 int64_t columnsHeld = std::numeric_limits<int64_t>::max());

    int32_t SourceWidth() const { return srcW_; }
    int32_t SourceHeight() const { return srcH_; }
    int32_t Width() const { return size_.width; }
    int32_t Height() const { return size_.height; }
    bool Reduces() const { return size_.width != srcW_ || size_.height != srcH_; }

    // Starts the row choice afresh (readers that take several passes over the rows).
    void RestartRows();
    // Destination row of the next source row (counted from the same edge as the file's rows),
    // or -1 when that source row is not taken.
    int32_t TakeRow();
    // Source column of each destination column (of the first ones only, short of columnsHeld).
    const std::vector<int32_t>& Columns() const { return columns_; }

private:
    int32_t srcW_;
    int32_t srcH_;
    TReducedSize size_;
    double stepY_;
    double rowAcc_ = 0;
    int64_t nextRow_ = 0;
    int32_t srcRow_ = 0;
    int32_t dstRow_ = 0;
    std::vector<int32_t> columns_;
};

// Creates `image` at the sampler's size with the given resolution (non-positive or absurd values
// give the default 72 dpi) and records the file's full size as its source size.
bool CreateReadImage(TDib& image, const TDownSampler& sampler, int32_t xDpi, int32_t yDpi);

// Stores the chosen columns of a source row of R, G, B triples into a picture row (B, G, R).
void StoreRgbRow(uint8_t* dest, const uint8_t* rgb, const std::vector<int32_t>& columns);

// Scales a sample of the range 0..maxValue to 0..255, rounding; values above maxValue give 255.
uint8_t ScaleToByte(uint32_t value, uint32_t maxValue);

// Files whose extension is not in the image table are handed to the image utility's video frame
// grabber (GrabVideoFrame unless tests put another in its place).
using TVideoFrameGrabber = bool (*)(TImgUtil& util, const std::string& path);

// Lower-cased extension of the path's file name, with its dot; empty when there is none.
std::string LowerExtension(const std::string& path);

}  // namespace BrxImgUt
