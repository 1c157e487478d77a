#pragma once
// The controller board's wire protocol: USB ids, report codes and layouts,
// register numbers and bits, and the conversions between register values and
// physical quantities. DCS and KApi speak it to the board; the board
// simulator answers in it.
//
// Every report is 64 bytes, every multi-byte field little-endian.
//
// Host to board:
//   bytes 0-1  code: 0x0010 set register, 0x0011 get register, 0x0012 start
//              the training run
//   bytes 2-5  register number (set and get)
//   bytes 6-9  value (set only)
//   the rest   zero
// Example, register 2 (speed set-point) set to 3270 (327.0 Hz, 0x00000CC6):
//   10 00 02 00 00 00 C6 0C 00 00 00 ... 00
//
// Board to host:
//   register answer, code 0x0082: bytes 6-9 the value (bytes 2-5 are not
//   examined);
//   measurement packet, code 0x0081, see the packet accessors below.
#include <cstddef>
#include <cstdint>

#include "platform/ReportPort.h"

namespace board {

using Report = platform::ReportPort::Report;

// The board on the USB bus. The only place these ids are written.
constexpr std::uint16_t kUsbVendorId = 0x0483;
constexpr std::uint16_t kUsbProductId = 0x5750;

// Longest wait for one transfer to complete.
constexpr int kTransferTimeoutMs = 1000;

enum ReportCode : std::uint16_t {
    kSetRegister = 0x0010,
    kGetRegister = 0x0011,
    kStartTraining = 0x0012,
    kPacket = 0x0081,
    kRegisterAnswer = 0x0082,
};

// Register numbers (32-bit registers).
enum Register : std::uint32_t {
    kRegControl = 0,
    kRegStatus = 1,
    kRegSpeedSetPoint = 2,
    kRegPeriod = 3,
    kRegAngleWord = 4,
    kRegAccStart = 5,
    kRegAccStop = 6,
    kRegAccType = 7,
    kRegInverterError = 8,
    kRegAccuracy10 = 10,
    kRegAccuracy11 = 11,
    kRegAccuracy12 = 12,
    kRegParam14 = 14,
    kRegAngleTurns = 16,
    kRegSpeedRpm = 17,
    kRegWeldingState = 20,
    kRegWeldingProgress = 21,
    kRegExtInputs = 22,
    kRegInverterSlot = 23,
    kRegInverterType = 24,
};

// The register map: every register the system reads or writes.
struct RegisterInfo {
    std::uint32_t number;
    bool readable;
    bool writable;
    const char* content;
};
extern const RegisterInfo kRegisterMap[];
extern const std::size_t kRegisterCount;
// The row of a register, null for a number that is not in the map.
const RegisterInfo* findRegister(std::uint32_t number);

// Control word (register 0). Writes are read-modify-write: bits not named
// here keep their value.
namespace ctrl {
constexpr std::uint32_t kGainMask = 0xff;           // 2 bits per channel, channel 1 lowest
constexpr std::uint32_t kClearedWithGains = 0x300;  // bits 8-9
constexpr std::uint32_t kExternalMark = 1u << 10;
constexpr std::uint32_t kUpdateMode = 1u << 11;
constexpr std::uint32_t kBrake = 1u << 16;  // also milling output 0
constexpr std::uint32_t kMilling1 = 1u << 17;
// Gain index 0-3 of channel code 1-4.
inline int gainIndex(std::uint32_t word, int channelCode) {
    return int((word >> (2 * (channelCode - 1))) & 3);
}
}  // namespace ctrl

// Status word (register 1).
namespace status {
constexpr std::uint32_t kDriveStateMask = 0x3;  // 3 ready, 2 emergency stop, 0/1 no drive
constexpr std::uint32_t kInverterFault = 1u << 7;
constexpr std::uint32_t kSpeedReached = 1u << 11;
constexpr std::uint32_t kWeldingMask = 7u << 26;  // all three set while welding
constexpr std::uint32_t kLinkUp = 1u << 31;
inline int driveState(std::uint32_t word) {
    return int(word & kDriveStateMask);
}
// Bits 8-14: the fault code while bit 7 is set (logged only).
inline int faultCode(std::uint32_t word) {
    return int((word >> 8) & 0x7f);
}
// Bits 8-10: the inverter type while no fault is present.
inline int inverterType(std::uint32_t word) {
    return int((word >> 8) & 0x7);
}
// Bits 16-22: the firmware version times 10.
inline int firmwareVersion(std::uint32_t word) {
    return int((word >> 16) & 0x7f);
}
inline bool welding(std::uint32_t word) {
    return (word & kWeldingMask) == kWeldingMask;
}
}  // namespace status

// Firmware rules. The major and the minor digit are compared separately, so
// 3.4-3.9 and 4.4-4.9 qualify for the angle register but 4.0-4.3 do not.
inline bool hasAngleTurnsRegister(unsigned major, unsigned minor) {
    return major >= 3 && minor >= 4;
}
inline bool hasSpeedRpmRegister(unsigned major, unsigned minor) {
    return major >= 3 && minor >= 5;
}

// Conversions.
// Set-point in 0.1 Hz: limited to +-327 Hz, truncated towards zero.
std::int32_t setPointFromHz(double hz);
// Register 4: 65535 (not 65536) is one full turn.
double radiansFromAngleWord(std::uint32_t value);
// Register 16: a float counting turns.
double radiansFromTurns(std::uint32_t floatBits);
// Register 3: the revolution period in 100 us; 0 means standing still.
double rpmFromPeriod(std::uint32_t period);
// Registers 16 and 17 carry IEEE floats.
float floatFromBits(std::uint32_t bits);
std::uint32_t bitsFromFloat(float value);

// Little-endian fields.
inline std::uint16_t get16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Reports.
inline std::uint16_t reportCode(const std::uint8_t* report) {
    return get16(report);
}
Report makeSetRegister(std::uint32_t reg, std::uint32_t value);
Report makeGetRegister(std::uint32_t reg);
Report makeStartTraining();
Report makeRegisterAnswer(std::uint32_t reg, std::uint32_t value);
inline std::uint32_t reportRegister(const Report& report) {
    return get32(&report[2]);
}
inline std::uint32_t reportValue(const Report& report) {
    return get32(&report[6]);
}

// Measurement packet, code 0x0081:
//   0-1   code
//   2     sample sets in this packet (0-7)
//   3     mark bits: bit i set when the revolution mark falls on set i
//   4-5   packet speed, i16, min^-1; meaningful only with a mark bit set
//   6-7   bit 15 the block flag (speed reached), bits 0-14 the packet number
//   8+8i  sample set i: four i16, channel 1 first
// So the sample of channel c in set i is the 16-bit word 3 + 4i + c.
// Example: 81 00 07 04 58 02 05 80 ... is a full packet with the mark on
// set 2, packet speed 600 min^-1, block flag set, packet number 5.
namespace packet {
constexpr int kMaxSets = 7;
constexpr int kChannels = 4;
constexpr std::uint16_t kBlockFlag = 0x8000;
// The board counts packets from 0 to 10000 and starts again at 0.
constexpr int kNumberWrap = 10000;
inline int setCount(const std::uint8_t* p) {
    return p[2];
}
inline std::uint8_t markBits(const std::uint8_t* p) {
    return p[3] & 0x7f;
}
inline bool hasMark(const std::uint8_t* p, int set) {
    return (p[3] >> set) & 1;
}
inline std::int16_t speed(const std::uint8_t* p) {
    return std::int16_t(get16(p + 4));
}
inline bool blockFlag(const std::uint8_t* p) {
    return get16(p + 6) & kBlockFlag;
}
inline int number(const std::uint8_t* p) {
    return get16(p + 6) & 0x7fff;
}
// Channel code 1-4.
inline std::int16_t sample(const std::uint8_t* p, int set, int channelCode) {
    return std::int16_t(get16(p + 2 * (3 + 4 * set + channelCode)));
}
}  // namespace packet

// The sample of a channel-table entry: 0 for an entry that names no channel.
inline std::int16_t sampleOf(const std::uint8_t* p, int set, int channelCode) {
    if (channelCode < 1 || channelCode > packet::kChannels) return 0;
    return packet::sample(p, set, channelCode);
}

}  // namespace board
