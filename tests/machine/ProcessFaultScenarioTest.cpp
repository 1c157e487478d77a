// Fault scenarios of a measuring run through the machine object on the
// board simulator, as the screens meet them: the program's start-up order
// (connect, then the gains of the settings sent), a run that meets the
// fault, and then the run after it. Each row states what the operator must
// see: the drive stopped, the result, the code and text of the message, and
// a next run that succeeds once the cause is gone.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

#include "MachineFixture.h"
#include "machine/BoardProtocol.h"
#include "machine/KApi.h"
#include "machine/MachineErrors.h"
#include "settings/Schema.h"
#include "settings/Settings.h"

using namespace testing_machine;

namespace {

class ProcessFaultScenarioTest;

struct FaultRow {
    const char* name;
    std::function<void(SimBoard::Model&)> model = nullptr;            // before the board is opened
    std::function<void(ProcessFaultScenarioTest&)> before = nullptr;  // before the faulty run
    int process = kProcessMeasure;
    bool refused = false;               // the start itself is refused
    int disconnectAtSession = -1;       // 0: as the measuring begins; n: after session n
    int disconnectInPhase = -1;         // the board goes when the machine shows this phase
    bool disconnectWhenDriven = false;  // the board goes once it has a set-point
    bool leftTurning = false;           // the faulty board cannot be stopped any more
    // On the worker as the first session is told (the operator's stop, a
    // fault in the middle of measuring).
    std::function<void(ProcessFaultScenarioTest&)> atFirstSession = nullptr;
    int result = kResultDone;
    int code = -1;                                                   // -1: not looked at
    const wchar_t* text = nullptr;                                   // a part of the message
    std::function<void(ProcessFaultScenarioTest&)> check = nullptr;  // after the faulty run
    std::function<void(ProcessFaultScenarioTest&)> clear = nullptr;  // before the next run
    std::function<void(ProcessFaultScenarioTest&)> checkNext = nullptr;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

Config::Item& setting(int id) {
    return mainConfig().item(id);
}

// The register writes a board received, as (register, value) pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> registerWrites(SimBoard& board,
                                                                    std::uint32_t reg) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& report : board.received())
        if (board::reportCode(report.data()) == board::kSetRegister &&
            board::reportRegister(report) == reg)
            out.push_back({reg, board::reportValue(report)});
    return out;
}

class ProcessFaultScenarioTest : public ThreePlaneMachineTest,
                                 public ::testing::WithParamInterface<FaultRow> {
public:
    using MachineTest::_notes;
    using MachineTest::_onBoard;
    using MachineTest::boardsOpened;
    using MachineTest::sim;
    Machine& machine() { return *_machine; }

    // Waits in real time for a condition the worker brings about.
    template <class F>
    bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // After a lost board: the machine has reconnected to the new one.
    bool reconnected(int boards) {
        return eventually([&] {
            return boardsOpened() >= boards && _machine->status().process == 0 &&
                   _machine->isConnected() && !_machine->isDemo();
        });
    }
    // The first channel's vector of the last sample set.
    double amplitude() {
        const workpiece::SignalSample* set = _piece->getSampleSet(-1);
        return set ? set[0].amplitude : 0;
    }
    WorkpieceBase& piece() { return *_piece; }

    struct End {
        int result = -1;
        int code = -1;
        std::wstring text;
    };
    End _end;
};

}  // namespace

TEST_P(ProcessFaultScenarioTest, FaultEndsSoundAndTheNextRunSucceeds) {
    const FaultRow& row = GetParam();
    if (row.model) row.model(_model);
    // Every board opened, also after a reconnection, carries the same rotor.
    _onBoard = [](SimBoard& board) {
        board.placeMassAtReading(0, 100.0, 100.0, 40.0);
        board.placeMassAtReading(2, 30.0, 100.0, 200.0);
    };
    Machine& m = connected();
    ASSERT_FALSE(m.isDemo());
    // The program's start-up sends the gains of the settings once.
    m.updateBooster();
    ASSERT_TRUE(eventually([&] { return (sim()->controlWord() & 0xff) != 0; }));
    m.setPiece(_piece.get());
    if (row.before) row.before(*this);

    // What the screen reads when it is told of the end.
    _notes.onEnd([this, machine = &m](int code) {
        if (code == kProcessConnect) return;
        _end.result = machine->getResult();
        _end.text = machine->getErrorText(&_end.code);
    });
    if (row.atFirstSession) {
        _notes.onSession([this, &row](int n) {
            if (n == 1) row.atFirstSession(*this);
        });
    } else if (row.disconnectAtSession > 0) {
        _notes.onSession([this, at = row.disconnectAtSession](int n) {
            if (n == at) sim()->disconnect();
        });
    } else if (row.disconnectAtSession == 0 || row.disconnectInPhase >= 0 ||
               row.disconnectWhenDriven) {
        SimBoard* board = sim();
        const int phase = row.disconnectAtSession == 0 ? kPhaseMeasuring : row.disconnectInPhase;
        const bool driven = row.disconnectWhenDriven;
        _clock.setObserver([this, board, phase, driven, done = std::make_shared<bool>(false)] {
            if (*done) return;
            if ((driven && board->setPoint() != 0) || (!driven && _machine->getPhase() == phase)) {
                *done = true;
                board->disconnect();
            }
        });
    }
    const bool disconnects =
        row.disconnectAtSession >= 0 || row.disconnectInPhase >= 0 || row.disconnectWhenDriven;

    SimBoard* faulty = sim();
    const int boards = boardsOpened();
    if (row.refused) {
        EXPECT_FALSE(m.start(row.process));
        _end.result = kResultFault;
        _end.text = m.getErrorText(&_end.code);
    } else {
        ASSERT_TRUE(run(row.process)) << "the run never ended";
    }
    _clock.setObserver(nullptr);
    _notes.onSession(nullptr);
    const int sets = sampleSets(*_piece);
    const double firstAmplitude = amplitude();

    EXPECT_EQ(_end.result, row.result);
    if (row.code >= 0) {
        EXPECT_EQ(_end.code, row.code);
    }
    if (row.text) {
        EXPECT_NE(_end.text.find(row.text), std::wstring::npos) << platform::toUtf8(_end.text);
    }
    if (row.result != kResultDone && !row.refused && !row.leftTurning) {
        EXPECT_LT(sets, piece().getSessionCount()) << "a failed run kept a whole measurement";
    }
    if (disconnects) {
        ASSERT_TRUE(reconnected(boards + 1));
        // The lost link is told once, after the run's own message.
        EXPECT_TRUE(m.checkLinkLost());
        EXPECT_FALSE(m.checkLinkLost());
    } else if (row.leftTurning) {
        EXPECT_FALSE(m.checkLinkLost());
        EXPECT_NE(faulty->setPoint(), 0);
    } else {
        // The drive was stopped and comes to rest (the idle poll moves the
        // time on).
        EXPECT_EQ(faulty->setPoint(), 0);
        EXPECT_TRUE(eventually([&] { return std::fabs(faulty->rpm()) < 1; }));
        EXPECT_FALSE(m.checkLinkLost());
    }
    if (row.check) row.check(*this);

    if (row.clear) row.clear(*this);
    _piece->initExtraction();
    ASSERT_TRUE(run(kProcessMeasure));
    EXPECT_EQ(m.getResult(), kResultDone) << platform::toUtf8(m.getErrorText(nullptr));
    EXPECT_GE(sampleSets(*_piece), _piece->getSessionCount());
    EXPECT_EQ(sim()->setPoint(), 0);
    // A completed run and the next one measure the same rotor alike: the
    // measurer scales with the gains the board was told.
    if (row.result == kResultDone && firstAmplitude > 0) {
        EXPECT_NEAR(amplitude(), firstAmplitude, firstAmplitude * 0.01);
    }
    if (row.checkNext) row.checkNext(*this);
}

namespace {

const FaultRow kRows[] = {
    {.name = "GainsOfTheLastRunNeverStayOnTheBoard",
     .check =
         [](ProcessFaultScenarioTest& t) {
             // The second channel was ranged down from the settings' gain.
             EXPECT_LT(t.sim()->controlWord() >> 2 & 3, 3u);
         }},
    {.name = "UsbLostAsTheMeasuringBegins",
     .disconnectAtSession = 0,
     .result = kResultFault,
     .code = machine_error::kUsbLinkLost,
     .text = L"Обрыв USB-соединения"},
    {.name = "UsbLostAfterTwoSessions",
     .before =
         [](ProcessFaultScenarioTest&) {
             for (int i = 0; i < 3; ++i)
                 setting(setting::sessions).setInt(5, i);
         },
     .disconnectAtSession = 2,
     .result = kResultFault,
     .code = machine_error::kUsbLinkLost,
     .text = L"Обрыв USB-соединения"},
    {.name = "OverspeedStopsAndForgetsTheSavedSpeed",
     // 16 Hz turn the rotor at 640 min^-1, 1.6 times the target of 400.
     .before = [](ProcessFaultScenarioTest& t) { t.piece().setSpeedHz(16); },
     .result = kResultFault,
     .code = machine_error::kOverspeed,
     .text = L"Аварийный останов",
     .check = [](ProcessFaultScenarioTest& t) { EXPECT_EQ(t.piece().getSpeedHz(), 0); },
     .checkNext =
         [](ProcessFaultScenarioTest& t) {
             // Calibrated anew: the speed saved now belongs to 400 min^-1.
             EXPECT_NEAR(t.piece().getSpeedHz(), 10, 0.2);
         }},
    {.name = "SpeedThatNeverSettlesCannotBeReached",
     .before = [](ProcessFaultScenarioTest& t) { t.sim()->setNeverSettles(20); },
     .result = kResultTooManyAdjustments,
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setNeverSettles(0); }},
    {.name = "ReplugWritesTheInverterToTheNewBoard",
     .clear =
         [](ProcessFaultScenarioTest& t) {
             EXPECT_FALSE(registerWrites(*t.sim(), board::kRegInverterSlot).empty());
             const int boards = t.boardsOpened();
             t.sim()->disconnect();
             ASSERT_TRUE(t.reconnected(boards + 1));
         },
     .checkNext =
         [](ProcessFaultScenarioTest& t) {
             EXPECT_EQ(registerWrites(*t.sim(), board::kRegInverterSlot).size(), 1u);
             EXPECT_EQ(registerWrites(*t.sim(), board::kRegInverterType).size(), 1u);
         }},
    {.name = "SpeedRegisterOfTenBillion",
     .model = [](SimBoard::Model& model) { model.firmwareVersion = 35; },
     .before = [](ProcessFaultScenarioTest& t) { t.sim()->setSpeedRegisterBits(0x501502F9); }},
    {.name = "SpeedRegisterInfinite",
     .model = [](SimBoard::Model& model) { model.firmwareVersion = 35; },
     .before = [](ProcessFaultScenarioTest& t) { t.sim()->setSpeedRegisterBits(0x7F800000); }},
    {.name = "WorkpieceSpeedOfMinus1e300IsRefused",
     .before =
         [](ProcessFaultScenarioTest& t) {
             double* general =
                 testing_workpiece::generalRow(dynamic_cast<Piece&>(t.piece()).storage());
             general[workpiece::general::kSpeed] = -1e300;
         },
     .refused = true,
     .result = kResultFault,
     .code = machine_error::kSpeedInvalid,
     .text = L"Недопустимая частота вращения",
     .clear =
         [](ProcessFaultScenarioTest& t) {
             double* general =
                 testing_workpiece::generalRow(dynamic_cast<Piece&>(t.piece()).storage());
             general[workpiece::general::kSpeed] = 400;
         }},
    {.name = "CalibrationSpeedOf1e300TakesTheFactoryValue",
     .before = [](ProcessFaultScenarioTest&) { setting(setting::calibrateSpeed).setFloat(1e300); }},
    {.name = "SpeedBufferOfTwoBillionAllocatesNothing",
     .before = [](ProcessFaultScenarioTest&) { setting(setting::speedBuffer).setInt(2000000000); }},
    {.name = "DamagedRegulationSettingsTakeTheirFactoryValues",
     .before =
         [](ProcessFaultScenarioTest&) {
             for (int drive = 0; drive < 2; ++drive) {
                 setting(setting::waitZK).setFloat(1e300, drive);
                 setting(setting::accStabK).setFloat(std::nan(""), drive);
                 setting(setting::zTimeout).setInt(2000000000, drive);
             }
             setting(setting::boostThreshold).setFloat(1e300);
         }},
    {.name = "TurnSpeedOf1e300",
     .before =
         [](ProcessFaultScenarioTest& t) {
             setting(setting::turnSpeed).setFloat(1e300);
             setting(setting::autoTurns).setBool(true, 0);
             setting(setting::autoTurns).setBool(true, 1);
             t.machine().setTurnTarget(90, 0, 0);
         },
     .process = kProcessTurn},
    // The board goes while the drive calibrates, runs up or measures: every
    // loss is the lost link, never an inverter fault without a code.
    {.name = "UsbLostWhileCalibrating",
     .disconnectInPhase = kPhaseCalibrating,
     .result = kResultFault,
     .code = machine_error::kUsbLinkLost,
     .text = L"Обрыв USB-соединения"},
    {.name = "UsbLostWhileAccelerating",
     // Calibrated already: the run goes straight up to its target.
     .before = [](ProcessFaultScenarioTest& t) { t.piece().setSpeedHz(10); },
     .disconnectInPhase = kPhaseAccelerating,
     .result = kResultFault,
     .code = machine_error::kUsbLinkLost,
     .text = L"Обрыв USB-соединения"},
    {.name = "UsbLostWhileAdjusting",
     // 9 Hz turn the rotor at 360 min^-1: the speed is adjusted up to 400.
     .before = [](ProcessFaultScenarioTest& t) { t.piece().setSpeedHz(9); },
     .disconnectInPhase = kPhaseAdjusting,
     .result = kResultFault,
     .code = machine_error::kUsbLinkLost,
     .text = L"Обрыв USB-соединения"},
    {.name = "UsbLostWhileTurning",
     .before =
         [](ProcessFaultScenarioTest& t) {
             setting(setting::autoTurns).setBool(true, 0);
             setting(setting::autoTurns).setBool(true, 1);
             t.machine().setTurnTarget(180, 0, 0);
         },
     .process = kProcessTurn,
     .disconnectWhenDriven = true,
     .result = kResultFault,
     .code = machine_error::kUsbLinkLost,
     .text = L"Обрыв USB-соединения"},
    {.name = "BoardLeftDrivingIsStoppedWhenTheLinkComesBack",
     .before =
         [](ProcessFaultScenarioTest& t) {
             t._onBoard = [previous = t._onBoard](SimBoard& board) {
                 previous(board);
                 board.leaveDriving(10);
             };
         },
     .disconnectAtSession = 0,
     .result = kResultFault,
     .code = machine_error::kUsbLinkLost,
     .check =
         [](ProcessFaultScenarioTest& t) {
             EXPECT_TRUE(t.eventually([&] { return t.sim()->setPoint() == 0; }));
             EXPECT_TRUE(t.eventually([&] { return std::fabs(t.sim()->rpm()) < 1; }));
         }},
    {.name = "FinalStopLostOnceIsSentAgain",
     .before =
         [](ProcessFaultScenarioTest& t) {
             t.piece().setSpeedHz(10);
             t.sim()->setLostStopCommands(1);
         }},
    {.name = "BoardThatTakesNoStopFailsTheRun",
     .before =
         [](ProcessFaultScenarioTest& t) {
             t.piece().setSpeedHz(10);
             t.sim()->setLostStopCommands(-1);
         },
     .leftTurning = true,
     .result = kResultFault,
     .code = machine_error::kNotStopped,
     .text = L"не остановлен",
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setLostStopCommands(0); }},
    // A mark missing every k-th turn makes a revolution k-fold long: it is
    // dropped, and the amplitude stays that of the next, sound run.
    {.name = "MarkMissingEvery30thTurn",
     .before = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(30); },
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(0); }},
    {.name = "MarkMissingEvery10thTurn",
     .before = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(10); },
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(0); }},
    {.name = "MarkMissingEvery5thTurn",
     .before = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(5); },
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(0); }},
    {.name = "MarkMissingEverySecondTurnFailsTheRun",
     .before = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(2); },
     .result = kResultFault,
     .code = machine_error::kMarksMissing,
     .text = L"отметчика оборотов",
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setMissingMarks(0); }},
    {.name = "EmergencyStopWhileMeasuring",
     .atFirstSession = [](ProcessFaultScenarioTest& t) { t.sim()->setDriveState(2); },
     .result = kResultFault,
     .code = machine_error::kEmergencyStop,
     .text = L"Экстренный останов",
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setDriveState(3); }},
    {.name = "MarksStopWhileMeasuring",
     .atFirstSession = [](ProcessFaultScenarioTest& t) { t.sim()->setMarksEnabled(false); },
     .result = kResultNoMark,
     .clear = [](ProcessFaultScenarioTest& t) { t.sim()->setMarksEnabled(true); }},
    {.name = "StopAfterTheFirstOfFiveSessionsIsNoMeasurement",
     .before =
         [](ProcessFaultScenarioTest&) {
             for (int i = 0; i < 3; ++i)
                 setting(setting::sessions).setInt(5, i);
         },
     .atFirstSession = [](ProcessFaultScenarioTest& t) { t.machine().cancel(); },
     .check =
         [](ProcessFaultScenarioTest& t) {
             EXPECT_FALSE(t.piece().hasNewData());
             EXPECT_EQ(sampleSets(t.piece()), 0);
         }},
    {.name = "UpdateModeAskedForWhileTheBoardIsGoneFails",
     .before =
         [](ProcessFaultScenarioTest& t) {
             const int boards = t.boardsOpened();
             t.sim()->disconnect();
             EXPECT_FALSE(t.machine().setUpdateMode());
             ASSERT_TRUE(t.reconnected(boards + 1));
             // The end of the reconnection is told after the idle status.
             ASSERT_TRUE(t._notes.waitFor(kProcessConnect, 2));
             EXPECT_TRUE(t.machine().checkLinkLost());
         },
     .check =
         [](ProcessFaultScenarioTest& t) {
             // The request died with the board it was meant for.
             EXPECT_TRUE(t.machine().isThreadRunning());
             EXPECT_EQ(t.sim()->controlWord() & board::ctrl::kUpdateMode, 0u);
         }},
    // Settings that bound a run, out of range, take their factory values.
    {.name = "TurnAngleOfZero",
     .before =
         [](ProcessFaultScenarioTest& t) {
             for (int drive = 0; drive < 2; ++drive) {
                 setting(setting::turnAngle).setFloat(0, drive);
                 setting(setting::autoTurns).setBool(true, drive);
             }
             t.machine().setTurnTarget(90, 0, 0);
         },
     .process = kProcessTurn},
    {.name = "SessionsOf100000AndPreRevsOfIntMax",
     .before =
         [](ProcessFaultScenarioTest&) {
             for (int i = 0; i < 3; ++i)
                 setting(setting::sessions).setInt(100000, i);
             setting(setting::measurePreRevs).setInt(INT_MAX);
         },
     .check =
         [](ProcessFaultScenarioTest& t) {
             // The factory sessions of the workpiece's accuracy were measured.
             EXPECT_GE(sampleSets(t.piece()), 3);
         },
     .clear =
         [](ProcessFaultScenarioTest&) {
             const int factory[3] = {10, 5, 3};
             for (int i = 0; i < 3; ++i)
                 setting(setting::sessions).setInt(factory[i], i);
             setting(setting::measurePreRevs).setInt(12);
         }},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Faults, ProcessFaultScenarioTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             return std::string(info.param.name);
                         });
