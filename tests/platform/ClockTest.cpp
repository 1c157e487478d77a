/*
 * Checks that virtual time moves only by request, with waits jumping straight to their deadline,
 * and that a wait on the real clock is woken by another thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"

using namespace std::chrono_literals;
using platform::VirtualClock;

TEST(VirtualClock, MovesOnlyWhenSleptOrAdvanced) {
    VirtualClock clock(5s);
    EXPECT_EQ(clock.nowMs(), 5000);
    EXPECT_EQ(clock.nowMs(), 5000);
    clock.sleepMs(250);
    EXPECT_EQ(clock.nowMs(), 5250);
    clock.advance(1ms);
    EXPECT_EQ(clock.now(), 5251ms);
    // A negative sleep must not turn time back.
    clock.sleepMs(-5);
    EXPECT_EQ(clock.nowMs(), 5251);
}

TEST(VirtualClock, WaitEndsAtOnceWhenReadyAndAtTheDeadlineOtherwise) {
    VirtualClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    const auto start = clock.now();

    EXPECT_TRUE(clock.waitFor(lock, cv, 1000ms, [] { return true; }));
    EXPECT_EQ(clock.now(), start);

    // Nobody notifies cv here; the virtual clock itself must move to the deadline for the call to
    // return.
    EXPECT_FALSE(clock.waitFor(lock, cv, 1000ms, [] { return false; }));
    EXPECT_EQ(clock.now(), start + 1000ms);
    EXPECT_TRUE(lock.owns_lock());
}

TEST(SteadyClock, WaitWakesWhenTheConditionIsMet) {
    platform::Clock& clock = platform::steadyClock();
    std::mutex mutex;
    std::condition_variable cv;
    bool flag = false;
    std::thread other([&] {
        std::lock_guard<std::mutex> guard(mutex);
        flag = true;
        cv.notify_all();
    });
    // Either thread may get the mutex first. If the other one did, flag is already true; otherwise
    // the wait releases the mutex so that it can be set.
    std::unique_lock<std::mutex> lock(mutex);
    // A generous bound that a working wait never comes near.
    EXPECT_TRUE(clock.waitFor(lock, cv, 10s, [&] { return flag; }));
    lock.unlock();
    other.join();

    const auto before = clock.now();
    clock.sleepMs(2);
    EXPECT_GE(clock.now() - before, 2ms);
}
