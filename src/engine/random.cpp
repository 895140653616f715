#include "engine/random.h"

// splitmix64: small, fast and good enough for picture animation; fully reproducible.
uint64_t TRandom::NextWord()
{
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int TRandom::operator()(int n)
{
    if (n <= 0) {
        if (!script_.empty())
            script_.pop_front();
        return 0;
    }
    if (!script_.empty()) {
        const int value = script_.front();
        script_.pop_front();
        const int r = value % n;
        return r < 0 ? r + n : r;
    }
    // The high half of a 64 x 32 bit product maps the draw onto 0..n-1 without a division.
    return int((uint64_t(uint32_t(NextWord() >> 32)) * uint64_t(n)) >> 32);
}

void TRandom::Seed(uint64_t seed)
{
    state_ = seed;
    script_.clear();
}

void TRandom::Script(std::vector<int> values) { script_.assign(values.begin(), values.end()); }
