// Feeds arbitrary bytes to the Sequon library as the user's library, as an older Sequon file and
// as another library to merge: every entry is read, the library is rebuilt both ways and merged.
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "fuzz_world.h"
#include "sequons/sequon_library.h"

namespace {

// The classes of the seed libraries, in row order.
constexpr int32_t kCodes[] = {1010, 1020, 2020, 1110, 2040, 1120, 2120, 1140, 2220, 1220};

fuzz_world::TFuzzWorld& World()
{
    static fuzz_world::TFuzzWorld world;
    return world;
}

// The engine of the run, with the classes of the seed libraries in its table; made after the
// world, whose settings and data folders it reads.
TQuoEngine& FuzzEngine()
{
    World();
    static TEngineWithParts engine(nullptr, 1);
    static const bool tableSet = [] {
        engine.codeCount = int32_t(std::size(kCodes));
        engine.codes.fill(0);
        for (size_t i = 0; i < std::size(kCodes); ++i)
            engine.codes[i] = kCodes[i];
        return true;
    }();
    (void)tableSet;
    return engine;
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
    fuzz_world::TFuzzWorld& world = World();
    TQuoEngine& engine = FuzzEngine();
    // The engine lives for the whole campaign: what the last input had to say goes with it.
    engine.ctx->messages.Take();

    // The bytes as the user's library, merging them from another file as well.
    std::string folder = world.FreshFolder("library");
    engine.commonFolder = folder + "common/";
    fuzz_world::WriteBytes(folder + "QuoLib.qlb", data, size);
    fuzz_world::WriteBytes(folder + "Other.qlb", data, size);
    OpenAndExercise(engine, folder + "QuoLib.qlb", folder + "Other.qlb");

    // The bytes as an older Sequon file beside a row list, and as the starter library.
    folder = world.FreshFolder("older");
    engine.commonFolder = folder + "common/";
    fuzz_world::WriteBytes(folder + "Old.sqn", data, size);
    fuzz_world::WriteBytes(folder + "Sequons.snl", data, size);
    fuzz_world::WriteBytes(engine.commonFolder + "BrxLib.qlb", data, size);
    OpenAndExercise(engine, folder + "Old.sqn", engine.commonFolder + "BrxLib.qlb");
    return 0;
}
