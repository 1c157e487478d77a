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

class SnapshotMachine : public MachineBase {
public:
    int dumps = 2;  // raw buffers it holds
    WorkpieceBase* piece = nullptr;
    fs::path logFile = "logs/api_k.log";
    std::vector<bool> logging;  // every setLogging call

    bool start(int) override { return false; }
    bool shutdown() override { return true; }
    bool cancel() override { return true; }
    void setSpeed(double, bool) override {}
    void startTraining() override {}
    void clearRevRecord() override {}
    bool checkBrakeTimeout() override { return false; }
    void saveSpeedCalibration(bool) override {}
    // Closing the log writes its last line; reopening it writes another,
    // which a copy taken while it was closed does not hold.
    void setLogging(bool on) override {
        logging.push_back(on);
        if (fs::exists(logFile)) appendText(logFile, on ? "reopened\n" : "closed\n");
    }
    int getPhase() override { return 0; }
    double getAngle() override { return 0; }
    double getRpm() override { return 0; }
    int getAdcFullScale() override { return 0; }
    std::unique_ptr<int[]> copyRevRecord(unsigned*, unsigned*) override { return nullptr; }
    int fillRevPoints(std::vector<std::vector<float>>&, unsigned) override { return 0; }
    std::wstring getApiName() override { return L"Demo 0.0"; }
    int getResult() override { return 0; }
    std::wstring getErrorText(int* code) override {
        if (code) *code = 0;
        return {};
    }
    double getUnits(std::wstring*) override { return 0; }
    void setPiece(WorkpieceBase* p) override { piece = p; }
    WorkpieceBase* getPiece() override { return piece; }
    int getDriveType() override { return 0; }
    void setTurnTarget(double, double, int) override {}
    double setTurnSpeed(double, int) override { return 0; }
    void applySettings() override {}
    void updateBooster() override {}
    int getGainFactor(int) override { return 1; }
    void onKey(unsigned char) override {}
    void setBrake(bool) override {}
    void setFreza(bool, int) override {}
    bool isPacketLost() override { return false; }
    bool isWelderActive() override { return false; }
    bool isFrezerActive() override { return false; }
    bool checkLinkLost() override { return false; }
    int getWeldingProgress() override { return 0; }
    bool setUpdateMode() override { return false; }
    void setGainLevel(int) override {}
    bool saveDumps(const std::wstring& folder) override {
        const fs::path base = platform::pathFromWide(folder);
        for (int n = 1; n <= dumps; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "dump%03d.dat", n);
            writeText(base / name, "raw");
        }
        return true;
    }
    void resume() override {}
};

// Runs each test in a fresh working folder.
class SnapshotTest : public ::testing::Test {
protected:
    fs::path dir() const { return _dir.path(); }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
};

}  // namespace
