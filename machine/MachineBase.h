#pragma once
// MachineBase: the machine object as the screens see it. Screens never touch
// the board: they start processes, set requests and values that the machine's
// worker thread picks up, and read what the worker publishes. The one
// implementation is Machine (machine/Machine.h).
//
// The operations keep one fixed order (the slot order callers were built
// against).
#include <memory>
#include <string>
#include <vector>

class WorkpieceBase;

// The jobs of the machine, started with MachineBase::start.
enum MachineProcess : int {
    kProcessIdle = 0,
    kProcessConnect = 1,
    kProcessCalibrate = 6,    // speed calibration of the drive
    kProcessMeasure = 7,      // measuring run at the workpiece's speed
    kProcessTurn = 8,         // turning to an angle, also the milling sweep
    kProcessTest = 9,         // continuous test mode
    kProcessTare = 12,        // continuous tare mode
    kProcessSpeedSteps = 13,  // measuring runs through the workpiece's speed range
};

// What the screens see the machine doing.
enum MachinePhase : int {
    kPhaseIdle = 0,
    kPhaseConnecting = 1,
    kPhaseAccelerating = 2,
    kPhaseBraking = 3,
    kPhaseAdjusting = 4,
    kPhaseCalibrating = 6,
    kPhaseMeasuring = 7,
    kPhaseExternalRun = 10,
    kPhaseExternalStop = 11,
    kPhaseOperatorStart = 14,  // waiting for the operator to start the drive
};

// How the last process ended.
enum MachineResult : int {
    kResultDone = 0,
    kResultNoMark = 1,            // no revolution mark in time
    kResultFault = 2,             // drive or board fault: see getErrorText
    kResultVibrationTooHigh = 3,  // even at the lowest gain
    kResultTooManyAdjustments = 4,
};

class MachineBase {
public:
    virtual ~MachineBase() = default;

    // Starts a process; false while one runs or when a measuring run is
    // refused for the drive's speed limit.
    virtual bool start(int process) = 0;
    // Asks the worker thread to end; true when there is none.
    virtual bool shutdown() = 0;
    // Cancels the running process; true when the cancel was already set and
    // no process runs.
    virtual bool cancel() = 0;
    // direct: a set-point in Hz sent at once; otherwise a new target rpm for
    // the measuring run.
    virtual void setSpeed(double value, bool direct) = 0;
    virtual void startTraining() = 0;
    virtual void clearRevRecord() = 0;
    // Releases the brake once its holding time has passed; true when it did.
    virtual bool checkBrakeTimeout() = 0;
    virtual void saveSpeedCalibration(bool onlyAfterCalibration) = 0;
    virtual void setLogging(bool on) = 0;
    virtual int getPhase() = 0;
    // Degrees.
    virtual double getAngle() = 0;
    // min^-1, a whole number.
    virtual double getRpm() = 0;
    virtual int getAdcFullScale() = 0;
    // The newest revolutions of the record, owned by the caller; null when
    // the record holds too few.
    virtual std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind) = 0;
    virtual int fillRevPoints(std::vector<std::vector<float>>& channels, unsigned revolution) = 0;
    virtual std::wstring getApiName() = 0;
    virtual int getResult() = 0;
    // The machine message "prefix text (code)"; the code into *code.
    virtual std::wstring getErrorText(int* code) = 0;
    // The workpiece's unbalance unit factor, its name into *name; 0 without one.
    virtual double getUnits(std::wstring* name) = 0;
    // The workpiece the processes work on (not owned); null for none.
    virtual void setPiece(WorkpieceBase* piece) = 0;
    virtual WorkpieceBase* getPiece() = 0;
    // 0 axial, 1 belt.
    virtual int getDriveType() = 0;
    // Turning target in degrees; a window above 0 makes the turn a milling
    // sweep over that window in plane `plane`.
    virtual void setTurnTarget(double angle, double window, int plane) = 0;
    // Plane 0: speed in %; else a feed in mm/s. Returns the percentage, 0 when
    // the turn speed cannot be computed (the turn is refused).
    virtual double setTurnSpeed(double speed, int plane) = 0;
    virtual void applySettings() = 0;
    virtual void updateBooster() = 0;
    // {1000, 100, 10, 1}[gain index of the channel's sensor].
    virtual int getGainFactor(int channel) = 0;
    virtual void onKey(unsigned char key) = 0;
    virtual void setBrake(bool on) = 0;
    virtual void setFreza(bool on, int unit) = 0;
    virtual bool isPacketLost() = 0;
    virtual bool isWelderActive() = 0;
    virtual bool isFrezerActive() = 0;
    // Returns and clears the flag that the board's link was lost.
    virtual bool checkLinkLost() = 0;
    virtual int getWeldingProgress() = 0;
    // Puts the board into firmware update mode and ends the worker thread.
    virtual bool setUpdateMode() = 0;
    // 0: gains from the settings; 1-4: one gain index (level - 1) for all.
    virtual void setGainLevel(int level) = 0;
    // Writes the raw-recording buffers as dump001.dat ... into the folder;
    // false, writing nothing, while a process runs.
    virtual bool saveDumps(const std::wstring& folder) = 0;
    // Ends the wait for the operator's start.
    virtual void resume() = 0;
    // As copyRevRecord, with the channels of each point of the copy (its
    // ints less one) into *channels; 0 when the machine does not tell.
    virtual std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind,
                                                 unsigned* channels) {
        if (channels) *channels = 0;
        return copyRevRecord(points, kind);
    }
};
