// The options import: both settings scopes, defaults, upgrades, class blocks and paths.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/class_blocks.h"
#include "engine/engine.h"
#include "engine/options_format.h"
#include "engine/options_import.h"
#include "engine/engine_parts.h"
#include "platform/data_folders.h"
#include "test_support.h"

namespace {

// The default blocks written out a second time, kept apart from the program's table so that a
// slip in either shows.
struct TListedBlock {
    // Name of the stored setting, compared with the table entry at the same index.
    const char* name;
    // The bytes of the block in memory order, as spaced hex.
    const char* hex;
};
// The entries must stand in the order of kClassBlocks, since the test below pairs the two lists by
// index. A block added there needs its listing at the same place here.
const TListedBlock kListedBlocks[] = {
    {"StylPrms", "32 00 00 00 32 00 00 00 00 00 00 00 64 00 00 00 01 00 00 00 00 00 01 00 01 00 01 00 00 00 00 00"},
    {"CombPrms", "0f 00 00 00 32 00 00 00 07 00 00 00 1e 00 00 00 00 00 00 00 64 00 00 00 01 00 00 00 00 00 01 00 01 00 01 00 00 00 00 00"},
    {"StrcPrms", "07 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"ShrkPrms", "64 00 00 00 00 00 00 00 04 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"GrowPrms", "64 00 00 00 00 00 00 00 04 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"TwstPrms", "64 00 00 00 03 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"SlshPrms", "0c 00 01 00 64 00 fa 00 2c 28 16 00 2b 35 40 00 00 00 00 00 01 00 02 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"CntrPrms", "42 00 42 00 00 00 2c 00 01 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"RumpPrms", "8d 00 90 00 00 00 01 00 02 00 58 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 00 00"},
    {"WarpPrms", "1a 01 00 00 00 00 08 00 16 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"SpryPrms", "42 00 10 00 00 00 0f 00 37 00 00 00 58 43 31 00 00 00 00 00 01 00 00 00 00 00 01 00 01 00 01 00 00 00 00 00"},
    {"ClonPrms", "66 00 90 00 00 00 00 00 05 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"BlomPrms", "37 00 79 00 00 00 02 00 00 00 08 00 01 00 00 00 21 24 32 00 b1 47 38 00 04 00 05 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 00 00"},
    {"ErptPrms", "21 00 02 00 00 00 02 00 d8 d8 d8 00 0c 0c 0c 00 08 00 0a 00 00 00 2c 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 01 00 00 01 00 01 00 00 00"},
    {"WhskPrms", "6f 00 63 00 01 00 00 00 02 00 08 00 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 01 00 01 00 00 00"},
    {"DrstPrms", "1a 01 2c 00 01 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"MutaPrms", "1a 01 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"ShinPrms", "1a 01 02 00 00 00 2c 00 dd aa 44 00 00 00 00 00 ff ff ff 00 00 00 64 00 08 00 03 00 64 00 03 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"MoscPrms", "58 02 e0 01 06 00 16 00 05 00 01 00 21 00 14 00 00 00 00 00 01 00 87 00 ff ff ff 00 00 00 00 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"LiftPrms", "58 02 e0 01 00 00 16 00 58 00 14 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"TintPrms", "1a 01 01 00 02 00 00 00 00 00 00 00 2d 00 5a 00 3b 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 42 58 2c 2c 2c 2c 00 00 01 00 01 00 00 00 00 00 00 00 00 00"},
    {"MeshPrms", "08 00 02 00 00 00 01 00 d8 d8 d8 00 0c 0c 0c 00 08 00 00 00 00 00 58 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"RelfPrms", "42 00 00 00 0c 00 02 00 02 00 00 00 01 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"SmerPrms", "42 00 10 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 01 00 01 00 00 00"},
    {"WipePrms", "42 00 00 00 2c 00 01 00 5f 41 41 00 00 00 01 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"DropPrms", "42 00 00 00 bc 01 00 00 00 00 00 00 0b 00 00 00 36 ff ff ff 02 00 00 00 04 00 00 00 01 01 00 02 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"WavePrms", "2c 00 00 00 bc 01 00 00 21 00 00 00 44 fe ff ff 04 00 00 00 04 00 00 00 01 00 00 00 00 00 00 00 01 00 00 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"BublPrms", "2c 00 00 00 bc 01 00 00 08 00 00 00 91 ff ff ff 02 00 00 00 04 00 00 00 01 01 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"VrtxPrms", "a1 00 00 00 07 00 00 00 2c 00 00 00 05 00 00 00 02 00 00 00 08 00 00 00 04 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"MeltPrms", "4d 00 00 00 05 00 00 00 10 00 00 00 03 00 00 00 01 00 00 00 00 00 00 00 04 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00 00 00"},
    {"FlowPrms", "2c 00 bc 01 de 00 00 00 21 00 44 fe 58 00 01 00 04 00 04 00 01 01 00 00 0e 00 01 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"QuakPrms", "9e 01 9e 01 78 03 16 00 00 00 a1 00 a1 00 9a 02 10 00 00 00 04 00 04 00 00 00 01 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"AuraPrms", "8d 00 3c 00 02 00 04 00 02 00 00 00 02 00 02 00 28 00 3c 00 01 00 02 00 04 00 00 00 02 00 00 00 00 00 04 00 01 00 01 00 01 08 01 04 01 01 00 00 00 00 00 00 00 00"},
    {"BeamPrms", "58 00 00 00 37 00 02 00 04 00 02 00 01 00 18 01 01 00 02 00 21 00 02 00 37 00 01 00 02 00 04 00 01 00 04 01 05 00 00 00 04 00 01 00 01 00 01 08 01 04 01 01 00 00 00 00 00 00 00 00"},
    {"FrstPrms", "58 00 12 00 00 00 01 00 01 00 00 00 2c 00 12 00 00 00 02 00 00 00 00 00 02 00 04 00 01 01 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 01 00 00 00 00 00 00 00 00 01 00 01 00 01 00"},
    {"BoltPrms", "08 00 37 00 00 00 04 00 02 00 02 00 03 00 02 00 02 00 37 00 01 00 04 00 04 00 01 00 02 00 01 00 04 00 01 00 00 00 01 00 01 00 01 00 01 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"MirgPrms", "94 01 94 01 00 00 0b 00 0b 00 01 00 00 00 0b 00 02 00 00 00 00 00 a1 00 a1 00 00 00 0b 00 0b 00 01 00 00 00 0b 00 02 00 00 00 04 00 01 00 00 00 01 00 01 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"ClodPrms", "90 01 2c 01 00 00 16 00 16 00 04 00 04 00 0b 00 02 00 01 00 c6 aa 96 00 09 1d 3c 00 00 00 00 00 78 00 64 00 00 00 16 00 10 00 04 00 04 00 0b 00 02 00 01 00 a1 56 53 00 0c 0c 0c 00 00 00 04 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"BlazPrms", "90 01 2c 01 00 00 16 00 16 00 04 00 08 00 00 00 d4 00 00 00 2c 2c 2c 00 00 00 96 00 78 00 02 00 16 00 14 00 04 00 08 00 00 00 07 00 ff ff ff 00 00 00 00 00 04 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"BustPrms", "90 01 2c 01 00 00 37 00 16 00 04 00 04 00 0b 00 02 00 00 00 1d 2f 50 00 3c 75 54 00 00 00 00 00 96 00 78 00 03 00 37 00 10 00 04 00 04 00 0b 00 02 00 01 00 a1 56 53 00 40 2f 46 00 00 00 04 00 01 00 00 00 01 00 01 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"PlopPrms", "65 00 52 00 02 00 0b 00 28 00 00 00 04 00 0b 00 07 00 04 00 1e 1d 28 00 b5 9d 90 00 01 00 00 00 32 00 28 00 00 00 09 00 28 00 00 00 04 00 0b 00 07 00 01 00 2b 34 2d 00 e4 59 30 00 01 00 04 00 01 00 00 00 01 00 01 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"CratPrms", "65 00 00 00 0b 00 16 00 00 00 00 00 00 00 00 00 2e 22 11 00 00 00 08 00 01 00 03 00 aa 66 22 00 00 00 00 00 2c 00 02 00 06 00 16 00 00 00 00 00 00 00 00 00 2e 22 11 00 00 00 06 00 01 00 03 00 aa 66 22 00 00 00 00 00 04 00 01 00 01 00 01 00 01 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00"},
};

QByteArray FromHex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

// Takes the record's raw memory, so comparisons also cover fields without a check of their own. T
// has to be a plain record, because a pointer or string inside it would be compared by address and
// not by content.
template <class T>
QByteArray BytesOf(const T& rec)
{
    return QByteArray(reinterpret_cast<const char*>(&rec), int(sizeof rec));
}

// Stores one value in the machine or the user scope. The sync writes it out at once, so that
// settings opened later by the engine find it. Values have to be put before the engine is made.
void Put(QSettings::Scope scope, const char* name, const QVariant& value)
{
    QSettings settings(QSettings::NativeFormat, scope, "Brindlex", "Quoril");
    settings.setValue(name, value);
    settings.sync();
}
void PutSystem(const char* name, const QVariant& value) { Put(QSettings::SystemScope, name, value); }
void PutUser(const char* name, const QVariant& value) { Put(QSettings::UserScope, name, value); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The arguments of one ApplyUiScale call as they arrived.
struct TScaleCall {
    char style, size;
    bool dark;
};
// Parts without an image utility or a library that record the interface scale handed down.
class TScaleRecorder final : public TEngineParts {
public:
    // The engine gets null here and has to run its import without an image utility.
    BrxImgUt::TImgUtil* ImageUtil() override { return nullptr; }
    void OpenSequonLibrary(TQuoEngine&) override {}
    void CloseSequonLibrary() override {}
    // Calls are added to a list and not overwritten, so a test can see how many there were as well
    // as their values.
    void ApplyUiScale(char style, char size, bool dark) override { calls.push_back({style, size, dark}); }
    std::vector<TScaleCall> calls;
};

// Tests store settings and create files first, then call Make, and read the results from the
// engine. What a test stores after Make cannot show up in that engine's import.
class OptionsImport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(files_.isValid()); }
    // Ends the engine while the settings scope, the folder and the recorder it points to still
    // exist.
    void TearDown() override { engine_.reset(); }

    // Builds the engine from the settings stored so far. By default it runs as the saver, which
    // starts with the default map whatever is stored, so tests of stored map values pass 0. The
    // new engine is made before an old one is released, which is why the loops below reset engine_
    // themselves.
    TQuoEngine& Make(uint8_t saverFlag = 1)
    {
        engine_ = std::make_unique<TQuoEngine>(nullptr, saverFlag, &scale_);
        return *engine_;
    }
    // The context holds the options as plain bytes. This turns them into a record copy, so
    // changing the result does not touch the engine.
    TQuoOptsRec Opts() const { return QuoOptsFromBytes(engine_->ctx->quoOpts); }

    // Makes an empty file, with the folders above it, and returns its full path. The import checks
    // that paths exist, so a test of an accepted path needs a real file.
    std::string NewFile(const std::string& name)
    {
        const std::string path = files_.path().toStdString() + "/" + name;
        QDir().mkpath(Q(platform::FolderOf(path)));
        QFile file(Q(path));
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns a string.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    std::string NewFolder(const std::string& name)
    {
        const std::string path = files_.path().toStdString() + "/" + name;
        QDir().mkpath(Q(path));
        return path;
    }
    // No test creates the folder "missing", so a path from here names nothing on disk.
    std::string Missing(const std::string& name) const { return files_.path().toStdString() + "/missing/" + name; }

    // Stands first among the members and is therefore destroyed last, after the engine that reads
    // the settings.
    quoril_test::ScopedSettings settings_;
    QTemporaryDir files_;
    // Has to stand before engine_, which is given its address.
    TScaleRecorder scale_;
    std::unique_ptr<TQuoEngine> engine_;
};

// The defaults with a chosen version and a fixed size letter. The default letter depends on the
// desktop, so a fixed one keeps results the same on different screens.
TQuoOptsRec StoredOpts(int16_t version)
{
    TQuoOptsRec opts = kDefaultQuoOpts;
    opts.version = version;
    opts.uiSize = 'e';
    return opts;
}

// ---------------------------------------------------------------------------------------------
// Nothing stored

TEST_F(OptionsImport, NothingStoredGivesTheDefaultBlocks)
{
    TQuoEngine& e = Make();
    TQuoOptsRec expected = kDefaultQuoOpts;
    // The letter comes from the desktop the test runs on, so it cannot be written down as a
    // constant.
    expected.uiSize = DesktopSizeLetter();
    EXPECT_EQ(BytesOf(Opts()), BytesOf(expected));
    // The context also keeps some options as fields of their own, and these must agree with the
    // byte block.
    EXPECT_EQ(e.ctx->speedCode, 3);
    EXPECT_EQ(e.ctx->effectsArea, 10);
    EXPECT_EQ(e.ctx->BackgroundColour(), 0x00242424u);
    EXPECT_EQ(BytesOf(e.maskOpts), BytesOf(DefaultMaskOpts(31)));
    EXPECT_EQ(e.maskOpts.colour, 0x00333333);
    EXPECT_EQ(e.maskOpts.pictureContrast, 166);
    EXPECT_EQ(e.colourTriples[2], (std::array<int32_t, 3>{0, 1, 3}));
    EXPECT_EQ(e.colourTriples[23], (std::array<int32_t, 3>{1, 0, 3}));
}

TEST_F(OptionsImport, DefaultOptionBlocksMatchTheirListings)
{
    TQuoEngine& e = Make();
    QByteArray quoOpts = FromHex(
        "00 01 01 00 01 00 00 01 00 00 00 0a 03 00 00 00 00 57 01 01 00 00 00 00 01 01 63 1b 02 02 01 00"
        " 00 00 00 00 00 00 00 00 00 00 00 00 24 24 24 00");
    // Byte 21 is the size letter. The listing holds 00 there as a place to fill, since the value
    // depends on the desktop.
    quoOpts[21] = DesktopSizeLetter();
    EXPECT_EQ(BytesOf(e.ctx->quoOpts).toHex(' '), quoOpts.toHex(' '));
    const QByteArray maskOpts =
        FromHex("1f 00 02 00 33 33 33 00 01 00 00 00 00 00 00 64 a6 01 01 00 80 80") + QByteArray(42, '\0');
    EXPECT_EQ(BytesOf(e.maskOpts).toHex(' '), maskOpts.toHex(' '));
}

TEST_F(OptionsImport, EveryDefaultClassBlockMatchesItsListing)
{
    TQuoEngine& e = Make();
    // Checked before the loop, which indexes both lists up to kClassBlockCount and would run past
    // the end of a shorter one.
    ASSERT_EQ(std::size(kListedBlocks), size_t(kClassBlockCount));
    for (int i = 0; i < kClassBlockCount; ++i) {
        SCOPED_TRACE(kListedBlocks[i].name);
        EXPECT_STREQ(kClassBlocks[size_t(i)].valueName, kListedBlocks[i].name);
        // as_const selects the reading form of ClassBlockBytes for the comparison.
        const std::span<const uint8_t> block = std::as_const(e).ClassBlockBytes(i);
        const QByteArray held(reinterpret_cast<const char*>(block.data()), int(block.size()));
        EXPECT_EQ(held.toHex(' '), FromHex(kListedBlocks[i].hex).toHex(' '));
    }
    // The first index below the range and the first above it give an empty span, so a caller can
    // test for that instead of checking the index.
    EXPECT_TRUE(e.ClassBlockBytes(-1).empty());
    EXPECT_TRUE(e.ClassBlockBytes(kClassBlockCount).empty());
}

TEST_F(OptionsImport, DefaultPathsFollowTheDataFolders)
{
    TQuoEngine& e = Make();
    EXPECT_EQ(e.cfgPath, e.commonFolder + "Quoril.quo");
    EXPECT_EQ(e.scriptsFolder, e.commonFolder + "Scripts");
    // The library lies in the user's folder, while the configuration, scripts, video and stencils
    // default to the common one.
    EXPECT_EQ(e.libraryPath, e.userFolder + "QuoLib.qlb");
    EXPECT_EQ(e.videoFolder, e.commonFolder + "Video");
    EXPECT_EQ(e.videoOptsFile, e.commonFolder + "Video/VidOpts.qvo");
    EXPECT_EQ(e.stencilFolder, e.commonFolder + "Stencils");
    // These two have no default and stay empty.
    EXPECT_EQ(e.imageFolder, "");
    EXPECT_EQ(e.stencilFile, "");
    // Without a help file named in the settings, the help shipped with the data.
    EXPECT_EQ(e.helpPath, e.commonFolder + kHelpFileName);
}

TEST_F(OptionsImport, UiScaleIsSetOnceWithTheStoredLetters)
{
    TQuoOptsRec stored = StoredOpts(31);
    stored.uiStyle = 'S';
    stored.uiSize = 'j';
    stored.darkFlag = 1;
    PutUser("QuoOpts", BytesOf(stored));
    Make();
    // A second call, such as one with the default letters before the stored ones are read, would
    // fail here. The assertion also guards the access to the first call.
    ASSERT_EQ(scale_.calls.size(), 1u);
    EXPECT_EQ(scale_.calls[0].style, 'S');
    EXPECT_EQ(scale_.calls[0].size, 'j');
    EXPECT_TRUE(scale_.calls[0].dark);
}

// ---------------------------------------------------------------------------------------------
// Which scope decides

TEST_F(OptionsImport, UserBlockOfWrongSizeTakesDefaultsOverAValidMachineBlock)
{
    TQuoOptsRec machine = StoredOpts(31);
    machine.speedCode = 1;
    PutSystem("QuoOpts", BytesOf(machine));
    // One byte short of the 48 that a full block has. The bad user block does not let the
    // machine's valid one through: speed code 3 is the default, where the machine would give 1.
    PutUser("QuoOpts", BytesOf(machine).left(47));
    Make();
    EXPECT_EQ(Opts().speedCode, 3);
    EXPECT_EQ(Opts().uiSize, DesktopSizeLetter());
}

TEST_F(OptionsImport, MissingUserBlockTakesDefaultsWhenTheUserScopeExists)
{
    TQuoOptsRec machine = StoredOpts(31);
    machine.speedCode = 1;
    PutSystem("QuoOpts", BytesOf(machine));
    // An empty value is enough to make the user scope exist. From then on a missing user block
    // means defaults, and the machine block is not consulted.
    PutUser("OpenDir", "");
    Make();
    EXPECT_EQ(Opts().speedCode, 3);
}

TEST_F(OptionsImport, MachineBlockIsUsedWithoutAUserScope)
{
    // Nothing is stored for the user here, so the machine block is taken whole, with its size
    // letter and version.
    TQuoOptsRec machine = StoredOpts(31);
    machine.speedCode = 1;
    PutSystem("QuoOpts", BytesOf(machine));
    Make();
    EXPECT_EQ(Opts().speedCode, 1);
    EXPECT_EQ(Opts().uiSize, 'e');
    EXPECT_EQ(Opts().version, 31);
}

TEST_F(OptionsImport, UserBlockWinsOverTheMachineBlock)
{
    // Three sources, three speed codes: 3 is the default, 1 the machine's and 2 the user's, so the
    // result names its source.
    TQuoOptsRec machine = StoredOpts(31);
    machine.speedCode = 1;
    TQuoOptsRec user = StoredOpts(31);
    user.speedCode = 2;
    PutSystem("QuoOpts", BytesOf(machine));
    PutUser("QuoOpts", BytesOf(user));
    Make();
    EXPECT_EQ(Opts().speedCode, 2);
    EXPECT_EQ(engine_->ctx->speedCode, 2);
}

// ---------------------------------------------------------------------------------------------
// Upgrades of QuoOpts

TQuoOptsRec OddlySetOpts(int16_t version)
{
    // Sets each field that an upgrade may change to something other than the upgraded value. A
    // field that still holds its odd value afterwards was kept, and one that does not was
    // upgraded. The speed code 2 is valid and must come through untouched.
    TQuoOptsRec opts = StoredOpts(version);
    opts.uiStyle = 'C';
    opts.keep18 = 7;
    opts.keep19 = 7;
    opts.bgColour = 0x00112233;
    opts.darkFlag = 1;
    opts.uiSize = 'g';
    opts.keep22 = 7;
    opts.keep23 = 7;
    opts.keep24 = 7;
    opts.effectsArea = 1;
    opts.mirrorMargins = 0;
    opts.mapCode = 7022;
    opts.mapSampling = 1;
    opts.mapRefresh = 0;
    opts.interruptRender = 0;
    opts.speedCode = 2;
    return opts;
}

TEST_F(OptionsImport, Version13BlockGetsEveryUpgrade)
{
    PutUser("QuoOpts", BytesOf(OddlySetOpts(13)));
    // Run outside the saver, which would reset the map values by itself and hide whether the
    // upgrade did it.
    Make(0);
    const TQuoOptsRec o = Opts();
    EXPECT_EQ(o.uiStyle, 'W');
    EXPECT_EQ(o.keep18, 0);
    EXPECT_EQ(o.bgColour, 0x00242424);
    EXPECT_EQ(o.keep19, 1);
    EXPECT_EQ(o.darkFlag, 0);
    EXPECT_EQ(o.uiSize, 'n');
    EXPECT_EQ(o.keep22, 0);
    EXPECT_EQ(o.keep23, 0);
    EXPECT_EQ(o.keep24, 1);
    EXPECT_EQ(o.effectsArea, 10);
    EXPECT_EQ(o.mirrorMargins, 1);
    EXPECT_EQ(o.mapCode, 7011);
    EXPECT_EQ(o.mapSampling, 2);
    EXPECT_EQ(o.mapRefresh, 2);
    EXPECT_EQ(o.interruptRender, 1);
    EXPECT_EQ(o.speedCode, 2);
    // The import changes the values but leaves the stored version number as it was.
    EXPECT_EQ(o.version, 13);
    // The upgraded colour must reach the context as well, so it has to be unpacked after the
    // upgrade and not before.
    EXPECT_EQ(engine_->ctx->BackgroundColour(), 0x00242424u);
}

TEST_F(OptionsImport, Version40BlockGetsOnlyTheFirstStep)
{
    // 40 lies above the current 31. Such a block loses its style, background and the two fields
    // beside them, like one from before version 14, but the later steps compare with lower
    // versions and leave it alone.
    PutUser("QuoOpts", BytesOf(OddlySetOpts(40)));
    Make(0);
    const TQuoOptsRec o = Opts();
    EXPECT_EQ(o.uiStyle, 'W');
    EXPECT_EQ(o.keep18, 0);
    EXPECT_EQ(o.bgColour, 0x00242424);
    EXPECT_EQ(o.keep19, 1);
    EXPECT_EQ(o.darkFlag, 1);
    EXPECT_EQ(o.uiSize, 'g');
    EXPECT_EQ(o.keep22, 7);
    EXPECT_EQ(o.keep24, 7);
    EXPECT_EQ(o.mapCode, 7022);
    EXPECT_EQ(o.mapSampling, 1);
    EXPECT_EQ(o.mapRefresh, 0);
    EXPECT_EQ(o.interruptRender, 0);
    // Set after every import, whatever the version.
    EXPECT_EQ(o.effectsArea, 10);
    EXPECT_EQ(o.mirrorMargins, 1);
}

TEST_F(OptionsImport, CurrentBlockKeepsItsValuesOutsideTheSaver)
{
    TQuoOptsRec stored = OddlySetOpts(31);
    // The colour holds red in its lowest byte: 0x00563412 splits into red 0x12, green 0x34 and
    // blue 0x56.
    stored.bgColour = 0x00563412;
    PutUser("QuoOpts", BytesOf(stored));
    Make(0);
    const TQuoOptsRec o = Opts();
    EXPECT_EQ(o.uiStyle, 'C');
    EXPECT_EQ(o.mapCode, 7022);
    EXPECT_EQ(o.mapSampling, 1);
    EXPECT_EQ(o.mapRefresh, 0);
    EXPECT_EQ(engine_->ctx->bgRed, 0x12);
    EXPECT_EQ(engine_->ctx->bgGreen, 0x34);
    EXPECT_EQ(engine_->ctx->bgBlue, 0x56);
}

TEST_F(OptionsImport, SaverAlwaysStartsWithTheDefaultMap)
{
    // The same block keeps 7022, 1 and 0 outside the saver. Here the map values go back to 7011, 2
    // and 2 although the version is current.
    PutUser("QuoOpts", BytesOf(OddlySetOpts(31)));
    Make(1);
    EXPECT_EQ(Opts().mapCode, 7011);
    EXPECT_EQ(Opts().mapSampling, 2);
    EXPECT_EQ(Opts().mapRefresh, 2);
}

// Calls the upgrade directly, without settings or an engine, so that one cause at a time can be
// tried. The second argument is false, which leaves the saver's reset of the map out of it.
TEST(QuoOptsUpgrade, StepsStandOnTheirOwn)
{
    TQuoOptsRec noSampling = OddlySetOpts(31);
    // A sampling of 0 brings back the default map even in a current block, while the style C is
    // kept.
    noSampling.mapSampling = 0;
    UpgradeQuoOpts(noSampling, false, 31);
    EXPECT_EQ(noSampling.mapCode, 7011);
    EXPECT_EQ(noSampling.mapSampling, 2);
    EXPECT_EQ(noSampling.uiStyle, 'C');

    TQuoOptsRec oldStyle = OddlySetOpts(31);
    // The style L is replaced by W whatever the version, unlike C, which a current block may keep.
    oldStyle.uiStyle = 'L';
    UpgradeQuoOpts(oldStyle, false, 31);
    EXPECT_EQ(oldStyle.uiStyle, 'W');

    TQuoOptsRec v20 = OddlySetOpts(20);
    UpgradeQuoOpts(v20, false, 31);
    EXPECT_EQ(v20.keep24, 1);        // below 21
    EXPECT_EQ(v20.keep22, 7);        // from 19 on kept
    EXPECT_EQ(v20.effectsArea, 10);  // below 23
    EXPECT_EQ(v20.uiStyle, 'C');     // from 14 on kept
}

TEST_F(OptionsImport, SpeedCodeOutsideOneToFourBecomesThree)
{
    const struct {
        // 0 and 5 stand just outside the valid range and 1 and 4 at its ends. Values outside
        // become 3 and are not moved to the nearest end, so 0 does not turn into 1.
        int32_t stored, expected;
    } cases[] = {{0, 3}, {9, 3}, {-1, 3}, {5, 3}, {1, 1}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Gives each case its own empty settings, so the block of the case before cannot be read
        // again.
        quoril_test::ScopedSettings fresh;
        TQuoOptsRec stored = StoredOpts(31);
        stored.speedCode = c.stored;
        PutUser("QuoOpts", BytesOf(stored));
        Make();
        EXPECT_EQ(Opts().speedCode, c.expected);
        EXPECT_EQ(engine_->ctx->speedCode, c.expected);
        // The engine has to go before fresh does at the end of the turn.
        engine_.reset();
    }
}

TEST_F(OptionsImport, EffectsAreaIsAlwaysWithinThePictureWithMirroredMargins)
{
    TQuoOptsRec stored = StoredOpts(31);
    // The version is current, so no upgrade step is due. The area still becomes 10 and the margins
    // are mirrored again.
    stored.effectsArea = 1;
    stored.mirrorMargins = 0;
    PutUser("QuoOpts", BytesOf(stored));
    Make();
    EXPECT_EQ(Opts().effectsArea, 10);
    EXPECT_EQ(Opts().mirrorMargins, 1);
    EXPECT_EQ(engine_->ctx->effectsArea, 10);
}

// Sizes are tried from the largest step down, and a size must exceed both limits of a step. 2193 x
// 1297 gives g, but 2192 or 1296 on either side falls to e. 1920 x 1080 is wide enough for e and
// too low, so it gets h. What passes no step, 0 x 0 included, gets n.
TEST(UiSizeLetter, BothSidesMustExceedEachStep)
{
    const struct {
        int w, h;
        char letter;
    } cases[] = {
        {2193, 1297, 'g'}, {2192, 1297, 'e'}, {2193, 1296, 'e'}, {1920, 1200, 'e'},
        {1835, 1129, 'e'}, {1920, 1080, 'h'}, {1920, 1040, 'h'}, {1504, 929, 'h'},
        {1503, 929, 'j'}, {1366, 768, 'j'}, {1366, 728, 'l'}, {1275, 761, 'j'},
        {1108, 661, 'l'}, {1107, 661, 'n'}, {1024, 738, 'n'}, {0, 0, 'n'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiSizeLetterFor(c.w, c.h), c.letter) << c.w << " x " << c.h;
}

// ---------------------------------------------------------------------------------------------
// Mask options and class blocks (user scope only)

TEST_F(OptionsImport, OldMaskOptionsTakePictureMasksFromTheMeanWithoutTheMask)
{
    // Version 17 is the last one whose two flags are set to 1. The shape has to keep its stored 3,
    // since the upgrade must not replace the rest of the block.
    TMaskOptsRec stored = DefaultMaskOpts(17);
    stored.meanThreshold = 0;
    stored.captureUnmasked = 0;
    stored.shape = 3;
    PutUser("MaskOpts", BytesOf(stored));
    Make();
    EXPECT_EQ(engine_->maskOpts.shape, 3);
    EXPECT_EQ(engine_->maskOpts.meanThreshold, 1);
    EXPECT_EQ(engine_->maskOpts.captureUnmasked, 1);
}

TEST_F(OptionsImport, CurrentMaskOptionsAreKept)
{
    // From version 18 on a zero in these flags counts as the user's choice, so the block must come
    // back byte for byte.
    TMaskOptsRec stored = DefaultMaskOpts(18);
    stored.meanThreshold = 0;
    stored.captureUnmasked = 0;
    PutUser("MaskOpts", BytesOf(stored));
    Make();
    EXPECT_EQ(BytesOf(engine_->maskOpts), BytesOf(stored));
}

TEST_F(OptionsImport, MaskOptionsOfWrongSizeOrFromTheMachineTakeDefaults)
{
    TMaskOptsRec stored = DefaultMaskOpts(31);
    stored.shape = 2;
    // The machine's block is complete but is not looked at for mask options. The user's is 63
    // bytes long where 64 are needed, so defaults are what remains.
    PutSystem("MaskOpts", BytesOf(stored));
    PutUser("MaskOpts", BytesOf(stored).left(63));
    Make();
    EXPECT_EQ(BytesOf(engine_->maskOpts), BytesOf(DefaultMaskOpts(31)));
}

// A block of the right size for its name, filled with one byte so that changes stand out. The name
// has to be in the table: an unknown one gives index -1, which would read outside it.
QByteArray MarkedBlock(const char* name, char fill)
{
    const int index = ClassBlockIndexOfName(name);
    return QByteArray(kClassBlocks[size_t(index)].Size(), fill);
}

// Copies the block that the engine holds now. An unknown name gives an empty result.
QByteArray HeldBlock(const TQuoEngine& e, const char* name)
{
    const auto block = e.ClassBlockBytes(ClassBlockIndexOfName(name));
    return QByteArray(reinterpret_cast<const char*>(block.data()), int(block.size()));
}

TEST_F(OptionsImport, ClassBlocksAreTakenOnlyAtTheirExactSize)
{
    // A current version keeps the upgrades away, so any change to a block comes from the choice
    // between stored and default bytes.
    PutUser("QuoOpts", BytesOf(StoredOpts(31)));
    PutUser("StylPrms", MarkedBlock("StylPrms", 0x5a));
    // The 40-byte block is cut by one byte and the next one is a byte too long. Neither is cut or
    // filled up to fit: both give way to the defaults.
    PutUser("CombPrms", MarkedBlock("CombPrms", 0x5a).left(39));
    PutUser("CratPrms", MarkedBlock("CratPrms", 0x5a) + "x");
    // The size is right, but class blocks in the machine scope do not count.
    PutSystem("DropPrms", MarkedBlock("DropPrms", 0x5a));
    Make();
    EXPECT_EQ(HeldBlock(*engine_, "StylPrms"), MarkedBlock("StylPrms", 0x5a));
    const auto defaults = [](const char* name) {
        const auto bytes = kClassBlocks[size_t(ClassBlockIndexOfName(name))].defaults;
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    };
    EXPECT_EQ(HeldBlock(*engine_, "CombPrms"), defaults("CombPrms"));
    EXPECT_EQ(HeldBlock(*engine_, "CratPrms"), defaults("CratPrms"));
    EXPECT_EQ(HeldBlock(*engine_, "DropPrms"), defaults("DropPrms"));
}

TEST_F(OptionsImport, ClassBlocksOfOlderVersionsAreUpgraded)
{
    // The class blocks carry no version of their own, so the one in QuoOpts decides how old they
    // are. Without this line the marked blocks would be treated as current.
    PutUser("QuoOpts", BytesOf(StoredOpts(21)));
    for (const char* name : {"ShinPrms", "AuraPrms", "BeamPrms", "BoltPrms", "BlazPrms"})
        PutUser(name, MarkedBlock(name, 0x33));
    Make();
    QByteArray shine = MarkedBlock("ShinPrms", 0x33);
    // The upgrade clears this single byte, and the rest of the block must keep its filling.
    shine[41] = 0;
    EXPECT_EQ(HeldBlock(*engine_, "ShinPrms"), shine);
    // Six bytes are replaced by six, so the block keeps its size. The same six go to offset 46 in
    // BeamPrms, and BoltPrms gets two bytes there.
    EXPECT_EQ(HeldBlock(*engine_, "AuraPrms"), MarkedBlock("AuraPrms", 0x33).replace(40, 6, FromHex("01 08 01 04 01 01")));
    EXPECT_EQ(HeldBlock(*engine_, "BeamPrms"), MarkedBlock("BeamPrms", 0x33).replace(46, 6, FromHex("01 08 01 04 01 01")));
    EXPECT_EQ(HeldBlock(*engine_, "BoltPrms"), MarkedBlock("BoltPrms", 0x33).replace(46, 2, FromHex("01 01")));
    // This block has no upgrade step and shows that others are left alone even when the version is
    // old.
    EXPECT_EQ(HeldBlock(*engine_, "BlazPrms"), MarkedBlock("BlazPrms", 0x33));
}

TEST_F(OptionsImport, ShineBlockFromVersion22OnIsKept)
{
    // One version later the first block is kept, while AuraPrms is still upgraded, so the two
    // steps have different limits.
    PutUser("QuoOpts", BytesOf(StoredOpts(22)));
    PutUser("ShinPrms", MarkedBlock("ShinPrms", 0x33));
    PutUser("AuraPrms", MarkedBlock("AuraPrms", 0x33));
    Make();
    EXPECT_EQ(HeldBlock(*engine_, "ShinPrms"), MarkedBlock("ShinPrms", 0x33));
    EXPECT_NE(HeldBlock(*engine_, "AuraPrms"), MarkedBlock("AuraPrms", 0x33));
}

TEST_F(OptionsImport, CurrentClassBlocksAreKeptWhole)
{
    // At version 31 none of the four steps applies, so the filling has to survive whole.
    PutUser("QuoOpts", BytesOf(StoredOpts(31)));
    for (const char* name : {"ShinPrms", "AuraPrms", "BeamPrms", "BoltPrms"})
        PutUser(name, MarkedBlock(name, 0x33));
    Make();
    for (const char* name : {"ShinPrms", "AuraPrms", "BeamPrms", "BoltPrms"})
        EXPECT_EQ(HeldBlock(*engine_, name), MarkedBlock(name, 0x33)) << name;
}

// Tool codes come first and effect codes follow without a gap: 1880 gives 24 and 2020 gives 25.
// The last one, 2606, gives 41, which makes 42 blocks. Codes and names that have no block give -1.
TEST(ClassBlocks, FollowTheToolAndEffectOrder)
{
    EXPECT_EQ(ClassBlockIndexOfCode(1010), 0);
    EXPECT_EQ(ClassBlockIndexOfCode(1880), 24);
    EXPECT_EQ(ClassBlockIndexOfCode(2020), 25);
    EXPECT_EQ(ClassBlockIndexOfCode(2606), 41);
    EXPECT_EQ(ClassBlockIndexOfCode(5000), -1);
    EXPECT_EQ(ClassBlockIndexOfName("MirgPrms"), 36);
    EXPECT_EQ(ClassBlockIndexOfName("Nope"), -1);
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST_F(OptionsImport, SaverConfigurationOfTheMachineIsTaken)
{
    // Both files exist, so the result shows which value comes first when the engine runs as the
    // saver.
    const std::string saverCfg = NewFile("machine/saver.quo");
    const std::string plainCfg = NewFile("machine/plain.quo");
    PutSystem("QuoSSCfg", Q(saverCfg));
    PutSystem("QuoFile", Q(plainCfg));
    Make(1);
    EXPECT_EQ(engine_->cfgPath, saverCfg);
}

TEST_F(OptionsImport, MissingMachineSaverConfigurationFallsBackToQuoFile)
{
    const std::string plainCfg = NewFile("machine/plain.quo");
    // A value that names no file counts as not set, and the search goes on to QuoFile.
    PutSystem("QuoSSCfg", Q(Missing("saver.quo")));
    PutSystem("QuoFile", Q(plainCfg));
    Make(1);
    EXPECT_EQ(engine_->cfgPath, plainCfg);
}

TEST_F(OptionsImport, MissingUserPathsLeaveTheMachinePaths)
{
    const std::string saverCfg = NewFile("machine/saver.quo");
    const std::string help = NewFile("machine/help.chm");
    PutSystem("QuoSSCfg", Q(saverCfg));
    PutSystem("SSHlpFil", Q(help));
    // The user's values are read after the machine's but replace them only when the file exists,
    // so a bad user path does no more than leave the earlier one standing.
    PutUser("QuoSSCfg", Q(Missing("user.quo")));
    PutUser("SSHlpFil", Q(Missing("user.chm")));
    Make(1);
    EXPECT_EQ(engine_->cfgPath, saverCfg);
    EXPECT_EQ(engine_->helpPath, help);
}

TEST_F(OptionsImport, UserSaverConfigurationSkipsQuoFile)
{
    const std::string saverCfg = NewFile("user/saver.quo");
    const std::string plainCfg = NewFile("user/plain.quo");
    // Once the user's saver configuration is usable, QuoFile is not allowed to replace it,
    // although it exists too.
    PutUser("QuoSSCfg", Q(saverCfg));
    PutUser("QuoFile", Q(plainCfg));
    Make(1);
    EXPECT_EQ(engine_->cfgPath, saverCfg);
}

TEST_F(OptionsImport, SaverConfigurationIsIgnoredOutsideTheSaver)
{
    const std::string saverCfg = NewFile("user/saver.quo");
    const std::string plainCfg = NewFile("user/plain.quo");
    PutUser("QuoSSCfg", Q(saverCfg));
    PutUser("QuoFile", Q(plainCfg));
    // With the saver flag at 0 the same two values give the other result.
    Make(0);
    EXPECT_EQ(engine_->cfgPath, plainCfg);
}

TEST_F(OptionsImport, SaverWithAUserScopeNamesTheDefaultHelpFile)
{
    // Makes the user scope exist without naming a help file, so the default help path has to be
    // filled in.
    PutUser("OpenDir", "");
    Make(1);
    EXPECT_EQ(engine_->helpPath, engine_->commonFolder + kHelpFileName);
}

TEST_F(OptionsImport, ImageFolderNamingAFileIsDropped)
{
    // The user's value names a file where a folder is needed. Unlike a missing configuration, it
    // does not leave the machine's folder in place: both image folders end up empty.
    PutSystem("OpenDir", Q(NewFolder("pictures")));
    PutUser("OpenDir", Q(NewFile("not-a-folder.jpg")));
    Make();
    EXPECT_EQ(engine_->imageFolder, "");
    EXPECT_EQ(engine_->imageFolder2, "");
}

TEST_F(OptionsImport, ImageFolderOfTheMachineStaysWithoutAUserValue)
{
    const std::string folder = NewFolder("pictures");
    PutSystem("OpenDir", Q(folder));
    // The user scope exists through another value. For the image folder that is no reason to drop
    // the machine's setting, in contrast to QuoOpts, where a user scope without a block brings the
    // defaults.
    PutUser("VidDir", Q(NewFolder("video")));
    Make();
    EXPECT_EQ(engine_->imageFolder, folder);
    EXPECT_EQ(engine_->imageFolder2, folder);
    EXPECT_EQ(engine_->videoFolder, files_.path().toStdString() + "/video");
    // No options file is stored, so its path follows the video folder that was chosen and not the
    // default one.
    EXPECT_EQ(engine_->videoOptsFile, files_.path().toStdString() + "/video/VidOpts.qvo");
}

TEST_F(OptionsImport, OlderLibraryValueIsReadOnlyWithoutAUsableLibraryValue)
{
    // Both files exist throughout. SeqCstFl is set in each case and is used just when QuoLibFl is
    // absent or names no file.
    const std::string library = NewFile("lib/current.qlb");
    const std::string older = NewFile("lib/older.qlb");
    const struct {
        const char* label;
        std::string quoLibFl;  // empty: absent
        std::string expected;
    } cases[] = {
        {"current library", library, library},
        {"library missing", Missing("gone.qlb"), older},
        {"no library value", "", older},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        quoril_test::ScopedSettings fresh;
        // An empty entry stands for a value that is not there at all, so nothing is stored for it.
        if (!c.quoLibFl.empty())
            PutUser("QuoLibFl", Q(c.quoLibFl));
        PutUser("SeqCstFl", Q(older));
        Make();
        EXPECT_EQ(engine_->libraryPath, c.expected);
        engine_.reset();
    }
}

TEST_F(OptionsImport, StencilAndVideoPathsAreCheckedAndDefaulted)
{
    const std::string stencil = NewFile("stencils/star.png");
    PutUser("MaskFile", Q(stencil));
    // Neither the file nor the folder exists, so both fall back to their places under the common
    // folder, while the stencil, which does exist, is kept.
    PutUser("VidOptFl", Q(Missing("opts.qvo")));
    PutUser("VidDir", Q(Missing("video")));
    Make();
    EXPECT_EQ(engine_->stencilFile, stencil);
    EXPECT_EQ(engine_->videoFolder, engine_->commonFolder + "Video");
    EXPECT_EQ(engine_->videoOptsFile, engine_->commonFolder + "Video/VidOpts.qvo");
}

}  // namespace
