/*
 * Keeps the lasting state of a simulated rotor and mirrors it onto a board simulator that may be
 * replaced. Changes go first into the rotor's own list and flags, then to the current board if
 * there is one. openPort() builds a new board when none is open, and makeBoard() replays the kept
 * state onto it. Public methods take the non-recursive _lock themselves, directly or through
 * board(), so none of them may be called with it held.
 */
#include "tools/simulator/SimRotor.h"

#include <cmath>
#include <complex>
#include <random>

#include "tools/SharedSimPort.h"

namespace {

constexpr double kDegree = M_PI / 180.0;
// Board drive states: ready, and the emergency stop pressed.
constexpr int kDriveReady = 3;
constexpr int kDriveEmergencyStop = 2;

// fmod keeps the sign of its argument, so a negative rest is lifted by one turn: 750 gives 30, and
// -30 gives 330.
double wrapDegrees(double deg) {
    deg = std::fmod(deg, 360.0);
    return deg < 0 ? deg + 360.0 : deg;
}

}  // namespace

SimBoard::Model SimRotor::standardModel() {
    SimBoard::Model model;
    // The drive as the factory settings expect it: 40 min^-1 per Hz.
    model.rpmPerHz = 40;
    model.markAngleDeg = 37;
    model.referenceDeg = 212;
    // A plane acts most on the pick-up of its own support and less on each
    // one farther away; the pick-ups sit at their own angles and lag a
    // little behind the rotation.
    const double sensor[4] = {20, 110, 65, 160}, lag[4] = {12, 25, 18, 30};
    // The influence falls by 0.4 for each plane of distance: 1e-4 at the own support, then 4e-5,
    // 1.6e-5 and 6.4e-6 at three planes away.
    for (int k = 0; k < 4; ++k) {
        model.sensorAngleDeg[k] = sensor[k];
        model.lagDeg[k] = lag[k];
        for (int p = 0; p < 4; ++p)
            model.influence[p][k] = 1e-4 * std::pow(0.4, std::abs(p - k));
    }
    return model;
}

SimRotor::SimRotor(platform::Clock& clock, const SimBoard::Model& model)
    : _clock(clock), _model(model) {}

// Runs with _lock already held by openPort() and must not take it again. Any new setting kept by
// the rotor has to be replayed here too, or it is lost when the board is replaced.
std::shared_ptr<SimBoard> SimRotor::makeBoard() {
    auto board = std::make_shared<SimBoard>(_clock, _model);
    board->setNoise(_noise ? SimBoard::kRealisticNoise : 0.0);
    board->setMarksEnabled(!_marksMissing);
    board->setDriveState(_emergencyStop ? kDriveEmergencyStop : kDriveReady);
    // The old ids belong to the previous board; they are replaced by those the new board gives
    // out. The rotor counts planes from 1, the board from 0.
    _boardIds.clear();
    for (const PlacedMass& m : _masses)
        _boardIds[m.id] = board->placeMassAtReading(m.plane - 1, m.grams, m.radiusMm, m.readingDeg);
    return board;
}

std::unique_ptr<platform::ReportPort> SimRotor::openPort() {
    std::lock_guard<std::mutex> guard(_lock);
    if (_linkDown) return nullptr;
    // A board that is still open is shared by the new port, so its state carries on; only a
    // missing or closed one is rebuilt.
    if (!_board || !_board->isOpen()) _board = makeBoard();
    return std::make_unique<SharedSimPort>(_board);
}

int SimRotor::place(int plane, double grams, double radiusMm, double readingDeg) {
    std::lock_guard<std::mutex> guard(_lock);
    // Ids only grow and are not reused after remove() or clear(), so an old number can't hit a
    // newer mass.
    const PlacedMass mass{_nextId++, plane, grams, radiusMm, wrapDegrees(readingDeg)};
    _masses.push_back(mass);
    // Without a board the mass waits in _masses until makeBoard() places it.
    if (_board)
        _boardIds[mass.id] =
            _board->placeMassAtReading(plane - 1, grams, radiusMm, mass.readingDeg);
    return mass.id;
}

bool SimRotor::remove(int id) {
    std::lock_guard<std::mutex> guard(_lock);
    for (auto it = _masses.begin(); it != _masses.end(); ++it) {
        if (it->id != id) continue;
        // Erasing invalidates the iterator, which is why the loop is left by the return below and
        // not continued.
        _masses.erase(it);
        if (auto found = _boardIds.find(id); found != _boardIds.end()) {
            if (_board) _board->removeMass(found->second);
            _boardIds.erase(found);
        }
        return true;
    }
    return false;
}

void SimRotor::clear() {
    std::lock_guard<std::mutex> guard(_lock);
    _masses.clear();
    _boardIds.clear();
    if (_board) _board->clearMasses();
}

std::vector<SimRotor::PlacedMass> SimRotor::masses() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _masses;
}

std::vector<SimRotor::PlaneUnbalance> SimRotor::unbalance() const {
    std::lock_guard<std::mutex> guard(_lock);
    // Masses add as vectors of length grams times radius: 10 g at 100 mm at 0° and the same at 90°
    // give 1414.2 g·mm at 45°.
    std::vector<std::complex<double>> sum(4);
    for (const PlacedMass& m : _masses)
        if (m.plane >= 1 && m.plane <= 4)
            sum[std::size_t(m.plane - 1)] +=
                std::polar(m.grams * m.radiusMm, m.readingDeg * kDegree);
    std::vector<PlaneUnbalance> out;
    // arg() answers from -180 to 180 degrees, so -90 is shown as 270. A sum that is practically
    // zero has no meaningful direction and gets 0.
    for (const std::complex<double>& u : sum)
        out.push_back(
            {std::abs(u), std::abs(u) < 1e-12 ? 0.0 : wrapDegrees(std::arg(u) / kDegree)});
    return out;
}

void SimRotor::randomUnbalance(int planes, double minGrams, double maxGrams, double radiusMm,
                               unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> grams(minGrams, maxGrams), reading(0.0, 360.0);
    // clear() and place() lock for themselves, so _lock isn't held here; another thread may see
    // the rotor partly filled.
    clear();
    for (int plane = 1; plane <= planes; ++plane) {
        // Drawn as two separate statements, mass before angle, so a seed gives a fixed order of
        // draws. The mass is rounded to 0.1 g, and an angle rounded up to 360 is wrapped to 0 by
        // place().
        const double g = std::round(grams(random) * 10) / 10;
        const double deg = std::round(reading(random));
        place(plane, g, radiusMm, deg);
    }
}

void SimRotor::setNoise(bool on) {
    std::lock_guard<std::mutex> guard(_lock);
    // The flag is kept even without a board, for makeBoard() to apply later; the other fault
    // setters work the same way.
    _noise = on;
    if (_board) _board->setNoise(on ? SimBoard::kRealisticNoise : 0.0);
}

bool SimRotor::noise() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _noise;
}

void SimRotor::setLinkDown(bool down) {
    std::lock_guard<std::mutex> guard(_lock);
    // Putting the link back only lets openPort() succeed again; the cut board itself isn't
    // reconnected here.
    _linkDown = down;
    if (down && _board) _board->disconnect();
}

bool SimRotor::linkDown() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _linkDown;
}

void SimRotor::setEmergencyStop(bool pressed) {
    std::lock_guard<std::mutex> guard(_lock);
    _emergencyStop = pressed;
    if (_board) _board->setDriveState(pressed ? kDriveEmergencyStop : kDriveReady);
}

bool SimRotor::emergencyStop() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _emergencyStop;
}

void SimRotor::setMarksMissing(bool missing) {
    std::lock_guard<std::mutex> guard(_lock);
    _marksMissing = missing;
    if (_board) _board->setMarksEnabled(!missing);
}

bool SimRotor::marksMissing() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _marksMissing;
}

double SimRotor::rpm() {
    // board() hands out a shared copy and releases the lock, so the board stays alive through the
    // call even if openPort() replaces it meanwhile.
    const std::shared_ptr<SimBoard> b = board();
    return b ? b->rpm() : 0.0;
}

double SimRotor::readingDeg() {
    const std::shared_ptr<SimBoard> b = board();
    // The board counts in turns: 0.25 of a turn reads 90 degrees.
    return b ? b->angleTurns() * 360.0 : 0.0;
}

std::shared_ptr<SimBoard> SimRotor::board() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _board;
}
