#pragma once
// KApi: the hardware interface on the controller board, through DCS. One
// per board connection, made by KApi::create, owned by the machine object.
// Nearly every call comes from the machine's worker thread; getAdcFullScale,
// isPacketLost, onKey and setSpeed may also come from the window thread.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/Api.h"
#include "machine/DCS.h"
#include "platform/Clock.h"
#include "platform/ReportPort.h"

class LoggerBase;

// The inverter models the board can drive; the setting `invTypes` holds
// indexes into this table, and the type codes go to register 24.
struct InverterModel {
    const wchar_t* name;
    int typeCode;
};
extern const InverterModel kInverterTable[];
extern const int kInverterCount;

class KApi : public Api {
public:
    // Opens the port to the board, null when none is present.
    using PortOpener = std::function<std::unique_ptr<platform::ReportPort>()>;

    // Connection attempts closer together than this are refused.
    static constexpr int kAttemptIntervalMs = 10000;
    // A packet-number gap counts as packet loss for this long.
    static constexpr int kPacketLossMs = 1000;
    // Longest wait for a block in one waitBlock.
    static constexpr int kBlockWaitMs = 100;
    // Blocks the stream ring holds (about 0.9 s at 300 packets a block).
    static constexpr int kRingBlocks = 8;
    // A stream that delivers no block for this long is restarted once, and
    // reported as failed when it stays silent as long again.
    static constexpr int kStallMs = 1000;
    // Wait after a new inverter type, while the board reconfigures.
    static constexpr int kInverterSettleMs = 1500;
    // Inverter slots the board has (register 23 takes 1 to 5).
    static constexpr int kInverterSlots = 5;
    // Largest speed a reading may give, min^-1; beyond it (or not a number)
    // the reading is taken as failed. Far above any rotor the drive can turn.
    static constexpr double kMaxReadRpm = 100000;
    // Largest averaging buffer of packet speeds (entries); a larger setting
    // is refused.
    static constexpr int kMaxSpeedBuffer = 65536;

    // Connects to the board: null when the last attempt was less than 10 s
    // ago, no board is present, or its status cannot be read. Without an
    // opener the board is looked for over USB.
    static std::unique_ptr<KApi> create(platform::Clock& clock = platform::steadyClock(),
                                        const PortOpener& open = {});
    // Forgets the process-wide state (attempt time, welder state, averaged
    // speed), as at program start.
    static void resetSharedState();

    KApi(std::unique_ptr<DCS> dcs, int inverterType, platform::Clock& clock);
    ~KApi() override;

    bool getAngle(double* degrees) override;
    bool checkRunFault() override;
    bool checkReadyFault(int extMask) override;
    bool isConnected() override;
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
    void resetPacketCounter() override;
    void onKey(unsigned char key) override;
    int getTypeCode() override;
    std::wstring getName() override;
    bool isWelderActive() override;
    int getWeldingProgress() override;
    bool isFrezerActive() override;
    bool setUpdateMode() override;
    void setLogging(bool on) override;
    bool isSpeedReached() override;
    bool saveBuffer(platform::File& file) override;
    bool nextBuffer() override;
    bool isBlockIncomplete() override;

    // The external-input check of checkRunFault and checkReadyFault: 0 when
    // every monitored input is set, else 9981 + the first clear one.
    int checkExtBits();

    int inverterType() const { return _inverterType; }
    int errorCode() const { return _error; }
    DCS& dcs() { return *_dcs; }

private:
    static std::wstring boardName(int firmwareVersion);
    bool modifyControl(std::uint32_t clear, std::uint32_t set);
    void parsePacket(const std::uint8_t* packet);
    const std::uint8_t* packetAt(int index) const;
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::unique_ptr<DCS> _dcs;
    int _inverterType;
    platform::Clock& _clock;
    std::unique_ptr<LoggerBase> _log;
    std::atomic<int> _error{0};
    int _extMask = 0;
    int _firmware = 0;  // version times 10
    std::wstring _name = L"KDCS";

    // Streamed reading.
    bool _reading = false;
    int _packetsPerBlock = 0;
    int _ringBlocks = kRingBlocks;
    int _nCh = 0;
    int _nSensors = 0;
    int _chTable[4] = {0, 0, 0, 0};
    std::vector<std::uint8_t> _block;  // the current block
    bool _haveBlock = false;
    int _packet = -1;
    int _set = -1;
    std::int64_t _lastBlockMs = 0;
    bool _restarted = false;
    bool _incomplete = false;

    // Packet bookkeeping.
    int _prevPacket = -1;
    static constexpr std::int64_t kNever = INT64_MIN;
    std::atomic<std::int64_t> _lossMs{kNever};
    std::atomic<bool> _blockFlag{false};
    std::atomic<bool> _waitFlip{false};

    // What this board was told of its inverters: the slot last written and
    // the type last written per slot (-1: not yet). A board newly connected
    // knows nothing, so every connection starts with an empty cache.
    int _lastSlot = -1;
    int _slotTypes[kInverterSlots] = {-1, -1, -1, -1, -1};

    // Speed.
    double _filtered = 0.0;
    std::vector<float> _average;
    int _averageCount = 0;
    int _averagePeriodMs = 0;
};
