// TRandom: a source of random draws. The shared context owns the one every tool, effect and run
// step of an engine draws from, so two engines in one process never share a stream.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class TRandom {
public:
    // A uniform integer from 0 to n - 1, one call per draw; 0 when n <= 0.
    int operator()(int n);

    // Restarts the generator from `seed`; the same seed gives the same draws.
    void Seed(uint64_t seed);

    // Tests: the next draws return these values in order (each taken modulo n, and 0 for n <= 0);
    // after the last one the generator goes on. An empty list ends the script.
    void Script(std::vector<int> values);

private:
    uint64_t NextWord();

    uint64_t state_ = 0x9E3779B97F4A7C15ull;
    std::deque<int> script_;
};

// The base of the classes whose rules draw by name (tools, effects): every draw comes from the
// engine's generator, or from one of the object's own when it has no engine.
class TRandomDraws {
public:
    explicit TRandomDraws(TRandom* random) : random_(random ? random : &own_) {}
    TRandomDraws(const TRandomDraws&) = delete;
    TRandomDraws& operator=(const TRandomDraws&) = delete;

    int Random(int n) const { return (*random_)(n); }
    // Tests: the next draws of the generator.
    void ScriptRandom(std::vector<int> values) const { random_->Script(std::move(values)); }
    TRandom& RandomSource() const { return *random_; }

private:
    TRandom own_;
    TRandom* random_;
};
