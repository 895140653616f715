#include "engine/random.h"

#include <deque>

namespace {

// splitmix64: small, fast and good enough for picture animation; fully reproducible.
struct Generator {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

Generator g_generator;
std::deque<int> g_script;

}  // namespace

int Random(int n)
{
    if (n <= 0) {
        if (!g_script.empty())
            g_script.pop_front();
        return 0;
    }
    if (!g_script.empty()) {
        const int value = g_script.front();
        g_script.pop_front();
        const int r = value % n;
        return r < 0 ? r + n : r;
    }
    // The high half of a 64 x 32 bit product maps the draw onto 0..n-1 without a division.
    return int((uint64_t(uint32_t(g_generator.Next() >> 32)) * uint64_t(n)) >> 32);
}

void SeedRandom(uint64_t seed)
{
    g_generator.state = seed;
    g_script.clear();
}

void ScriptRandom(std::vector<int> values) { g_script.assign(values.begin(), values.end()); }
