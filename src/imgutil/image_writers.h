// The format writers behind TImgUtil::SaveImageFile and what they share. Each writes the output
// rectangle of TImgUtil (outX, outY, outW, outH, rows counted from the top) of `image` to `path`
// in its format, encoding the whole file in memory first: the file appears complete or not at
// all, and any failure of the encoder or of the disk gives false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TDib;

namespace BrxImgUt {

class TImgUtil;

bool WriteBmpFile(const TImgUtil& util, const TDib& image, const std::string& path);
bool WriteJpegFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta);
// ".dng" files are JPEG-compressed, other TIFF files use tiffCompression of ImgOpts.
bool WriteTiffFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta);
// `transparentColour` is 0x00BBGGRR, used when `transparent` is set.
bool WritePngFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta,
                  bool transparent, uint32_t transparentColour);
// JPEG 2000 (kImgJp2 as a JP2 file, kImgJpc as a bare code stream), PPM and Sun raster: the
// formats of the table that share one reader by content.
bool WriteJasperFile(const TImgUtil& util, const TDib& image, const std::string& path, int32_t type);
bool WriteJ2kFile(const TImgUtil& util, const TDib& image, const std::string& path, bool codeStream);
bool WritePpmFile(const TImgUtil& util, const TDib& image, const std::string& path);
bool WriteRasFile(const TImgUtil& util, const TDib& image, const std::string& path);
bool WriteTgaFile(const TImgUtil& util, const TDib& image, const std::string& path);
bool WritePsdFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta);

// The part of the picture the writers write; y counts from the top.
struct TOutRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
TOutRect OutputRect(const TImgUtil& util);

// Row `row` (from the top of the rectangle) as R, G, B triples.
void CopyRgbRow(const TDib& image, const TOutRect& rect, int32_t row, uint8_t* rgb);
// Pixels per metre for a resolution in dots per inch, rounded.
int32_t PixelsPerMetre(int32_t dpi);

// Writes `bytes` as the whole file at `path`: a new file replaces the old one only when it is
// complete. False when any part of that failed; the old file (if any) is then untouched.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Little- and big-endian appends for the writers' own headers.
void AppendLE(std::vector<uint8_t>& bytes, uint64_t value, int width);
void AppendBE(std::vector<uint8_t>& bytes, uint64_t value, int width);

}  // namespace BrxImgUt
