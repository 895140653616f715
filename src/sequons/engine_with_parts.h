// The image utility object and the Sequon library an engine lends to its users, and an engine
// that holds them: what the saver window, the configuration dialog and the tests make.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine.h"
#include "engine/engine_parts.h"

class QWidget;

class TEnginePartsKit final : public TEngineParts {
public:
    // Makes the image utility object, which reads its settings now. `uiScale` (none: no
    // scaling) takes the interface scale of the options.
    explicit TEnginePartsKit(TUiScaleHook uiScale = nullptr);
    // Writes the image options when they changed.
    ~TEnginePartsKit() override;
    TEnginePartsKit(const TEnginePartsKit&) = delete;
    TEnginePartsKit& operator=(const TEnginePartsKit&) = delete;

    BrxImgUt::TImgUtil* ImageUtil() override;
    void OpenSequonLibrary(TQuoEngine& engine) override;
    void CloseSequonLibrary() override;
    void ApplyUiScale(char style, char size, bool dark) override;
    // Replaces the library held by `library` (one with its own free-space probe) and lends it.
    void AdoptLibrary(TQuoEngine& engine, std::unique_ptr<TSeqLibrary> library);

private:
    TUiScaleHook uiScale_ = nullptr;
    std::unique_ptr<BrxImgUt::TImgUtil> imgUtil_;
    std::unique_ptr<TSeqLibrary> library_;
};

namespace detail {
// Made before the engine that borrows them and ended after it.
struct TEnginePartsHolder {
    explicit TEnginePartsHolder(TUiScaleHook uiScale) : kit(std::move(uiScale)) {}
    TEnginePartsKit kit;
};
}  // namespace detail

class TEngineWithParts : private detail::TEnginePartsHolder, public TQuoEngine {
public:
    // `uiScale`: see TEnginePartsKit; `messageMode`: see TSharedCtx.
    TEngineWithParts(QWidget* owner, uint8_t saverFlag, TUiScaleHook uiScale = nullptr,
                     platform::TMessageMode messageMode = platform::TMessageMode::Record)
        : detail::TEnginePartsHolder(std::move(uiScale)), TQuoEngine(owner, saverFlag, &kit, messageMode)
    {}
    TEnginePartsKit& Kit() { return kit; }
};
