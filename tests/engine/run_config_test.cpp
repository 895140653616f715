// The run configuration record and its ".quo" file.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cfg_file_commands.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "engine/shared_ctx.h"
#include "platform/data_folders.h"
#include "platform/message.h"
#include "test_support.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds a configuration file image piece by piece.
class TQuoImage {
public:
    // Ten characters of name and version are padded with zeros to the fixed 12 bytes.
    TQuoImage& Header(const char* text)
    {
        QByteArray header(text);
        header.resize(12, '\0');
        bytes += header;
        return *this;
    }
    TQuoImage& Block(const TRunOptsBlock& block)
    {
        bytes += QByteArray(reinterpret_cast<const char*>(&block), int(sizeof block));
        return *this;
    }
    TQuoImage& Int(int32_t value)
    {
        bytes += QByteArray(reinterpret_cast<const char*>(&value), 4);
        return *this;
    }
    TQuoImage& Entry(int32_t code, uint8_t enabled, int32_t weight)
    {
        const TWeightEntry entry = MakeWeightEntry(code, enabled, weight);
        bytes += QByteArray(reinterpret_cast<const char*>(&entry), int(sizeof entry));
        return *this;
    }
    // The length counts bytes and no terminator follows, so an empty string is four zero bytes.
    TQuoImage& Str(const std::string& text)
    {
        Int(int32_t(text.size()));
        bytes += QByteArray(text.data(), int(text.size()));
        return *this;
    }
    // No wander list, no entries, no gallery, empty folder and audio path, no scripts.
    TQuoImage& EmptyLists(bool withScripts = true)
    {
        // Each of these pieces is a zero count of four bytes, which makes 20 bytes with the
        // scripts and 16 without. A wander count is not among them: an image of a version that has
        // one must write it first.
        Int(0).Int(0).Str("").Str("");
        if (withScripts)
            Int(0);
        return *this;
    }
    QByteArray bytes;
};

// Gives each test an engine with private data folders inside a temporary folder, and helpers to
// write files there and read them back. Messages empties the engine's queue, so a test that checks
// it twice sees only what came in between.
class RunConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        engine_ = std::make_unique<TQuoEngine>(nullptr, 1);
        // Keep the searched data folders private to the test.
        engine_->userFolder = Path("user/");
        engine_->commonFolder = Path("common/");
        // Only the common folder is made here. Write creates the folders it needs, and a save that
        // falls back to the user folder has to create that one itself.
        QDir().mkpath(Q(engine_->commonFolder));
    }

    // What the engine would have shown, oldest first.
    std::vector<std::string> Messages() { return engine_->ctx->messages.Take(); }
    std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    std::string Write(const std::string& name, const QByteArray& bytes) const
    {
        const std::string path = Path(name);
        QDir().mkpath(Q(platform::FolderOf(path)));
        QFile file(Q(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    std::string Touch(const std::string& name) const { return Write(name, QByteArray()); }
    QByteArray Read(const std::string& path) const
    {
        QFile file(Q(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // What a fresh record or an entry count of zero must give: each map code of the engine, in its
    // order, enabled with weight 1.
    std::vector<TWeightEntry> DefaultMapEntries() const
    {
        std::vector<TWeightEntry> entries;
        for (int16_t code : engine_->mapCodes)
            entries.push_back(MakeWeightEntry(code, 1, 1));
        return entries;
    }

    // A version 31 file with every section filled.
    QByteArray Fixture() const
    {
        TRunOptsBlock block = kDefaultRunOpts;
        block.imageSource = 'F';
        block.tilingPercent = 33;
        block.maskShapes[4] = 1;
        // The round trip compares all bytes, so the contents of keepText34 and keep120 must come
        // through load and save although no test reads them by name.
        std::strcpy(block.keepText34, "kept");
        block.keep120[3] = 77;
        TQuoImage image;
        image.Header("Quoril03.1").Block(block).Int(3).Int(8100).Int(8550).Int(8999);
        image.Int(2 + engine_->MapCount()).Entry(1010, 1, 5).Entry(2020, 0, 3);
        // Map entry i is enabled when i is odd and weighs i + 1, so entry 1 is enabled with weight
        // 2. Stored and default values differ, so a section that was skipped shows.
        for (int i = 0; i < engine_->MapCount(); ++i)
            image.Entry(engine_->mapCodes[size_t(i)], uint8_t(i % 2), i + 1);
        // None of these paths is meant to exist, nor does a file of the same name in the private
        // folders, so the load finds nothing to repair and the stored paths stay as they are.
        image.Int(2).Str("/nowhere/quoril-fixture-a.jpg").Str("/nowhere/quoril-fixture-b.jpg");
        image.Str("/nowhere/quoril-fixture-pictures").Str("");
        image.Int(1).Str("/nowhere/quoril-fixture-show.qrs");
        return image.bytes;
    }

    quoril_test::ScopedSettings settings_;
    QTemporaryDir dir_;
    std::unique_ptr<TQuoEngine> engine_;
};

// Compares whole entries byte by byte. The empty case is answered first because memcmp must not be
// given the null pointer an empty vector may hold.
bool SameEntries(const std::vector<TWeightEntry>& a, const std::vector<TWeightEntry>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// ---------------------------------------------------------------------------------------------
// Defaults and the file round trip

TEST_F(RunConfig, FreshRecordHoldsTheDefaults)
{
    TRunConfig config(*engine_);
    EXPECT_EQ(std::memcmp(&config.opts, &kDefaultRunOpts, sizeof config.opts), 0);
    EXPECT_TRUE(config.actionEntries.empty());
    EXPECT_TRUE(SameEntries(config.mapEntries, DefaultMapEntries()));
    EXPECT_EQ(config.MapCapacity(), 14);
    // Zero here just means that nothing was loaded; a zero read from a file becomes all 11
    // patterns.
    EXPECT_EQ(config.wanderCount, 0);
    EXPECT_EQ(config.cfgPath, "");
}

TEST_F(RunConfig, FileRoundTripIsByteExact)
{
    const QByteArray fixture = Fixture();
    const std::string in = Write("in.quo", fixture);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, in));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(config.cfgPath, in);
    EXPECT_EQ(config.opts.imageSource, 'F');
    EXPECT_EQ(config.wanderCount, 3);
    EXPECT_EQ(config.wanderCodes[1], 8550);
    ASSERT_EQ(config.actionEntries.size(), 2u);
    EXPECT_EQ(config.actionEntries[1].code, 2020);
    EXPECT_EQ(config.mapEntries[1].weight, 2);
    EXPECT_EQ(config.galleryCount, 2);
    EXPECT_EQ(config.imageDir, "/nowhere/quoril-fixture-pictures");
    EXPECT_EQ(config.scriptCount, 1);

    std::string out = Path("out.quo");
    ASSERT_TRUE(SaveRunConfig(config, out));
    EXPECT_EQ(out, Path("out.quo"));
    EXPECT_EQ(config.cfgPath, out);
    EXPECT_EQ(Read(out).toHex(), fixture.toHex());
}

TEST_F(RunConfig, SavedDefaultsLoadBackUnchanged)
{
    TRunConfig config(*engine_);
    config.galleryPaths = {"/nowhere/x.jpg"};
    std::string path = Path("defaults.quo");
    ASSERT_TRUE(SaveRunConfig(config, path));
    EXPECT_EQ(config.galleryCount, 1);
    TRunConfig back(*engine_);
    ASSERT_TRUE(LoadRunConfig(back, path));
    // A version 3.1 load forces randomRotations to 1 and wanderSeconds to 8, so this holds only as
    // long as the defaults have those same values.
    EXPECT_EQ(std::memcmp(&back.opts, &kDefaultRunOpts, sizeof back.opts), 0);
    EXPECT_EQ(back.galleryPaths, config.galleryPaths);
    // A stored count of 0 means every pattern.
    EXPECT_EQ(back.wanderCount, 11);
    EXPECT_TRUE(SameEntries(back.mapEntries, DefaultMapEntries()));
}

// ---------------------------------------------------------------------------------------------
// Versions and the wander list

TEST_F(RunConfig, Version27TakesEveryPatternAndKeepsItsWanderSettings)
{
    TRunOptsBlock block = kDefaultRunOpts;
    block.randomRotations = 0;
    block.wanderSeconds = 15;
    const std::string path = Write("v27.quo", TQuoImage().Header("Quoril02.7").Block(block).Int(0).EmptyLists().bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(config.wanderCount, 11);
    EXPECT_EQ(config.wanderCodes, engine_->ctx->wanderCodes);
    EXPECT_EQ(config.opts.randomRotations, 0);
    EXPECT_EQ(config.opts.wanderSeconds, 15);
}

TEST_F(RunConfig, Version31AlwaysRotatesRandomlyForEightSeconds)
{
    // The same two settings as in the version 2.7 test, but here the load must put 1 and 8 in
    // their place.
    TRunOptsBlock block = kDefaultRunOpts;
    block.randomRotations = 0;
    block.wanderSeconds = 15;
    const std::string path =
        Write("v31.quo", TQuoImage().Header("Quoril03.1").Block(block).Int(2).Int(8200).Int(8600).Int(0).EmptyLists().bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(config.opts.randomRotations, 1);
    EXPECT_EQ(config.opts.wanderSeconds, 8);
    EXPECT_EQ(config.wanderCount, 2);
    EXPECT_EQ(config.wanderCodes[0], 8200);
    EXPECT_EQ(config.wanderCodes[1], 8600);
}

// A count outside 0 to 11 is not an error: the codes are taken from the engine's own list. No
// codes follow the count in the file, so the loader must not try to read any; twelve would need 48
// bytes and only 24 are left.
TEST_F(RunConfig, WanderCountAboveElevenTakesEveryPattern)
{
    for (const int32_t count : {12, -1}) {
        SCOPED_TRACE(count);
        const std::string path =
            Write("w.quo", TQuoImage().Header("Quoril03.1").Block(kDefaultRunOpts).Int(count).Int(0).EmptyLists().bytes);
        TRunConfig config(*engine_);
        ASSERT_TRUE(LoadRunConfig(config, path));
        EXPECT_EQ(config.wanderCount, 11);
        EXPECT_EQ(config.wanderCodes, engine_->ctx->wanderCodes);
    }
}

TEST_F(RunConfig, OlderVersionsGetTheOptionsAddedSince)
{
    // Each setting gets a value other than the one expected after the load, so a check passes only
    // if the loader replaced what the file held.
    TRunOptsBlock block = kDefaultRunOpts;
    block.maskingOn = 0;
    std::memset(block.maskShapes, 0, sizeof block.maskShapes);
    block.randomMaskBackground = 0;
    block.randomMaskStencils = 0;
    block.maskPercent = 3;
    block.maskBackground = 1;
    block.maskMode = 2;
    block.tilingPercent = 4;
    block.sequonsOn = 0;
    block.sequonWeight = 7;
    block.mappingOn = 0;
    block.mappingPercent = 5;
    // A version 1.6 file has no wander count: the entry count follows the block directly.
    const std::string path = Write("v16.quo", TQuoImage().Header("Quoril01.6").Block(block).EmptyLists().bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    const TRunOptsBlock& o = config.opts;
    EXPECT_EQ(o.maskingOn, 1);
    EXPECT_EQ(std::vector<uint8_t>(o.maskShapes, o.maskShapes + 5), (std::vector<uint8_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(o.randomMaskBackground, 1);
    EXPECT_EQ(o.randomMaskStencils, 1);
    EXPECT_EQ(o.maskPercent, 50);
    EXPECT_EQ(o.maskBackground, 2);
    EXPECT_EQ(o.maskMode, 0);
    EXPECT_EQ(o.tilingPercent, 11);
    EXPECT_EQ(o.sequonsOn, 1);
    EXPECT_EQ(o.sequonWeight, 2);
    EXPECT_EQ(o.mappingOn, 1);
    EXPECT_EQ(o.mappingPercent, 22);
    EXPECT_EQ(config.wanderCount, 11);
}

TEST_F(RunConfig, Version10HasNoScriptsAndFixedActionSettings)
{
    TRunOptsBlock block = kDefaultRunOpts;
    block.randomActionsOn = 0;
    block.scriptsOn = 1;
    block.randomWeight = 3;
    block.scriptWeight = 7;
    block.scriptOrder = 1;
    // The image ends after the audio folder, so a loader that asked for a script count would run
    // out of data and fail.
    const std::string path = Write("v10.quo", TQuoImage().Header("Quoril01.0").Block(block).EmptyLists(false).bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(config.opts.randomActionsOn, 1);
    EXPECT_EQ(config.opts.scriptsOn, 0);
    EXPECT_EQ(config.opts.randomWeight, 6);
    EXPECT_EQ(config.opts.scriptWeight, 2);
    EXPECT_EQ(config.opts.scriptOrder, 0);
    EXPECT_EQ(config.opts.sequonWeight, 2);
}

// ---------------------------------------------------------------------------------------------
// Entries

// The configuration installed beside the program for a first run holds exactly the defaults: the
// desktop as the picture source (an empty gallery), every tool and effect weighing 1, the map
// functions and every wander pattern.
TEST_F(RunConfig, ShippedDefaultConfigurationHoldsTheDefaults)
{
    const std::string shipped = std::string(QUORIL_SHIPPED_DATA_DIR) + "/Quoril.quo";
    TRunConfig defaults(*engine_);
    std::string written = Path("defaults.quo");
    ASSERT_TRUE(SaveRunConfig(defaults, written));
    // The comparison is with what a save writes now, so a change to a default setting or to the
    // file layout also needs a new shipped file.
    EXPECT_EQ(Read(shipped), Read(written)) << "the shipped file differs from " << written;

    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, shipped));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(config.opts.imageSource, 'G');
    EXPECT_TRUE(config.galleryPaths.empty());
    EXPECT_TRUE(config.actionEntries.empty());
    EXPECT_TRUE(SameEntries(config.mapEntries, DefaultMapEntries()));
    EXPECT_EQ(config.wanderCount, engine_->ctx->wanderCount);
    EXPECT_EQ(engine_->weightTotal, engine_->codeCount);
}

TEST_F(RunConfig, EntryCountOfZeroKeepsTheDefaultLists)
{
    const std::string path = Write("n0.quo", TQuoImage().Header("Quoril03.1").Block(kDefaultRunOpts).Int(0).EmptyLists().bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_TRUE(config.actionEntries.empty());
    EXPECT_TRUE(SameEntries(config.mapEntries, DefaultMapEntries()));
    for (int i = 0; i < engine_->codeCount; ++i)
        EXPECT_EQ(engine_->weights[size_t(i)], 1);
    // 42 tool and effect codes and 14 map codes, each weighing 1, kept in two separate totals.
    EXPECT_EQ(engine_->weightTotal, 42);
    EXPECT_EQ(config.mapWeightTotal, 14);
}

TEST_F(RunConfig, EntriesGoToTheirListsByCode)
{
    TQuoImage image;
    image.Header("Quoril03.1").Block(kDefaultRunOpts).Int(0);
    // 1010 and 2040 are tool or effect codes, 7022 is a map code; 7999 and 5000 belong to neither
    // list and must be dropped without an error. 7022 and 2040 are stored as disabled.
    image.Int(5).Entry(1010, 1, 4).Entry(7999, 1, 9).Entry(5000, 1, 9).Entry(7022, 0, 7).Entry(2040, 0, 6);
    const std::string path = Write("entries.quo", image.EmptyLists().bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    ASSERT_EQ(config.actionEntries.size(), 2u);
    EXPECT_EQ(config.actionEntries[0].code, 1010);
    EXPECT_EQ(config.actionEntries[1].code, 2040);
    ASSERT_EQ(config.mapEntries.size(), 14u);
    const int at = int(std::find(engine_->mapCodes.begin(), engine_->mapCodes.end(), 7022) - engine_->mapCodes.begin());
    EXPECT_EQ(config.mapEntries[size_t(at)].enabled, 0);
    EXPECT_EQ(config.mapEntries[size_t(at)].weight, 7);
    // The disabled 7022 counts 0 in spite of its weight 7, which leaves 13 of the 14 at 1.
    EXPECT_EQ(config.mapWeightTotal, 13);
    EXPECT_EQ(engine_->weights[size_t(engine_->CodeIndex(1010))], 4);
    EXPECT_EQ(engine_->weights[size_t(engine_->CodeIndex(2040))], 0);
    // 1010 weighs 4, the disabled 2040 nothing, and the 40 codes without an entry 1 each.
    EXPECT_EQ(engine_->weightTotal, 4 + 0 + 40);
}

// Weights beyond the dialog's range are cut to it when read: two of the largest int32 once
// overflowed the total.
TEST_F(RunConfig, StoredWeightsAreBoundedBeforeTheyAreSummed)
{
    TQuoImage image;
    image.Header("Quoril03.1").Block(kDefaultRunOpts).Int(0);
    image.Int(5).Entry(1010, 1, INT32_MAX).Entry(2020, 1, INT32_MAX).Entry(1020, 1, -7);
    image.Entry(engine_->mapCodes[0], 1, INT32_MAX).Entry(engine_->mapCodes[1], 1, INT32_MIN);
    const std::string path = Write("huge.quo", image.EmptyLists().bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(engine_->weights[size_t(engine_->CodeIndex(1010))], TRunConfig::kMaxWeight);
    EXPECT_EQ(engine_->weights[size_t(engine_->CodeIndex(2020))], TRunConfig::kMaxWeight);
    EXPECT_EQ(engine_->weights[size_t(engine_->CodeIndex(1020))], 0);
    // Two codes at the bound, 1020 at 0 and the other 39 of the 42 at 1.
    EXPECT_EQ(engine_->weightTotal, 2 * TRunConfig::kMaxWeight + 39);
    EXPECT_EQ(config.mapWeightTotal, TRunConfig::kMaxWeight + 12);

    // Entries set in memory are bounded the same way when the weights are derived.
    config.actionEntries = {MakeWeightEntry(1010, 1, INT32_MAX), MakeWeightEntry(1110, 1, INT32_MAX),
                            MakeWeightEntry(2020, 1, INT32_MAX)};
    // Works from the entries alone: 1020, cut to 0 by the file, has no entry now and weighs 1
    // again, so 39 codes are added to the three at the bound.
    ComputeWeights(config);
    EXPECT_EQ(engine_->weightTotal, 3 * TRunConfig::kMaxWeight + 39);
}

TEST_F(RunConfig, EntryCountOutOfRangeReadsNoEntries)
{
    const int32_t tooMany = TRunConfig::kActionCapacity + engine_->MapCount() + 2;
    for (const int32_t count : {tooMany, -3}) {
        SCOPED_TRACE(count);
        const std::string path =
            Write("range.quo", TQuoImage().Header("Quoril03.1").Block(kDefaultRunOpts).Int(0).Int(count).Int(0).Str("").Str("").Int(0).bytes);
        TRunConfig config(*engine_);
        // The load goes on after such a count and reads the rest of the file as if no entries were
        // stored; it is not treated as damage.
        ASSERT_TRUE(LoadRunConfig(config, path));
        EXPECT_TRUE(config.actionEntries.empty());
    }
}

// The codes run from 1000 to 1049 and the list holds 44, so the last one kept is 1043. 44 is also
// more than the engine's 42 codes, so the list keeps entries whose code the engine does not know.
TEST_F(RunConfig, At44ToolAndEffectEntriesTheRestIsIgnored)
{
    TQuoImage image;
    image.Header("Quoril03.1").Block(kDefaultRunOpts).Int(0).Int(50);
    for (int i = 0; i < 50; ++i)
        image.Entry(1000 + i, 1, 1);
    const std::string path = Write("many.quo", image.EmptyLists().bytes);
    // The six surplus entries still have to be read past, because the gallery count comes after
    // them.
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(config.actionEntries.size(), 44u);
    EXPECT_EQ(config.actionEntries.back().code, 1043);
}

// ---------------------------------------------------------------------------------------------
// Damaged files

TEST_F(RunConfig, FileCutShortAnywhereIsInvalidAndLeavesTheDefaults)
{
    const QByteArray fixture = Fixture();
    // Every proper prefix of the file, from nothing to one byte short, has to be refused, so each
    // section is cut at each of its bytes.
    for (int length = 0; length < fixture.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string path = Write("cut.quo", fixture.left(length));
        TRunConfig config(*engine_);
        // Set beforehand because a failed load resets the other lists but leaves the picture
        // folder and its file list alone.
        config.imageDir = "/kept/folder";
        config.folderFiles = {"a.jpg"};
        ASSERT_FALSE(LoadRunConfig(config, path));
        EXPECT_EQ(Messages(), std::vector<std::string>{path + " is invalid!"});
        EXPECT_EQ(std::memcmp(&config.opts, &kDefaultRunOpts, sizeof config.opts), 0);
        EXPECT_TRUE(config.galleryPaths.empty());
        EXPECT_TRUE(config.scriptPaths.empty());
        EXPECT_TRUE(config.actionEntries.empty());
        EXPECT_TRUE(SameEntries(config.mapEntries, DefaultMapEntries()));
        EXPECT_EQ(config.wanderCount, 0);
        EXPECT_EQ(config.imageDir, "/kept/folder");
        EXPECT_EQ(config.folderFiles.size(), 1u);
        EXPECT_EQ(config.audioDir, "");
    }
}

TEST_F(RunConfig, MissingFileUsesTheDefaults)
{
    const std::string path = Path("absent.quo");
    TRunConfig config(*engine_);
    EXPECT_FALSE(LoadRunConfig(config, path));
    EXPECT_EQ(Messages(), std::vector<std::string>{path + " not found! - Using default config"});
    EXPECT_EQ(config.cfgPath, "");
    // The weights are derived even when the load fails: 6 for random actions and 2 for Sequons.
    EXPECT_EQ(config.actionWeights.total, 8);
}

TEST_F(RunConfig, VersionBelow10IsInvalid)
{
    const std::string path = Write("v9.quo", TQuoImage().Header("Quoril00.9").Block(kDefaultRunOpts).Int(0).EmptyLists().bytes);
    TRunConfig config(*engine_);
    EXPECT_FALSE(LoadRunConfig(config, path));
    EXPECT_EQ(Messages(), std::vector<std::string>{path + " is invalid!"});
}

TEST_F(RunConfig, StringLengthsBelowOneReadAsEmpty)
{
    TQuoImage image;
    image.Header("Quoril03.1").Block(kDefaultRunOpts).Int(0).Int(0);
    // A gallery of two whose lengths are -5 and 0. No bytes follow either length, yet both remain
    // as empty entries and the count stays 2.
    image.Int(2).Int(-5).Int(0).Str("").Str("").Int(0);
    const std::string path = Write("neg.quo", image.bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(config.galleryPaths, (std::vector<std::string>{"", ""}));
}

// 600 bytes make pieces of 259, 259 and 82. The zero at 300 ends the second piece there, so bytes
// 301 to 517 are lost and the third piece is joined on: 300 + 82 = 382 bytes remain.
TEST_F(RunConfig, CountedStringIsReadInPiecesCutAtZeroBytes)
{
    QByteArray text(600, 'x');
    for (int i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    text[300] = '\0';  // cuts the rest of the second piece (bytes 259 to 517) only
    const int32_t length = 600;
    QByteArray bytes(reinterpret_cast<const char*>(&length), 4);
    bytes += text;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    std::string out;
    ASSERT_TRUE(ReadString(*engine_, out, buffer));
    EXPECT_EQ(out, text.left(300).toStdString() + text.mid(518).toStdString());
    // The dropped bytes are consumed as well: 4 for the length and all 600 of the text. Otherwise
    // the next field of a file would be read from the wrong place.
    EXPECT_EQ(buffer.pos(), 604);

    QByteArray shortBytes = bytes.left(500);
    QBuffer shortBuffer(&shortBytes);
    ASSERT_TRUE(shortBuffer.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ReadString(*engine_, out, shortBuffer));

    QByteArray huge;
    // The largest int32 as a length with three bytes behind it: the read has to fail when the data
    // ends.
    const int32_t hugeLength = 0x7fffffff;
    huge.append(reinterpret_cast<const char*>(&hugeLength), 4).append("abc");
    QBuffer hugeBuffer(&huge);
    ASSERT_TRUE(hugeBuffer.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ReadString(*engine_, out, hugeBuffer));
}

TEST_F(RunConfig, CountedStringWriteAndRead)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ASSERT_TRUE(WriteString(*engine_, buffer, "Bilder/Übersicht.jpg"));
    ASSERT_TRUE(WriteString(*engine_, buffer, ""));
    // The Ü takes two bytes in UTF-8, so 20 characters are 21 bytes; the empty string adds only
    // its length.
    EXPECT_EQ(bytes.size(), 4 + 21 + 4);
    buffer.seek(0);
    std::string a, b = "junk";
    ASSERT_TRUE(ReadString(*engine_, a, buffer));
    ASSERT_TRUE(ReadString(*engine_, b, buffer));
    EXPECT_EQ(a, "Bilder/Übersicht.jpg");
    EXPECT_EQ(b, "");
}

// ---------------------------------------------------------------------------------------------
// Moved files

TEST_F(RunConfig, MovedGalleryPictureIsFoundAndTheFileSavedAgain)
{
    const std::string moved = Touch("user/quoril-moved.jpg");
    TQuoImage image;
    image.Header("Quoril03.1").Block(kDefaultRunOpts).Int(0).Int(0);
    // The stored path uses backslashes and a drive letter; only its file name matches the file in
    // the user folder.
    image.Int(1).Str("C:\\Users\\Ann\\Pictures\\quoril-moved.jpg").Str("").Str("").Int(0);
    const std::string path = Write("moved.quo", image.bytes);
    TRunConfig config(*engine_);
    ASSERT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(config.galleryPaths, std::vector<std::string>{moved});
    EXPECT_TRUE(Messages().empty());

    TRunConfig again(*engine_);
    ASSERT_TRUE(LoadRunConfig(again, path));
    EXPECT_EQ(again.galleryPaths, std::vector<std::string>{moved});
    EXPECT_TRUE(Read(path).contains(QByteArray::fromStdString(moved)));
}

// FindFileIn tries the ends of the path below the search folder, here a.jpg, Trip/a.jpg and
// Pics/Trip/a.jpg, of which only the last exists. On success the path becomes the search folder
// plus that end with forward slashes; on failure it is left unchanged.
TEST_F(RunConfig, FindFileInTriesLongerTailsButNeverTheDrive)
{
    const std::string search = Path("search/");
    Touch("search/Pics/Trip/a.jpg");
    std::string path = "D:\\Pics\\Trip\\a.jpg";
    ASSERT_TRUE(FindFileIn(*engine_, path, search, false));
    EXPECT_EQ(path, search + "Pics/Trip/a.jpg");

    // A folder really named C: makes the longest end exist, so this fails only because the drive
    // part is not tried.
    Touch("search/C:/b.jpg");
    path = "C:\\b.jpg";
    EXPECT_FALSE(FindFileIn(*engine_, path, search, false));
    EXPECT_EQ(path, "C:\\b.jpg");

    Touch("search/c.jpg");
    // A bare name has no folder to leave off, so it is not looked for, although search/c.jpg
    // exists; with a drive in front the same name is found.
    path = "c.jpg";
    EXPECT_FALSE(FindFileIn(*engine_, path, search, false));
    path = "C:\\c.jpg";
    EXPECT_TRUE(FindFileIn(*engine_, path, search, false));
    EXPECT_EQ(path, search + "c.jpg");

    path = "/home/ann/Pics/Trip/a.jpg";
    EXPECT_TRUE(FindFileIn(*engine_, path, search, false));
    EXPECT_EQ(path, search + "Pics/Trip/a.jpg");
}

TEST_F(RunConfig, FindFileInLooksForFoldersAsFolders)
{
    const std::string search = Path("search/");
    QDir().mkpath(Q(search + "Albums/Summer"));
    Touch("search/NotAFolder");
    // The trailing separator does not count as an empty last part, and it is gone from the result.
    std::string path = "E:\\Old\\Albums\\Summer\\";
    ASSERT_TRUE(FindFileIn(*engine_, path, search, true));
    EXPECT_EQ(path, search + "Albums/Summer");
    path = "E:\\Old\\NotAFolder";
    EXPECT_FALSE(FindFileIn(*engine_, path, search, true));
    // A missing folder with a trailing separator is never "found" as the search folder itself.
    path = "E:\\Old\\Gone\\";
    EXPECT_FALSE(FindFileIn(*engine_, path, search, true));
}

TEST_F(RunConfig, FindFileSearchesUserThenCommonThenConfigurationFolder)
{
    const std::string user = Touch("user/pic.jpg");
    Touch("common/pic.jpg");
    Touch("cfgdir/only-here.jpg");
    std::string path = "/gone/pic.jpg";
    // The third argument is a configuration file; its folder is searched last. pic.jpg is in the
    // user and the common folder, and the user folder wins.
    ASSERT_TRUE(FindFile(*engine_, path, Path("cfgdir/x.quo"), false));
    EXPECT_EQ(path, user);

    path = "/gone/only-here.jpg";
    EXPECT_FALSE(FindFile(*engine_, path, "", false));
    ASSERT_TRUE(FindFile(*engine_, path, Path("cfgdir/x.quo"), false));
    EXPECT_EQ(path, Path("cfgdir/only-here.jpg"));

    // False means that nothing was changed, not that the file is missing: a path that already
    // exists needs no search.
    std::string existing = user;
    EXPECT_FALSE(FindFile(*engine_, existing, "", false));
    std::string empty;
    EXPECT_FALSE(FindFile(*engine_, empty, "", false));
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(RunConfig, UnwritableFolderSendsTheFileToTheUserDataFolder)
{
    TRunConfig config(*engine_);
    // The folder does not exist, so the file goes to the user folder under the same name and the
    // path argument is changed to match.
    std::string path = Path("no-such-folder/mine.quo");
    ASSERT_TRUE(SaveRunConfig(config, path));
    EXPECT_EQ(path, engine_->userFolder + "mine.quo");
    EXPECT_EQ(config.cfgPath, path);
    EXPECT_TRUE(QFile::exists(Q(path)));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(RunConfig, NoWritableFolderAtAllIsReported)
{
    // An ordinary file stands where a folder is needed, so nothing can be created below it
    // whatever rights the test runs with. Both the given place and the user folder lie under it.
    Touch("blocker");
    engine_->userFolder = Path("blocker/user/");
    TRunConfig config(*engine_);
    const std::string given = Path("blocker/mine.quo");
    std::string path = given;
    EXPECT_FALSE(SaveRunConfig(config, path));
    // The failed fallback does not show in the path, and the message names the place first asked
    // for.
    EXPECT_EQ(path, given);
    EXPECT_EQ(Messages(), std::vector<std::string>{given + " Save failure! - Access denied"});
}

TEST_F(RunConfig, SavingReplacesTheWholeFile)
{
    const std::string path = Write("big.quo", QByteArray(5000, 'z'));
    TRunConfig config(*engine_);
    std::string target = path;
    ASSERT_TRUE(SaveRunConfig(config, target));
    EXPECT_LT(Read(path).size(), 5000);
    TRunConfig back(*engine_);
    EXPECT_TRUE(LoadRunConfig(back, path));
}

// ---------------------------------------------------------------------------------------------
// Derived weights

TEST_F(RunConfig, ActionWeightsFollowTheEnabledSources)
{
    // The columns after scriptWeight are the expected weights. Random counts 6 and Sequons 2 by
    // default, each only while switched on, and total is randomPlusSequon plus script: with
    // Sequons and one script of weight 3 that is 2 + 3 = 5. Scripts switched on without a script
    // count for nothing, and random then steps in with its full 6. If the total would still be 0,
    // random becomes 1, so that there is something to draw from.
    const struct {
        const char* label;
        uint8_t randomOn, sequonsOn, scriptsOn;
        int scripts;
        int16_t scriptWeight;
        int32_t random, sequon, randomPlusSequon, script, total;
    } cases[] = {
        {"random and Sequons", 1, 1, 0, 0, 2, 6, 2, 8, 0, 8},
        {"random alone", 1, 0, 0, 0, 2, 6, 0, 6, 0, 6},
        {"scripts without scripts fall back to random", 0, 0, 1, 0, 2, 6, 0, 6, 0, 6},
        {"Sequons and scripts", 0, 1, 1, 1, 3, 0, 2, 2, 3, 5},
        {"scripts alone", 0, 0, 1, 2, 3, 0, 0, 0, 3, 3},
        {"nothing weighs: random", 0, 0, 1, 1, 0, 1, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TRunConfig config(*engine_);
        config.opts.randomActionsOn = c.randomOn;
        config.opts.sequonsOn = c.sequonsOn;
        config.opts.scriptsOn = c.scriptsOn;
        config.opts.scriptWeight = c.scriptWeight;
        config.scriptPaths.assign(size_t(c.scripts), "/s.qrs");
        ComputeWeights(config);
        EXPECT_EQ(config.scriptCount, c.scripts);
        EXPECT_EQ(config.actionWeights.random, c.random);
        EXPECT_EQ(config.actionWeights.sequon, c.sequon);
        EXPECT_EQ(config.actionWeights.randomPlusSequon, c.randomPlusSequon);
        EXPECT_EQ(config.actionWeights.script, c.script);
        EXPECT_EQ(config.actionWeights.total, c.total);
    }
}

TEST_F(RunConfig, EnabledShapesListTheirCodes)
{
    TRunConfig config(*engine_);
    ComputeWeights(config);
    EXPECT_EQ(config.shapeCount, 4);
    // The codes are packed to the front in shape order and the unused last slot holds 0, which is
    // also the first shape's code, so only shapeCount tells how many are valid.
    EXPECT_EQ(config.enabledShapes, (std::array<int16_t, 5>{0, 1, 2, 3, 0}));

    // With no shape switched on the list still gets one entry, code 1, and is not left empty.
    std::memset(config.opts.maskShapes, 0, 5);
    ComputeWeights(config);
    EXPECT_EQ(config.shapeCount, 1);
    EXPECT_EQ(config.enabledShapes[0], 1);

    config.opts.maskShapes[2] = 1;
    config.opts.maskShapes[4] = 1;
    ComputeWeights(config);
    EXPECT_EQ(config.shapeCount, 2);
    EXPECT_EQ(config.enabledShapes[0], 2);
    // The first four shapes have their index as code, the fifth has 100.
    EXPECT_EQ(config.enabledShapes[1], 100);
}

// ---------------------------------------------------------------------------------------------
// The dialog's configuration file commands

TEST_F(RunConfig, SaveAsCancelledWritesNothing)
{
    std::string dialogPath = Path("dialog/current.quo");
    // Without a saveFile hook the command behaves as if the user had cancelled the file dialog.
    SaveCfgFileAs(*engine_, dialogPath, TCfgFileHooks{});
    EXPECT_EQ(Messages(), std::vector<std::string>{"File not saved! (either canceled or an error occurred)"});
    EXPECT_EQ(dialogPath, Path("dialog/current.quo"));
}

TEST_F(RunConfig, SaveAsThenLoadCarriesTheControls)
{
    std::string dialogPath = Path("dialog/current.quo");
    const std::string chosen = Path("saved-as.quo");
    TFileDlgRequest asked;
    std::string shown;
    TCfgFileHooks hooks;
    // Plays the file dialog: keeps the request for the checks below, answers the chosen path
    // through the reference and returns true for a confirmed choice.
    hooks.saveFile = [&](std::string& path, const TFileDlgRequest& request) {
        asked = request;
        path = chosen;
        return true;
    };
    hooks.storeControls = [](TRunConfig& config) { config.opts.tilingPercent = 44; };
    hooks.showCfgFile = [&](const std::string& path) { shown = path; };
    SaveCfgFileAs(*engine_, dialogPath, hooks);
    EXPECT_EQ(asked.title, "Save Configuration File");
    EXPECT_EQ(asked.folder, Path("dialog/"));
    EXPECT_EQ(asked.defaultExt, "quo");
    EXPECT_EQ(asked.filterName, "Quoril Configuration File [.quo]");
    EXPECT_EQ(asked.patterns, "*.quo");
    EXPECT_EQ(dialogPath, chosen);
    EXPECT_EQ(shown, chosen);

    std::string loadedPath = Path("dialog/other.quo");
    int16_t loadedTiling = 0;
    hooks.openFile = [&](std::string& path, const TFileDlgRequest& request) {
        asked = request;
        path = chosen;
        return true;
    };
    hooks.loadControls = [&](const TRunConfig& config) { loadedTiling = config.opts.tilingPercent; };
    LoadCfgFile(*engine_, loadedPath, hooks);
    EXPECT_EQ(asked.title, "Load Configuration File");
    EXPECT_EQ(asked.filterName, "Quoril Configuration Files [.quo]");
    // 44 went from storeControls into the saved file and came back through loadControls, since the
    // two commands share only the hooks and the file.
    EXPECT_EQ(loadedTiling, 44);
    EXPECT_EQ(loadedPath, chosen);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(RunConfig, LoadOfADamagedFileKeepsTheDialogAsItWas)
{
    const std::string damaged = Write("damaged.quo", QByteArray("Quoril03.1"));
    std::string dialogPath = Path("dialog/current.quo");
    bool loaded = false;
    TCfgFileHooks hooks;
    hooks.openFile = [&](std::string& path, const TFileDlgRequest&) {
        path = damaged;
        return true;
    };
    hooks.loadControls = [&](const TRunConfig&) { loaded = true; };
    LoadCfgFile(*engine_, dialogPath, hooks);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(dialogPath, Path("dialog/current.quo"));
    EXPECT_EQ(Messages(), std::vector<std::string>{damaged + " is invalid!"});
}

TEST_F(RunConfig, NewConfigurationIsNamedBesideTheCurrentOne)
{
    std::string seenPath;
    bool defaults = false;
    TCfgFileHooks hooks;
    // The test sees the new record only inside this hook, so it takes out here what the checks
    // below need.
    hooks.loadControls = [&](const TRunConfig& config) {
        seenPath = config.cfgPath;
        defaults = std::memcmp(&config.opts, &kDefaultRunOpts, sizeof config.opts) == 0;
    };
    NewCfgFile(*engine_, Path("dialog/current.quo"), hooks);
    EXPECT_EQ(seenPath, Path("dialog/NewQuoConfig.pfg"));
    EXPECT_TRUE(defaults);
}

}  // namespace
