/*
 * Builds the extension tables and filter texts, converts byte order, and moves the option records
 * between memory and the user's settings. The constructor fills the tables first, since the filter
 * texts are joined from them, and then loads the options. Two flags decide what is stored: the
 * destructor saves only when optsChanged or colOptsChanged is set, so code that edits an option
 * has to raise the matching flag. Loading raises optsChanged itself when it puts in the default
 * ImgOpts or the pictures folder.
 */
#include "imgutil/img_util.h"

#include "platform/data_folders.h"
#include "platform/registry.h"

#include <tiffio.h>

#include <QByteArray>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace BrxImgUt {

namespace {

constexpr const char* kFallbackSubkey = "Brindlex\\Prismond";
// Longest key path the settings accept (a 260-byte buffer with its terminator).
constexpr size_t kMaxKeyPath = 259;

struct TExtEntry {
    const char* ext;
    int32_t type;
};

// Lookups take the first equal entry and the save dialog lists them in this order.
constexpr TExtEntry kImageExtTable[] = {
    {".jpg", kImgJpeg}, {".jpeg", kImgJpeg}, {".tif", kImgTiff}, {".tiff", kImgTiff},
    {".bmp", kImgBmp},  {".png", kImgPng},   {".ppm", kImgPpm},  {".tga", kImgTga},
    {".j2k", kImgJp2},  {".jp2", kImgJp2},   {".jpc", kImgJpc},  {".ras", kImgRas},
    {".psd", kImgPsd},  {".dng", kImgDng},
};

constexpr const char* kVideoExtTable[] = {
    ".avi", ".wmv", ".asf", ".qt",  ".mov", ".mpg", ".mpeg", ".mp2",
    ".mp4", ".mts", ".m2ts", ".flv", ".3gp", ".3g2", ".m1v", ".vob",
};

// `before` precedes each item and `separator` stands only between items: ".jpg" and ".tif" with
// "*" and ";" give "*.jpg;*.tif". An empty list gives an empty text.
std::string Joined(const std::vector<std::string>& items, const std::string& before,
                   const char* separator)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += before + items[i];
    }
    return text;
}

// Without a value the result is nullopt and the caller keeps what it has; a stored empty text
// comes back as an empty string, which is a value like any other.
std::optional<std::string> StoredString(const RegKey& key, std::string_view name)
{
    auto value = key.String(name);
    if (!value)
        return std::nullopt;
    // A value written with its terminator keeps only the text before it.
    const size_t zero = value->find('\0');
    if (zero != std::string::npos)
        value->resize(zero);
    return value;
}

std::string DropTrailingSeparator(std::string path)
{
    // The size test keeps a lone "/" from becoming an empty path.
    if (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

}  // namespace

// ---- byte order --------------------------------------------------------------------------

uint16_t GetU16(const uint8_t* bytes, bool bigEndian)
{
    return bigEndian ? uint16_t((bytes[0] << 8) | bytes[1]) : uint16_t((bytes[1] << 8) | bytes[0]);
}

uint32_t GetU32(const uint8_t* bytes, bool bigEndian)
{
    // The bytes are widened before the shift: as a plain int, a first byte of 0x80 or more shifted
    // by 24 would run into the sign bit.
    if (bigEndian)
        return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
               (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
    return (uint32_t(bytes[3]) << 24) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[1]) << 8) |
           uint32_t(bytes[0]);
}

void PutU16(uint16_t value, uint8_t* bytes, bool bigEndian)
{
    const uint8_t high = uint8_t(value >> 8), low = uint8_t(value);
    bytes[0] = bigEndian ? high : low;
    bytes[1] = bigEndian ? low : high;
}

void PutU32(uint32_t value, uint8_t* bytes, bool bigEndian)
{
    // i counts from the least significant byte: for 0x11223344, i = 0 takes 0x44, which goes to
    // index 3 in big-endian order and to index 0 in little-endian order.
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = uint8_t(value >> (8 * i));
        bytes[bigEndian ? 3 - i : i] = byte;
    }
}

uint16_t GetBE16(const uint8_t* bytes) { return GetU16(bytes, true); }
uint32_t GetBE32(const uint8_t* bytes) { return GetU32(bytes, true); }

// ---- the object --------------------------------------------------------------------------

TImgUtil::TImgUtil(const std::string& subkey)
{
    regSubkey = subkey.empty() ? std::string(kFallbackSubkey) : subkey;
    BuildExtensionTables();
    BuildFilterTexts();
    // The readers report through their results; libtiff must not print.
    TIFFSetErrorHandler(nullptr);
    // Both handlers are global to libtiff, so this silences it for the whole process, not just for
    // this object.
    TIFFSetWarningHandler(nullptr);
    // Cleared before LoadImgOpts, which may set optsChanged again; clearing it afterwards would
    // keep the defaults from being stored.
    optsChanged = 0;
    colOptsChanged = 0;
    LoadImgOpts();
    metaOff = 0;
    wantIptc = wantXmp = wantExif = wantComment = 0;
}

TImgUtil::~TImgUtil()
{
    // The last chance to store: changes that cannot be written here go with the object, and
    // nothing reports it.
    if (optsChanged || colOptsChanged)
        SaveImgOpts();
}

void TImgUtil::BuildExtensionTables()
{
    // The two vectors grow in step, so one index serves both; ImageTypeOf relies on that.
    for (const TExtEntry& entry : kImageExtTable) {
        imageExts.emplace_back(entry.ext);
        imageTypes.push_back(entry.type);
    }
    for (const char* ext : kVideoExtTable)
        videoExts.emplace_back(ext);
}

void TImgUtil::BuildFilterTexts()
{
    imageFilter = "Image Files (" + Joined(imageExts, "", ",") + ")";
    imagePatterns = Joined(imageExts, "*", ";");
    videoFilter = "Video Files (" + Joined(videoExts, "", ",") + ")";
    videoPatterns = Joined(videoExts, "*", ";");
    allFilter = "Image and Video Files";
    allPatterns = imagePatterns + ";" + videoPatterns;
}

int32_t TImgUtil::ImageTypeOf(const std::string& lowerExt) const
{
    // Stops at the shorter vector, since both are public and could change apart. The comparison is
    // exact: ".JPG" finds nothing and gives kImgNone.
    for (size_t i = 0; i < imageExts.size() && i < imageTypes.size(); ++i) {
        if (imageExts[i] == lowerExt)
            return imageTypes[i];
    }
    return kImgNone;
}

// The prefix takes 9 characters, which leaves 250 for regSubkey under kMaxKeyPath.
std::string TImgUtil::KeyPath() const { return "software\\" + regSubkey; }

void TImgUtil::LoadImgOpts()
{
    SavePrfx = "Sav";
    SelProf.clear();

    // Each flag records that a stored value was taken; whatever is still false after the reading
    // gets its default below.
    bool imgOptsAccepted = false;
    bool saveDirAccepted = false;
    bool colOptsAccepted = false;
    const std::string keyPath = KeyPath();
    // A path too long for the key buffer opens nothing rather than some other key.
    if (keyPath.size() <= kMaxKeyPath) {
        const RegKey key(RegScope::User, keyPath);
        if (key.Opens()) {
            if (auto bytes = key.BinaryOfSize("ImgOpts", kImgOptsSize)) {
                // The packed record is copied as stored and its fields are not range-checked here,
                // so code that needs a range has to clamp, as the JPEG 2000 writer does with
                // jpegQuality.
                std::memcpy(&ImgOpts, bytes->constData(), kImgOptsSize);
                imgOptsAccepted = true;
            }
            // A stored folder that no longer exists counts as missing and leads to the pictures
            // folder below.
            if (auto dir = StoredString(key, "SaveDir"); dir && !dir->empty() && DirExists(*dir)) {
                SaveDir = *dir;
                saveDirAccepted = true;
            }
            // A stored empty prefix is accepted and replaces "Sav".
            if (auto prefix = StoredString(key, "SavePrfx"))
                SavePrfx = *prefix;
            if (auto scripts = StoredString(key, "ScrptDir"))
                ScrptDir = *scripts;
            if (auto bytes = key.BinaryOfSize("ColOpts", kColOptsSize)) {
                std::memcpy(&ColOpts, bytes->constData(), kColOptsSize);
                colOptsAccepted = true;
            }
            if (auto profile = StoredString(key, "SelProf")) {
                SelProf = *profile;
                if (!SelProf.empty() && !FileExists(SelProf))
                    SelProf.clear();
            }
        }
    }

    if (imgOptsAccepted) {
        optsChanged = 0;
        // For an old record at most four characters count: "jpeg" survives, while stray bytes
        // behind it are cut before saveExt is taken.
        if (ImgOpts.recVersion < kFullExtVersion)
            ImgOpts.defaultExt[4] = ImgOpts.defaultExt[5] = '\0';
    } else {
        ImgOpts = kDefaultImgOpts;
        optsChanged = 1;
    }
    // An extension may fill all six bytes without a terminator, so the length is bounded by the
    // array.
    saveExt.assign(ImgOpts.defaultExt, strnlen(ImgOpts.defaultExt, sizeof(ImgOpts.defaultExt)));

    if (!saveDirAccepted) {
        const std::string pictures = DropTrailingSeparator(platform::PicturesFolder());
        if (!pictures.empty() && DirExists(pictures)) {
            SaveDir = pictures;
            optsChanged = 1;
        } else {
            SaveDir.clear();
        }
    }
    // These defaults do not raise colOptsChanged, so ColOpts is not written until something else
    // sets that flag.
    if (!colOptsAccepted)
        ColOpts = kDefaultColOpts;
}

void TImgUtil::SaveImgOpts()
{
    const std::string keyPath = KeyPath();
    if (keyPath.size() > kMaxKeyPath)
        return;
    RegKey key(RegScope::User, keyPath);
    const bool writeOpts = optsChanged != 0;
    const bool writeColOpts = colOptsChanged != 0;
    if (writeOpts) {
        // Stamped just before the write: with the usual 36 the next load finds a record not below
        // kFullExtVersion and keeps all six characters.
        ImgOpts.recVersion = optsVersion;
        key.SetBinary("ImgOpts", &ImgOpts, kImgOptsSize);
        key.SetString("SaveDir", SaveDir);
        key.SetString("SavePrfx", SavePrfx);
        key.SetString("ScrptDir", ScrptDir);
    }
    if (writeColOpts) {
        key.SetBinary("ColOpts", &ColOpts, kColOptsSize);
        if (!SelProf.empty())
            key.SetString("SelProf", SelProf);
    }
    // Flags stay set when the store could not be written, so a later save tries again.
    if (!key.Sync())
        return;
    if (writeOpts)
        optsChanged = 0;
    if (writeColOpts)
        colOptsChanged = 0;
}

}  // namespace BrxImgUt
