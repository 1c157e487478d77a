#pragma once
// A working folder of its own with the machine settings started in it, and
// a second temporary folder standing in for the USB drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MountTable.h"
#include "platform/Text.h"
#include "service/ServiceFunctions.h"
#include "settings/Config.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "settings/Version.h"
#include "tests/service/ZipBuilder.h"

namespace fs = std::filesystem;

// Each fixture header keeps its helpers to the test file that includes it:
// two helpers of one name in two fixtures must never be merged by the linker.
namespace {

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A settings-format file from UTF-8 lines.
inline void writeCfg(const fs::path& path, const std::string& lines) {
    writeText(path, platform::toUtf16Le(platform::fromUtf8(lines)));
}

// A whole settings copy as the service menu saves one: the main settings
// file of a machine whose factory settings these lines changed.
inline std::string wholeCopy(const std::string& lines) {
    Config store;
    buildSchema(store, kStandardResetCode);
    store.parse(platform::fromUtf8(lines));
    return store.serialize();
}

inline std::string utf8(const std::wstring& text) {
    return platform::toUtf8(text);
}

// What the hooks of a long operation were asked to do, in order.
struct HookRecorder {
    std::vector<std::string> calls;
    platform::VirtualClock clock;

    service::WorkHooks hooks() {
        service::WorkHooks h;
        h.showOverlay = [this](const std::wstring& text) {
            calls.push_back("overlay " + utf8(text));
        };
        h.setBoardLogging = [this](bool on) { calls.push_back(on ? "logging on" : "logging off"); };
        h.clock = &clock;
        return h;
    }
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(_work);
        fs::create_directories(_usb);
        _cwd = std::make_unique<ScopedWorkingDir>(_work);
        fs::create_directory("db");
        setProgramFile("tvk");
        startSettings();
    }
    void TearDown() override {
        _cwd.reset();
        setProgramFile(kProgramStem);
    }

    // The program's folder on the drive, made.
    fs::path driveFolder() {
        fs::create_directories(_usb / "tvk");
        return _usb / "tvk";
    }
    void withoutDrive() { _mounts = platform::FolderMountTable({_work}); }

    TempDir _dir;
    fs::path _work = _dir.path() / "work";
    fs::path _usb = _dir.path() / "usb";
    // The working folder's volume first, as the system drive.
    platform::FolderMountTable _mounts{{_work, _usb}};
    platform::ScopedMountTable _scopedMounts{_mounts};
    std::unique_ptr<ScopedWorkingDir> _cwd;
    HookRecorder _recorder;
};

}  // namespace
