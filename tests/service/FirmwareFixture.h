#pragma once
// What the firmware update tests share: the time the flash is stamped
// with, dfu-util's good upload, and the wait for the flashing threads.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Files.h"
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

// A firmware file as the board's tools make it: the image, then the DFU
// suffix with the device's ids and the CRC of all that precedes the CRC.
inline std::string dfuFile(std::string image, unsigned vendor = 0x0483, unsigned product = 0xdf11) {
    const unsigned fields[] = {0xFFFF, product, vendor, 0x011A};
    for (const unsigned f : fields) {
        image += static_cast<char>(f & 0xFF);
        image += static_cast<char>(f >> 8);
    }
    image += "UFD";
    image += static_cast<char>(16);
    const std::uint32_t crc = ~static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(image.data()), static_cast<uInt>(image.size())));
    std::string tail(4, '\0');
    putLe32(tail, 0, crc);
    return image + tail;
}

// The argument vectors with the backup's hidden temporary (the file dfu-util
// is told to write) named as the backup it becomes.
inline std::vector<std::vector<std::string>> withBackupNames(
    std::vector<std::vector<std::string>> argvs, const std::string& backup) {
    for (std::vector<std::string>& argv : argvs) {
        const std::filesystem::path last = argv.back();
        if (!platform::isTemporarySiblingName(last.filename().string())) continue;
        argv.back() = (last.parent_path() / backup).string();
    }
    return argvs;
}

// Waits (bounded) until no flashing thread of any update runs.
inline bool waitForNoThreads() {
    for (int i = 0; i < 5000 && FirmwareUpdate::runningThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FirmwareUpdate::runningThreads() == 0;
}

}  // namespace testing_firmware
