// The format readers behind TImgUtil::LoadImageFile. Each fills util.curImage from the file at
// `path`, reduced to fit maxW x maxH by the shared down-sampler (0 limits: full size), honours
// the metadata flags of `util`, and returns false for a file it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace BrxImgUt {

class TImgUtil;

bool ReadBmpFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);
bool ReadPsdFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);
bool ReadJpegFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);
// The same from a JPEG file's bytes held in memory.
bool ReadJpegBytes(TImgUtil& util, const uint8_t* bytes, size_t size, int32_t maxW, int32_t maxH);
bool ReadTiffFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);
bool ReadPngFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);
bool ReadPpmFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);
bool ReadRasFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);
bool ReadTgaFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH);

enum class TJ2kContainer { Jp2, CodeStream };
bool ReadJ2kFile(TImgUtil& util, TJ2kContainer container, const std::string& path, int32_t maxW,
                 int32_t maxH);

// The frame on screen 1.5 seconds into the first video stream of the file, at the stream's own
// size (never reduced, no metadata); false for a file that holds no video.
bool GrabVideoFrame(TImgUtil& util, const std::string& path);

// What the first bytes of a file say it holds, for the extensions whose files are recognised by
// their content.
enum class TRasterKind { Unknown, Pnm, SunRaster, Jp2, CodeStream };
TRasterKind SniffRasterKind(const std::string& path);

}  // namespace BrxImgUt
