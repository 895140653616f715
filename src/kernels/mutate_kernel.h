// Mutate's kernel settings that tests reach.
#pragma once

namespace mutate_kernel {

// While alive, the calling thread's Mutate steps leave the vector registers' upper halves as the
// math library leaves them, as on a processor without AVX: the output must not change.
class TUpperHalvesKept {
public:
    TUpperHalvesKept();
    ~TUpperHalvesKept();
    TUpperHalvesKept(const TUpperHalvesKept&) = delete;
    TUpperHalvesKept& operator=(const TUpperHalvesKept&) = delete;

private:
    bool previous_;
};

}  // namespace mutate_kernel
