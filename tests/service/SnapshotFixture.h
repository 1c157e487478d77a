#pragma once
// A working folder of its own for every snapshot test, and a machine object
// that stands in for the real one where a snapshot reads it: it writes its
// dump files, answers with its workpiece, and closes and reopens its log as
// the board logging does when it is paused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
#include "machine/MachineBase.h"
#include "platform/Files.h"
#include "ui/FakeMachine.h"

namespace fs = std::filesystem;

// Each fixture header keeps its helpers to the test file that includes it:
// two helpers of one name in two fixtures must never be merged by the linker.
namespace {

inline void writeText(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void appendText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, links and folders included; empty when it is none.
inline std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

inline bool isLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// The View's fake machine, holding a workpiece, writing raw buffers and
// recording the log switches the snapshot makes.
class SnapshotMachine : public testing_ui::FakeMachine {
public:
    int dumps = 2;  // raw buffers it holds
    WorkpieceBase* piece = nullptr;
    fs::path logFile = "logs/api_k.log";
    std::vector<bool> logging;  // every setLogging call

    // Closing the log writes its last line; reopening it writes another,
    // which a copy taken while it was closed does not hold.
    void setLogging(bool on) override {
        logging.push_back(on);
        if (fs::exists(logFile)) appendText(logFile, on ? "reopened\n" : "closed\n");
    }
    void setPiece(WorkpieceBase* p) override { piece = p; }
    WorkpieceBase* getPiece() override { return piece; }
    bool saveDumps(const std::wstring& folder) override {
        const fs::path base = platform::pathFromWide(folder);
        for (int n = 1; n <= dumps; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "dump%03d.dat", n);
            writeText(base / name, "raw");
        }
        return true;
    }
};

// Runs each test in a fresh working folder.
class SnapshotTest : public ::testing::Test {
protected:
    fs::path dir() const { return _dir.path(); }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
};

}  // namespace
