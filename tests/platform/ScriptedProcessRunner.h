#pragma once
// A process runner for tests: it starts nothing, records every argument
// vector it is asked to run and answers each call with the next step of a
// script. A step can act before it answers (write the file a real program
// would have written) and can be held until the test lets it go, so that a
// test can look at a flow while an outside program "runs". A call past the
// end of the script is recorded and answered as not started.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProcessRunner.h"

class ScriptedProcessRunner : public platform::ProcessRunner {
public:
    struct Step {
        platform::ProcessResult result;
        std::function<void(const platform::ProcessRequest&)> action;
        bool hold = false;
    };

    static platform::ProcessResult exited(int code, std::string output = {}) {
        platform::ProcessResult r;
        r.status = platform::ProcessResult::Status::Exited;
        r.exitCode = code;
        r.output = std::move(output);
        return r;
    }
    static platform::ProcessResult notStarted() { return {}; }

    // Appends a step that answers with `result`.
    ScriptedProcessRunner& then(platform::ProcessResult result,
                                std::function<void(const platform::ProcessRequest&)> action = {}) {
        std::lock_guard<std::mutex> lock(_lock);
        _script.push_back({std::move(result), std::move(action), false});
        return *this;
    }
    // Appends a step that waits for release() before it answers.
    ScriptedProcessRunner& thenHeld(
        platform::ProcessResult result,
        std::function<void(const platform::ProcessRequest&)> action = {}) {
        std::lock_guard<std::mutex> lock(_lock);
        _script.push_back({std::move(result), std::move(action), true});
        return *this;
    }

    platform::ProcessResult run(const platform::ProcessRequest& request) override {
        Step step;
        {
            std::unique_lock<std::mutex> lock(_lock);
            _requests.push_back(request);
            _changed.notify_all();
            if (_script.empty()) return notStarted();
            step = std::move(_script.front());
            _script.pop_front();
            if (step.hold) {
                ++_held;
                _changed.notify_all();
                _changed.wait(lock, [this] { return _releases > 0; });
                --_releases;
                --_held;
            }
        }
        if (step.action) step.action(request);
        return step.result;
    }

    // Lets one held step answer.
    void release() {
        std::lock_guard<std::mutex> lock(_lock);
        ++_releases;
        _changed.notify_all();
    }
    // Waits until a step is held (a program is "running").
    void waitUntilHeld() {
        std::unique_lock<std::mutex> lock(_lock);
        _changed.wait(lock, [this] { return _held > 0; });
    }

    std::vector<std::vector<std::string>> argvs() const {
        std::lock_guard<std::mutex> lock(_lock);
        std::vector<std::vector<std::string>> out;
        for (const platform::ProcessRequest& r : _requests)
            out.push_back(r.argv);
        return out;
    }
    std::vector<platform::ProcessRequest> requests() const {
        std::lock_guard<std::mutex> lock(_lock);
        return _requests;
    }
    std::size_t stepsLeft() const {
        std::lock_guard<std::mutex> lock(_lock);
        return _script.size();
    }

private:
    mutable std::mutex _lock;
    std::condition_variable _changed;
    std::deque<Step> _script;
    std::vector<platform::ProcessRequest> _requests;
    int _held = 0;
    int _releases = 0;
};
