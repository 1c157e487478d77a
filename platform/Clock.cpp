/*
 * Implements real time on the standard steady clock and virtual time as a counter under a mutex,
 * which sleeps and unmet waits push forward through one common step that then calls the observer.
 */
#include "platform/Clock.h"

#include <thread>

namespace platform {

Clock::Duration SteadyClock::now() {
    return std::chrono::duration_cast<Duration>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::sleepFor(Duration duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

bool SteadyClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          Duration timeout, const std::function<bool()>& ready) {
    return cv.wait_for(lock, timeout, ready);
}

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

VirtualClock::VirtualClock(Duration start) : _now(start) {}

Clock::Duration VirtualClock::now() {
    std::lock_guard<std::mutex> guard(_lock);
    return _now;
}

void VirtualClock::sleepFor(Duration duration) {
    advance(duration);
}

bool VirtualClock::waitFor(std::unique_lock<std::mutex>&, std::condition_variable&,
                           Duration timeout, const std::function<bool()>& ready) {
    if (ready()) return true;
    // The caller's lock stays held throughout, so the observer must not take that mutex.
    advance(timeout);
    return ready();
}

void VirtualClock::advance(Duration duration) {
    if (duration.count() <= 0) return;
    std::shared_ptr<const std::function<void()>> observer;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _now += duration;
        // Copied under the lock and called after it is released, so the observer may itself call
        // now or setObserver; the shared pointer keeps it alive if it is replaced meanwhile.
        observer = _observer;
    }
    if (observer) (*observer)();
}

void VirtualClock::setObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> guard(_lock);
    _observer =
        observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
}

}  // namespace platform
