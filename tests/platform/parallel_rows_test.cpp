#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <set>
#include <vector>

#include "platform/parallel_rows.h"

namespace {

using platform::ParallelRows;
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
    for (int attempt = 0; attempt < 20 && int32_t(seen.size()) < threads; ++attempt) {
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

}  // namespace
