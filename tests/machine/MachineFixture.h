#pragma once
// Shared set-up of the machine object tests: the standard settings, a
// temporary working folder with its own lock file, the virtual clock, the
// board simulator behind KApi (or no board), and a notifier that records
// what the window would be told together with the machine's status at that
// moment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "machine/KApi.h"
#include "machine/Machine.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "tools/RecordingNotifier.h"
#include "tools/SharedSimPort.h"
#include "tools/SimBoard.h"
#include "workpiece/Extraction.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/WorkpieceBase.h"

namespace testing_machine {

// Records every notification with the status the machine showed when it was
// posted, and runs an optional reaction on the posting thread.
class StatusNotifier : public RecordingNotifier {
public:
    struct Entry {
        int code;
        Machine::Status status;
    };
    void notify(int code) override {
        if (Machine* machine = _machine.load()) {
            std::lock_guard<std::mutex> guard(_entriesLock);
            _entries.push_back({code, machine->status()});
        }
        if (code != 0 && _reaction) _reaction(code);
        if (code == 0 && _sessionReaction) _sessionReaction(++_sessions);
        RecordingNotifier::notify(code);
    }
    void watch(Machine* machine) { _machine = machine; }
    void onEnd(std::function<void(int)> reaction) { _reaction = std::move(reaction); }
    // Runs on the posting thread at every notification 0, with their count.
    void onSession(std::function<void(int)> reaction) {
        _sessions = 0;
        _sessionReaction = std::move(reaction);
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> guard(_entriesLock);
        return _entries;
    }

private:
    std::atomic<Machine*> _machine{nullptr};
    std::function<void(int)> _reaction;
    std::function<void(int)> _sessionReaction;
    int _sessions = 0;
    std::mutex _entriesLock;
    std::vector<Entry> _entries;
};

// Keeps every change of the published phase.
class PhaseRecorder {
public:
    // Records the machine's phase at every step of the virtual time: each
    // phase waits or sleeps at least once, so none is missed however fast
    // the virtual time runs. The record is shared with the observer, so a
    // step still running on another thread at the stop finds it alive.
    PhaseRecorder(Machine& machine, platform::VirtualClock& clock)
        : _machine(machine), _clock(clock) {
        _record->add(machine.getPhase());
        clock.setObserver([record = _record, &machine] { record->add(machine.getPhase()); });
    }
    ~PhaseRecorder() { stop(); }
    // Ends the recording with the phase the machine shows now.
    void stop() {
        _clock.setObserver(nullptr);
        _record->add(_machine.getPhase());
    }
    std::vector<int> phases() { return _record->phases(); }

private:
    struct Record {
        std::mutex lock;
        std::vector<int> seen;
        void add(int phase) {
            std::lock_guard<std::mutex> guard(lock);
            if (seen.empty() || seen.back() != phase) seen.push_back(phase);
        }
        std::vector<int> phases() {
            std::lock_guard<std::mutex> guard(lock);
            return seen;
        }
    };
    Machine& _machine;
    platform::VirtualClock& _clock;
    std::shared_ptr<Record> _record = std::make_shared<Record>();
};

// True when `wanted` occurs in `seen` in this order (other values between).
inline bool inOrder(const std::vector<int>& seen, const std::vector<int>& wanted) {
    std::size_t k = 0;
    for (int v : seen)
        if (k < wanted.size() && v == wanted[k]) ++k;
    return k == wanted.size();
}

inline int sampleSets(WorkpieceBase& piece) {
    int n = 0;
    while (n < 100 && piece.getSampleSet(n))
        ++n;
    return n;
}

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        KApi::resetSharedState();
        Machine::resetSharedState();
    }
    void TearDown() override {
        if (_machine) {
            _machine->shutdown();
            _machine.reset();
        }
    }

    Machine& makeMachine() {
        Machine::Options options;
        options.connectDelayMs = 1000;
        options.notifier = &_notes;
        options.clock = &_clock;
        options.openPort = [this]() -> std::unique_ptr<platform::ReportPort> {
            ++_opened;
            if (!_boardPresent.load()) return nullptr;
            auto board = std::make_shared<SimBoard>(_clock, _model);
            std::lock_guard<std::mutex> guard(_simLock);
            // Every board opened stays alive until the test ends, so a
            // pointer taken before a reconnection never dangles.
            _boards.push_back(board);
            if (_onBoard) _onBoard(*board);
            return std::make_unique<SharedSimPort>(board);
        };
        options.lockFile = lockFile();
        _machine = std::make_unique<Machine>(options);
        _notes.watch(_machine.get());
        return *_machine;
    }
    // Connects and waits for the end of the connection.
    Machine& connected() {
        Machine& m = makeMachine();
        EXPECT_TRUE(m.start(kProcessConnect));
        EXPECT_TRUE(_notes.waitFor(kProcessConnect));
        waitIdle();
        return m;
    }
    // Waits in real time until no process runs.
    bool waitIdle(std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (_machine->status().process == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Runs a process to its end; false when it did not end in time.
    bool run(int process, int count = 1) {
        if (!_machine->start(process)) return false;
        return _notes.waitFor(process, count) && waitIdle();
    }
    // The board opened last, null before the first.
    SimBoard* sim() {
        std::lock_guard<std::mutex> guard(_simLock);
        return _boards.empty() ? nullptr : _boards.back().get();
    }
    int boardsOpened() {
        std::lock_guard<std::mutex> guard(_simLock);
        return int(_boards.size());
    }
    platform::Path lockFile() const { return _dir.path() / "KalvoTvk4Api.lock"; }
    std::unique_ptr<WorkpieceBase> makePiece() { return createPiece(); }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
    platform::VirtualClock _clock;
    StatusNotifier _notes;
    SimBoard::Model _model;
    std::atomic<bool> _boardPresent{true};
    std::atomic<int> _opened{0};
    std::mutex _simLock;
    std::vector<std::shared_ptr<SimBoard>> _boards;
    std::function<void(SimBoard&)> _onBoard;
    std::unique_ptr<Machine> _machine;
};

// A machine with a workpiece of three planes of radius 100 mm: three
// channels, whose board channel table needs no padding. The board's
// set-point has steps of 0.1 Hz: 400 min^-1 lies on one.
class ThreePlaneMachineTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        _model.rpmPerHz = 40;
        _piece = makePiece();
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        for (int plane = 1; plane <= 3; ++plane)
            testing_workpiece::setPlane(store, plane, {1, 100.0 * plane, 0, 0, 10, 100, 0, 0, 1});
        testing_workpiece::setPlane(store, 4, {0});
    }
    void TearDown() override {
        MachineTest::TearDown();
        _piece.reset();
    }
    std::unique_ptr<WorkpieceBase> _piece;
};

}  // namespace testing_machine
