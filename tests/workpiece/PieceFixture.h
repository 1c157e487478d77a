#pragma once
// Shared set-up of the workpiece object tests: the machine settings of the
// standard profile, a Piece in a temporary working folder, and direct access
// to its parameter table.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"

namespace testing_piece {

using testing_workpiece::generalRow;
using testing_workpiece::setPlane;
using testing_workpiece::setSupports;

class PieceTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        setSupports({true, true, true, true});
        _piece = std::make_unique<Piece>();
    }

    Piece& piece() { return *_piece; }
    Storage& store() { return _piece->storage(); }
    double* general() { return generalRow(store()); }
    // Planes in use, ready to balance: use, distances, tolerance, radius, kind
    // (adding), method (any angle), mass step.
    void usePlanes(std::initializer_list<int> planes, double tolerance = 10, double radius = 100) {
        for (int p : planes)
            setPlane(store(), p, {1, 100, 0, 0, tolerance, radius, 0, 0, 1});
    }
    // No plane in use yet; speed 1000 min^-1 and determined coefficients in
    // which plane 1 and 2 each act on their own channel only, with a gain of
    // 2 and no lag.
    void useOwnChannelFactors() {
        for (int plane = 1; plane <= 4; ++plane)
            setPlane(store(), plane, {0});
        general()[0] = 1000;
        general()[5] = 0;
        piece().setFactor(0, 0, 2.0);
        piece().setFactor(1, 2, 2.0);
    }
    std::string readBytes(const std::string& relative) {
        return platform::readFile(_dir.path() / relative).value_or("");
    }
    std::wstring readText(const std::string& relative) {
        return platform::fromUtf16Le(readBytes(relative));
    }
    void writeText(const std::string& relative, const std::wstring& text) {
        platform::makeDirectories((_dir.path() / relative).parent_path());
        ASSERT_TRUE(platform::replaceFile(_dir.path() / relative, platform::toUtf16Le(text)));
    }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
    std::unique_ptr<Piece> _piece;
};

// A run with plane entries by plane index, as the solver hands it over.
inline RunRecord makeRun(std::initializer_list<PlaneRun> planes) {
    RunRecord r;
    int i = 0;
    for (const PlaneRun& p : planes)
        r.planes[i++] = p;
    r.flag = 1;
    return r;
}

}  // namespace testing_piece
