// TIFF and DNG files through libtiff, encoded into memory: 8-bit RGB strips with the resolution,
// the ICC profile and, when asked, the Exif block of a metadata source (its picture tags in the
// first directory, its Exif directory appended after the picture).
#include "engine/dib.h"
#include "imgutil/image_loading.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>

#include <tiffio.h>

namespace BrxImgUt {

namespace {

// Encodes the output rectangle as a little-endian TIFF held in a byte vector and writes it to disk
// in one piece at the end. libtiff sees the vector as a file through the Mem procedures, which
// keep position and error state in a TMemoryTiff. WriteStrips sets the tags, reserves an Exif
// entry with offset 0 and writes the rows; once the handle is closed, AppendExifDirectory puts the
// source's Exif directory behind the finished file and fills in that offset. The order matters,
// since closing can still write to the vector and the first directory must exist before it is
// patched.
constexpr uint16_t kJpegCompression = COMPRESSION_JPEG;
// JPEG works in blocks of 8 rows, and libtiff wants strips that hold whole blocks.
constexpr uint32_t kRowsPerStrip = 8;
constexpr uint16_t kOrientationTag = 274;
constexpr uint16_t kExifDirectoryTag = 34665;
constexpr uint16_t kInteropDirectoryTag = 40965;
constexpr uint16_t kTextTags[] = {270, 271, 272, 305, 306, 315, 33432};
constexpr uint16_t kAscii = 2, kShort = 3, kUndefined = 7;
constexpr int kTypeSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
constexpr size_t kMaxExifEntries = 1000;

// ---- the file in memory, as libtiff's client procedures see it ----

struct TMemoryTiff {
    // Borrowed from WriteTiffFile; it has to outlive the TIFF handle.
    std::vector<uint8_t>* bytes;
    uint64_t pos = 0;
    // Stays set after the first write that throws; WriteTiffFile looks at it after closing, since
    // TIFFClose has no result to return.
    bool failed = false;
};

tmsize_t MemRead(thandle_t handle, void* data, tmsize_t size)
{
    auto& file = *static_cast<TMemoryTiff*>(handle);
    if (size < 0 || file.pos >= file.bytes->size())
        return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(size), file.bytes->size() - file.pos);
    std::memcpy(data, file.bytes->data() + file.pos, size_t(count));
    file.pos += count;
    return tmsize_t(count);
}

tmsize_t MemWrite(thandle_t handle, void* data, tmsize_t size)
{
    auto& file = *static_cast<TMemoryTiff*>(handle);
    if (size < 0 || file.failed)
        return -1;
    // An exception must not travel through libtiff's C code, so a failed resize becomes an error
    // result.
    try {
        const uint64_t end = file.pos + uint64_t(size);
        // Overwrites within the file leave its length alone; a write beyond the end fills the gap
        // with zeros.
        if (end > file.bytes->size())
            file.bytes->resize(size_t(end));
        std::memcpy(file.bytes->data() + file.pos, data, size_t(size));
        file.pos = end;
        return size;
    } catch (...) {
        file.failed = true;
        return -1;
    }
}

toff_t MemSeek(thandle_t handle, toff_t offset, int whence)
{
    auto& file = *static_cast<TMemoryTiff*>(handle);
    const uint64_t base = whence == SEEK_CUR ? file.pos : whence == SEEK_END ? file.bytes->size() : 0;
    file.pos = base + offset;
    return file.pos;
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t handle) { return static_cast<TMemoryTiff*>(handle)->bytes->size(); }
// 0 declines mapping, so libtiff goes through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

int SilentTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// ---- the source's Exif block ----

// A directory entry of a TIFF-structured Exif block, its value bytes found and bounded.
struct TExifEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    const uint8_t* value;
    size_t size;
};

// Reads a TIFF-structured Exif block in place. The reader keeps a reference and its entries keep
// pointers into the block, so the block must outlive both and stay unchanged. A block without a
// usable header gives an empty first directory.
class TExifReader {
public:
    explicit TExifReader(const std::vector<uint8_t>& block) : b_(block)
    {
        valid_ = b_.size() >= 8 && ((b_[0] == 'I' && b_[1] == 'I') || (b_[0] == 'M' && b_[1] == 'M'));
        big_ = valid_ && b_[0] == 'M';
        valid_ = valid_ && GetU16(&b_[2], big_) == 42;
    }

    bool BigEndian() const { return big_; }
    std::vector<TExifEntry> FirstDirectory() const { return valid_ ? Directory(GetU32(&b_[4], big_)) : std::vector<TExifEntry>(); }

    std::vector<TExifEntry> Directory(uint64_t offset) const
    {
        std::vector<TExifEntry> entries;
        if (offset + 2 > b_.size())
            return entries;
        // The count comes from the block and can be too high, so it is capped here and each entry
        // is checked against the end below.
        const size_t count = std::min<size_t>(GetU16(&b_[offset], big_), kMaxExifEntries);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t at = offset + 2 + i * 12;
            if (at + 12 > b_.size())
                break;
            TExifEntry e {GetU16(&b_[at], big_), GetU16(&b_[at + 2], big_), GetU32(&b_[at + 4], big_), nullptr, 0};
            if (e.type < 1 || e.type > 13)
                continue;  // types this block cannot size
            const uint64_t size = uint64_t(e.count) * uint64_t(kTypeSizes[e.type]);
            // Up to 4 bytes sit in the entry itself: two shorts are found at + 8, while three
            // shorts take 6 bytes and are found by offset.
            const uint64_t where = size <= 4 ? at + 8 : GetU32(&b_[at + 8], big_);
            // A value that does not lie wholly in the block costs only its own entry.
            if (where + size > b_.size())
                continue;
            e.value = &b_[where];
            e.size = size_t(size);
            entries.push_back(e);
        }
        return entries;
    }

    uint32_t ValueU32(const TExifEntry& e) const { return e.size >= 4 ? GetU32(e.value, big_) : 0; }
    uint16_t ValueU16(const TExifEntry& e) const { return e.size >= 2 ? GetU16(e.value, big_) : 0; }

private:
    const std::vector<uint8_t>& b_;
    bool valid_ = false;
    bool big_ = false;
};

// The picture tags of the source's first directory; true when it has an Exif directory.
bool SetExifTags(TIFF* tif, const TExifReader& exif, uint32_t& exifDirectory)
{
    bool hasExifDirectory = false;
    for (const TExifEntry& e : exif.FirstDirectory()) {
        if (e.tag == kOrientationTag && e.type == kShort && e.count >= 1) {
            // Replaces the top-left default that WriteStrips set before.
            TIFFSetField(tif, TIFFTAG_ORIENTATION, exif.ValueU16(e));
        } else if (e.tag == kExifDirectoryTag && e.count == 1 && e.size == 4) {
            // Still an offset in the source block; AppendExifDirectory later reads the directory
            // from there.
            exifDirectory = exif.ValueU32(e);
            hasExifDirectory = true;
        } else if ((e.type == kAscii || e.type == kUndefined)
                   && std::find(std::begin(kTextTags), std::end(kTextTags), e.tag) != std::end(kTextTags)) {
            // The text may lack its closing zero, so its length is bounded by the value's size.
            const std::string text(reinterpret_cast<const char*>(e.value), strnlen(reinterpret_cast<const char*>(e.value), e.size));
            TIFFSetField(tif, e.tag, text.c_str());
        }
    }
    return hasExifDirectory;
}

// Copies a value to the little-endian file, element by element.
void AppendValueLE(std::vector<uint8_t>& out, const TExifEntry& e, bool sourceBig)
{
    // Width in bytes of what is reversed as a unit. A rational counts as two 4-byte halves:
    // big-endian 1/125, 00 00 00 01 00 00 00 7D, becomes 01 00 00 00 7D 00 00 00. Only doubles use
    // 8.
    const int element = e.type == 3 || e.type == 8 ? 2 : e.type == 12 ? 8 : kTypeSizes[e.type] >= 4 ? 4 : 1;
    for (size_t i = 0; i + size_t(element) <= e.size; i += size_t(element)) {
        for (int k = 0; k < element; ++k)
            out.push_back(e.value[i + size_t(sourceBig ? element - 1 - k : k)]);
    }
}

// Appends the source's Exif directory to the written (little-endian) file and points the first
// directory's Exif tag at it.
bool AppendExifDirectory(std::vector<uint8_t>& file, const TExifReader& exif, uint32_t sourceOffset)
{
    // Its pointer to an interoperability directory would point nowhere in the new file.
    std::vector<TExifEntry> entries = exif.Directory(sourceOffset);
    std::erase_if(entries, [](const TExifEntry& e) { return e.tag == kInteropDirectoryTag; });
    // TIFF directories begin on an even offset.
    if (file.size() % 2 != 0)
        file.push_back(0);
    const uint64_t directory = file.size();
    // Where the first long value lands, behind count, entries and next-directory offset. A
    // directory at 1000 with 3 entries has its values from 1000 + 2 + 36 + 4 = 1042.
    const uint64_t valuesStart = directory + 2 + entries.size() * 12 + 4;
    std::vector<uint8_t> values;
    std::vector<uint8_t> out;
    AppendLE(out, entries.size(), 2);
    for (const TExifEntry& e : entries) {
        AppendLE(out, e.tag, 2);
        AppendLE(out, e.type, 2);
        AppendLE(out, e.count, 4);
        std::vector<uint8_t> value;
        AppendValueLE(value, e, exif.BigEndian());
        if (value.size() <= 4) {
            value.resize(4, 0);
            out.insert(out.end(), value.begin(), value.end());
        } else {
            AppendLE(out, valuesStart + values.size(), 4);
            values.insert(values.end(), value.begin(), value.end());
            if (values.size() % 2 != 0)
                values.push_back(0);
        }
    }
    AppendLE(out, 0, 4);
    out.insert(out.end(), values.begin(), values.end());
    // The offsets above were written in 4 bytes, so a result beyond that range is refused before
    // the directory is appended.
    if (directory + out.size() > std::numeric_limits<uint32_t>::max())
        return false;
    file.insert(file.end(), out.begin(), out.end());
    // The first directory of the written file.
    const uint32_t first = GetU32(&file[4], false);
    if (uint64_t(first) + 2 > file.size())
        return false;
    const uint16_t count = GetU16(&file[first], false);
    for (uint32_t i = 0; i < count && uint64_t(first) + 2 + (i + 1) * 12 <= file.size(); ++i) {
        uint8_t* entry = &file[first + 2 + i * 12];
        if (GetU16(entry, false) == kExifDirectoryTag) {
            // Overwrites the 0 that WriteStrips put there to reserve the entry.
            PutU32(uint32_t(directory), entry + 8, false);
            return true;
        }
    }
    return false;
}

bool EndsWithDng(const std::string& path) { return LowerExtension(path) == ".dng"; }

uint16_t CompressionFor(const TImgUtil& util, const std::string& path)
{
    // DNG output uses JPEG whatever the settings say.
    if (EndsWithDng(path))
        return kJpegCompression;
    const int32_t wanted = util.ImgOpts.tiffCompression;
    // A code from the settings that this libtiff cannot write leaves the strips uncompressed.
    if (wanted < 1 || wanted > 0xFFFF || !TIFFIsCODECConfigured(uint16_t(wanted)))
        return COMPRESSION_NONE;
    return uint16_t(wanted);
}

bool WriteStrips(TIFF* tif, const TImgUtil& util, const TDib& image, const TOutRect& rect,
                 const std::string& path, const TDib* meta, uint32_t& exifDirectory, bool& withExif)
{
    const uint16_t compression = CompressionFor(util, path);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rect.width))
              && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rect.height))
              && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3)
              && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8)
              && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
              && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
              && TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
              && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH)
              && TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.xRes))
              && TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.yRes))
              && TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (!ok)
        return false;
    // The quality tag belongs to the JPEG codec and exists only once the compression is set.
    if (compression == kJpegCompression)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(util.ImgOpts.jpegQuality, 1, 100));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    if (meta != nullptr && !meta->icc.empty() && meta->icc.size() <= std::numeric_limits<uint32_t>::max())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(meta->icc.size()), meta->icc.data());
    if (meta != nullptr && util.ImgOpts.writeExif != 0 && !meta->exif.empty()) {
        // The tags go in before the first scanline, as libtiff refuses most changes to the
        // directory once writing has begun.
        const TExifReader exif(meta->exif);
        withExif = SetExifTags(tif, exif, exifDirectory);
        // The real offset is unknown until the file is complete; this makes libtiff include the
        // entry so there is something to patch.
        if (withExif)
            TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
    }
    std::vector<uint8_t> row(size_t(rect.width) * 3);
    for (int32_t y = 0; y < rect.height; ++y) {
        CopyRgbRow(image, rect, y, row.data());
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0)
            return false;
    }
    // Writes the last strip and the directory now, so their failure can be reported.
    return TIFFFlush(tif) == 1;
}

}  // namespace

// The path only names the handle for libtiff; nothing reaches the disk before WriteWholeFile, so a
// failed encoding leaves an existing file as it was.
bool WriteTiffFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta)
{
    const TOutRect rect = OutputRect(util);
    std::vector<uint8_t> bytes;
    TMemoryTiff file {&bytes};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, SilentTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, SilentTiffMessage, nullptr);
    // "l": little-endian, so that the Exif directory can be appended in that order.
    TIFF* tif = TIFFClientOpenExt(path.c_str(), "wl", &file, MemRead, MemWrite, MemSeek, MemClose,
                                  MemSize, MemMap, MemUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr)
        return false;
    uint32_t exifDirectory = 0;
    bool withExif = false;
    const bool written = WriteStrips(tif, util, image, rect, path, meta, exifDirectory, withExif);
    // Closed on failure too. It may still write, so file.failed and bytes are looked at only
    // afterwards.
    TIFFClose(tif);
    if (!written || file.failed)
        return false;
    if (withExif && !AppendExifDirectory(bytes, TExifReader(meta->exif), exifDirectory))
        return false;
    return WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
