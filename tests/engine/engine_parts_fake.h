// Parts lent to an engine under test, counting what the engine asks of them.
#pragma once

#include "engine/engine.h"
#include "engine/engine_parts.h"

namespace engine_test {

class FakeParts : public TEngineParts {
public:
    // A stand-in the engine only hands on, never reads: the image utility lives above the engine.
    BrxImgUt::TImgUtil* ImageUtil() override { return reinterpret_cast<BrxImgUt::TImgUtil*>(&standIn_); }
    void OpenSequonLibrary(TQuoEngine&) override { ++libraryOpens; }
    void CloseSequonLibrary() override { ++libraryCloses; }

    int libraryOpens = 0;
    int libraryCloses = 0;

private:
    char standIn_ = 0;
};

}  // namespace engine_test
