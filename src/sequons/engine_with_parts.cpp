/*
 * Owns the image utility and library objects and lends them to engines as raw pointers, so the kit
 * has to outlive the engines that borrow from it; the library is made at the first open and kept
 * after a close.
 */
#include "sequons/engine_with_parts.h"

#include "imgutil/img_util.h"
#include "sequons/sequon_library.h"

TEnginePartsKit::TEnginePartsKit(TUiScaleHook uiScale)
    : uiScale_(std::move(uiScale)), imgUtil_(std::make_unique<BrxImgUt::TImgUtil>(kImgUtilSubkey))
{}

void TEnginePartsKit::ApplyUiScale(char style, char size, bool dark)
{
    if (uiScale_)
        uiScale_(style, size, dark);
}

TEnginePartsKit::~TEnginePartsKit()
{
    library_.reset();
    imgUtil_.reset();
}

BrxImgUt::TImgUtil* TEnginePartsKit::ImageUtil() { return imgUtil_.get(); }

void TEnginePartsKit::OpenSequonLibrary(TQuoEngine& engine)
{
    if (!library_)
        library_ = std::make_unique<TSeqLibrary>(engine);
    engine.seqLibrary = library_.get();
    library_->Open();
}

void TEnginePartsKit::CloseSequonLibrary()
{
    if (library_)
        library_->Close();
}

void TEnginePartsKit::AdoptLibrary(TQuoEngine& engine, std::unique_ptr<TSeqLibrary> library)
{
    // The library held before is destroyed here, so the engine's pointer has to be set again right
    // after.
    library_ = std::move(library);
    engine.seqLibrary = library_.get();
}
