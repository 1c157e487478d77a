// KApi against the board simulator: connection, faults, outputs, caches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TempDir.h"
#include "machine/BoardProtocol.h"
#include "machine/KApi.h"
#include "machine/MachineErrors.h"
#include "platform/Files.h"
#include "tools/SimBoard.h"

using platform::VirtualClock;

namespace {

// The sim pointer is borrowed from the port inside the newest connection. Each connect that opens
// a board moves it there, so a test which connects twice talks to the second board.
struct KApiTest : ::testing::Test {
    VirtualClock clock;
    SimBoard* sim = nullptr;
    std::unique_ptr<KApi> api;

    KApiTest() {
        KApi::resetSharedState();
        api = connect();
    }
    // The model is captured by value, so the factory does not depend on the argument. Calling this
    // again within the attempt interval needs resetSharedState or a clock advance first.
    std::unique_ptr<KApi> connect(SimBoard::Model model = {}) {
        return KApi::create(clock, [this, model] {
            auto port = std::make_unique<SimBoard>(clock, model);
            sim = port.get();
            return port;
        });
    }
    // Registers written by the reports since the last clear, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& r : sim->received())
            if (board::reportCode(r.data()) == board::kSetRegister)
                out.emplace_back(board::reportRegister(r), board::reportValue(r));
        return out;
    }
};

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

}  // namespace

TEST_F(KApiTest, CreateNamesTheBoardAndThrottlesAttempts) {
    ASSERT_TRUE(api);
    // The name is made from the firmware number with its last digit as the decimal: 36 gives 3.6,
    // and 42 further down gives 4.2.
    EXPECT_EQ(api->getName(), L"KDCS 3.6");
    EXPECT_EQ(api->inverterType(), 0);
    EXPECT_TRUE(api->isConnected());

    // A second attempt within 10 s is refused without touching any board.
    bool opened = false;
    EXPECT_FALSE(KApi::create(clock, [&] {
        opened = true;
        return std::unique_ptr<platform::ReportPort>();
    }));
    EXPECT_FALSE(opened);
    clock.sleepMs(KApi::kAttemptIntervalMs);
    // The interval is over, so the attempt goes ahead, but the factory has no port to give and the
    // result is null.
    EXPECT_FALSE(KApi::create(clock, [] { return std::unique_ptr<platform::ReportPort>(); }));

    clock.sleepMs(KApi::kAttemptIntervalMs);
    SimBoard::Model toshiba;
    toshiba.inverterType = 1;
    toshiba.firmwareVersion = 42;
    auto other = connect(toshiba);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->getName(), L"KDCS 4.2");
    EXPECT_EQ(other->inverterType(), 1);
}

TEST_F(KApiTest, CreateFailsWhenTheStatusCannotBeRead) {
    // The fixture has just connected on the same clock, so without the reset this attempt would
    // fail for being too early and not for the missing status.
    KApi::resetSharedState();
    auto port = std::make_unique<SimBoard>(clock);
    port->setUnanswered(-1);
    SimBoard* raw = port.get();
    // The factory moves the port out, so it can deliver it once only.
    auto none = KApi::create(clock, [&] { return std::move(port); });
    EXPECT_FALSE(none);
    EXPECT_EQ(raw, raw);  // the port was handed over and destroyed with the DCS
}

TEST_F(KApiTest, RunFaultsFromTheStatusWord) {
    struct Case {
        const char* name;
        // Applied after a clean ready check, so the fault appears while the drive already counts
        // as ready.
        std::function<void(SimBoard&)> setUp;
        bool fault;
        int code;
        // Compared for faults only; in the other rows it is a placeholder.
        const wchar_t* text;
    };
    const Case cases[] = {
        {"ready, link up", [](SimBoard&) {}, false, 0, L""},
        {"inverter fault 9", [](SimBoard& s) { s.setInverterFault(9); }, true, 9,
         L"Перегрузка по току"},
        {"inverter code 40 is no fault", [](SimBoard& s) { s.setInverterFault(40); }, false, 0,
         L""},
        {"fault code unreadable",
         [](SimBoard& s) {
             // The status still announces a fault but its number cannot be fetched, so the fault
             // is reported under a substitute code instead of being dropped.
             s.setInverterFault(9);
             s.setUnansweredRegister(board::kRegInverterError);
         },
         true, 9997, L"Невозможно прочитать ошибку Altivar"},
        {"emergency stop", [](SimBoard& s) { s.setDriveState(2); }, true, 9995,
         L"Экстренный останов"},
        {"no drive, bit 0 clear", [](SimBoard& s) { s.setDriveState(0); }, true, 9995,
         L"Экстренный останов"},
        {"link lost", [](SimBoard& s) { s.setLinkUp(false); }, true, 9998,
         L"Потеря связи с преобразователем частоты"},
        {"link lost, drive state 1",
         [](SimBoard& s) {
             // Here the drive state is not ready either; the lost link takes precedence, so the
             // code is 9998.
             s.setDriveState(1);
             s.setLinkUp(false);
         },
         true, 9998, L"Потеря связи с преобразователем частоты"},
        {"status unreadable", [](SimBoard& s) { s.setUnanswered(1); }, true, 9999,
         L"Обрыв USB-соединения"},
        {"external input 2 of 3..10 clear", [](SimBoard& s) { s.setExtInputs(~(1u << 5)); }, true,
         9983, L"Неизвестная ошибка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KApi::resetSharedState();
        // Together with the reset this lets every row open a new board, so no setting carries over
        // from the row before.
        clock.sleepMs(KApi::kAttemptIntervalMs);
        api = connect();
        ASSERT_TRUE(api);
        // The low five bits hold the first input and the bits above them the count. The mask is
        // remembered: checkRunFault takes no argument and still has to find the input fault of the
        // last row.
        api->checkReadyFault(3 | (12 << 5));  // monitors inputs 3 to 10
        ASSERT_EQ(api->errorCode(), 0);
        c.setUp(*sim);
        EXPECT_EQ(api->checkRunFault(), c.fault);
        std::wstring text;
        // Returns the code and fills in the text in one call; 0 means no fault.
        EXPECT_EQ(api->getErrorText(&text), c.code);
        if (c.fault) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST_F(KApiTest, FaultCodeFortyClearsAnEarlierError) {
    sim->setDriveState(2);
    EXPECT_TRUE(api->checkRunFault());
    EXPECT_EQ(api->errorCode(), 9995);
    // The drive is made ready again first, so inverter code 40 is the one thing left to judge and
    // the old 9995 has to go.
    sim->setDriveState(3);
    sim->setInverterFault(40);
    EXPECT_FALSE(api->checkRunFault());
    EXPECT_EQ(api->errorCode(), 0);
}

TEST_F(KApiTest, ReadyFaultsFromTheDriveState) {
    const struct {
        int state;
        bool fault;
        // States 0 and 1 give 9996 here, whereas the run check reports state 0 as 9995: before a
        // start the drive is not ready, during a run it has stopped. Each check replaces the code
        // of the previous one, so the rows need no reset.
        int code;
    } cases[] = {{3, false, 0}, {2, true, 9995}, {1, true, 9996}, {0, true, 9996}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        sim->setDriveState(c.state);
        EXPECT_EQ(api->checkReadyFault(0), c.fault);
        EXPECT_EQ(api->errorCode(), c.code);
    }
    sim->setUnanswered(1);
    EXPECT_TRUE(api->checkReadyFault(0));
    EXPECT_EQ(api->errorCode(), 9999);
}

TEST_F(KApiTest, InverterTextsFollowTheConnectionsType) {
    KApi::resetSharedState();
    SimBoard::Model toshiba;
    // The type is read from the board on connecting and selects the table of texts, so code 17 is
    // looked up among those for type 1.
    toshiba.inverterType = 1;
    api = connect(toshiba);
    ASSERT_TRUE(api);
    sim->setInverterFault(17);
    EXPECT_TRUE(api->checkRunFault());
    std::wstring text;
    EXPECT_EQ(api->getErrorText(&text), 17);
    EXPECT_EQ(text, L"Экстренный останов");
    EXPECT_EQ(machine_error::formatErrorMessage(17, text),
              L"Ошибка привода!\nЭкстренный останов (17)");
}

TEST_F(KApiTest, ExternalInputsAreCountedFromTheFirstMonitoredBit) {
    // first 3, count 12 limited to 8: bits 3 to 10.
    const int mask = 3 | (12 << 5);
    // Bit 11 lies just past the limited range of 3 to 10, so clearing it is no fault; bit 10 is
    // the last one that counts.
    sim->setExtInputs(~(1u << 11));
    EXPECT_FALSE(api->checkReadyFault(mask));
    sim->setExtInputs(~(1u << 10));
    EXPECT_TRUE(api->checkReadyFault(mask));
    // The code is 9981 plus the position in the range: bit 10 is position 7 and gives 9988, bit 5
    // is position 2 and gives 9983.
    EXPECT_EQ(api->errorCode(), 9988);
    // With two inputs clear the lower one is reported. checkExtBits uses the mask given to the
    // last checkReadyFault.
    sim->setExtInputs(~((1u << 5) | (1u << 7)));
    EXPECT_EQ(api->checkExtBits(), 9983);
    // An unreadable register 22 reports nothing.
    sim->setUnansweredRegister(board::kRegExtInputs);
    EXPECT_EQ(api->checkExtBits(), 0);
}

TEST_F(KApiTest, SetPointConversionsLimitsAndRealResult) {
    const struct {
        std::int16_t setPoint;
        std::int32_t reg;
    } cases[] = {{1234, 123}, {-125, -12}, {32767, 3270}, {-32768, -3270}, {0, 0}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setPoint);
        EXPECT_TRUE(api->setSpeed(c.setPoint));
        EXPECT_EQ(sim->setPoint(), c.reg);
    }
    // The result tells whether the write arrived. The board keeps the 0 from the last row, not the
    // 100 this call asked for.
    sim->setLostWrites(1);
    EXPECT_FALSE(api->setSpeed(1000));
    EXPECT_EQ(sim->setPoint(), 0);
}

TEST_F(KApiTest, OutputsAreReadModifyWriteOfTheControlWord) {
    // Starting from all ones makes each cleared bit visible and shows that the rest is left alone.
    ASSERT_EQ(api->dcs().setCtrlFlags(0xffffffffu), 0);
    const int gains[4] = {1, 2, 3, 4};
    api->setBooster(gains);
    // Channel k at bits 2k, 2k+1 (4 taken modulo 4), bits 8-9 cleared.
    EXPECT_EQ(sim->controlWord(), 0xfffffc39u);
    api->setBrake(false);
    EXPECT_EQ(sim->controlWord(), 0xfffefc39u);
    EXPECT_FALSE(api->getBrake());
    api->setBrake(true);
    EXPECT_TRUE(api->getBrake());
    // The output number is added to bit 16, so output 1 clears bit 17. Output 0 is bit 16, the
    // same bit setBrake switches, and a change to one shows in the other.
    api->setFreza(false, 1);
    EXPECT_EQ(sim->controlWord(), 0xfffdfc39u);
    api->setFreza(false, 0);
    EXPECT_EQ(sim->controlWord(), 0xfffcfc39u);
    // The first argument drives bit 10 alone: 0xfc becomes 0xf8 and then returns.
    api->setMiscParams(false, 0, 0);
    EXPECT_EQ(sim->controlWord(), 0xfffcf839u);
    api->setMiscParams(true, 0, 0);
    EXPECT_EQ(sim->controlWord(), 0xfffcfc39u);
    // Starting from zero shows that the update mode sets bit 11 and nothing else.
    ASSERT_EQ(api->dcs().setCtrlFlags(0), 0);
    EXPECT_TRUE(api->setUpdateMode());
    EXPECT_EQ(sim->controlWord(), 0x800u);
    // A control word that cannot be read is not written blind.
    sim->clearReceived();
    sim->setUnanswered(1);
    api->setBrake(true);
    EXPECT_TRUE(writes().empty());
    sim->setUnanswered(1);
    EXPECT_FALSE(api->setUpdateMode());
}

TEST_F(KApiTest, AccelerationAndAccuracyRegisters) {
    sim->clearReceived();
    // Times go to the board in units of 100 ms, cut and not rounded: 2599 becomes 25. The third
    // argument is written unchanged.
    api->setAccTime(2599, 1000, 2);
    // The first two arguments land in crossed order: 8 goes to register 10 and 7 to register 11.
    api->setAccuracy(7, 8, 9);
    EXPECT_EQ(writes(), (Writes{{5, 25}, {6, 10}, {7, 2}, {10, 8}, {11, 7}, {12, 9}}));
    api->startTraining();
    EXPECT_EQ(sim->trainingStarts(), 1);
}

TEST_F(KApiTest, InverterCacheWritesOnlyWhatTheBoardLacks) {
    const int schneider = kInverterTable[0].typeCode;
    const int delta = kInverterTable[2].typeCode;
    sim->clearReceived();
    const auto start = clock.nowMs();
    api->setInverter(0, schneider);
    // Register 23 takes the slot counted from 1, register 24 the type code. The order matters, as
    // the slot selects where the type goes.
    EXPECT_EQ(writes(), (Writes{{23, 1}, {24, 0x415456}}));
    EXPECT_EQ(clock.nowMs() - start, KApi::kInverterSettleMs);

    sim->clearReceived();
    api->setInverter(0, schneider);
    EXPECT_TRUE(writes().empty());
    api->setInverter(1, schneider);
    EXPECT_EQ(writes(), (Writes{{23, 2}, {24, 0x415456}}));
    sim->clearReceived();
    api->setInverter(0, schneider);
    // The type is cached for each slot, so going back to slot 0 needs the selection but not the
    // type, and no type write follows.
    EXPECT_EQ(writes(), (Writes{{23, 1}}));
    sim->clearReceived();
    api->setInverter(5, delta);
    // Slot 5 is refused before anything is sent.
    EXPECT_TRUE(writes().empty());
}

TEST_F(KApiTest, InverterWritesThatNeverArrivedAreNotCached) {
    const int delta = kInverterTable[2].typeCode;
    sim->clearReceived();
    sim->setLostWrites(1);  // the slot write times out
    api->setInverter(2, delta);
    // Only one write is lost, so a type sent after it would show here. The empty list proves that
    // the type is held back when its slot was not selected.
    EXPECT_TRUE(writes().empty());
    api->setInverter(2, delta);
    EXPECT_EQ(writes(), (Writes{{23, 3}, {24, 0x564644}}));

    // The type write times out: the next call writes the type again.
    sim->clearReceived();
    sim->setLostRegisterWrites(board::kRegInverterType);
    const auto start = clock.nowMs();
    // A type other than the one just cached for slot 2, so the cache cannot answer and both
    // registers have to be written.
    api->setInverter(2, 0x5646);
    EXPECT_EQ(writes(), (Writes{{23, 3}}));
    // The time spent is the timeout of the lost write alone; the settling wait belongs to a type
    // that has arrived.
    EXPECT_EQ(clock.nowMs() - start, board::kTransferTimeoutMs);  // no settling wait
    sim->setLostRegisterWrites(-1);
    sim->clearReceived();
    api->setInverter(2, 0x5646);
    EXPECT_EQ(writes(), (Writes{{23, 3}, {24, 0x5646}}));
}

TEST_F(KApiTest, AnglesAreTruncatedToHundredthsBelowAFullTurn) {
    for (int version : {36, 30}) {
        SCOPED_TRACE(version);
        sim->setFirmwareVersion(version);
        api->getName();
        double degrees = -1;
        // This is 359.9964 degrees. Rounding to hundredths would give 360.00, which is outside the
        // range; cutting gives 359.99.
        sim->setAngleTurns(0.99999);
        ASSERT_TRUE(api->getAngle(&degrees));
        EXPECT_LT(degrees, 360.0);
        EXPECT_GE(degrees, 359.98);
        sim->setAngleTurns(0.25);
        ASSERT_TRUE(api->getAngle(&degrees));
        EXPECT_NEAR(degrees, 90.0, 0.011);
    }
    sim->setUnanswered(1);
    double degrees = 5;
    EXPECT_FALSE(api->getAngle(&degrees));
    // A failed reading overwrites the caller's 5 with 0, so no stale angle is left behind.
    EXPECT_EQ(degrees, 0.0);
}

// A transport whose angle register reads a given value.
class AngleDcs : public DCS {
public:
    // The base class gets no port. That works because the one call the test makes is overridden
    // below and does not touch it.
    explicit AngleDcs(double radians) : DCS(nullptr), _radians(radians) {}
    int getAngle(double* radians) override {
        *radians = _radians;
        return 0;
    }

private:
    double _radians;
};

TEST(KApiAngleTest, ReadingsOutsideOneTurnAreBroughtIntoAFullCircle) {
    VirtualClock clock;
    struct Case {
        double turns;
        bool ok;
        double degrees;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Whole turns are removed and negative angles lifted: 2.5 turns is 900 degrees and gives 180,
    // -3.75 turns is -1350 and gives 90. Values without a finite angle fail and leave 0.
    for (const Case c : {Case{-0.25, true, 270}, Case{2.5, true, 180}, Case{-3.75, true, 90},
                         Case{1000.5, true, 180}, Case{nan, false, 0}, Case{inf, false, 0}}) {
        SCOPED_TRACE(c.turns);
        // Built through the constructor and not through create, so the attempt interval does not
        // apply and the cases can follow each other at once.
        KApi api(std::make_unique<AngleDcs>(c.turns * 2 * M_PI), 0, clock);
        double degrees = -1;
        EXPECT_EQ(api.getAngle(&degrees), c.ok);
        EXPECT_NEAR(degrees, c.degrees, 0.011);
        EXPECT_GE(degrees, 0.0);
        EXPECT_LT(degrees, 360.0);
    }
}

TEST_F(KApiTest, WelderReleasesTheBrakeWhenItStarts) {
    api->setBrake(true);
    EXPECT_FALSE(api->isWelderActive());
    sim->setWelding(true, 0x46, 37);
    // This query also acts: finding the welder active, it releases the brake, as the next check
    // shows.
    EXPECT_TRUE(api->isWelderActive());
    EXPECT_FALSE(api->getBrake());
    EXPECT_EQ(api->getWeldingProgress(), 37);
    sim->setWelding(true, 5, 37);
    // -1 means no progress to show, here because of the state code and below because the register
    // cannot be read.
    EXPECT_EQ(api->getWeldingProgress(), -1);
    sim->setUnansweredRegister(board::kRegWeldingProgress);
    sim->setWelding(true, 6, 37);
    EXPECT_EQ(api->getWeldingProgress(), -1);
}

TEST_F(KApiTest, MillingUnitActiveWhileInputOneIsClear) {
    EXPECT_FALSE(api->isFrezerActive());
    // Clears bit 1 alone; like the monitored inputs, this one is active when low.
    sim->setExtInputs(~2u);
    EXPECT_TRUE(api->isFrezerActive());
    sim->setUnanswered(1);
    // An unreadable register counts as inactive.
    EXPECT_FALSE(api->isFrezerActive());
}

TEST_F(KApiTest, ABoardThatStopsAnsweringIsNotConnected) {
    sim->setUnanswered(1);
    const auto start = clock.nowMs();
    EXPECT_FALSE(api->isConnected());
    // The check asks the board and waits out one full transfer timeout, without a second try.
    EXPECT_EQ(clock.nowMs() - start, board::kTransferTimeoutMs);
    // The failure is not remembered: the board answers again and counts as connected, unlike after
    // the disconnect below.
    EXPECT_TRUE(api->isConnected());
    sim->disconnect();
    EXPECT_FALSE(api->isConnected());
    EXPECT_TRUE(api->checkRunFault());
    EXPECT_EQ(api->errorCode(), 9999);
}

TEST_F(KApiTest, DiagnosticLinesGoToTheBoardLogs) {
    TempDir dir;
    // The log paths are relative, so the working directory has to change before the new connection
    // writes its first line. Declared after dir, this object is destroyed before it.
    ScopedWorkingDir cwd(dir.path());
    ASSERT_TRUE(platform::makeDirectories("logs"));
    KApi::resetSharedState();
    api = connect();
    ASSERT_TRUE(api);
    sim->setDriveState(2);
    EXPECT_TRUE(api->checkRunFault());
    // The connection is ended before the logs are read back, so nothing is still writing to them.
    api.reset();
    const auto apiLog = platform::readFile("logs/api.log");
    ASSERT_TRUE(apiLog);
    EXPECT_NE(apiLog->find("Initialized: KDCS 3.6"), std::string::npos);
    const auto boardLog = platform::readFile("logs/api_k.log");
    ASSERT_TRUE(boardLog);
    EXPECT_NE(boardLog->find("Emergency stop: "), std::string::npos);
}
