/*
 * Tests the task runtime. JoinSet hands back outcomes in the order tasks finish and reports a
 * thrown exception as a failure outcome. A Semaphore caps how many tasks run at once, and a task
 * on a one-worker runtime can wait on spawn_blocking work without deadlock.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, JoinSetYieldsOutcomesInCompletionOrder) {
    platform::Runtime runtime(4);
    platform::JoinSet<int> set(runtime);
    std::promise<void> release_slow;
    // A shared_future is copyable into the task, which blocks until the promise is set after the
    // first join.
    auto slow_gate = release_slow.get_future().share();
    set.spawn([slow_gate] {
        slow_gate.wait();
        return 1;
    });
    set.spawn([] { return 2; });
    // While the slow task is held, only the task returning 2 can finish first.
    auto first = set.join_next();
    ASSERT_TRUE(first && first->ok());
    EXPECT_EQ(first->value(), 2);
    release_slow.set_value();
    auto second = set.join_next();
    ASSERT_TRUE(second && second->ok());
    EXPECT_EQ(second->value(), 1);
    // Once every task has been joined, join_next gives an empty result.
    EXPECT_FALSE(set.join_next());
}

TEST(Runtime, TaskThatThrowsIsReportedAndOthersGoOn) {
    platform::Runtime runtime(4);
    platform::JoinSet<int> set(runtime);
    set.spawn([]() -> int { throw std::runtime_error("boom"); });
    set.spawn([] { return 7; });
    int values = 0, failures = 0;
    while (auto outcome = set.join_next()) {
        if (outcome->ok()) {
            EXPECT_EQ(outcome->value(), 7);
            ++values;
        } else {
            // The failure text carries the exception's message.
            EXPECT_NE(outcome->failure().find("boom"), std::string::npos);
            ++failures;
        }
    }
    EXPECT_EQ(values, 1);
    EXPECT_EQ(failures, 1);
}

TEST(Runtime, SemaphoreBoundsConcurrencyOnTheBlockingPool) {
    platform::Runtime runtime(4);
    platform::Semaphore semaphore(3);
    std::atomic<int> in_flight{0}, peak{0};
    platform::JoinSet<int> set(runtime);
    for (int i = 0; i < 24; ++i) {
        // The permit is taken on the spawning thread, so the loop itself waits once 3 permits are
        // held; the shared_ptr lets the copyable lambda own it.
        auto permit = std::make_shared<platform::Semaphore::Permit>(semaphore.acquire());
        set.spawn([&, permit] {
            int now = ++in_flight;
            int seen = peak.load();
            // This CAS loop raises peak to now unless another thread has already stored a higher
            // value; a failed compare_exchange_weak reloads seen.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(2ms);
            --in_flight;
            permit->release();
            return 0;
        });
    }
    while (set.join_next()) {}
    EXPECT_LE(peak.load(), 3);
    // A peak of at least 2 shows the tasks really overlapped.
    EXPECT_GE(peak.load(), 2);
    // Every task releases its permit, so all 3 are back at the end.
    EXPECT_EQ(semaphore.available(), 3u);
}

TEST(Runtime, DetachedTaskWaitingOnBlockingWorkDoesNotStarveWorkers) {
    // With one worker, the outer task holds it while waiting on the inner one, so the inner work
    // must run on the blocking pool; the 10 s wait turns a deadlock into a failure, and 41 + 1
    // gives 42.
    platform::Runtime runtime(1);
    std::promise<int> result;
    runtime.spawn([&] {
        auto inner = runtime.spawn_blocking([] { return 41; });
        result.set_value(inner.get() + 1);
    });
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), 42);
}

}  // namespace
