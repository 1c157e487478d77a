#pragma once
// A Notifier for tests: keeps every notification in order and lets the test
// thread wait, in real time, until one arrives.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "machine/Notifier.h"

class RecordingNotifier : public Notifier {
public:
    // Called by the machine's threads; holds the lock only to append.
    void notify(int code) override {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _codes.push_back(code);
        }
        _cv.notify_all();
    }

    std::vector<int> codes() const {
        std::lock_guard<std::mutex> guard(_lock);
        return _codes;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(_lock);
        _codes.clear();
    }
    // Waits until `code` has arrived at least `count` times; false after the
    // time limit.
    bool waitFor(int code, int count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(_lock);
        return _cv.wait_for(lock, limit, [&] {
            int n = 0;
            for (int c : _codes)
                if (c == code) ++n;
            return n >= count;
        });
    }

private:
    mutable std::mutex _lock;
    std::condition_variable _cv;
    std::vector<int> _codes;
};
