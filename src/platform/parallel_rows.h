// Running the rows of a pixel loop on every core.
//
// A pixel loop whose rows are independent (each row reads only its sources and its own locals and
// writes only its own row) hands its row range to ParallelRows. The rows are cut into bands that
// the calling thread and the workers of one shared pool take in turn; the call returns when every
// band is done. Because a row never depends on which thread ran it, the result is the same bytes
// for any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>

namespace platform {

// Calls body(firstRow, endRow) for bands that together cover [first, end) exactly once. Bands are
// at least minRows rows high. Runs serially when there is one thread to use or one band to run,
// and when called from inside another ParallelRows band (nested loops stay on their band's thread).
void ParallelRows(int32_t first, int32_t end, const std::function<void(int32_t, int32_t)>& body,
                  int32_t minRows = 4);

// As ParallelRows, but each band takes a share of the rows still left (never fewer than minRows),
// so the bands shrink towards the end of the loop: a thread that starts late, or that other work
// on the machine holds up, then keeps the others waiting for a small band rather than a large one.
// For long loops whose rows cost unequal amounts.
void ParallelRowsTapered(int32_t first, int32_t end, const std::function<void(int32_t, int32_t)>& body,
                         int32_t minRows = 4);

// The fewest rows a band should hold when a row costs about `rowWork` units of the caller's own
// measure and a band is worth a worker only from `bandWork` units on: waking a sleeping worker
// costs the kernel about as much as a few thousand cheap pixels, so a small stamp or tile drawn
// thousands of times a frame must not wake the pool each time. Never fewer than `atLeast`.
inline int32_t RowsPerBandFor(int64_t rowWork, int64_t bandWork, int32_t atLeast)
{
    if (rowWork <= 0)
        return atLeast;
    const int64_t rows = (bandWork + rowWork - 1) / rowWork;
    return int32_t(std::clamp<int64_t>(rows, atLeast, std::numeric_limits<int32_t>::max()));
}

// The cores the calling thread may run on (its affinity, which a process held to some cores
// passes to every thread), at least 1.
int32_t UsableCores();

// Lowers the calling thread's scheduling priority below the process's other threads. The frame's
// work runs this way, so that on a machine with few cores a key, a signal or an expose reaches the
// window's thread at once however busy the frame keeps the cores.
void LowerThisThreadsPriority();

// The number of threads ParallelRows uses on this thread: the cores the process could use when
// the first loop ran, or the limit of the innermost live TRowThreadLimit of this thread.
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

// While alive, ParallelRows on this thread runs no band that has not started once `stop` is set:
// a loop then ends after the bands already under way, leaving its rows half done. For a caller
// that is going to throw the result away (a run that is ending) and must not wait for it.
class TRowStopScope {
public:
    explicit TRowStopScope(const std::atomic<bool>& stop);
    ~TRowStopScope();
    TRowStopScope(const TRowStopScope&) = delete;
    TRowStopScope& operator=(const TRowStopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Whether the innermost live TRowStopScope of this thread has been told to stop.
bool RowStopRequested();

}  // namespace platform
