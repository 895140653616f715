#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <set>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/parallel_rows.h"

namespace {

using platform::ParallelRows;
using platform::ParallelRowsTapered;
using platform::RowThreadCount;
using platform::TRowThreadLimit;

// Counts how often each row of [first, end) was handed out.
std::vector<int> RowVisits(int32_t first, int32_t end, int32_t minRows)
{
    std::vector<std::atomic<int>> visits(size_t(std::max(0, end - first)));
    ParallelRows(first, end, [&](int32_t y0, int32_t y1) {
        EXPECT_LE(first, y0);
        EXPECT_LT(y0, y1);
        EXPECT_LE(y1, end);
        for (int32_t y = y0; y < y1; ++y)
            visits[size_t(y - first)]++;
    }, minRows);
    std::vector<int> out;
    for (auto& v : visits)
        out.push_back(v.load());
    return out;
}

TEST(ParallelRows, EveryRowExactlyOnce)
{
    struct Case { int32_t first, end, minRows; };
    const Case cases[] = {{0, 1, 4}, {0, 7, 4}, {0, 8, 4}, {3, 1083, 4}, {-20, 20, 1}, {0, 2160, 16}, {5, 6, 1}};
    for (const Case& c : cases) {
        const std::vector<int> visits = RowVisits(c.first, c.end, c.minRows);
        ASSERT_EQ(visits.size(), size_t(c.end - c.first));
        for (size_t i = 0; i < visits.size(); ++i)
            ASSERT_EQ(visits[i], 1) << "rows " << c.first << ".." << c.end << " row " << c.first + int32_t(i);
    }
}

TEST(ParallelRows, EmptyOrReversedRangeCallsNothing)
{
    int calls = 0;
    ParallelRows(5, 5, [&](int32_t, int32_t) { ++calls; });
    ParallelRows(9, 2, [&](int32_t, int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ParallelRows, LimitOfOneRunsOnTheCallingThreadInOneBand)
{
    TRowThreadLimit serial(1);
    EXPECT_EQ(RowThreadCount(), 1);
    const std::thread::id me = std::this_thread::get_id();
    int calls = 0;
    ParallelRows(0, 1000, [&](int32_t y0, int32_t y1) {
        EXPECT_EQ(std::this_thread::get_id(), me);
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(y1, 1000);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
}

TEST(ParallelRows, LimitsNestAndRestore)
{
    const int32_t machine = RowThreadCount();
    {
        TRowThreadLimit two(2);
        EXPECT_EQ(RowThreadCount(), std::min(2, machine));
        {
            TRowThreadLimit one(1);
            EXPECT_EQ(RowThreadCount(), 1);
        }
        EXPECT_EQ(RowThreadCount(), std::min(2, machine));
    }
    EXPECT_EQ(RowThreadCount(), machine);
}

TEST(ParallelRows, UsesSeveralThreadsWhenTheMachineHasThem)
{
    if (RowThreadCount() < 2)
        GTEST_SKIP() << "one core";
    std::mutex mutex;
    std::set<std::thread::id> seen;
    for (int attempt = 0; attempt < 50 && seen.size() < 2; ++attempt) {
        ParallelRows(0, 64, [&](int32_t, int32_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }, 1);
    }
    EXPECT_GE(seen.size(), 2u);
}

// A process held to some cores (taskset, a cpuset) counts those cores, not the machine's: a thread
// held to one core finds one.
TEST(ParallelRows, UsableCoresFollowTheThreadsAffinity)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::UsableCores(), CPU_COUNT(&all));
    int32_t heldToOne = 0;
    std::thread held([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            heldToOne = platform::UsableCores();
    });
    held.join();
    EXPECT_EQ(heldToOne, 1);
}

int ThreadNiceness()
{
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

// The frame's threads give way to the window's: a thread that lowers itself, and every row worker,
// run nicer than the thread that asked for the rows, which keeps its own priority.
TEST(ParallelRows, WorkersAndLoweredThreadsRunBelowTheirCaller)
{
    const int caller = ThreadNiceness();
    if (caller >= PRIO_MAX - 1)
        GTEST_SKIP() << "already as nice as a thread can be";
    int lowered = caller;
    std::thread([&] {
        platform::LowerThisThreadsPriority();
        lowered = ThreadNiceness();
    }).join();
    EXPECT_GT(lowered, caller);

    std::mutex mutex;
    std::vector<int> workerNiceness;
    const std::thread::id callerId = std::this_thread::get_id();
    for (int attempt = 0; attempt < 200 && workerNiceness.empty() && RowThreadCount() > 1; ++attempt) {
        ParallelRows(0, 8 * RowThreadCount(), [&](int32_t, int32_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (std::this_thread::get_id() == callerId)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            workerNiceness.push_back(ThreadNiceness());
        }, 1);
    }
    for (int niceness : workerNiceness)
        EXPECT_GT(niceness, caller);
    EXPECT_EQ(ThreadNiceness(), caller);
}

// Workers wake one another while bands are left: loops the caller finishes alone leave queued
// turns behind, and a long loop after them must still reach every worker.
TEST(ParallelRows, ALongLoopAfterManyShortOnesReachesEveryThread)
{
    const int32_t threads = RowThreadCount();
    if (threads < 2)
        GTEST_SKIP() << "one core";
    std::atomic<int64_t> sum{0};
    for (int loop = 0; loop < 2000; ++loop)
        ParallelRows(0, 16, [&](int32_t y0, int32_t y1) { sum += y1 - y0; }, 1);
    EXPECT_EQ(sum.load(), 2000 * 16);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    // A worker the system does not schedule for a while under a heavy load is not a lost worker:
    // keep asking until every thread has taken a band, within a bound that a lost one still fails.
    for (int attempt = 0; attempt < 500 && int32_t(seen.size()) < threads; ++attempt) {
        ParallelRows(0, 8 * threads, [&](int32_t, int32_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }, 1);
    }
    EXPECT_EQ(int32_t(seen.size()), threads);
}

TEST(ParallelRows, NestedLoopsCoverTheirRowsAndDoNotDeadlock)
{
    std::vector<std::atomic<int>> cells(64 * 64);
    ParallelRows(0, 64, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            ParallelRows(0, 64, [&](int32_t x0, int32_t x1) {
                for (int32_t x = x0; x < x1; ++x)
                    cells[size_t(y * 64 + x)]++;
            }, 1);
        }
    }, 1);
    for (auto& c : cells)
        ASSERT_EQ(c.load(), 1);
}

TEST(ParallelRows, SameBytesForOneAndManyThreads)
{
    const int32_t width = 333, height = 257;
    auto render = [&](int32_t threads) {
        TRowThreadLimit limit(threads);
        std::vector<uint8_t> out(size_t(width * height));
        ParallelRows(0, height, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = 0; x < width; ++x)
                    out[size_t(y * width + x)] = uint8_t((x * 7 + y * 13) ^ (x * y));
        });
        return out;
    };
    EXPECT_EQ(render(1), render(8));
}

// The bands a tapered loop hands out, in the order of their rows.
std::vector<std::pair<int32_t, int32_t>> TaperedBands(int32_t first, int32_t end, int32_t minRows)
{
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> bands;
    ParallelRowsTapered(first, end, [&](int32_t y0, int32_t y1) {
        std::lock_guard<std::mutex> lock(mutex);
        bands.emplace_back(y0, y1);
    }, minRows);
    std::sort(bands.begin(), bands.end());
    return bands;
}

// Tapered bands cover every row once, one after another; none is smaller than minRows but the
// last, and each is at most as large as the one before (the rows left only shrink), on one
// thread and on many, also nested inside another loop's band.
TEST(ParallelRowsTapered, BandsCoverEveryRowOnceAndShrink)
{
    struct Case { int32_t first, end, minRows; };
    const Case cases[] = {{0, 1, 4}, {0, 7, 4}, {0, 8, 4}, {3, 1083, 4}, {-20, 20, 1}, {0, 2160, 8}, {5, 6, 1},
                          {0, 100000, 1}};
    for (const int32_t threads : {1, 2, 8})
        for (const Case& c : cases) {
            TRowThreadLimit limit(threads);
            auto check = [&c, threads](const std::vector<std::pair<int32_t, int32_t>>& bands) {
                ASSERT_FALSE(bands.empty());
                int32_t next = c.first;
                for (size_t i = 0; i < bands.size(); ++i) {
                    const auto [y0, y1] = bands[i];
                    ASSERT_EQ(y0, next) << c.first << ".." << c.end << ", " << threads << " threads";
                    ASSERT_LT(y0, y1);
                    if (y1 < c.end) {
                        EXPECT_GE(y1 - y0, c.minRows);
                    }
                    if (i > 0) {
                        EXPECT_LE(y1 - y0, bands[i - 1].second - bands[i - 1].first);
                    }
                    next = y1;
                }
                EXPECT_EQ(next, c.end);
            };
            check(TaperedBands(c.first, c.end, c.minRows));
            ParallelRows(0, 2, [&](int32_t, int32_t) { check(TaperedBands(c.first, c.end, c.minRows)); }, 1);
        }
}

// On many threads the bands start as a share of the rows and end at the least band.
TEST(ParallelRowsTapered, StartsLargeAndEndsSmallOnManyThreads)
{
    if (RowThreadCount() < 2)
        GTEST_SKIP() << "one core";
    const auto bands = TaperedBands(0, 2160, 8);
    ASSERT_GE(bands.size(), 3u);
    EXPECT_GT(bands.front().second - bands.front().first, 8);
    EXPECT_LT(bands.front().second - bands.front().first, 2160 / 2);
    EXPECT_EQ(bands[bands.size() - 2].second - bands[bands.size() - 2].first, 8);
}

// Workers take tapered bands too, and plain loops after a tapered one still reach them.
TEST(ParallelRowsTapered, UsesSeveralThreadsAndLeavesThePoolWorking)
{
    const int32_t threads = RowThreadCount();
    if (threads < 2)
        GTEST_SKIP() << "one core";
    std::mutex mutex;
    std::set<std::thread::id> seen;
    for (int attempt = 0; attempt < 50 && seen.size() < 2; ++attempt)
        ParallelRowsTapered(0, 64, [&](int32_t, int32_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }, 1);
    EXPECT_GE(seen.size(), 2u);
    const std::vector<int> visits = RowVisits(0, 4000, 1);
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 4000);
}

}  // namespace

namespace {

// Rows handed out by a loop of either form whose first band sets `stop`, on `threads` threads.
int32_t RowsRunWithStopInFirstBand(bool tapered, int32_t threads)
{
    std::atomic<bool> stop{false};
    platform::TRowStopScope scope(stop);
    TRowThreadLimit limit(threads);
    std::atomic<int32_t> rows{0};
    const auto body = [&](int32_t y0, int32_t y1) {
        stop = true;
        rows += y1 - y0;
    };
    if (tapered)
        ParallelRowsTapered(0, 4000, body, 4);
    else
        ParallelRows(0, 4000, body, 4);
    EXPECT_TRUE(platform::RowStopRequested());
    return rows.load();
}

}  // namespace

// A run that is ending stops its loops at the next band: what started finishes, nothing else
// starts, and the call still returns.
TEST(ParallelRowsStop, BandsAfterTheStopRequestAreSkipped)
{
    for (const bool tapered : {false, true}) {
        for (const int32_t threads : {2, 4}) {
            const int32_t rows = RowsRunWithStopInFirstBand(tapered, threads);
            EXPECT_GT(rows, 0) << "tapered " << tapered << " threads " << threads;
            // Each thread finishes the one band it had begun at most.
            EXPECT_LT(rows, 4000) << "tapered " << tapered << " threads " << threads;
        }
    }
}

TEST(ParallelRowsStop, ARequestBeforeTheLoopRunsNoBandAndEndsWithTheScope)
{
    std::atomic<bool> stop{true};
    int calls = 0;
    {
        platform::TRowStopScope scope(stop);
        ParallelRows(0, 100, [&](int32_t, int32_t) { ++calls; });
        EXPECT_TRUE(platform::RowStopRequested());
    }
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(platform::RowStopRequested());
    ParallelRows(0, 100, [&](int32_t y0, int32_t y1) { calls += y1 - y0; }, 200);
    EXPECT_EQ(calls, 100);
}
