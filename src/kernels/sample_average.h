// The adaptive averaging of a pixel's samples, for kernels whose samples are not a single source
// lookup (a level walk, a comparison of two lookups, a colour mapping) and so cannot hand a
// mapping to RunWarpKernel.
//
// With quality on, the first five samples are compared with the references kept so far; when
// none differs by more than the threshold (sum of the channel differences), the pixel stops after
// the fifth sample, otherwise all nine are taken. Every added sample is counted.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "kernels/warp_sampler.h"

class TSampleAverage {
public:
    TSampleAverage(bool quality, int32_t threshold) : quality_(quality), threshold_(threshold) {}

    // Adds the colour of sample index k; true when the pixel needs no more samples.
    bool Add(const TColour& c, int k)
    {
        sumB_ += c.b;
        sumG_ += c.g;
        sumR_ += c.r;
        ++count_;
        if (!quality_)
            return false;
        if (count_ <= kMaxComparedSamples && !differs_) {
            for (int i = 0; i < refCount_; ++i) {
                const int32_t d = std::abs(c.b - refs_[i].b) + std::abs(c.g - refs_[i].g) + std::abs(c.r - refs_[i].r);
                if (d > threshold_) {
                    differs_ = true;
                    break;
                }
            }
        }
        if (!differs_ && refCount_ < kMaxRefs)
            refs_[refCount_++] = c;
        return k == kEarlyStopIndex && !differs_;
    }

    int32_t Count() const { return count_; }

    // The truncated mean, weighted by recip[n] (single precision).
    TColour Mean(const float* recip) const
    {
        if (count_ <= 1)
            return TColour{sumB_, sumG_, sumR_};
        const float w = recip[count_];
        return TColour{int32_t(float(sumB_) * w), int32_t(float(sumG_) * w), int32_t(float(sumR_) * w)};
    }

    // The same with the weight widened to double precision.
    TColour MeanWide(const float* recip) const
    {
        if (count_ <= 1)
            return TColour{sumB_, sumG_, sumR_};
        const double w = double(recip[count_]);
        return TColour{int32_t(double(sumB_) * w), int32_t(double(sumG_) * w), int32_t(double(sumR_) * w)};
    }

private:
    static constexpr int kMaxRefs = 4;
    static constexpr int kEarlyStopIndex = 4;
    static constexpr int kMaxComparedSamples = 5;

    bool quality_;
    int32_t threshold_;
    int32_t sumB_ = 0, sumG_ = 0, sumR_ = 0;
    int32_t count_ = 0;
    bool differs_ = false;
    TColour refs_[kMaxRefs];
    int refCount_ = 0;
};

// Blends a result with the pixel's own colour by the fade factor f (1 = the result alone), per
// channel trunc(result f + own (1 - f)), clamped to a byte.
inline TColour FadeColour(const TColour& result, const TColour& own, float f)
{
    const float keep = 1.0f - f;
    return TColour{ClampByte(int32_t(float(result.b) * f + float(own.b) * keep)),
                   ClampByte(int32_t(float(result.g) * f + float(own.g) * keep)),
                   ClampByte(int32_t(float(result.r) * f + float(own.r) * keep))};
}

// Source lookup of the figure kernels (Droste, Mutate). With the canvas wrap both axes are
// reflected into the span and held inside it; without it a source outside the span (not the
// clip rectangle) is outside. False means outside: the sample takes the background colour.
// Non-finite and far positions are always outside.
template <class T>
bool ResolveSpanSource(const TWarpFrame& f, bool wrap, T& sx, T& sy)
{
    const auto far = [](T v) { return !(std::fabs(v) <= T(kFarCoordinate)); };
    if (far(sx) || far(sy))
        return false;
    if (wrap) {
        if (f.spanWidth <= 0 || f.spanHeight <= 0)
            return false;
        const auto reflect = [](T v, T first, T last, int32_t period) {
            if (v < first) {
                const T e = first - v;
                const int32_t q = int32_t(e) / period;
                const T d = e - T(q) * T(period);
                v = (q % 2 == 0) ? first + d : last - d;
            } else if (v > last) {
                const T e = v - last;
                const int32_t q = int32_t(e) / period;
                const T d = e - T(q) * T(period);
                v = (q % 2 == 0) ? last - d : first + d;
            }
            return v < first ? first : (v > last ? last : v);
        };
        sx = reflect(sx, T(f.spanLeft), T(f.spanLastX), f.spanWidth);
        sy = reflect(sy, T(f.spanTop), T(f.spanLastY), f.spanHeight);
        return true;
    }
    const int32_t i = int32_t(sx);
    const int32_t j = int32_t(sy);
    return !(T(i) < T(f.spanLeft) || T(i) > T(f.spanLastX) || T(j) < T(f.spanTop) || T(j) > T(f.spanLastY));
}
