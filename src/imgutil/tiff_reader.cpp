// TIFF and DNG files through libtiff's RGBA interface, with the resolution, the ICC profile, the
// alpha plane and, when asked, IPTC, XMP and an Exif block rebuilt from the file's directories.
#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace BrxImgUt {

namespace {

// Decodes the first picture of a TIFF or DNG file to 32-bit RGBA and stores it, reduced, in
// util.curImage with its alpha and metadata. ReadTiffFile owns the libtiff handle and
// ReadTiffPicture works with it: size check, resolution, metadata, decoding, then the copy row by
// row. The Exif block does not come from libtiff: BuildExifFromTiff opens the file a second time,
// and TExifBuilder copies selected entries and the values they point at into one block, rewriting
// offsets to count from the block's start.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t(256) << 20;
constexpr int64_t kMaxExifBlock = int64_t(64) << 20;
constexpr size_t kEntrySize = 12;

// ---- Exif block rebuilt from the file's own directories ----

enum TExifTag : uint16_t {
    kImageDescription = 270,
    kMake = 271,
    kModel = 272,
    kOrientation = 274,
    kSoftware = 305,
    kDateTime = 306,
    kArtist = 315,
    kCopyright = 33432,
    kExifDirectory = 34665,
    kInteropDirectory = 40965,
};
constexpr uint16_t kKeptTags[] = {kImageDescription, kMake,     kModel,         kOrientation,
                                  kSoftware,         kDateTime, kArtist,        kCopyright,
                                  kExifDirectory,    kInteropDirectory};

// Bytes per value of the TIFF field types 1 to 13.
constexpr int kTypeSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

using TEntry = std::array<uint8_t, kEntrySize>;

// Until an entry is repointed, its offset still refers to the source file; afterwards it refers to
// block_. Directories and entries are handled as positions in block_ rather than pointers, because
// an append may move its memory. Build moves the block out, so an object serves for one call.
class TExifBuilder {
public:
    TExifBuilder(TBinaryFile& file, bool bigEndian) : file_(file), big_(bigEndian) {}

    std::vector<uint8_t> Build(const uint8_t (&header)[8])
    {
        std::vector<TEntry> all;
        if (!ReadDirectory(GetU32(header + 4, big_), all))
            return {};
        std::vector<TEntry> kept;
        for (const TEntry& e : all) {
            const uint16_t tag = GetU16(e.data(), big_);
            const uint16_t type = GetU16(e.data() + 2, big_);
            // Tags outside kKeptTags, such as those describing strips, are left behind, as the
            // block holds no picture data.
            if (type >= 1 && type <= 13 && std::find(std::begin(kKeptTags), std::end(kKeptTags), tag)
                                               != std::end(kKeptTags))
                kept.push_back(e);
        }
        if (kept.empty())
            return {};
        // The byte-order mark and version are taken from the file, so entries and values can be
        // copied without swapping; the first directory then sits right behind the 8-byte header.
        block_.assign(header, header + 4);
        block_.resize(8);
        PutU32(8, &block_[4], big_);
        const size_t firstEntries = AppendDirectory(kept);
        AppendValues(firstEntries, kept.size());

        const size_t exifEntry = FindEntry(firstEntries, kept.size(), kExifDirectory);
        size_t interopEntry = FindEntry(firstEntries, kept.size(), kInteropDirectory);
        if (exifEntry != kNone) {
            const size_t exifEntries = AppendLinkedDirectory(exifEntry);
            if (exifEntries != kNone) {
                const size_t count = GetU16(&block_[exifEntries - 2], big_);
                const size_t found = FindEntry(exifEntries, count, kInteropDirectory);
                // An interoperability pointer inside the Exif directory takes precedence over one
                // in the first directory.
                if (found != kNone)
                    interopEntry = found;
            }
        }
        if (interopEntry != kNone)
            AppendLinkedDirectory(interopEntry);
        return std::move(block_);
    }

private:
    static constexpr size_t kNone = size_t(-1);

    bool ReadDirectory(int64_t offset, std::vector<TEntry>& entries)
    {
        uint8_t countBytes[2];
        if (!file_.Seek(offset) || !file_.ReadExact(countBytes, 2))
            return false;
        const uint16_t count = GetU16(countBytes, big_);
        // A count the rest of the file cannot hold is refused before memory is taken for it: 1000
        // entries need 12000 bytes.
        if (int64_t(count) * int64_t(kEntrySize) > file_.Remaining())
            return false;
        entries.resize(count);
        for (TEntry& e : entries) {
            if (!file_.ReadExact(e.data(), kEntrySize))
                return false;
        }
        return true;
    }

    // Appends count, entries and a zero next-directory offset; returns where the entries begin.
    size_t AppendDirectory(const std::vector<TEntry>& entries)
    {
        const size_t start = block_.size();
        block_.resize(start + 2);
        PutU16(uint16_t(entries.size()), &block_[start], big_);
        for (const TEntry& e : entries)
            block_.insert(block_.end(), e.begin(), e.end());
        block_.insert(block_.end(), 4, 0);
        return start + 2;
    }

    size_t FindEntry(size_t entries, size_t count, uint16_t tag) const
    {
        for (size_t i = 0; i < count; ++i) {
            if (GetU16(&block_[entries + i * kEntrySize], big_) == tag)
                return entries + i * kEntrySize;
        }
        return kNone;
    }

    // Copies the directory an entry points at, points the entry at the copy and appends its
    // values. Returns where the copied entries begin, kNone when the directory cannot be read.
    size_t AppendLinkedDirectory(size_t entry)
    {
        std::vector<TEntry> entries;
        // Bytes 8 to 11 of an entry hold its value or offset, here still the directory's place in
        // the source file.
        if (!ReadDirectory(GetU32(&block_[entry + 8], big_), entries))
            return kNone;
        const size_t start = AppendDirectory(entries);
        // A directory begins at its count, 2 bytes before the entries.
        PutU32(uint32_t(start - 2), &block_[entry + 8], big_);
        AppendValues(start, entries.size());
        return start;
    }

    // Values longer than 4 bytes are copied behind the directories and their entries repointed;
    // a value the file does not hold, or one that would make the block unreasonably large, keeps
    // its old offset.
    void AppendValues(size_t entries, size_t count)
    {
        // Several entries may name the same bytes and each gets its own copy, so the file's size
        // alone does not bound the block. A file of 10000 bytes allows 21024.
        const int64_t limit = std::min(kMaxExifBlock, 2 * file_.Size() + 1024);
        for (size_t i = 0; i < count; ++i) {
            const size_t e = entries + i * kEntrySize;
            const uint16_t type = GetU16(&block_[e + 2], big_);
            if (type < 1 || type > 13)
                continue;
            // Three rationals of type 5 come to 3 * 8 = 24 bytes; 64 bits hold the product even
            // for the largest count.
            const int64_t size = int64_t(GetU32(&block_[e + 4], big_)) * kTypeSizes[type];
            if (size <= 4)
                continue;
            const int64_t offset = GetU32(&block_[e + 8], big_);
            if (int64_t(block_.size()) + size > limit || offset + size > file_.Size()
                || !file_.Seek(offset))
                continue;
            const size_t at = block_.size();
            block_.resize(at + size_t(size));
            if (!file_.ReadExact(&block_[at], size)) {
                block_.resize(at);
                continue;
            }
            PutU32(uint32_t(at), &block_[e + 8], big_);
        }
    }

    TBinaryFile& file_;
    bool big_;
    std::vector<uint8_t> block_;
};

std::vector<uint8_t> BuildExifFromTiff(const std::string& path)
{
    TBinaryFile file;
    uint8_t header[8];
    if (!file.Open(path) || !file.ReadExact(header, 8))
        return {};
    const bool big = header[0] == 'M' && header[1] == 'M';
    if (!big && !(header[0] == 'I' && header[1] == 'I'))
        return {};
    // 42 marks a classic TIFF; BigTIFF has 43 and wider entries, which TExifBuilder does not
    // parse, so it yields no Exif block.
    if (GetU16(header + 2, big) != 42)
        return {};
    return TExifBuilder(file, big).Build(header);
}

// ---- the picture ----

int SilentTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenTiff(const std::string& path)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    // Bounds each single allocation inside libtiff at 268435456 bytes, so a damaged size field
    // cannot claim more.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    // The handler returns 1, which tells libtiff that the message is dealt with and keeps it from
    // the global handlers.
    TIFFOpenOptionsSetErrorHandlerExtR(options, SilentTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, SilentTiffMessage, nullptr);
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Dots per inch, 0 when unusable. 118.11 per centimetre gives 299.9994, rounded to 300. The upper
// limit also keeps the cast to int32_t within range.
int32_t DpiFromTiff(float value, uint16_t unit)
{
    const double dpi = unit == RESUNIT_CENTIMETER ? double(value) * 2.54 : double(value);
    if (!std::isfinite(dpi) || dpi <= 0 || dpi > 1e6)
        return 0;
    return int32_t(dpi + 0.5);
}

void TiffResolution(TIFF* tif, int32_t& xDpi, int32_t& yDpi)
{
    xDpi = yDpi = 0;
    uint16_t unit = RESUNIT_INCH;
    float x = 0;
    float y = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Without a real unit, or with one of the two tags absent, both values stay 0.
    if ((unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) || !TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)
        || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y))
        return;
    xDpi = DpiFromTiff(x, unit);
    yDpi = DpiFromTiff(y, unit);
}

// Serves tags that libtiff hands out as a count and a pointer. The memory stays libtiff's and goes
// with the handle, hence the copy. A buffer that already holds data is left alone and gives false.
bool CopyTag(TIFF* tif, uint32_t tag, std::vector<uint8_t>& buffer)
{
    uint32_t count = 0;
    void* data = nullptr;
    if (!buffer.empty() || !TIFFGetField(tif, tag, &count, &data) || !data || count == 0)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer.assign(bytes, bytes + count);
    return true;
}

// Tag 33723 is a list of 32-bit words in some files and of bytes in others; words are given back
// in the file's byte order.
bool CopyRichTiffIptc(TIFF* tif, std::vector<uint8_t>& buffer)
{
    const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
    uint32_t count = 0;
    void* data = nullptr;
    if (!field || !buffer.empty() || !TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &data) || !data
        || count == 0)
        return false;
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type != TIFF_LONG && type != TIFF_SLONG) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        buffer.assign(bytes, bytes + count);
        return true;
    }
    buffer.resize(size_t(count) * 4);
    std::memcpy(buffer.data(), data, buffer.size());
    // libtiff has turned the words to the machine's order on reading; reversing each four, 04 03
    // 02 01 to 01 02 03 04, restores the bytes as stored.
    if (TIFFIsByteSwapped(tif)) {
        for (size_t i = 0; i < buffer.size(); i += 4) {
            std::swap(buffer[i], buffer[i + 3]);
            std::swap(buffer[i + 1], buffer[i + 2]);
        }
    }
    return true;
}

void ReadTiffMetadata(TImgUtil& util, TDib& image, TIFF* tif, const std::string& path)
{
    // Leaves out the ICC profile too, which has no flag of its own.
    if (util.metaOff)
        return;
    CopyTag(tif, TIFFTAG_ICCPROFILE, image.icc);
    if (util.wantExif)
        image.exif = BuildExifFromTiff(path);
    // The Photoshop resource block serves as a fallback when the IPTC tag gives nothing.
    if (util.wantIptc && !CopyRichTiffIptc(tif, image.iptc))
        CopyTag(tif, TIFFTAG_PHOTOSHOP, image.iptc);
    if (util.wantXmp)
        CopyTag(tif, TIFFTAG_XMLPACKET, image.xmp);
}

// Raster rows run from the bottom, like the picture's memory rows.
void StoreRaster(TDib& image, TDownSampler& sampler, const uint32_t* raster)
{
    const std::vector<int32_t>& columns = sampler.Columns();
    const size_t width = size_t(sampler.SourceWidth());
    bool translucent = false;
    for (int32_t n = 0; n < sampler.SourceHeight(); ++n) {
        const int32_t r = sampler.TakeRow();
        if (r < 0)
            continue;
        const uint32_t* source = raster + size_t(n) * width;
        uint8_t* dest = image.MemRow(r);
        uint8_t* alpha = &image.alpha[size_t(r) * size_t(image.width)];
        for (size_t c = 0; c < columns.size(); ++c, dest += 3) {
            const uint32_t p = source[columns[c]];
            dest[0] = uint8_t(TIFFGetB(p));
            dest[1] = uint8_t(TIFFGetG(p));
            dest[2] = uint8_t(TIFFGetR(p));
            alpha[c] = uint8_t(TIFFGetA(p));
            translucent |= alpha[c] < 255;
        }
    }
    // A fully opaque picture keeps no alpha plane; the swap also gives its memory back.
    if (!translucent)
        std::vector<uint8_t>().swap(image.alpha);
}

bool ReadTiffPicture(TImgUtil& util, TIFF* tif, const std::string& path, int32_t maxW, int32_t maxH)
{
    TDib& image = *util.curImage;
    uint32_t width = 0;
    uint32_t height = 0;
    // Checked before the raster is allocated: 4000 x 3000 pixels already need 48000000 bytes.
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)
        || !SizeAcceptable(width, height, util.PixelLimit()))
        return false;
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    TiffResolution(tif, xDpi, yDpi);
    ReadTiffMetadata(util, image, tif, path);

    auto* raster = static_cast<uint32_t*>(_TIFFmalloc(tmsize_t(width) * tmsize_t(height) * 4));
    if (!raster)
        return false;
    // The last argument makes libtiff stop at the first decoding error, so a damaged picture is
    // refused rather than shown in part.
    bool ok = TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_BOTLEFT, 1) != 0;
    TDownSampler sampler(int32_t(width), int32_t(height), maxW, maxH);
    ok = ok && CreateReadImage(image, sampler, xDpi, yDpi);
    if (ok) {
        // StoreRaster writes into the plane by index, so it must have its full size first.
        image.alpha.assign(size_t(image.width) * size_t(image.height), 255);
        StoreRaster(image, sampler, raster);
    }
    _TIFFfree(raster);
    return ok;
}

}  // namespace

bool ReadTiffFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    if (!util.curImage)
        return false;
    TIFF* tif = OpenTiff(path);
    if (!tif)
        return false;
    // The picture work returns here on success and failure alike, so the handle is closed once in
    // either case.
    const bool ok = ReadTiffPicture(util, tif, path, maxW, maxH);
    TIFFClose(tif);
    return ok;
}

}  // namespace BrxImgUt
