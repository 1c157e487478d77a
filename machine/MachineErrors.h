#pragma once
// Machine error codes, their texts and the message form the screens show.
// Codes below 9901 are fault codes of the frequency inverter (register 8 of
// the board), whose text depends on the inverter type; codes from 9900 up
// are the machine's own.
#include <string>
#include <string_view>

namespace machine_error {

enum Code : int {
    kNone = 0,
    kInitialising = 9900,      // no hardware interface yet
    kNoMark = 9901,            // process result 1
    kVibrationTooHigh = 9902,  // process result 3
    kSpeedNotReached = 9903,   // process result 4
    kSpeedAboveLimit = 9913,   // measuring run refused for the drive's limit
    kOverspeed = 9915,         // emergency stop: the rotor ran far above the target
    kSpeedInvalid = 9916,      // measuring run refused: the workpiece speed is no speed
    kNotStopped = 9917,        // the rotor still turns after every stop command
    kMarksMissing = 9918,      // too few revolutions whose mark period fits the speed
    kExtInputFirst = 9981,     // external input 0 inactive ...
    kExtInputLast = 9988,      // ... to input 7; texts from the settings
    kAngleUndefined = 9991,    // texts only, never raised
    kEncoder = 9992,
    kEncoderSteps = 9993,
    kEmergencyStop = 9995,
    kDriveNotConnected = 9996,
    kInverterUnreadable = 9997,
    kInverterLinkLost = 9998,
    kUsbLinkLost = 9999,
};

// Highest code that is an inverter's (and takes the drive prefix).
constexpr int kLastDriveCode = 9900;

// The text of a machine code from the table, null for a code without one
// (inverter codes and 9981-9988 included).
const wchar_t* machineErrorText(int code);

// "Неизвестная ошибка": any code without a text of its own.
const wchar_t* unknownErrorText();

// The inverter's text for a fault code: the row of the type's table, the
// type's own text for a code without a row, "Неизвестная ошибка инвертора"
// for a type without a table (0 Schneider, 1 Toshiba, 2 Delta have tables).
const wchar_t* getInverterErrorText(int inverterType, int code);

// "Ошибка привода!\n" up to 9900, "Ошибка!\n" from 9901.
const wchar_t* errorPrefix(int code);

// The machine message "%s%s (%d)": prefix, text, code.
std::wstring formatErrorMessage(int code, std::wstring_view text);

// The text of an inactive external input (9981-9988): the settings text
// errMsg0 to errMsg7 of the main settings.
std::wstring externalInputText(int code);

}  // namespace machine_error
