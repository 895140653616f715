// TEngineParts: what the engine lends its users from the layers above it (the image utility
// object and the Sequon library). They are made and owned up there, by whoever needs them (the
// saver window, the configuration dialog, a test); the engine only hands them on.
#pragma once

#include <functional>

class TQuoEngine;
class TSeqLibrary;
namespace BrxImgUt {
class TImgUtil;
}

class TEngineParts {
public:
    virtual ~TEngineParts() = default;

    // The image utility object; none when these parts have none.
    virtual BrxImgUt::TImgUtil* ImageUtil() = 0;
    // Opens the Sequon library at the engine's paths (made on first use) as the options are read,
    // and lends it to the engine.
    virtual void OpenSequonLibrary(TQuoEngine& engine) = 0;
    // Closes the library without writing its index, as the engine ends.
    virtual void CloseSequonLibrary() = 0;
    // The options import hands the interface style, size and dark flag to the windows' scaling
    // (once per engine); the windows live above the engine. Parts without windows ignore it.
    virtual void ApplyUiScale(char /*style*/, char /*size*/, bool /*dark*/) {}
};

// The windows' scaling as the window that makes an engine hands it down.
using TUiScaleHook = std::function<void(char style, char size, bool dark)>;
