#pragma once
// MApi: the demo machine "Demo 0.0", the hardware interface that stands in
// for the controller board when none answers. It simulates a rotor whose
// revolution mark follows the speed set-point and whose channels carry a sine
// scaled by the channel gains, or it plays back the raw samples of
// "mapi.dmp" in the working folder. Keys inject marks, spikes, faults, packet
// loss, welding and milling states and angle changes.
//
// Everything is paced by the injected clock, so tests run it in virtual time.
// The worker thread streams; the window thread may call setSpeed and onKey
// at the same time, so the state is kept under one lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "machine/Api.h"
#include "platform/Clock.h"

class LoggerBase;

class MApi : public Api {
public:
    static constexpr const char* kPlaybackFile = "mapi.dmp";
    static constexpr int kCalibrationSpeed = 500;  // 5 Hz
    static constexpr int kPlaybackBlockMs = 115;
    static constexpr int kPlaybackSamplesPerBlock = 2100;
    static constexpr int kTypeCode = 66;

    explicit MApi(platform::Clock& clock = platform::steadyClock());
    ~MApi() override;

    bool getAngle(double* degrees) override;
    bool checkRunFault() override;
    bool checkReadyFault(int extMask) override;
    int getErrorText(std::wstring* text) override;
    int getCalibrationSpeed() override;
    int getAdcFullScale() override;
    double getSampleRate() override;
    double getSpeed() override;
    void setBooster(const int gains[4]) override;
    void setBrake(bool on) override;
    bool getBrake() override;
    void setFreza(bool on, int which) override;
    void setMiscParams(bool extMark, int n, int periodMs) override;
    void startTraining() override;
    void setAccTime(int startMs, int stopMs, int type) override;
    void setAccuracy(int a0, int a1, int a2) override;
    void setInverter(int slot, int typeCode) override;
    bool setSpeed(std::int16_t setPoint) override;
    bool startReading(const ReadParams* params) override;
    void stopReading() override;
    bool waitBlock() override;
    bool isMark() override;
    int getSample(int channel) override;
    bool nextSample() override;
    bool isPacketLost() override;
    void onKey(unsigned char key) override;
    int getTypeCode() override;
    std::wstring getName() override;
    bool isWelderActive() override;
    int getWeldingProgress() override;
    bool isFrezerActive() override;
    void setLogging(bool on) override;
    bool nextBuffer() override;

    // What a test looks at.
    bool isPlayingBack();
    int period();
    int phase();
    int blockPeriodMs();

private:
    void applySpeedLocked(int setPoint);
    bool playingLocked() const;
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    platform::Clock& _clock;
    std::unique_ptr<LoggerBase> _log;
    std::mutex _lock;

    unsigned _phase = 0;   // samples since the last simulated mark
    unsigned _period = 0;  // samples per simulated revolution, 0: standing still
    int _angle = 0;        // whole degrees
    double _speed = 0;     // magnitude of the last set-point, 0.01 Hz

    int _nWords = 0;
    int _nCh = 0;
    int _nSensors = 0;
    double _rate = 0;
    int _blockPeriodMs = 0;
    std::int64_t _lastBlockMs = 0;
    int _count = 0;  // samples handed out in the current block

    bool _driveFault = false;
    bool _welder = false;
    bool _milling = false;
    int _weldingProgress = -1;
    bool _spike = false;
    int _extraMarks = 0;
    std::int64_t _lossMs = 0;  // 0: none

    int _channels[4] = {1, 2, 3, 4};   // channel code of each channel index
    int _gains[4] = {0, 0, 0, 0};      // gain index per channel code - 1
    int _amplitude[4] = {1, 1, 1, 1};  // per channel index

    // Playback: the current raw buffer holds the loaded records and its fill
    // count is the position in words.
    int _recordWords = 1;
    std::size_t _wrapOffset = 0;
};
