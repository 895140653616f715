// TCanvas: the working set of one picture.
#pragma once

#include <cstdint>

class TQuoEngine;

class TCanvas {
public:
    explicit TCanvas(TQuoEngine& engine);
    ~TCanvas();

    TQuoEngine& engine;
    uint16_t number = 0;
};
