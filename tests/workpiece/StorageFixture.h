#pragma once
// Shared set-up of the workpiece tests: machine settings of the standard
// profile in mainConfig(), the active supports chosen per test, and direct
// access to the primary set through the store's file items.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "workpiece/Storage.h"

namespace testing_workpiece {

inline void setSupports(std::initializer_list<bool> active) {
    Config::Item& planes = mainConfig().item(setting::planes);
    int i = 0;
    for (bool on : active)
        planes.setBool(on, i++);
}

inline void setServiceMode(bool on) {
    mainConfig().item(setting::serviceMode).setBool(on);
}

// Row 0 columns 0-9 and the plane rows 1-4 of the primary set, through the
// items the store writes them with.
inline double* generalRow(Storage& store) {
    return static_cast<double*>(store.getConfig().itemByKey("params").data());
}
inline double* planeRows(Storage& store) {
    return static_cast<double*>(store.getConfig().itemByKey("plane").data());
}
// Sets values of plane 1-4 of the primary set from column 0 on.
inline void setPlane(Storage& store, int plane, std::initializer_list<double> values) {
    double* row = planeRows(store) + (plane - 1) * 14;
    for (double v : values)
        *row++ = v;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        setSupports({true, true, true, true});
        _store = std::make_unique<Storage>();
        _store->setSpeedLimits(400, 2000);
        _store->setMassLimits(0.1, 100);
    }

    Storage& store() { return *_store; }
    // A store made after the settings were changed (the operator item is
    // taken when a store is made).
    void remake() {
        _store = std::make_unique<Storage>();
        _store->setSpeedLimits(400, 2000);
        _store->setMassLimits(0.1, 100);
    }

    std::unique_ptr<Storage> _store;
};

// A test that reads and writes db/ in a temporary working folder.
class StoreFileTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        platform::makeDirectories(_dir.path() / "db");
    }

    std::string readBytes(const std::string& relative) {
        return platform::readFile(_dir.path() / relative).value_or("");
    }
    void writeText(const std::string& relative, const std::wstring& text) {
        ASSERT_TRUE(platform::replaceFile(_dir.path() / relative, platform::toUtf16Le(text)));
    }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
};

}  // namespace testing_workpiece
