// Layered image-editor documents (PSD): the flattened composite picture after the layer section,
// in grey, indexed, RGB, CMYK or duotone mode at 8 or 16 bits per sample, raw or PackBits.
#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace BrxImgUt {

namespace {

// Reads a document front to back: header, colour mode data, resource blocks, then the image data
// behind the layers. Each step leaves the file where the next section starts, so ReadPsdFile has
// to run them in this order. The image data holds one whole plane after another; TPsdImageData
// makes one pass over the picture per plane and merges it into the B, G, R rows. Grey and duotone
// pictures go through the same palette lookup as indexed ones, with a palette that maps each value
// to itself.
constexpr int kHeaderSize = 26;
constexpr uint32_t kMaxChannels = 24;
constexpr uint32_t kMaxColourTable = 768;

enum TPsdMode : uint16_t { kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kDuotone = 8 };
enum TPsdResource : uint16_t {
    kResolutionInfo = 1005,
    kIptc = 1028,
    kIccProfile = 1039,
    kExif = 1058,
    kXmp = 1060,
};

struct TPsdHeader {
    uint32_t channels = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t depth = 0;
    uint32_t mode = 0;
};

// Palette as three planes of equal length (red values, then green, then blue).
struct TPsdPalette {
    std::vector<uint8_t> red, green, blue;
    size_t Count() const { return red.size(); }
};

bool ReadPsdHeader(TBinaryFile& file, TPsdHeader& header)
{
    uint8_t bytes[kHeaderSize];
    if (!file.ReadExact(bytes, kHeaderSize) || std::memcmp(bytes, "8BPS", 4) != 0)
        return false;
    header.channels = GetU16(bytes + 12, true);
    header.height = GetBE32(bytes + 14);
    header.width = GetBE32(bytes + 18);
    header.depth = GetU16(bytes + 22, true);
    header.mode = GetU16(bytes + 24, true);
    const uint32_t mode = header.mode;
    // RGB needs 3 channels and CMYK 4 because ChannelPlan reads that many planes without looking
    // at the count again.
    return header.channels >= 1 && header.channels <= kMaxChannels && header.width >= 1
        && header.height >= 1 && (header.depth == 8 || header.depth == 16)
        && (mode == kGrey || mode == kIndexed || mode == kRgb || mode == kCmyk || mode == kDuotone)
        && !(mode == kRgb && header.channels < 3) && !(mode == kCmyk && header.channels < 4);
}

bool ReadColourModeData(TBinaryFile& file, const TPsdHeader& header, TPsdPalette& palette)
{
    uint8_t lengthBytes[4];
    if (!file.ReadExact(lengthBytes, 4))
        return false;
    const uint32_t length = GetBE32(lengthBytes);
    if (header.mode == kIndexed) {
        // A table of 768 bytes gives 256 colours; with 6 bytes, red is bytes 0 and 1, green 2 and
        // 3, blue 4 and 5. An empty table passes here and is refused in ReadPsdFile once pixels
        // are wanted.
        if (length > kMaxColourTable || length % 3 != 0)
            return false;
        std::vector<uint8_t> table(length);
        if (!file.ReadExact(table.data(), length))
            return false;
        const size_t count = length / 3;
        palette.red.assign(table.begin(), table.begin() + ptrdiff_t(count));
        palette.green.assign(table.begin() + ptrdiff_t(count), table.begin() + ptrdiff_t(2 * count));
        palette.blue.assign(table.begin() + ptrdiff_t(2 * count), table.end());
        return true;
    }
    if (!file.Skip(length))
        return false;
    // The ramp makes a grey sample of 90 come out as 90 in all three colours; the duotone data
    // itself has been skipped, so such a picture is read as grey.
    if (header.mode == kGrey || header.mode == kDuotone) {
        palette.red.resize(256);
        for (size_t i = 0; i < 256; ++i)
            palette.red[i] = uint8_t(i);
        palette.green = palette.red;
        palette.blue = palette.red;
    }
    return true;
}

void CopyResource(std::vector<uint8_t>& buffer, const uint8_t* data, uint32_t size)
{
    // The first block of a kind wins, and a buffer that already holds data is left alone.
    if (buffer.empty())
        buffer.assign(data, data + size);
}

void UseResource(TImgUtil& util, TDib& image, uint16_t id, const uint8_t* data, uint32_t size,
                 uint32_t paddedSize, int32_t& xDpi, int32_t& yDpi)
{
    if (id == kResolutionInfo) {
        // Horizontal and vertical resolution are 16.16 fixed-point values at 0 and 8 of a
        // 16-byte record; the unit fields between them are not used.
        if (size >= 16) {
            // The shift keeps the whole part: 0x00480000 gives 72.
            xDpi = int32_t(GetBE32(data) >> 16);
            yDpi = int32_t(GetBE32(data + 8) >> 16);
        }
        return;
    }
    // Stands after the resolution, which is therefore taken even when metadata is off.
    if (util.metaOff)
        return;
    if (id == kIccProfile)
        CopyResource(image.icc, data, paddedSize);
    else if (id == kIptc && util.wantIptc)
        CopyResource(image.iptc, data, paddedSize);
    else if (id == kExif && util.wantExif)
        CopyResource(image.exif, data, paddedSize);
    else if (id == kXmp && util.wantXmp)
        CopyResource(image.xmp, data, paddedSize);
}

// Walks the resource blocks; every field is checked to lie inside the section before it is read.
void WalkResources(TImgUtil& util, TDib& image, const std::vector<uint8_t>& section,
                   int32_t& xDpi, int32_t& yDpi)
{
    const uint64_t length = section.size();
    uint64_t pos = 0;
    // A damaged or cut block ends the walk without an error; what earlier blocks supplied stays in
    // use and the picture is still read. The sums are 64-bit, so a size near 4 GB cannot wrap past
    // the checks.
    while (pos + 1 < length) {
        if (pos + 7 > length || std::memcmp(&section[pos], "8BIM", 4) != 0)
            return;
        const uint16_t id = GetU16(&section[pos + 4], true);
        // Length byte plus name, rounded up to even: an empty name takes 2 bytes, one of 4 or 5
        // characters takes 6.
        const uint64_t nameField = (uint64_t(section[pos + 6]) + 2) & ~uint64_t(1);
        const uint64_t sizePos = pos + 6 + nameField;
        if (sizePos + 4 > length)
            return;
        const uint32_t size = GetBE32(&section[sizePos]);
        const uint64_t paddedSize = (uint64_t(size) + 1) & ~uint64_t(1);
        const uint64_t dataPos = sizePos + 4;
        if (dataPos + paddedSize > length)
            return;
        UseResource(util, image, id, &section[dataPos], size, uint32_t(paddedSize), xDpi, yDpi);
        pos = dataPos + paddedSize;
    }
}

bool ReadImageResources(TBinaryFile& file, TImgUtil& util, TDib& image, int32_t& xDpi,
                        int32_t& yDpi)
{
    uint8_t lengthBytes[4];
    if (!file.ReadExact(lengthBytes, 4))
        return false;
    const uint32_t length = GetBE32(lengthBytes);
    if (length == 0)
        return true;
    // Keeps a damaged length from asking for a buffer larger than the file.
    if (length > file.Remaining())
        return false;
    std::vector<uint8_t> section(length);
    if (!file.ReadExact(section.data(), length))
        return false;
    WalkResources(util, image, section, xDpi, yDpi);
    return true;
}

// Decodes one PackBits row; false for a damaged row (a run past the row's end, or the end of the
// file), whose remaining bytes are left as they were.
bool UnpackBitsRow(TBinaryFile& file, uint8_t* row, int64_t length)
{
    int64_t filled = 0;
    while (filled < length) {
        const int header = file.ReadByte();
        if (header < 0)
            return false;
        if (header == 128)
            continue;
        // A header of 129 to 255 repeats one byte 257 - header times, one of 0 to 127 copies
        // header + 1 bytes: FE 07 02 01 02 03 unpacks to 07 07 07 01 02 03.
        if (header > 128) {
            const int64_t count = 257 - header;
            const int value = file.ReadByte();
            if (value < 0 || filled + count > length)
                return false;
            std::memset(row + filled, value, size_t(count));
            filled += count;
        } else {
            const int64_t count = header + 1;
            if (filled + count > length || !file.ReadExact(row + filled, count))
                return false;
            filled += count;
        }
    }
    return true;
}

uint8_t SampleAt(const uint8_t* row, size_t column, bool sixteenBits)
{
    if (!sixteenBits)
        return row[column];
    const uint32_t value = (uint32_t(row[2 * column]) << 8) | row[2 * column + 1];
    // Rounds to the nearest byte: 0x0180 gives 1, 0x0181 gives 2, and 0xFFFF would give 256
    // without the limit.
    return uint8_t(std::min<uint32_t>(255, (value + 127) >> 8));
}

// Which channel fills what.
enum class TChannelUse { Red, Green, Blue, Black, Index, Alpha };

// Holds references to the file, header and sampler, which must outlive it. Begin runs once, then
// ReadChannel once per plane in file order; the file position left by one call is where the next
// plane starts.
class TPsdImageData {
public:
    TPsdImageData(TBinaryFile& file, const TPsdHeader& header, TDownSampler& sampler, bool packBits)
        : file_(file), header_(header), sampler_(sampler), packBits_(packBits),
          rowBytes_(header.width * (header.depth == 16 ? 2 : 1)), row_(size_t(rowBytes_), 0)
    {
    }

    bool Begin()
    {
        // The PackBits row-length table is not needed: rows are decoded one after the other.
        return !packBits_ || file_.Skip(int64_t(header_.channels) * header_.height * 2);
    }

    // One pass over all rows of the next channel.
    void ReadChannel(TChannelUse use, TDib& image, const TPsdPalette& palette)
    {
        // Each plane covers the whole picture again, so the sampler has to pick the same rows
        // anew.
        sampler_.RestartRows();
        const int64_t channelStart = file_.Tell();
        for (int64_t n = 0; n < header_.height; ++n) {
            const int32_t r = sampler_.TakeRow();
            if (!packBits_) {
                if (r >= 0)
                    ReadRawRow(channelStart + n * rowBytes_);
            } else {
                // Dropped rows are unpacked too, because only decoding tells where the next row
                // starts. The result is ignored, so a damaged row does not end the reading.
                UnpackBitsRow(file_, row_.data(), rowBytes_);
            }
            if (r >= 0)
                StoreRow(use, image, r, palette);
        }
        // Dropped rows at the end leave the position short of the plane's end, which the next call
        // takes as its start. A plane of 100 by 50 bytes ends 5000 bytes on; in a cut file the
        // position stops at the file's end.
        if (!packBits_)
            file_.Seek(std::min(file_.Size(), channelStart + header_.height * rowBytes_));
    }

private:
    void ReadRawRow(int64_t offset)
    {
        // Zeroed first, so samples past the end of a cut file are 0 instead of leftovers from the
        // row before.
        std::fill(row_.begin(), row_.end(), 0);
        if (file_.Seek(offset))
            file_.Read(row_.data(), rowBytes_);
    }

    void StoreRow(TChannelUse use, TDib& image, int32_t r, const TPsdPalette& palette)
    {
        const bool wide = header_.depth == 16;
        const std::vector<int32_t>& columns = sampler_.Columns();
        uint8_t* dest = image.Row(r);
        if (use == TChannelUse::Alpha) {
            // The alpha plane counts its rows from the other end than r: with a height of 10, r =
            // 0 goes to row 9.
            uint8_t* alpha = &image.alpha[size_t(image.height - 1 - r) * size_t(image.width)];
            for (size_t c = 0; c < columns.size(); ++c)
                alpha[c] = SampleAt(row_.data(), size_t(columns[c]), wide);
            return;
        }
        for (size_t c = 0; c < columns.size(); ++c, dest += 3) {
            const uint8_t v = SampleAt(row_.data(), size_t(columns[c]), wide);
            switch (use) {
            case TChannelUse::Red: dest[2] = v; break;
            case TChannelUse::Green: dest[1] = v; break;
            case TChannelUse::Blue: dest[0] = v; break;
            case TChannelUse::Black:
                // Needs the three colours already stored, which is why Black comes fourth in the
                // plan: 200 with v = 128 becomes 25600 >> 8 = 100.
                dest[0] = uint8_t((dest[0] * v) >> 8);
                dest[1] = uint8_t((dest[1] * v) >> 8);
                dest[2] = uint8_t((dest[2] * v) >> 8);
                break;
            case TChannelUse::Index:
                if (v < palette.Count()) {
                    dest[0] = palette.blue[v];
                    dest[1] = palette.green[v];
                    dest[2] = palette.red[v];
                } else {
                    dest[0] = dest[1] = dest[2] = 0;
                }
                break;
            case TChannelUse::Alpha: break;
            }
        }
    }

    TBinaryFile& file_;
    const TPsdHeader& header_;
    TDownSampler& sampler_;
    bool packBits_;
    int64_t rowBytes_;
    std::vector<uint8_t> row_;
};

// The channels read, in file order, and what each fills. CMYK samples are stored with 255 for
// no ink, so cyan, magenta and yellow read as red, green and blue before black scales them.
std::vector<TChannelUse> ChannelPlan(const TPsdHeader& header, bool alpha)
{
    std::vector<TChannelUse> plan;
    switch (header.mode) {
    case kRgb: plan = {TChannelUse::Red, TChannelUse::Green, TChannelUse::Blue}; break;
    case kCmyk:
        plan = {TChannelUse::Red, TChannelUse::Green, TChannelUse::Blue, TChannelUse::Black};
        break;
    default: plan = {TChannelUse::Index}; break;
    }
    if (alpha)
        plan.push_back(TChannelUse::Alpha);
    return plan;
}

// True only when a plane follows those of the colours, as ChannelPlan puts alpha right behind
// them; extra planes of indexed and duotone pictures are not read.
bool HasAlpha(const TPsdHeader& header)
{
    return (header.mode == kRgb && header.channels > 3) || (header.mode == kCmyk && header.channels > 4)
        || (header.mode == kGrey && header.channels > 1);
}

bool SkipLayersAndReadCompression(TBinaryFile& file, bool& packBits)
{
    uint8_t bytes[4];
    if (!file.ReadExact(bytes, 4) || !file.Skip(GetBE32(bytes)) || !file.ReadExact(bytes, 2))
        return false;
    const uint16_t compression = GetU16(bytes, true);
    packBits = compression == 1;
    // Only 0 (raw) and 1 (PackBits) can be decoded.
    return compression <= 1;
}

}  // namespace

bool ReadPsdFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    TDib* image = util.curImage;
    TBinaryFile file;
    if (!image || !file.Open(path))
        return false;
    TPsdHeader header;
    TPsdPalette palette;
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    if (!ReadPsdHeader(file, header) || !ReadColourModeData(file, header, palette)
        || !ReadImageResources(file, util, *image, xDpi, yDpi))
        return false;
    // Metadata has been collected by now; the size limit and the image data are not looked at in
    // this mode.
    if (util.headerOnly)
        return true;

    bool packBits = false;
    const bool needsPalette = header.mode != kRgb && header.mode != kCmyk;
    if (!SkipLayersAndReadCompression(file, packBits) || (needsPalette && palette.Count() == 0)
        || !SizeAcceptable(header.width, header.height, util.PixelLimit()))
        return false;
    TDownSampler sampler(int32_t(header.width), int32_t(header.height), maxW, maxH);
    if (!CreateReadImage(*image, sampler, xDpi, yDpi))
        return false;
    const bool alpha = HasAlpha(header);
    // StoreRow writes into this plane, so it must have its full size before the first alpha row
    // arrives.
    if (alpha)
        image->alpha.assign(size_t(image->width) * size_t(image->height), 255);

    TPsdImageData data(file, header, sampler, packBits);
    if (!data.Begin())
        return false;
    for (TChannelUse use : ChannelPlan(header, alpha))
        data.ReadChannel(use, *image, palette);
    return true;
}

}  // namespace BrxImgUt
