#include "platform/parallel_rows.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

// Bands per thread: more bands than threads evens out rows of unequal cost.
constexpr int32_t kBandsPerThread = 4;
// Workers a woken worker wakes in turn while bands are left: the pool fills in a tree of wakes.
constexpr size_t kWakesPerWorker = 2;
// A tapered band takes the rows left shared among this many bands per thread.
constexpr int32_t kTaperedBandsPerThread = 2;

thread_local int32_t tlsThreadLimit = 0;  // 0: no limit set on this thread
thread_local bool tlsInsideBand = false;
thread_local const std::atomic<bool>* tlsStop = nullptr;  // the stop request of the innermost scope

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Taken once: the pool's workers are made for it. A saver held to two cores (taskset, a cpuset)
// that started a worker for every core of the machine would have all of them fight over the two,
// and the thread that takes the user's keys with them.
int32_t MachineThreads()
{
    static const int32_t count = UsableCores();
    return count;
}

// One loop in flight: the bands are taken by an atomic counter, so a worker that starts late finds
// nothing left and the caller never waits on a worker that has not started.
struct TRowJob {
    const std::function<void(int32_t, int32_t)>* body = nullptr;
    const std::atomic<bool>* stop = nullptr;  // the caller's: bands not yet started are skipped once set
    int32_t first = 0;
    int32_t end = 0;
    int32_t bandRows = 1;
    int32_t bands = 0;
    std::atomic<int32_t> nextBand{0};
    std::atomic<int32_t> bandsDone{0};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    // Tapered: bands of at least bandRows rows, each a share of the rows left among
    // `taperedShares` bands; `bands` then counts rows, and so does bandsDone (nextBand starts at
    // the end).
    int32_t taperedShares = 0;
    std::atomic<int32_t> nextRow{0};

    // The next tapered band, or false when no rows are left.
    bool NextTaperedBand(int32_t& y0, int32_t& y1)
    {
        int32_t at = nextRow.load(std::memory_order_relaxed);
        while (at < end) {
            const int32_t left = end - at;
            const int32_t rows = std::min(left, std::max(bandRows, left / taperedShares));
            if (nextRow.compare_exchange_weak(at, at + rows)) {
                y0 = at;
                y1 = at + rows;
                return true;
            }
        }
        return false;
    }

    // Runs bands until none is left; true when this call finished the last one.
    void RunBands()
    {
        const bool wasInside = tlsInsideBand;
        tlsInsideBand = true;
        int32_t finished = 0;
        if (taperedShares > 0) {
            for (int32_t y0 = 0, y1 = 0; NextTaperedBand(y0, y1);) {
                if (!Stopped(stop))
                    (*body)(y0, y1);
                finished += y1 - y0;
            }
        }
        for (int32_t band = nextBand.fetch_add(1); band < bands; band = nextBand.fetch_add(1)) {
            const int32_t y0 = first + band * bandRows;
            if (!Stopped(stop))
                (*body)(y0, std::min(end, y0 + bandRows));
            ++finished;
        }
        tlsInsideBand = wasInside;
        if (finished > 0 && bandsDone.fetch_add(finished) + finished == bands) {
            std::lock_guard<std::mutex> lock(doneMutex);
            doneSignal.notify_all();
        }
    }

    bool BandsLeft() const
    {
        return taperedShares > 0 ? nextRow.load(std::memory_order_relaxed) < end
                                 : nextBand.load(std::memory_order_relaxed) < bands;
    }

    void WaitAllDone()
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        doneSignal.wait(lock, [this] { return bandsDone.load() == bands; });
    }
};

// The workers live as long as the process; they sleep while no loop runs.
class TRowPool {
public:
    static TRowPool& Instance()
    {
        static TRowPool* pool = new TRowPool(MachineThreads() - 1);  // never destroyed: workers may outlive main
        return *pool;
    }

    // Wakes one worker; each worker that finds bands left wakes up to two more (see WorkerLoop).
    // A loop the caller finishes alone so wakes one worker at most, where waking them all at
    // once cost the kernel more than the loop itself.
    void Offer(const std::shared_ptr<TRowJob>& job, int32_t helpers)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::erase_if(queue_, [](const std::shared_ptr<TRowJob>& queued) { return !queued->BandsLeft(); });
            for (int32_t i = 0; i < helpers; ++i)
                queue_.push_back(job);
        }
        wake_.notify_one();
    }

private:
    explicit TRowPool(int32_t workers)
    {
        for (int32_t i = 0; i < workers; ++i)
            std::thread([this] {
                LowerThisThreadsPriority();
                WorkerLoop();
            }).detach();
    }

    void WorkerLoop()
    {
        for (;;) {
            std::shared_ptr<TRowJob> job;
            size_t waiting = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
                waiting = queue_.size();
            }
            if (!job->BandsLeft())
                continue;  // done before this worker came
            for (size_t i = 0; i < std::min<size_t>(waiting, kWakesPerWorker); ++i)
                wake_.notify_one();
            job->RunBands();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TRowJob>> queue_;
};

}  // namespace

void LowerThisThreadsPriority()
{
    // Ten steps of niceness give a waking thread of the default niceness about ten times the
    // share of a busy one. On Linux the niceness of a thread id is the thread's own.
    constexpr int kBackgroundNiceness = 10;
    const id_t self = id_t(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(current + kBackgroundNiceness, PRIO_MAX - 1));
}

int32_t UsableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return CPU_COUNT(&cores);
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

int32_t RowThreadCount()
{
    const int32_t machine = MachineThreads();
    return tlsThreadLimit > 0 ? std::min(tlsThreadLimit, machine) : machine;
}

TRowThreadLimit::TRowThreadLimit(int32_t threads) : previous_(tlsThreadLimit)
{
    tlsThreadLimit = std::max(1, threads);
}

TRowThreadLimit::~TRowThreadLimit() { tlsThreadLimit = previous_; }

TRowStopScope::TRowStopScope(const std::atomic<bool>& stop) : previous_(tlsStop) { tlsStop = &stop; }

TRowStopScope::~TRowStopScope() { tlsStop = previous_; }

bool RowStopRequested() { return Stopped(tlsStop); }

namespace {

// Both loop forms: bands of a fixed height, or with `tapered` bands that shrink as the rows run out.
void RunRows(int32_t first, int32_t end, const std::function<void(int32_t, int32_t)>& body, int32_t minRows,
             bool tapered)
{
    if (end <= first || Stopped(tlsStop))
        return;
    const int64_t rows = int64_t(end) - first;
    const int64_t minBand = std::max<int32_t>(1, minRows);
    const int32_t threads = tlsInsideBand ? 1 : RowThreadCount();
    if (threads <= 1 || rows < 2 * minBand) {
        body(first, end);
        return;
    }
    auto job = std::make_shared<TRowJob>();
    job->body = &body;
    job->stop = tlsStop;
    job->first = first;
    job->end = end;
    int64_t helpers = 0;
    if (tapered) {
        job->bandRows = int32_t(minBand);
        job->bands = int32_t(rows);  // counted in rows
        job->taperedShares = threads * kTaperedBandsPerThread;
        job->nextRow.store(first);
        job->nextBand.store(job->bands);
        helpers = std::min<int64_t>(threads - 1, rows / minBand - 1);
    } else {
        const int64_t wantedBands = std::min<int64_t>(int64_t(threads) * kBandsPerThread, rows / minBand);
        job->bandRows = int32_t((rows + wantedBands - 1) / wantedBands);
        job->bands = int32_t((rows + job->bandRows - 1) / job->bandRows);
        helpers = std::min<int64_t>(threads - 1, job->bands - 1);
    }
    TRowPool::Instance().Offer(job, int32_t(helpers));
    job->RunBands();
    job->WaitAllDone();
}

}  // namespace

void ParallelRows(int32_t first, int32_t end, const std::function<void(int32_t, int32_t)>& body, int32_t minRows)
{
    RunRows(first, end, body, minRows, false);
}

void ParallelRowsTapered(int32_t first, int32_t end, const std::function<void(int32_t, int32_t)>& body,
                         int32_t minRows)
{
    RunRows(first, end, body, minRows, true);
}

}  // namespace platform
