// Feeds arbitrary bytes to the Sequon library as the user's library, as an older Sequon file and
// as another library to merge: every entry is read, the library is rebuilt both ways and merged.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "sequons/sequon_library.h"

namespace {

// The classes of the seed libraries, in row order.
constexpr int32_t kCodes[] = {1010, 1020, 2020, 1110, 2040, 1120, 2120, 1140, 2220, 1220};

class TFuzzWorld {
public:
    TFuzzWorld()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QUORIL_NONINTERACTIVE", "1");
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        // Everything the engine reads or writes stays in a private folder.
        const QString base = dir_.path();
        qputenv("XDG_DATA_HOME", (base + "/data-home").toUtf8());
        qputenv("XDG_DATA_DIRS", (base + "/data-common").toUtf8());
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::SystemScope, base + "/settings-system");
            QSettings::setPath(format, QSettings::UserScope, base + "/settings-user");
        }
        engine_ = std::make_unique<TQuoEngine>(nullptr, 1);
        engine_->codeCount = int32_t(std::size(kCodes));
        engine_->codes.fill(0);
        for (size_t i = 0; i < std::size(kCodes); ++i)
            engine_->codes[i] = kCodes[i];
    }

    TQuoEngine& Engine() { return *engine_; }

    // An empty folder for one input.
    std::string FreshFolder(const char* name)
    {
        QDir folder(dir_.path() + "/" + name);
        folder.removeRecursively();
        QDir().mkpath(folder.path() + "/common");
        return folder.path().toStdString() + "/";
    }

private:
    int argc_ = 1;
    char name_[5] = "fuzz";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
    QTemporaryDir dir_;
    std::unique_ptr<TQuoEngine> engine_;
};

void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

void ReadEveryEntry(TQuoEngine& engine)
{
    TSeqLibrary* library = SequonLibraryOf(engine);
    if (!library)
        return;
    for (int row = 0; row < TSeqLibrary::kRows; ++row) {
        LoadSequonIndex(engine, row);
        for (int entry = 0; entry < library->EntryCount(row); ++entry) {
            TSequonHeader header;
            THistRecPtr record = ReadSequon(engine, row, entry, &header);
            (void)record;
        }
    }
}

void OpenAndExercise(TQuoEngine& engine, const std::string& libraryPath, const std::string& otherPath)
{
    engine.libraryPath = libraryPath;
    OpenSequonLibrary(engine);
    ReadEveryEntry(engine);
    RebuildSequonLibrary(engine, 0);
    ReadEveryEntry(engine);
    RebuildSequonLibrary(engine, 1);
    MergeSequonLibrary(engine, 0, otherPath, true);
    ReadEveryEntry(engine);
    if (TSeqLibrary* library = SequonLibraryOf(engine))
        library->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFuzzWorld world;
    TQuoEngine& engine = world.Engine();

    // The bytes as the user's library, merging them from another file as well.
    std::string folder = world.FreshFolder("library");
    engine.commonFolder = folder + "common/";
    WriteBytes(folder + "QuoLib.qlb", data, size);
    WriteBytes(folder + "Other.qlb", data, size);
    OpenAndExercise(engine, folder + "QuoLib.qlb", folder + "Other.qlb");

    // The bytes as an older Sequon file beside a row list, and as the starter library.
    folder = world.FreshFolder("older");
    engine.commonFolder = folder + "common/";
    WriteBytes(folder + "Old.sqn", data, size);
    WriteBytes(folder + "Sequons.snl", data, size);
    WriteBytes(engine.commonFolder + "BrxLib.qlb", data, size);
    OpenAndExercise(engine, folder + "Old.sqn", engine.commonFolder + "BrxLib.qlb");
    return 0;
}
