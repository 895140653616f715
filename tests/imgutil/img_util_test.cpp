/*
 * Checks how TImgUtil loads its options from the user's registry key when constructed and writes
 * them back when destroyed, and also covers the extension tables, existence checks, bounded string
 * copies and byte-order helpers. Tests that touch settings create a ScopedSettings first, then
 * seed values through StoreBinary or StoreString, and only then construct a TImgUtil. Where a test
 * looks at what was saved, the object sits in an inner scope, so that its destructor has run
 * before the key is read again. Option records are compared as raw bytes, because that is the form
 * in which they are stored.
 */
#include "imgutil/img_util.h"

#include "platform/data_folders.h"
#include "platform/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using BrxImgUt::TImgOptsRec;
using BrxImgUt::TImgUtil;

constexpr const char* kSubkey = "Brindlex\\Quoril";
// Must stay kSubkey with "software\\" in front: the tests reach the store directly through this
// key, while TImgUtil is given only kSubkey. If the two drift apart, seeded values no longer reach
// the object.
constexpr const char* kKey = "software\\Brindlex\\Quoril";

// The user's pictures folder for the length of a test; made when missing and then removed
// again (only if still empty), since the test-mode paths do not cover it.
class PicturesFolder {
public:
    // made_ becomes true only when the path is known, the folder was missing and mkpath succeeded,
    // so a folder that existed beforehand is not touched by the destructor.
    PicturesFolder() : path_(platform::PicturesFolder())
    {
        const QString folder = QString::fromStdString(path_);
        made_ = !path_.empty() && !QDir(folder).exists() && QDir().mkpath(folder);
    }
    ~PicturesFolder()
    {
        if (made_)
            QDir().rmdir(QString::fromStdString(path_));
    }
    // Returns a reference into this object. Tests bind it to a local reference, so the
    // PicturesFolder must live as long as that local.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

// Sync comes before the return so that a TImgUtil constructed next finds the value. A failed
// ASSERT leaves only this helper: the calling test is marked as failed but keeps running.
void StoreBinary(const char* name, const QByteArray& bytes)
{
    RegKey key(RegScope::User, kKey);
    key.SetBinary(name, bytes);
    ASSERT_TRUE(key.Sync());
}

// Also used to place text under a name that normally holds binary data, which lets a test check
// that the value's type matters.
void StoreString(const char* name, const std::string& text)
{
    RegKey key(RegScope::User, kKey);
    key.SetString(name, text);
    ASSERT_TRUE(key.Sync());
}

// Copies the whole record, padding included, so two records compare equal only if their padding
// bytes match too. The result does not depend on the record staying alive.
QByteArray BytesOf(const TImgOptsRec& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

QByteArray DefaultImgOptsBytes() { return BytesOf(BrxImgUt::kDefaultImgOpts); }

// The single byte is arbitrary; the tests need only the file's existence. The QFile destructor
// closes it before the caller goes on.
void MakeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// An empty part after the last separator is dropped: "a;b;" gives 2 parts, as "a;b" does, and an
// empty text gives none. Counts taken from it therefore do not reveal a trailing separator.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    return parts;
}

// Pins the byte layout, since the record goes to the registry as it lies in memory. Moving or
// resizing a field would make options that are already stored read back wrongly.
TEST(ImgOptsFormat, DefaultRecordBytes)
{
    const QByteArray bytes = DefaultImgOptsBytes();
    ASSERT_EQ(bytes.size(), 36);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    EXPECT_EQ(b[0], 0);
    // Both strings are built with an explicit length of 6, so the zeros after "jpg" are compared
    // as well; without the length the text would end at the first zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 1), 6), std::string("jpg\0\0\0", 6));
    // Byte 7 is recVersion. It is 0 in the built-in defaults but 36 in a record that has been
    // saved, which the later tests allow for.
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(BrxImgUt::GetU32(b + 8, false), 92u);
    EXPECT_EQ(b[12], 1);
    // Passing false reads the lowest byte first: 32946 is 0x80B2, so bytes 16 to 19 are B2 80 00
    // 00.
    EXPECT_EQ(BrxImgUt::GetU32(b + 16, false), 32946u);
    EXPECT_EQ(BrxImgUt::GetU32(b + 20, false), 1u);
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(b[28], 1);
    EXPECT_EQ(BrxImgUt::GetU16(b + 30, false), 72u);
    EXPECT_EQ(b[32], 0);
    // The gaps between fields have to be zero because whole records are compared with each other
    // and written out byte for byte.
    for (int padding : {13, 14, 15, 26, 27, 29, 33, 34, 35})
        EXPECT_EQ(b[padding], 0) << "byte " << padding;

    const auto* c = reinterpret_cast<const uint8_t*>(&BrxImgUt::kDefaultColOpts);
    EXPECT_EQ(BrxImgUt::GetU32(c, false), 1u);
    // Only the first 4 bytes of the 60-byte colour record hold a non-zero default.
    for (int i = 4; i < 60; ++i)
        EXPECT_EQ(c[i], 0) << "byte " << i;
}

// imageExts and imageTypes run in parallel, so an entry added to one needs its partner at the same
// index in the other: index 13 pairs ".dng" with 11. Extensions may share a code, as ".j2k" and
// ".jp2" share 7.
TEST(ImgUtilTables, ExtensionTableInOrderWithTypeCodes)
{
    quoril_test::ScopedSettings settings;
    const TImgUtil util(kSubkey);
    const std::vector<std::string> exts = {".jpg", ".jpeg", ".tif", ".tiff", ".bmp",
                                           ".png", ".ppm",  ".tga", ".j2k",  ".jp2",
                                           ".jpc", ".ras",  ".psd", ".dng"};
    const std::vector<int32_t> types = {2, 2, 3, 3, 1, 4, 5, 6, 7, 7, 8, 9, 10, 11};
    EXPECT_EQ(util.imageExts, exts);
    EXPECT_EQ(util.imageTypes, types);
    EXPECT_EQ(util.videoExts.size(), 16u);
    EXPECT_EQ(util.videoExts.front(), ".avi");
    EXPECT_EQ(util.videoExts.back(), ".vob");
    EXPECT_EQ(util.ImageTypeOf(".tiff"), 3);
    EXPECT_EQ(util.ImageTypeOf(".dng"), 11);
    EXPECT_EQ(util.ImageTypeOf(".gif"), BrxImgUt::kImgNone);
    EXPECT_EQ(util.ImageTypeOf(""), BrxImgUt::kImgNone);
}

TEST(ImgUtilTables, FilterTexts)
{
    quoril_test::ScopedSettings settings;
    const TImgUtil util(kSubkey);
    EXPECT_EQ(util.imageFilter,
              "Image Files (.jpg,.jpeg,.tif,.tiff,.bmp,.png,.ppm,.tga,.j2k,.jp2,.jpc,.ras,.psd,"
              ".dng)");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(util.imagePatterns.rfind("*.jpg;*.jpeg;", 0), 0u);
    EXPECT_EQ(util.videoFilter.rfind("Video Files (.avi,.wmv,", 0), 0u);
    EXPECT_EQ(util.videoFilter.back(), ')');
    EXPECT_EQ(util.allFilter, "Image and Video Files");

    const std::vector<std::string> all = SplitAt(util.allPatterns, ';');
    ASSERT_EQ(all.size(), util.imageExts.size() + util.videoExts.size());
    // Image patterns come first, then video patterns: the 14 image entries take indexes 0 to 13,
    // so index 14 must be the first video pattern.
    EXPECT_EQ(all[13], "*.dng");
    EXPECT_EQ(all[14], "*.avi");
    EXPECT_EQ(all.back(), "*.vob");
    EXPECT_EQ(SplitAt(util.imagePatterns, ';').size(), 14u);
    EXPECT_EQ(SplitAt(util.videoPatterns, ';').size(), 16u);
}

// With nothing stored, the constructor fills in defaults and marks the options as changed, and
// that mark is what makes the destructor write them.
TEST(ImgUtilOptions, NoKeyGivesDefaultsAndDestroyWritesThem)
{
    quoril_test::ScopedSettings settings;
    // Created before the TImgUtil so that the default save folder exists while the options are
    // loaded.
    const PicturesFolder picturesFolder;
    const std::string& pictures = picturesFolder.path();
    ASSERT_FALSE(pictures.empty());
    {
        TImgUtil util(kSubkey);
        EXPECT_EQ(util.regSubkey, kSubkey);
        EXPECT_EQ(BytesOf(util.ImgOpts), DefaultImgOptsBytes());
        EXPECT_EQ(std::memcmp(&util.ColOpts, &BrxImgUt::kDefaultColOpts, 60), 0);
        EXPECT_EQ(util.saveExt, "jpg");
        EXPECT_EQ(util.SavePrfx, "Sav");
        EXPECT_EQ(util.SaveDir, pictures);
        EXPECT_EQ(util.ScrptDir, "");
        EXPECT_EQ(util.SelProf, "");
        EXPECT_EQ(util.optsChanged, 1);
        EXPECT_EQ(util.colOptsChanged, 0);
        // Loading alone must not write; the record appears only once the object is destroyed.
        EXPECT_FALSE(RegKey(RegScope::User, kKey).Has("ImgOpts"));
    }
    const RegKey key(RegScope::User, kKey);
    const auto stored = key.BinaryOfSize("ImgOpts", 36);
    ASSERT_TRUE(stored);
    EXPECT_EQ(uint8_t(stored->at(7)), 36);
    // The saved record differs from the defaults in one byte only, the version at offset 7, so
    // that byte is patched before the full comparison.
    QByteArray expected = DefaultImgOptsBytes();
    expected[7] = 36;
    EXPECT_EQ(*stored, expected);
    EXPECT_EQ(key.String("SaveDir"), pictures);
    EXPECT_EQ(key.String("SavePrfx"), "Sav");
    EXPECT_EQ(key.String("ScrptDir"), "");
    // Nothing marks the colour options changed, so they are never written.
    EXPECT_FALSE(key.Has("ColOpts"));
    EXPECT_FALSE(key.Has("SelProf"));
}

// Saves edited options with one object, reads them with a second, and then shows that the second
// does not write when it is destroyed.
TEST(ImgUtilOptions, StoredOptionsRoundTripWithoutRewrite)
{
    quoril_test::ScopedSettings settings;
    const PicturesFolder picturesFolder;
    QTemporaryDir saveDir;
    {
        // The store is empty here, so optsChanged is already 1 and the edits below are saved on
        // destruction without setting any flag.
        TImgUtil util(kSubkey);
        util.ImgOpts.jpegQuality = 77;
        std::memcpy(util.ImgOpts.defaultExt, "png\0\0\0", 6);
        util.SaveDir = saveDir.path().toStdString();
        util.SavePrfx = "";
        util.ScrptDir = "/no/such/scripts";
    }
    {
        TImgUtil util(kSubkey);
        // Stays 0 because the record has the right size and the saved folder still exists; saveDir
        // therefore has to outlive this block.
        EXPECT_EQ(util.optsChanged, 0);
        EXPECT_EQ(util.ImgOpts.jpegQuality, 77);
        EXPECT_EQ(util.ImgOpts.recVersion, 36);
        EXPECT_EQ(util.saveExt, "png");
        EXPECT_EQ(util.SaveDir, saveDir.path().toStdString());
        // A stored empty prefix replaces "Sav"; the script folder need not exist.
        EXPECT_EQ(util.SavePrfx, "");
        EXPECT_EQ(util.ScrptDir, "/no/such/scripts");

        // An unchanged object leaves the store alone when destroyed.
        StoreString("SavePrfx", "Other");
        // Changing a field does not set optsChanged. The destructor therefore writes nothing, and
        // "Other", stored while this object was alive, survives.
        util.SavePrfx = "Lost";
    }
    EXPECT_EQ(TImgUtil(kSubkey).SavePrfx, "Other");
}

// Tries an empty value and the sizes just below and just above the right one, 36. Each must leave
// the defaults in place and mark the options for rewriting.
TEST(ImgUtilOptions, ImgOptsOfWrongSizeIsIgnoredAndRewritten)
{
    for (int size : {0, 35, 37}) {
        SCOPED_TRACE(size);
        // Made anew on each pass, so that the corrected record written for one size cannot be
        // picked up by the next.
        quoril_test::ScopedSettings settings;
        // The filler 7 differs from the default bytes, so even a partial copy of the bad value
        // would show in the comparison.
        StoreBinary("ImgOpts", QByteArray(size, '\x07'));
        {
            TImgUtil util(kSubkey);
            EXPECT_EQ(BytesOf(util.ImgOpts), DefaultImgOptsBytes());
            EXPECT_EQ(util.optsChanged, 1);
        }
        // Read without asking for a size, so that a record of the wrong length would reach the
        // size check below.
        const auto stored = RegKey(RegScope::User, kKey).Binary("ImgOpts");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), 36);
        EXPECT_EQ(uint8_t(stored->at(7)), 36);
    }
}

// The text has 36 characters, the size of a valid record, so only the type of the value can be the
// reason for rejecting it.
TEST(ImgUtilOptions, ImgOptsOfAnotherTypeIsIgnored)
{
    quoril_test::ScopedSettings settings;
    StoreString("ImgOpts", std::string(36, 'a'));
    const TImgUtil util(kSubkey);
    EXPECT_EQ(BytesOf(util.ImgOpts), DefaultImgOptsBytes());
    EXPECT_EQ(util.optsChanged, 1);
}

// Records with a version below 35 give only the first four letters of defaultExt; from 35 on, all
// six count. The cases 34 and 35 sit on either side of that limit.
TEST(ImgUtilOptions, OldRecordVersionKeepsFourExtensionLetters)
{
    struct Case {
        uint8_t version;
        const char* saveExt;
    };
    for (const Case& c : {Case{0, "abcd"}, Case{34, "abcd"}, Case{35, "abcdef"},
                          Case{36, "abcdef"}}) {
        SCOPED_TRACE(int(c.version));
        quoril_test::ScopedSettings settings;
        TImgOptsRec record = BrxImgUt::kDefaultImgOpts;
        std::memcpy(record.defaultExt, "abcdef", 6);
        record.recVersion = c.version;
        record.jpegQuality = 55;
        StoreBinary("ImgOpts", BytesOf(record));
        const TImgUtil util(kSubkey);
        EXPECT_EQ(util.saveExt, c.saveExt);
        // The old version affects only the extension; the other options in the record are still
        // taken over.
        EXPECT_EQ(util.ImgOpts.jpegQuality, 55);
    }
}

// A stored save folder is used only if it exists as a folder when the options load; otherwise the
// pictures folder replaces it and the options count as changed.
TEST(ImgUtilOptions, SaveDirMustNameAFolder)
{
    quoril_test::ScopedSettings settings;
    const PicturesFolder picturesFolder;
    const std::string& pictures = picturesFolder.path();
    QTemporaryDir work;
    const QString gone = work.path() + "/gone";
    QDir().mkpath(gone);
    // A valid record is stored first because a missing one would set optsChanged by itself and
    // hide the effect of SaveDir.
    StoreBinary("ImgOpts", DefaultImgOptsBytes());
    StoreString("SaveDir", gone.toStdString());
    {
        const TImgUtil util(kSubkey);
        EXPECT_EQ(util.SaveDir, gone.toStdString());
        EXPECT_EQ(util.optsChanged, 0);
    }
    QDir(gone).removeRecursively();
    {
        const TImgUtil util(kSubkey);
        EXPECT_EQ(util.SaveDir, pictures);
        EXPECT_EQ(util.optsChanged, 1);
    }
    // The replacement was written when the object in the block above was destroyed, so the stale
    // path is gone from the store.
    EXPECT_EQ(RegKey(RegScope::User, kKey).String("SaveDir"), pictures);

    // A file is no folder either.
    const QString file = work.path() + "/file.jpg";
    MakeFile(file);
    StoreString("SaveDir", file.toStdString());
    EXPECT_EQ(TImgUtil(kSubkey).SaveDir, pictures);
}

// A colour record of 59 or 61 bytes leaves the defaults in place and, unlike a bad ImgOpts, does
// not mark anything for rewriting. At 60 bytes, checking the first and last byte shows that the
// whole record was copied.
TEST(ImgUtilOptions, ColOptsOnlyAtExactSize)
{
    for (int size : {59, 60, 61}) {
        SCOPED_TRACE(size);
        quoril_test::ScopedSettings settings;
        StoreBinary("ColOpts", QByteArray(size, '\x05'));
        const TImgUtil util(kSubkey);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&util.ColOpts);
        if (size == 60) {
            EXPECT_EQ(bytes[0], 5);
            EXPECT_EQ(bytes[59], 5);
        } else {
            EXPECT_EQ(std::memcmp(bytes, &BrxImgUt::kDefaultColOpts, 60), 0);
        }
        EXPECT_EQ(util.colOptsChanged, 0);
    }
}

// A profile path whose file is missing loads as an empty string. Each temporary TImgUtil is
// destroyed at the end of its statement, so the next StoreString has the last word.
TEST(ImgUtilOptions, SelProfKeptOnlyWhenTheFileExists)
{
    quoril_test::ScopedSettings settings;
    QTemporaryDir work;
    const QString profile = work.path() + "/screen.icc";
    MakeFile(profile);
    StoreString("SelProf", profile.toStdString());
    EXPECT_EQ(TImgUtil(kSubkey).SelProf, profile.toStdString());
    StoreString("SelProf", (work.path() + "/missing.icc").toStdString());
    EXPECT_EQ(TImgUtil(kSubkey).SelProf, "");
}

TEST(ImgUtilOptions, EmptySubkeyUsesTheFallback)
{
    quoril_test::ScopedSettings settings;
    const TImgUtil util("");
    EXPECT_EQ(util.regSubkey, "Brindlex\\Prismond");
}

// Editing ColOpts is not enough: colOptsChanged has to be set by hand before saving.
TEST(ImgUtilOptions, ColOptsWrittenOnlyWhenMarked)
{
    quoril_test::ScopedSettings settings;
    {
        TImgUtil util(kSubkey);
        util.ColOpts.keep4 = 9;
        util.colOptsChanged = 1;
        util.SaveImgOpts();
        // An explicit save clears both flags, which leaves the destructor nothing more to write.
        EXPECT_EQ(util.optsChanged, 0);
        EXPECT_EQ(util.colOptsChanged, 0);
    }
    const RegKey key(RegScope::User, kKey);
    const auto stored = key.BinaryOfSize("ColOpts", 60);
    ASSERT_TRUE(stored);
    // keep4 lies at offset 4 of the stored record, lowest byte first.
    EXPECT_EQ(BrxImgUt::GetU32(reinterpret_cast<const uint8_t*>(stored->constData()) + 4, false),
              9u);
    // An empty profile is not written.
    EXPECT_FALSE(key.Has("SelProf"));
}

// The three checks differ on purpose: FileExists accepts files, folders and wildcard patterns,
// DirExists accepts folders only, and PathExists takes the name literally.
TEST(ImgUtilFiles, ExistenceChecks)
{
    QTemporaryDir work;
    const std::string root = work.path().toStdString();
    QDir(work.path()).mkdir("sub");
    // The upper-case extension lets the "*.jpg" case show that patterns ignore case.
    MakeFile(work.path() + "/Photo.JPG");
    MakeFile(work.path() + "/a*b?.txt");

    // The flags are the expected results of FileExists, DirExists and PathExists, in that order.
    struct Case {
        std::string path;
        bool file, dir, any;
    };
    const Case cases[] = {
        {root, true, true, true},
        {root + "/sub", true, true, true},
        {root + "/sub/", true, true, true},
        {root + "/Photo.JPG", true, false, true},
        {root + "/*.jpg", true, false, false},   // a pattern with a match, any case
        {root + "/Ph?to.*", true, false, false},
        {root + "/*.png", false, false, false},
        {root + "/s*", true, false, false},      // a matching folder counts
        {root + "/sub/*", false, false, false},  // an empty folder holds no match
        {root + "/a*b?.txt", true, false, true}, // names may hold the wildcards themselves
        {root + "/missing", false, false, false},
        {root + "/missing/*.jpg", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BrxImgUt::FileExists(c.path), c.file);
        EXPECT_EQ(BrxImgUt::DirExists(c.path), c.dir);
        EXPECT_EQ(BrxImgUt::PathExists(c.path), c.any);
    }
    EXPECT_TRUE(TImgUtil::FileExists(root + "/*.JPG"));
}

// The size counts the terminating zero: "abcde" fills 6 bytes exactly, while "abcdef" would need 7
// and yields an empty string, not a shortened one. A null source also gives an empty string.
TEST(ImgUtilStrings, CopyStrSafeRejectsWhatDoesNotFit)
{
    char buffer[6];
    // Filled with letters and no zero, so that a terminator the copy failed to write would not go
    // unnoticed.
    std::memset(buffer, 'z', sizeof buffer);
    BrxImgUt::CopyStrSafe("abcde", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abcde");
    BrxImgUt::CopyStrSafe("abcdef", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    BrxImgUt::CopyStrSafe("", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    BrxImgUt::CopyStrSafe(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    BrxImgUt::CopyStrSafe("a", buffer, 0);  // nothing may be touched

    // For wide text the size is in characters, not bytes: three letters and the zero make 4.
    char16_t wide[4];
    BrxImgUt::CopyWStrSafe(u"abc", wide, 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    BrxImgUt::CopyWStrSafe(u"abcd", wide, 4);
    EXPECT_EQ(std::u16string(wide), u"");
}

TEST(ImgUtilBytes, ByteOrderHelpers)
{
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(BrxImgUt::GetU16(bytes, false), 0x3412u);
    EXPECT_EQ(BrxImgUt::GetU16(bytes, true), 0x1234u);
    EXPECT_EQ(BrxImgUt::GetU32(bytes, false), 0x78563412u);
    EXPECT_EQ(BrxImgUt::GetU32(bytes, true), 0x12345678u);
    EXPECT_EQ(BrxImgUt::GetBE16(bytes), 0x1234u);
    EXPECT_EQ(BrxImgUt::GetBE32(bytes), 0x12345678u);

    // Every byte has its top bit set, which would expose sign extension while the bytes are being
    // combined.
    const uint8_t high[4] = {0xFF, 0xFE, 0xFD, 0xFC};
    EXPECT_EQ(BrxImgUt::GetU32(high, true), 0xFFFEFDFCu);

    for (bool big : {false, true}) {
        uint8_t out[4] = {};
        BrxImgUt::PutU32(0xA1B2C3D4u, out, big);
        EXPECT_EQ(BrxImgUt::GetU32(out, big), 0xA1B2C3D4u);
        // Reading back with the same flag would also succeed if both directions were swapped
        // alike, so the first byte in memory is checked on its own.
        EXPECT_EQ(out[0], big ? 0xA1 : 0xD4);
        BrxImgUt::PutU16(0xBEEF, out, big);
        EXPECT_EQ(BrxImgUt::GetU16(out, big), 0xBEEFu);
        EXPECT_EQ(out[0], big ? 0xBE : 0xEF);
    }
}

}  // namespace
