#pragma once
// SimRotor: the simulated machine behind the board transport of the real
// program. It hands the machine object a port over the board simulator each
// time the machine opens the board, and keeps what a person at the machine
// changes (the masses on the rotor, the noise, the injected faults) across
// a lost link: when the link comes back the machine finds a board again, with
// the same rotor carrying the same masses.
//
// The window thread (through the machine's worker, which opens the port) and
// the console thread both reach it; one lock guards its own state, and the
// board simulator guards its own.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ReportPort.h"
#include "tools/SimBoard.h"

class SimRotor {
public:
    // A mass as it was placed: on a correction plane (1 to 4), at a radius,
    // at the reference point while the dial read `readingDeg`.
    struct PlacedMass {
        int id = 0;
        int plane = 1;
        double grams = 0;
        double radiusMm = 0;
        double readingDeg = 0;
    };

    // What one plane carries: the vector sum of its masses.
    struct PlaneUnbalance {
        double gramMm = 0;
        double readingDeg = 0;  // the dial reading at which the sum was placed
    };

    // A rotor of four correction planes, each acting most on the pick-up
    // of its own support and less on the farther ones, with the sensor
    // angles and lags a real machine has.
    static SimBoard::Model standardModel();

    SimRotor(platform::Clock& clock, const SimBoard::Model& model = standardModel());

    // The machine's way to the board: a port over the current board, or
    // none while the link is down. A board that went away is replaced by a
    // new one that carries the rotor's masses.
    std::unique_ptr<platform::ReportPort> openPort();

    // The person at the machine.
    int place(int plane, double grams, double radiusMm, double readingDeg);
    bool remove(int id);
    void clear();
    std::vector<PlacedMass> masses() const;
    // One value per plane 1 to 4.
    std::vector<PlaneUnbalance> unbalance() const;
    // Clears the rotor and places one mass of `minGrams` to `maxGrams` at
    // `radiusMm` at a random reading on each of planes 1 to `planes`.
    void randomUnbalance(int planes, double minGrams, double maxGrams, double radiusMm,
                         unsigned seed);
    void setNoise(bool on);
    bool noise() const;

    // Faults: the USB link pulled and put back, the emergency stop pressed
    // and released, the revolution mark missing.
    void setLinkDown(bool down);
    bool linkDown() const;
    void setEmergencyStop(bool pressed);
    bool emergencyStop() const;
    void setMarksMissing(bool missing);
    bool marksMissing() const;

    // The rotor's speed and dial reading as the board has them now.
    double rpm();
    double readingDeg();

    // The current board, null before the machine first opened one.
    std::shared_ptr<SimBoard> board() const;

private:
    std::shared_ptr<SimBoard> makeBoard();

    platform::Clock& _clock;
    SimBoard::Model _model;
    mutable std::mutex _lock;
    std::shared_ptr<SimBoard> _board;
    std::vector<PlacedMass> _masses;
    std::map<int, int> _boardIds;  // our mass id -> the board's
    int _nextId = 1;
    bool _noise = false;
    bool _linkDown = false;
    bool _emergencyStop = false;
    bool _marksMissing = false;
};
