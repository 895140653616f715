// Running the rows of a pixel loop on every core.
//
// A pixel loop whose rows are independent (each row reads only its sources and its own locals and
// writes only its own row) hands its row range to ParallelRows. The rows are cut into bands that
// the calling thread and the workers of one shared pool take in turn; the call returns when every
// band is done. Because a row never depends on which thread ran it, the result is the same bytes
// for any number of threads.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Calls body(firstRow, endRow) for bands that together cover [first, end) exactly once. Bands are
// at least minRows rows high. Runs serially when there is one thread to use or one band to run,
// and when called from inside another ParallelRows band (nested loops stay on their band's thread).
void ParallelRows(int32_t first, int32_t end, const std::function<void(int32_t, int32_t)>& body,
                  int32_t minRows = 4);

// The number of threads ParallelRows uses on this thread: the machine's cores, or the limit of the
// innermost live TRowThreadLimit of this thread.
int32_t RowThreadCount();

// While alive, ParallelRows on this thread uses at most `threads` threads (1: serial). Tests use it
// to compare one thread with many; benchmarks to measure both.
class TRowThreadLimit {
public:
    explicit TRowThreadLimit(int32_t threads);
    ~TRowThreadLimit();
    TRowThreadLimit(const TRowThreadLimit&) = delete;
    TRowThreadLimit& operator=(const TRowThreadLimit&) = delete;

private:
    int32_t previous_;
};

}  // namespace platform
