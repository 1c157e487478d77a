#pragma once
// Api: the hardware interface of the machine as the machine object, the
// drive speed control and the measurement acquisition see it. KApi drives
// the controller board; the demo machine stands in when no board answers.
//
// Raw recording: the base keeps five buffers of 16-bit records, one
// revolution-mark word (1 when the board marked the sample, else 0) and one
// word per recorded channel, records back to back. A buffer's file form is
// the raw sample file: the words little-endian, no header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Files.h"

// Parameters of a streamed reading, owned by the caller.
struct ReadParams {
    double rate = 18.0;  // kHz
    int nWords = 3000;
    int over = 2;                   // block reads kept in flight plus one
    int nCh = 1;                    // entries in channels; entry 0 is not used
    int nSensors = 0;               // channels recorded raw, 0: no raw recording
    const int* channels = nullptr;  // channel codes 1-4 in entries 1 to nCh - 1
};

class Api {
public:
    static constexpr int kRawBuffers = 5;

    Api() = default;
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    virtual ~Api();
    virtual bool getAngle(double* degrees) = 0;
    // True on a fault while the drive runs; the code is kept for getErrorText.
    virtual bool checkRunFault() = 0;
    // True when the drive is not ready to start.
    virtual bool checkReadyFault(int extMask) = 0;
    virtual bool isConnected() { return true; }
    // The text of the last error code into `text` (when given); returns the code.
    virtual int getErrorText(std::wstring* text) = 0;
    // Set-point in 0.01 Hz.
    virtual int getCalibrationSpeed() = 0;
    virtual int getAdcFullScale() = 0;
    // Samples per second and channel.
    virtual double getSampleRate() = 0;
    // min^-1
    virtual double getSpeed() { return 0.0; }
    // Gain index 0-3 per channel code 1-4 (gains[0] for channel 1).
    virtual void setBooster(const int gains[4]) = 0;
    virtual void setBrake(bool on) = 0;
    virtual bool getBrake() = 0;
    virtual void setFreza(bool on, int which) = 0;
    virtual void setMiscParams(bool extMark, int n, int periodMs) = 0;
    virtual void startTraining() = 0;
    virtual void setAccTime(int startMs, int stopMs, int type) = 0;
    virtual void setAccuracy(int a0, int a1, int a2) = 0;
    // Slot 0-4, type code of the inverter table.
    virtual void setInverter(int slot, int typeCode) = 0;
    // Set-point in 0.01 Hz, the sign gives the direction; true when sent.
    virtual bool setSpeed(std::int16_t setPoint) = 0;
    virtual bool startReading(const ReadParams* params) = 0;
    virtual void stopReading() = 0;
    // True when a new block is current.
    virtual bool waitBlock() = 0;
    // The current sample carries the revolution mark.
    virtual bool isMark() = 0;
    // The sample of channel index 0-3 in the current sample set.
    virtual int getSample(int channel) = 0;
    // Moves to the next sample; false at the end of the block.
    virtual bool nextSample() = 0;
    virtual bool isPacketLost() { return false; }
    virtual void resetPacketCounter() {}
    virtual void onKey(unsigned char key) = 0;
    virtual int getTypeCode() = 0;
    virtual std::wstring getName() = 0;
    virtual bool isWelderActive() { return false; }
    virtual int getWeldingProgress() { return -1; }
    virtual bool isFrezerActive() { return false; }
    virtual bool setUpdateMode() { return true; }
    virtual void setLogging(bool on) = 0;
    virtual bool isSpeedReached() { return false; }
    // Writes the current raw buffer to the file; true when all was written.
    virtual bool saveBuffer(platform::File& file);
    // Moves to the next raw buffer; true when it exists.
    virtual bool nextBuffer() = 0;

    // True when the last waitBlock failed only because the awaited block is
    // still incomplete, so that waiting again makes sense; false when the
    // stream has failed (or no wait failed).
    virtual bool isBlockIncomplete() { return false; }

protected:
    struct RawBuffer {
        std::unique_ptr<std::int16_t[]> words;  // null: no buffer
        std::size_t fill = 0;                   // words written
    };
    RawBuffer _raw[kRawBuffers];
    std::size_t _rawCapacity = 0;  // of the buffer being filled, in words
    int _rawIndex = 0;
};
