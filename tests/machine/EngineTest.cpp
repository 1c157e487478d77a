// The drive speed control as scenarios: against the board simulator through
// KApi, and against demo-machine drives with a known set-point relation, all
// on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "machine/Engine.h"
#include "machine/KApi.h"
#include "machine/MApi.h"
#include "tools/SimBoard.h"

using platform::VirtualClock;

namespace {

// A drive whose speed is rpm = set-point / factor - offset, the relation a
// calibration must recover; its speed reading is exact, its marks keep coming
// while it turns.
class LinearDrive : public MApi {
public:
    LinearDrive(platform::Clock& clock, double offset, double factor)
        : MApi(clock), _offset(offset), _factor(factor) {}
    bool setSpeed(std::int16_t setPoint) override {
        lastSetPoint = setPoint;
        setPoints.push_back(setPoint);
        _rpm = std::max(0.0, std::abs(setPoint) / _factor - _offset);
        return MApi::setSpeed(_rpm > 0 ? 1000 : 0);
    }
    double getSpeed() override { return _rpm; }
    int lastSetPoint = 0;
    std::vector<int> setPoints;

private:
    double _offset;
    double _factor;
    double _rpm = 0;
};

struct Scenario : ::testing::Test {
    VirtualClock clock;
    std::atomic<std::uint8_t> cancel{0};
    std::atomic<int> phase{0};
    Engine engine{clock};
    Engine::Params& p = engine.params();
    std::set<int> phases;

    Scenario() {
        p.tolerance = 2;
        p.stabCount = 5;
        p.maxAdjusts = 3;
        p.markTimeoutMs = 3000;
        p.accTimeMs = 5000;
        p.decTimeMs = 5000;
        p.angleSpeedLimit = 60;
        p.calibrationSpeed = 1000;
    }
    double seconds() { return double(clock.nowMs()) / 1000.0; }
};

struct EngineBoardTest : Scenario {
    SimBoard* sim = nullptr;
    std::unique_ptr<KApi> api;

    EngineBoardTest() {
        KApi::resetSharedState();
        api = KApi::create(clock, [this] {
            auto port = std::make_unique<SimBoard>(clock);
            sim = port.get();
            return port;
        });
        engine.attach(api.get(), &cancel, &phase);
        // The board drive: 60 rpm per Hz, no offset.
        p.calibration[1] = p.calibration[3] = 100.0 / 60.0;
    }
    void savedSpeed(double hz, double rpm) {
        p.savedHz = hz;
        p.savedRpm = rpm;
    }
    // Lets the simulated rotor run on for a while.
    void runOn(int ms) {
        clock.advance(std::chrono::milliseconds(ms));
        sim->update();
    }
};

}  // namespace

TEST_F(EngineBoardTest, RunUpHoldsTheTargetAndBrakesToAStop) {
    p.targetRpm = 1200;
    savedSpeed(25, 1500);  // 25 Hz reached 1500 rpm last time
    const double t0 = seconds();
    ASSERT_TRUE(engine.run(true));
    EXPECT_EQ(engine.error(), 0);
    EXPECT_EQ(engine.setPoint(), 2000);  // int(25 * 100 * 1200 / 1500)
    EXPECT_EQ(sim->setPoint(), 200);     // 0.1 Hz on the board
    EXPECT_EQ(engine.stage(), Engine::kStageFinal);
    EXPECT_EQ(phase.load(), Engine::kPhaseAccelerating);
    EXPECT_NEAR(engine.rpm(), 1200, p.tolerance);
    EXPECT_NEAR(sim->rpm(), 1200, p.tolerance);
    EXPECT_EQ(cancel.load(), 0);
    EXPECT_LT(seconds() - t0, 10);
    // What the workpiece keeps for the next run.
    EXPECT_EQ(p.savedRpm, 1200);
    EXPECT_EQ(p.savedHz, 20);

    // Held: the speed stays in the window.
    runOn(2000);
    EXPECT_NEAR(sim->rpm(), 1200, p.tolerance);

    p.targetRpm = 0;
    p.tolerance = 1;
    EXPECT_TRUE(engine.run(false));
    EXPECT_EQ(phase.load(), Engine::kPhaseBraking);
    EXPECT_EQ(sim->setPoint(), 0);
    runOn(100);
    EXPECT_EQ(sim->rpm(), 0);
    EXPECT_LT(seconds() - t0, 20);
}

TEST_F(EngineBoardTest, FirstRunCalibratesTheDriveThenReachesTheTarget) {
    p.targetRpm = 1200;
    ASSERT_TRUE(engine.run(true));
    EXPECT_TRUE(engine.calibrationDone());
    // Stages at 10 Hz and 20 Hz: 600 and 1200 rpm.
    EXPECT_NEAR(engine.calibrationStageRpm(0), 600, 1);
    EXPECT_NEAR(engine.calibrationStageRpm(1), 1200, 1);
    EXPECT_NEAR(p.calibration[0], 0, 1);
    EXPECT_NEAR(p.calibration[1], 100.0 / 60.0, 0.01);
    EXPECT_NEAR(sim->rpm(), 1200, p.tolerance);
    EXPECT_EQ(engine.error(), 0);
}

TEST_F(EngineBoardTest, FirstStableSpeedCountsWithoutAdjustments) {
    struct Case {
        int maxAdjusts;
        bool withinTolerance;
    };
    for (const Case c : {Case{0, false}, Case{3, true}}) {
        p.targetRpm = 1200;
        p.maxAdjusts = c.maxAdjusts;
        savedSpeed(25, 1400);  // gives 1284 rpm
        cancel = 0;
        ASSERT_TRUE(engine.run(true)) << c.maxAdjusts;
        EXPECT_EQ(engine.stage(), Engine::kStageFinal);
        EXPECT_EQ(std::abs(engine.rpm() - 1200) < p.tolerance, c.withinTolerance) << engine.rpm();
        EXPECT_EQ(engine.adjustments() > 0, c.withinTolerance);
    }
}

TEST_F(EngineBoardTest, TooManyAdjustmentsFail) {
    // The board takes 0.1 Hz steps, 6 rpm apart: 1203 rpm within 0.5 is
    // out of reach.
    p.targetRpm = 1203;
    p.tolerance = 0.5;
    p.maxAdjusts = 2;
    savedSpeed(20, 1200);
    EXPECT_FALSE(engine.run(true));
    EXPECT_EQ(engine.error(), Engine::kTooManyAdjustments);
    EXPECT_EQ(cancel.load(), 1);
}

TEST_F(EngineBoardTest, NoMarkAtAllEndsAfterTheMarkTimeOutAndStopsTheDrive) {
    sim->setMarksEnabled(false);
    struct Case {
        const char* what;
        double savedHz;
    };
    for (const Case c : {Case{"with a saved speed", 25}, Case{"calibrating first", 0}}) {
        p.targetRpm = 1200;
        p.calibrate = false;
        savedSpeed(c.savedHz, 1500);
        cancel = 0;
        const double t0 = seconds();
        EXPECT_FALSE(engine.run(true)) << c.what;
        EXPECT_EQ(engine.error(), Engine::kMarkTimeout) << c.what;
        // 500 ms start-up wait, then the time-out from the set-point.
        EXPECT_NEAR(seconds() - t0, 0.5 + 3.0, 0.3) << c.what;
        EXPECT_EQ(sim->setPoint(), 0) << c.what;
        EXPECT_EQ(cancel.load(), 1) << c.what;

        // The process then brakes: never cancelled, ended by the stop time.
        p.targetRpm = 0;
        engine.run(false);
        EXPECT_EQ(phase.load(), Engine::kPhaseBraking);
        EXPECT_EQ(sim->setPoint(), 0) << c.what;
        runOn(3000);  // coasting down on the deceleration ramp
        EXPECT_EQ(sim->rpm(), 0) << c.what;
    }
}

TEST_F(EngineBoardTest, FaultsEndTheRunWithAnErrorAndTheDriveStopped) {
    struct Case {
        const char* what;
        std::function<void(EngineBoardTest&)> setUp;
        int error = Engine::kDriveFault;
    };
    const Case cases[] = {
        // The saved speed is far off: 50 Hz would give 3000 rpm.
        {"overspeed", [](EngineBoardTest& t) { t.savedSpeed(50, 1000); }, Engine::kOverspeed},
        {"inverter fault", [](EngineBoardTest& t) { t.sim->setInverterFault(9); }},
        {"emergency stop", [](EngineBoardTest& t) { t.sim->setDriveState(2); }},
        {"stream stalled", [](EngineBoardTest& t) { t.sim->setStreamStalled(true); }},
        // The speed wobbles by 20 rpm and never stays in its window.
        {"never settles", [](EngineBoardTest& t) { t.sim->setNeverSettles(20); },
         Engine::kTooManyAdjustments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KApi::resetSharedState();
        clock.advance(std::chrono::seconds(20));
        api = KApi::create(clock, [this] {
            auto port = std::make_unique<SimBoard>(clock);
            sim = port.get();
            return port;
        });
        ASSERT_TRUE(api);
        engine.attach(api.get(), &cancel, &phase);
        cancel = 0;
        p.targetRpm = 1000;
        savedSpeed(20, 1200);
        c.setUp(*this);
        const double t0 = seconds();
        EXPECT_FALSE(engine.run(true));
        EXPECT_EQ(engine.error(), c.error);
        EXPECT_EQ(cancel.load(), 1);
        EXPECT_LT(seconds() - t0, 10 + engine.settleLimitMs() / 1000.0);
        // The speed that cannot be reached is stopped by the process.
        if (c.error != Engine::kTooManyAdjustments) {
            EXPECT_EQ(sim->setPoint(), 0);
        }
    }
}

TEST_F(EngineBoardTest, ExternalControlSendsNoSetPoint) {
    p.targetRpm = 1200;
    p.extControl = true;
    sim->clearReceived();
    // Someone else runs the drive up.
    api->setSpeed(2000);
    sim->clearReceived();
    EXPECT_TRUE(engine.run(true));
    EXPECT_EQ(phase.load(), Engine::kPhaseExternalRun);
    EXPECT_NEAR(engine.measuredRpm(), 1200, 2);
    EXPECT_EQ(sim->setPoint(), 200);
}

// Demo-machine drives -----------------------------------------------------

TEST(EngineCalibrationTest, RecoversOffsetAndFactorOfTheDrive) {
    struct Case {
        double offset;
        double factor;
    };
    // The first is the worked example: stages at 300 and 610 rpm.
    for (const Case c : {Case{10, 1000.0 / 310}, Case{-37, 4}, Case{120, 1.25}}) {
        SCOPED_TRACE(c.offset);
        VirtualClock clock;
        LinearDrive drive(clock, c.offset, c.factor);
        Engine engine(clock);
        std::atomic<std::uint8_t> cancel{0};
        std::atomic<int> phase{0};
        engine.attach(&drive, &cancel, &phase);
        Engine::Params& p = engine.params();
        p.calibrate = true;
        p.oneDirection = true;
        p.calibrationSpeed = 1000;
        p.markTimeoutMs = 3000;
        p.decTimeMs = 10000;
        p.tolerance = 1;
        ASSERT_TRUE(engine.run(true));
        EXPECT_TRUE(engine.calibrationDone());
        EXPECT_EQ(drive.setPoints[0], 1000);
        EXPECT_EQ(drive.setPoints[1], 2000);
        for (int half : {0, 2}) {
            EXPECT_NEAR(p.calibration[half], c.offset, 1e-6);
            EXPECT_NEAR(p.calibration[half + 1], c.factor, 1e-9);
        }
        EXPECT_EQ(drive.lastSetPoint, 0);  // stopped after calibrating
        EXPECT_EQ(p.targetRpm, 0);
    }
    // The worked example: target 465 takes int((10 + 465) * 1000 / 310).
    EXPECT_EQ(int((10 + 465) * (1000.0 / 310)), 1532);
}

TEST(EngineCalibrationTest, CalibratedSetPointForTheTarget) {
    VirtualClock clock;
    LinearDrive drive(clock, 10, 1000.0 / 310);
    Engine engine(clock);
    engine.attach(&drive, nullptr, nullptr);
    Engine::Params& p = engine.params();
    p.calibrationSpeed = 1000;
    p.markTimeoutMs = 3000;
    p.tolerance = 2;
    p.maxAdjusts = 3;
    // A target that ends the calibration after the second stage (2 x 300 is
    // not above 610), then the set-point from the calibration.
    p.targetRpm = 610;
    ASSERT_TRUE(engine.run(true));
    EXPECT_NEAR(p.calibration[0], 10, 1e-6);
    EXPECT_NEAR(p.calibration[1], 1000.0 / 310, 1e-9);
    EXPECT_NEAR(drive.setPoints.back(), 2000, 1);  // (10 + 610) * 1000 / 310
    EXPECT_EQ(engine.error(), 0);
}

TEST(EngineCalibrationTest, ADriveThatDoesNotSpeedUpFailsTheCalibration) {
    // The speed calibration itself, and the calibration that precedes the
    // first run-up of a workpiece without a saved speed: both fail with an
    // error, so that nothing is measured at the calibration's speed.
    for (const double target : {0.0, 600.0}) {
        SCOPED_TRACE(target);
        VirtualClock clock;
        // 300 rpm whatever the set-point.
        LinearDrive drive(clock, -300, std::numeric_limits<double>::infinity());
        Engine engine(clock);
        engine.attach(&drive, nullptr, nullptr);
        Engine::Params& p = engine.params();
        p.calibrate = target == 0;
        p.targetRpm = target;
        p.oneDirection = true;
        p.calibrationSpeed = 1000;
        p.markTimeoutMs = 3000;
        p.decTimeMs = 10000;
        p.calibration[1] = p.calibration[3] = 2;
        EXPECT_FALSE(engine.run(true));
        EXPECT_EQ(engine.error(), Engine::kTooManyAdjustments);
        EXPECT_FALSE(engine.calibrationDone());
        EXPECT_EQ(p.calibration[1], 2);  // the old table stays
        for (int s : drive.setPoints)
            EXPECT_LE(s, 2000);  // never sent to the maximum
    }
}

TEST(EngineStopTest, AStillRotorWithoutMarksEndsTheStop) {
    VirtualClock clock;
    MApi drive(clock);
    Engine engine(clock);
    engine.attach(&drive, nullptr, nullptr);
    Engine::Params& p = engine.params();
    p.targetRpm = 0;
    p.decTimeMs = 20000;
    p.angleSpeedLimit = 60;
    const auto t0 = clock.nowMs();
    EXPECT_TRUE(engine.run(false));
    EXPECT_EQ(engine.stage(), Engine::kStageFinal);
    EXPECT_EQ(drive.getSpeed(), 0);  // the stop set-point went out
    EXPECT_LT(clock.nowMs() - t0, 2000);
}

TEST(EngineAdjustTest, ASpeedReadingThatIsNotPositiveIsNoMeasurement) {
    // A drive that reports a negative speed: the marks give the speed, and
    // the ratio to the target never sends the drive to its maximum.
    class BackwardReading : public MApi {
    public:
        using MApi::MApi;
        double getSpeed() override { return -500; }
        bool setSpeed(std::int16_t setPoint) override {
            setPoints.push_back(setPoint);
            return MApi::setSpeed(setPoint);
        }
        std::vector<int> setPoints;
    };
    VirtualClock clock;
    BackwardReading drive(clock);
    Engine engine(clock);
    engine.attach(&drive, nullptr, nullptr);
    Engine::Params& p = engine.params();
    p.targetRpm = 1200;
    p.savedHz = 10;  // 1000: the demo rotor turns at about 1089 rpm
    p.savedRpm = 1200;
    // The demo's revolutions differ by a sample across blocks: about 1.3 rpm.
    p.tolerance = 3;
    p.maxAdjusts = 5;
    p.calibration[1] = 1;  // bounds the adjustments
    p.markTimeoutMs = 3000;
    EXPECT_TRUE(engine.run(true));
    ASSERT_GE(drive.setPoints.size(), 2u);  // adjusted at least once
    for (int s : drive.setPoints)
        EXPECT_LE(std::abs(s), 1200);
    EXPECT_NEAR(engine.rpm(), 1200, 3);
}
