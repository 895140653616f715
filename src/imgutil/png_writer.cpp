// PNG files through libpng, encoded into memory: 8-bit RGB with the resolution, an optional
// transparent colour and the ICC profile and Exif block of a metadata source.
//
// libpng reports errors through a long jump that lands in EncodePng, a plain function without
// objects that need destruction; everything it touches lives in the job.
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <csetjmp>
#include <limits>

#include <png.h>

namespace BrxImgUt {

namespace {

// Encodes a picture as PNG in memory and writes the file only once the encoding has succeeded.
// WritePngFile owns the row buffer and the output vector and hands them on as pointers in the job,
// so a long jump out of libpng skips none of their destructors. EncodePng sets the header and
// metadata, then refills the one row buffer and passes it to libpng for each row, while
// WriteToMemory collects the output.
struct TPngEncodeJob {
    const TImgUtil* util;
    const TDib* image;
    const TDib* meta;
    TOutRect rect;
    bool transparent;
    uint32_t transparentColour;
    uint8_t* row;
    std::vector<uint8_t>* bytes;
};

// Catches what the vector throws, so that no C++ exception passes through libpng's C frames;
// WriteToMemory turns the false into a libpng error after the try block has been left.
bool Append(std::vector<uint8_t>& bytes, const png_bytep data, size_t size)
{
    try {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    } catch (...) {
        return false;
    }
}

void WriteToMemory(png_structp png, png_bytep data, size_t size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    if (!Append(*bytes, data, size))
        png_error(png, "out of memory");
}

void FlushMemory(png_structp) {}

void SilentWarning(png_structp, png_const_charp) {}

// Must not return, as libpng requires of an error handler; the jump carries the value 1, which
// makes the setjmp in EncodePng take its failure branch.
void SilentError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void SetMetadata(png_structp png, png_infop info, const TPngEncodeJob& job)
{
    if (job.transparent) {
        png_color_16 colour {};
        // The colour holds red in its lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
        colour.red = png_uint_16(job.transparentColour & 0xFF);
        colour.green = png_uint_16((job.transparentColour >> 8) & 0xFF);
        colour.blue = png_uint_16((job.transparentColour >> 16) & 0xFF);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_set_pHYs(png, info, png_uint_32(PixelsPerMetre(job.image->xRes)),
                 png_uint_32(PixelsPerMetre(job.image->yRes)), PNG_RESOLUTION_METER);
    if (job.meta == nullptr)
        return;
    const std::vector<uint8_t>& icc = job.meta->icc;
    if (!icc.empty() && icc.size() <= std::numeric_limits<png_uint_32>::max())
        png_set_iCCP(png, info, "ICC", PNG_COMPRESSION_TYPE_BASE, icc.data(), png_uint_32(icc.size()));
    const std::vector<uint8_t>& exif = job.meta->exif;
    if (job.util->ImgOpts.writeExif != 0 && exif.size() > 1
        && exif.size() <= std::numeric_limits<png_uint_32>::max())
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
}

bool EncodePng(TPngEncodeJob& job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Errors raised further down come back to this line with a nonzero value; png and info are not
    // changed after it, so they still hold what has to be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_benign_errors(png, 1);
    png_set_write_fn(png, job.bytes, WriteToMemory, FlushMemory);
    png_set_IHDR(png, info, png_uint_32(job.rect.width), png_uint_32(job.rect.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // Has to come before png_write_info, which writes the chunks set in info ahead of the pixels.
    SetMetadata(png, info, job);
    png_write_info(png, info);
    for (int32_t y = 0; y < job.rect.height; ++y) {
        CopyRgbRow(*job.image, job.rect, y, job.row);
        png_write_row(png, job.row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePngFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta,
                  bool transparent, uint32_t transparentColour)
{
    const TOutRect rect = OutputRect(util);
    std::vector<uint8_t> row(size_t(rect.width) * 3);
    std::vector<uint8_t> bytes;
    TPngEncodeJob job {&util, &image, meta, rect, transparent, transparentColour, row.data(), &bytes};
    return EncodePng(job) && WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
