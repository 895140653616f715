// The program's one source of random draws.
#pragma once

#include <cstdint>
#include <vector>

// A uniform integer from 0 to n - 1, one call per draw; 0 when n <= 0.
int Random(int n);

// Restarts the generator from `seed`; the same seed gives the same draws.
void SeedRandom(uint64_t seed);

// Tests: the next draws return these values in order (each taken modulo n, and 0 for n <= 0);
// after the last one the generator goes on. An empty list ends the script.
void ScriptRandom(std::vector<int> values);
