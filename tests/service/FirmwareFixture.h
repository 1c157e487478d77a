#pragma once
// What the firmware update tests share: the time the flash is stamped
// with, dfu-util's good upload, and the wait for the flashing threads.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "platform/ProcessRunner.h"
#include "service/FirmwareUpdate.h"
#include "tests/service/ZipBuilder.h"

namespace testing_firmware {

inline std::tm flashTime() {
    std::tm t{};
    t.tm_year = 2020 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 12;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

// What dfu-util does on a good upload: the board's firmware lands in the
// file named last.
inline void writeUpload(const platform::ProcessRequest& request) {
    writeBytes(request.argv.back(), std::string(4096, '\xAA'));
}

// Waits (bounded) until no flashing thread of any update runs.
inline bool waitForNoThreads() {
    for (int i = 0; i < 5000 && FirmwareUpdate::runningThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FirmwareUpdate::runningThreads() == 0;
}

}  // namespace testing_firmware
