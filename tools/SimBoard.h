#pragma once
// SimBoard: the controller board simulated behind platform::ReportPort, for
// the tests. It keeps the board's register file, drives a rotor that follows
// the speed set-point with the acceleration times, integrates the rotor
// angle, sends revolution marks and four vibration channels from a physical
// rotor model, and streams packets as the board does, 18175 sample sets per
// second. Everything runs on the injected clock: the simulated time is the
// clock's time, and the rotor is brought up to date at every call, so with a
// platform::VirtualClock whole runs take no real time.
//
// Rotor model: the angle reading increases while the rotor turns in its
// normal direction (positive set-point). A mass placed at the reference point
// while the reading is beta sits at body angle reference - beta; channel k
// sees
//   gain_k * (sum over masses of influence[plane][k] * m * R * omega^2
//          * cos(rotation angle + body angle - sensor angle_k - s * lag_k)
//          + noise),
// clipped to 16 bits, gain_k = 10^(gain index of channel k in register 0),
// s = +1 in the normal direction and -1 in reverse: the lag is a delay in
// time, so it follows the rotation. The revolution mark passes while the
// reading is the mark angle.
//
// Faults can be injected: packet gaps, foreign and short reports, requests
// left unanswered or answered wrongly, writes that never arrive, fault,
// emergency-stop, link and external-input bits, welding, a disconnect, a
// stalled stream, missing marks (all, or every k-th), stop commands that
// never arrive, a drive left running, a speed that never settles, and any
// firmware version.
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "platform/Clock.h"
#include "platform/ReportPort.h"
#include "platform/ReportRouter.h"

class SimBoard : public platform::ReportPort {
public:
    static constexpr double kSampleRate = 18175.0;
    // The vibration a balancing machine's pick-ups see besides the rotor's
    // unbalance (floor, bearings, amplifiers), standard deviation in counts
    // at the lowest gain: about 5 % of the signal of 20 g at 100 mm and
    // 600 min^-1 on a channel of influence 1e-4 counts per g mm (rad/s)^2.
    static constexpr double kRealisticNoise = 40.0;

    struct Model {
        double rpmPerHz = 60.0;   // rotor speed per inverter output Hz
        double nominalHz = 50.0;  // the acceleration times run from 0 to this
        int markWidth = 1;        // samples per revolution mark, centred on the reference
        double influence[4][4] = {// [plane][channel], counts per g mm (rad/s)^2
                                  {1e-4, 3e-5, 0, 0},
                                  {3e-5, 1e-4, 0, 0},
                                  {0, 0, 1e-4, 3e-5},
                                  {0, 0, 3e-5, 1e-4}};
        double sensorAngleDeg[4] = {0, 0, 0, 0};
        double lagDeg[4] = {0, 0, 0, 0};  // in the normal direction of rotation
        double markAngleDeg = 0;          // the reading at which the mark passes
        double referenceDeg = 0;          // the reference point, in body angle at reading 0
        double noise = 0.0;               // standard deviation in counts before the gain
        int firmwareVersion = 36;         // times 10
        int inverterType = 0;             // status bits 8-10
        unsigned seed = 1;
    };

    struct Mass {
        int plane;
        double grams;
        double radiusMm;
        double bodyAngle;  // radians
    };

    explicit SimBoard(platform::Clock& clock);
    SimBoard(platform::Clock& clock, const Model& model);
    ~SimBoard() override;

    // ReportPort
    bool isOpen() const override;
    int writeReport(const Report& report, int timeoutMs) override;
    int readReport(Report& report, int timeoutMs) override;
    void discardReports() override;
    int startStream(int packetsPerBlock, int blocks) override;
    int readBlock(std::uint8_t* block, int timeoutMs) override;
    void stopStream() override;

    // The rotor.
    // Places a mass at the reference point with the current angle reading;
    // returns its id.
    int placeMass(int plane, double grams, double radiusMm);
    // As if placed while the reading was betaDeg.
    int placeMassAtReading(int plane, double grams, double radiusMm, double betaDeg);
    void removeMass(int id);
    void clearMasses();
    Model& model() { return _model; }

    // What the board was told and what it does.
    std::vector<Report> received() const;  // every report written, in order
    void clearReceived();
    std::uint32_t registerValue(std::uint32_t reg);  // as a register read would answer
    std::uint32_t controlWord() const;
    std::int32_t setPoint() const;  // register 2, 0.1 Hz
    double rpm();                   // signed, negative in reverse
    double angleTurns();            // the reading, [0, 1)
    int trainingStarts() const;
    bool streaming() const;
    int packetsSent() const;
    const platform::ReportRouter& router() const { return _router; }
    // Brings the rotor up to the clock's time.
    void update();

    // Fault injection.
    void injectPacketGap(int missing);             // the next packet numbers skip `missing`
    void setPacketNumber(int number);              // the number of the next packet
    void injectForeignReport(std::uint16_t code);  // a report of that code arrives
    void injectShortReport(int bytes);             // a report of fewer than 64 bytes arrives
    void setUnanswered(int requests);              // the next n reads get no answer (-1: all)
    void setUnansweredRegister(int reg);           // reads of this register get none (-1: off)
    void setWrongAnswers(int requests, std::uint16_t code);  // answered with another code
    void setLostWrites(int writes);         // the next n writes never arrive (time out)
    void setLostRegisterWrites(int reg);    // writes of this register never arrive (-1: off)
    void setDriveState(int state);          // status bits 0-1
    void setInverterFault(int code);        // bit 7 and register 8; 0 clears
    void setLinkUp(bool up);                // status bit 31
    void setExtInputs(std::uint32_t bits);  // register 22
    void setWelding(bool active, int state, int progress);
    void setFirmwareVersion(int versionTimes10);
    void setInverterType(int type);
    void disconnect();
    void setStreamStalled(bool stalled);
    void setMarksEnabled(bool enabled);
    // The standard deviation of the noise, in counts before the gain.
    void setNoise(double counts);
    void setNeverSettles(double wobbleRpm);  // 0: settles again
    void setParam14(std::uint32_t value);
    // Register 17 answers these float bits in place of the speed (-1: the
    // real speed), as a firmware that computes nonsense would.
    void setSpeedRegisterBits(std::int64_t bits);
    // Turns the rotor by hand to this reading (turns, [0, 1)).
    void setAngleTurns(double turns);
    // The next n speed set-points of 0 never arrive (-1: none ever does);
    // other writes do.
    void setLostStopCommands(int n);
    // Every k-th revolution mark is not sent (0: every mark is).
    void setMissingMarks(int every);
    // The drive already runs at this output frequency with its set-point, as
    // on a board that was left driving when its link went.
    void leaveDriving(double hz);

private:
    void step(std::int64_t count);  // `count` sample periods
    void emitPacket();
    void routeReport(const Report& report);
    std::uint32_t readRegister(std::uint32_t reg);
    void writeRegister(std::uint32_t reg, std::uint32_t value);
    std::uint32_t statusWord();
    bool speedReached() const;
    std::int64_t sampleTimeNs(std::int64_t n) const;

    platform::Clock& _clock;
    Model _model;
    platform::ReportRouter _router;
    mutable std::mutex _lock;
    bool _connected = true;

    std::map<std::uint32_t, std::uint32_t> _registers;  // the writable and stored ones
    std::vector<Report> _received;
    int _trainingStarts = 0;

    // Rotor.
    std::int64_t _originNs;
    std::int64_t _sample = 0;  // samples simulated since the origin
    double _hz = 0.0;          // inverter output
    double _turns = 0.0;       // rotation since the start, signed
    double _rpm = 0.0;
    std::int64_t _setPointNs = 0;
    double _wobbleRpm = 0.0;
    std::map<int, Mass> _masses;
    int _nextMassId = 1;
    std::mt19937 _random;
    std::normal_distribution<double> _gauss{0.0, 1.0};

    // Stream.
    bool _streaming = false;
    bool _stalled = false;
    bool _marks = true;
    int _packetNumber = 0;
    int _packetsSent = 0;
    Report _packet{};
    int _sets = 0;

    // Status and inputs.
    int _driveState = 3;
    int _faultCode = 0;
    bool _linkUp = true;
    std::uint32_t _extInputs = 0xffffffffu;
    bool _welding = false;
    int _weldingState = 0;
    int _weldingProgress = 0;
    std::uint32_t _param14 = 0;
    std::int64_t _speedBits = -1;

    int _unanswered = 0;
    int _unansweredRegister = -1;
    int _wrongAnswers = 0;
    std::uint16_t _wrongCode = 0;
    int _lostWrites = 0;
    int _lostRegister = -1;
    int _lostStops = 0;
    int _missingMarkEvery = 0;
    std::int64_t _markTurn = 0;  // the turn of the last mark sample
    std::int64_t _marksPassed = 0;
};
