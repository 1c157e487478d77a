/*
 * Describes the board's registers, converts their values to and from physical quantities and
 * builds the reports that carry them. The report makers start from a zeroed report holding just
 * the code, then put the register number at byte 2 and the value at byte 6, where reportRegister
 * and reportValue read them. No function keeps state, so they can be called in any order.
 */
#include "machine/BoardProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace board {

const RegisterInfo kRegisterMap[] = {
    {kRegControl, true, true, "control word: gains, external mark, update mode, brake, milling"},
    {kRegStatus, true, false,
     "status word: drive state, faults, inverter type, firmware, welding, link"},
    {kRegSpeedSetPoint, false, true, "speed set-point, signed, 0.1 Hz"},
    {kRegPeriod, true, false, "revolution period, 100 us (older firmware)"},
    {kRegAngleWord, true, false, "rotor angle, 0-65535 per turn (older firmware)"},
    {kRegAccStart, false, true, "acceleration time, 100 ms"},
    {kRegAccStop, false, true, "deceleration time, 100 ms"},
    {kRegAccType, false, true, "acceleration type"},
    {kRegInverterError, true, false, "code of the last inverter fault"},
    {kRegAccuracy10, false, true, "encoder accuracy parameter"},
    {kRegAccuracy11, false, true, "encoder accuracy parameter"},
    {kRegAccuracy12, false, true, "encoder accuracy parameter"},
    {kRegParam14, true, false, "no meaning to the system"},
    {kRegAngleTurns, true, false, "rotor angle, float, turns (newer firmware)"},
    {kRegSpeedRpm, true, false, "rotor speed, float, min^-1 (newer firmware)"},
    {kRegWeldingState, true, false, "welding state; low 6 bits 6: progress valid"},
    {kRegWeldingProgress, true, false, "welding progress"},
    {kRegExtInputs, true, false, "external inputs; bit 1 clear: milling unit active"},
    {kRegInverterSlot, false, true, "selected inverter slot, 1-5"},
    {kRegInverterType, false, true, "type code of the inverter in the selected slot"},
};
// Has to stay in this file, after the table: the header declares the array without a size, so its
// users need this count.
const std::size_t kRegisterCount = std::size(kRegisterMap);

const RegisterInfo* findRegister(std::uint32_t number) {
    for (const RegisterInfo& info : kRegisterMap)
        if (info.number == number) return &info;
    return nullptr;
}

// NaN is caught first, since it would pass through the clamp and its conversion to an integer is
// undefined. 12.34 Hz gives 123, 400 Hz gives 3270.
std::int32_t setPointFromHz(double hz) {
    if (std::isnan(hz)) return 0;
    return std::int32_t(std::clamp(hz, -327.0, 327.0) * 10.0);
}

double radiansFromAngleWord(std::uint32_t value) {
    return double(value) * 2.0 * std::numbers::pi / 65535.0;
}

// Copying the bytes is the defined way to reinterpret them; reading through a cast pointer would
// break the aliasing rules.
float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsFromFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Bits 0x3E800000 are 0.25 turns, so pi / 2.
double radiansFromTurns(std::uint32_t floatBits) {
    return double(floatFromBits(floatBits)) * 2.0 * std::numbers::pi;
}

// A second has 10000 units of 100 us: a period of 200 is 50 turns per second, 3000 min^-1. Zero is
// kept out of the division.
double rpmFromPeriod(std::uint32_t period) {
    return period == 0 ? 0.0 : 10000.0 / double(period) * 60.0;
}

namespace {
Report makeReport(std::uint16_t code) {
    Report report{};
    put16(report.data(), code);
    return report;
}
}  // namespace

Report makeSetRegister(std::uint32_t reg, std::uint32_t value) {
    Report report = makeReport(kSetRegister);
    put32(&report[2], reg);
    put32(&report[6], value);
    return report;
}

Report makeGetRegister(std::uint32_t reg) {
    Report report = makeReport(kGetRegister);
    put32(&report[2], reg);
    return report;
}

Report makeStartTraining() {
    return makeReport(kStartTraining);
}

Report makeRegisterAnswer(std::uint32_t reg, std::uint32_t value) {
    Report report = makeReport(kRegisterAnswer);
    put32(&report[2], reg);
    put32(&report[6], value);
    return report;
}

}  // namespace board
