#pragma once
// System commands for tests: nothing reaches the operating system; every
// call is recorded, in order, and answered as the test sets. It registers
// itself as the process-wide commands while it lives, so that no test can
// reboot the computer or set its clock.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemCommands.h"

class RecordingSystemCommands : public platform::SystemCommands {
public:
    RecordingSystemCommands() : _previous(platform::setSystemCommands(this)) {}
    ~RecordingSystemCommands() override { platform::setSystemCommands(_previous); }
    RecordingSystemCommands(const RecordingSystemCommands&) = delete;
    RecordingSystemCommands& operator=(const RecordingSystemCommands&) = delete;

    // The answers.
    bool rebootAccepted = true;
    std::optional<bool> filterOff;
    bool filterSwitches = true;
    bool diskCheckScheduled = true;
    bool clockSet = true;

    // What was asked, in order: "reboot", "filter-on", "filter-off",
    // "chkdsk", "set-time".
    std::vector<std::string> calls;
    // The write-filter switches (true: on) and the times set, in order.
    std::vector<bool> filter;
    std::vector<std::tm> times;

    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }

    bool reboot() override {
        calls.push_back("reboot");
        return rebootAccepted;
    }
    std::optional<bool> writeFilterOff() override { return filterOff; }
    bool setWriteFilter(bool on) override {
        calls.push_back(on ? "filter-on" : "filter-off");
        filter.push_back(on);
        return filterSwitches;
    }
    bool scheduleDiskCheck() override {
        calls.push_back("chkdsk");
        return diskCheckScheduled;
    }
    bool setLocalTime(const std::tm& local) override {
        calls.push_back("set-time");
        times.push_back(local);
        return clockSet;
    }

private:
    platform::SystemCommands* _previous;
};
