#include "engine/dib.h"

#include <cstdlib>

TDib::TDib() { Create(1, 1, 0, 0); }

TDib::~TDib() { std::free(pixels); }

bool TDib::Create(int32_t w, int32_t h, int32_t xDpi, int32_t yDpi)
{
    if (w < 1 || h < 1)
        return false;
    const int64_t rowBytes = (int64_t(w) * 3 + 3) & ~int64_t(3);
    if (rowBytes > INT32_MAX || rowBytes * h > (int64_t(1) << 40))
        return false;
    void* memory = std::malloc(size_t(rowBytes * h));
    if (!memory)
        return false;
    std::free(pixels);
    pixels = static_cast<uint8_t*>(memory);
    width = w;
    height = h;
    stride = int32_t(rowBytes);
    xRes = xDpi ? xDpi : 72;
    yRes = xDpi ? yDpi : 72;
    srcWidth = w;
    srcHeight = h;
    return true;
}

bool TDib::CopyFrom(const TDib&) { return false; }
void TDib::SetBrush(uint32_t) {}
void TDib::SetPen(uint32_t, int32_t) {}
void TDib::SetFont(const std::string&, int16_t, int16_t, uint8_t, uint8_t, uint32_t, uint32_t, bool) {}
void TDib::FreeExtras() {}
bool TDib::Sharpen() { return false; }
void TDib::AdjustContrast(uint8_t) {}
bool TDib::PasteClipboard() { return false; }
bool TDib::CopyToClipboard(int32_t, int32_t, int32_t, int32_t) const { return false; }
