#pragma once
// Time as the machine code sees it: a monotonic tick, sleeping and timed
// waits. The program uses the steady clock; tests use VirtualClock, whose
// time moves only when someone sleeps or waits, so that a whole board
// sequence runs in virtual time without sleeping for real.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;
    // Time since an arbitrary fixed origin; never goes backwards.
    virtual Duration now() = 0;
    virtual void sleepFor(Duration duration) = 0;
    // Waits on `cv` (with `lock` held on entry and exit) until `ready` holds
    // or `timeout` has passed; returns ready().
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         Duration timeout, const std::function<bool()>& ready) = 0;

    // The tick count in milliseconds.
    std::int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now()).count();
    }
    void sleepMs(std::int64_t ms) { sleepFor(std::chrono::milliseconds(ms)); }
};

class SteadyClock : public Clock {
public:
    Duration now() override;
    void sleepFor(Duration duration) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& ready) override;
};

// The process's real clock.
Clock& steadyClock();

// A clock for tests. Sleeping advances the time by the duration slept; a
// wait whose condition does not hold at once advances the time to its
// deadline (whoever would satisfy the condition runs on the waiting thread,
// as the board simulator does). Safe to share between threads.
class VirtualClock : public Clock {
public:
    // The time starts at `start`: tick counts of 0 mean "never" in places,
    // so a clock that starts at 0 would hide such cases.
    explicit VirtualClock(Duration start = std::chrono::seconds(1000));

    Duration now() override;
    void sleepFor(Duration duration) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& ready) override;

    // Moves the time forward without anyone sleeping.
    void advance(Duration duration);

    // Called on the advancing thread after every step of the time (null: no
    // one). Lets a test observe a state at every moment a thread waits,
    // which polling from another thread would miss in virtual time.
    void setObserver(std::function<void()> observer);

private:
    std::mutex _lock;
    Duration _now;
    std::shared_ptr<const std::function<void()>> _observer;
};

}  // namespace platform
