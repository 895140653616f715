// TImgUtil: the image utility object the engine holds (one per engine).
//
// It carries the image extension table every reader and writer dispatches on, the filter texts
// of the open dialogs, the flags that steer the readers, and the package's own settings
// (ImgOpts, SaveDir, SavePrfx, ScrptDir, ColOpts, SelProf), read at construction and written
// back on destruction when they changed. The file-system, string-copy and byte-order helpers
// below are used throughout the program.
#pragma once

#include "imgutil/img_opts_format.h"
#include "platform/file_paths.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TDib;

namespace BrxImgUt {

// Image type codes of the extension table; the readers and writers dispatch on them.
enum TImgType : int32_t {
    kImgNone = 0,
    kImgBmp = 1,
    kImgJpeg = 2,
    kImgTiff = 3,
    kImgPng = 4,
    kImgPpm = 5,
    kImgTga = 6,
    kImgJp2 = 7,
    kImgJpc = 8,
    kImgRas = 9,
    kImgPsd = 10,
    kImgDng = 11,
};

// The file-system helpers and bounded copies the image code has always called by these names.
using platform::CopyStrSafe;
using platform::CopyWStrSafe;
using platform::DirExists;
using platform::FileExists;
using platform::PathExists;

// Byte order helpers of the format readers; `bigEndian` tells how the bytes are laid out.
uint16_t GetU16(const uint8_t* bytes, bool bigEndian);
uint32_t GetU32(const uint8_t* bytes, bool bigEndian);
void PutU16(uint16_t value, uint8_t* bytes, bool bigEndian);
void PutU32(uint32_t value, uint8_t* bytes, bool bigEndian);
uint16_t GetBE16(const uint8_t* bytes);
uint32_t GetBE32(const uint8_t* bytes);

class TImgUtil {
public:
    // An empty subkey stands for "Brindlex\Prismond".
    explicit TImgUtil(const std::string& subkey);
    ~TImgUtil();
    TImgUtil(const TImgUtil&) = delete;
    TImgUtil& operator=(const TImgUtil&) = delete;

    // Reads the options below "software\" + regSubkey in the user scope; missing or malformed
    // values take their defaults.
    void LoadImgOpts();
    // Writes ImgOpts, SaveDir, SavePrfx, ScrptDir when optsChanged, ColOpts and SelProf when
    // colOptsChanged, and clears the flags that were written.
    void SaveImgOpts();

    // Type code of the first entry of imageExts equal to `lowerExt` (with its dot);
    // kImgNone when there is none.
    int32_t ImageTypeOf(const std::string& lowerExt) const;

    // Replaces *image by a new picture read from `path` (0 limits: full size); false when the
    // file is missing (image then null) or cannot be read. Defined with the readers.
    bool LoadImageFile(TDib*& image, const std::string& path, int32_t maxW, int32_t maxH,
                       bool headerOnly);
    // The same for the bytes of a JPEG file held in memory (a compiled-in picture).
    bool LoadJpegBytes(TDib*& image, const uint8_t* bytes, size_t size, int32_t maxW, int32_t maxH);

    // Writes `image` to `path` in the format of the path's extension; false for a null image,
    // an extension outside the image table or any failure (the file is then not made, or an
    // existing one left as it was). Only the rectangle x, y, width x height (y from the top) is
    // written when it cuts the picture: a width of 0 or not below the picture's width keeps the
    // whole width, and an x that would push the cut part outside keeps 0; likewise vertically.
    // `meta` lends its ICC profile (and Exif block when ImgOpts.writeExif); PNG files get a
    // transparent colour (0x00BBGGRR) when `pngTransparent` is set. Defined with the writers.
    bool SaveImageFile(const TDib* image, const std::string& path, const TDib* meta, int32_t x,
                       int32_t y, int32_t width, int32_t height, bool pngTransparent,
                       uint32_t pngColour);

    // The file-system helpers, reachable through the object as well.
    static bool FileExists(const std::string& path) { return BrxImgUt::FileExists(path); }
    static bool DirExists(const std::string& path) { return BrxImgUt::DirExists(path); }
    static bool PathExists(const std::string& path) { return BrxImgUt::PathExists(path); }

    uint8_t optsVersion = 36;
    std::string regSubkey;
    std::vector<std::string> imageExts;  // lower case, with the dot
    std::vector<int32_t> imageTypes;     // type code per entry of imageExts
    std::string saveExt;
    std::string imageFilter, imagePatterns;
    std::vector<std::string> videoExts;
    std::string videoFilter, videoPatterns;
    std::string allFilter, allPatterns;
    int32_t outX = 0, outY = 0, outW = 0, outH = 0;
    uint8_t headerOnly = 0;
    uint8_t optsChanged = 0;
    uint8_t colOptsChanged = 0;
    uint8_t metaOff = 0;
    uint8_t wantIptc = 0, wantXmp = 0, wantExif = 0, wantComment = 0;
    TDib* curImage = nullptr;  // the picture the current reader fills; not owned
    // 2^27 pixels: about 400 MB at 24 bits (512 MB for the RGBA raster of a TIFF file).
    static constexpr int64_t kDefaultPixelLimit = int64_t(1) << 27;
    // The most pixels a reader accepts (see SizeAcceptable). Tests and fuzz targets lower the limit
    // to keep hostile inputs cheap; 0 restores the default.
    int64_t PixelLimit() const { return pixelLimit_; }
    void SetPixelLimit(int64_t pixels);
    // Reads the frame of a file that is no picture; null: the video reader (tests give their own).
    bool (*videoFrameGrabber)(TImgUtil& util, const std::string& path) = nullptr;
    TImgOptsRec ImgOpts = kDefaultImgOpts;
    std::string SaveDir, SavePrfx, ScrptDir;
    TColOptsRec ColOpts = kDefaultColOpts;
    std::string SelProf;

private:
    int64_t pixelLimit_ = kDefaultPixelLimit;

    std::string KeyPath() const;
    void BuildExtensionTables();
    void BuildFilterTexts();
};

}  // namespace BrxImgUt
