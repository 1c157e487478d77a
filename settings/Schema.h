#pragma once
// The machine settings schema: the ids of every machine setting and the
// declaration of the items of the main settings store for a machine profile.
//
// Every subsystem finds a machine setting by its id in `mainConfig()` at the
// moment of use. The enumerators carry the setting's key in the main settings
// file; runtime-only items (no key, never written) are named after what they
// hold and marked as such.
#include <optional>
#include <string>
#include <string_view>

#include "settings/Config.h"

namespace setting {
enum Id : int {
    // runtime-only: clamp state of the workpiece
    clampOn = 64,
    // runtime-only: precise display on the balancing screen
    preciseView = 65,
    // runtime-only: milling cutters 1 and 2 on
    cutterOn = 70,
    // runtime-only: every plane in use has its correction data
    planeDataComplete = 66,
    // runtime-only: unbalances shown instead of correction masses
    unbalanceView = 67,
    // runtime-only: mandrel influence compensated
    mandrelCompensation = 68,
    // runtime-only: summing of marked measurements on
    summingOn = 69,
    // runtime-only: built-in influence coefficients shown
    showBuiltInFactors = 105,
    // runtime-only: machine-test results table shown
    testTableView = 135,
    // runtime-only: alternative parameter set shown
    alternativeParams = 108,
    // runtime-only: logging of one measuring channel running
    signalLogging = 125,
    tvk_config = 0,
    weight = 12,
    revolution = 30,
    bearingD = 50,
    bearingL = 51,
    sessions = 13,
    orgName = 5,
    itemsCount = 17,
    serviceInterval = 16,
    brake = 35,
    autoTurn = 37,
    printer = 18,
    gearType = 29,
    planes = 49,
    calibrate = 32,
    power = 31,
    brakeDelay = 36,
    timeStart = 33,
    timeStop = 34,
    delta = 6,
    rpmDelta = 42,
    revisionB = 20,
    turnSpeed = 38,
    turnAngle = 39,
    learnN = 43,
    rotationD = 21,
    adcMeasureRate = 22,
    adcMeasureNWords = 23,
    boostInt = 55,
    boostLev = 52,
    boostThreshold = 53,
    boostMinThreshold = 126,
    engineCtrlInv = 45,
    zTimeout = 46,
    devName = 26,
    disUnits = 54,
    beltD = 47,
    o = 7,
    m = 8,
    calibrateAccTime = 56,
    waitZK = 58,
    engineNmin = 59,
    engineAmax = 61,
    engineNdelta = 60,
    // runtime-only: integer without a reader
    spareInt = 57,
    // runtime-only: service mode on
    serviceMode = 19,
    negativeDirection = 48,
    adcStartRate = 24,
    adcStartNWords = 25,
    angleSpeedRpm = 44,
    // runtime-only: name of the logged-in operator as stored in the operator list
    operatorName = 62,
    filter = 63,
    slowDownSpeed = 40,
    slowDownAngle = 41,
    rampUpLimit = 71,
    rampUpStep = 72,
    manualLearnRpm = 73,
    // runtime-only: text cleared at every new balancing
    spareText = 74,
    // runtime-only: text the board reports about itself
    boardInfo = 75,
    rampType = 76,
    minAccTime = 77,
    minDecTime = 78,
    accStabK = 79,
    accOptical = 80,
    accZ = 81,
    accDisCount = 82,
    learnDisTime = 83,
    trainTimeout = 84,
    calibrateSpeed = 85,
    measurePreRevs = 86,
    measureDelta = 87,
    measureAdjDelay = 88,
    measureNewSumAlg = 89,
    extControl = 90,
    measureGraph = 91,
    turningHz = 92,
    reverseAngle = 93,
    defaultDirection = 94,
    weightHint = 103,
    phaseShift = 106,
    vertPlanes = 107,
    // runtime-only: program version text
    programVersion = 95,
    // runtime-only: text without a reader
    spareTextA = 96,
    // runtime-only: text without a reader
    spareTextB = 97,
    appName = 99,
    devSerial = 98,
    appSerial = 100,
    sensorsMkm = 101,
    sensorsK = 102,
    boardConvertK = 122,
    stopOnBoostHit = 104,
    // runtime-only: disk write filter switched off
    writeFilterOff = 109,
    maxRpm = 110,
    // runtime-only: settings-editor row choosing the drive
    driveSourceRow = 111,
    // runtime-only: settings-editor row choosing the auto-turn drive
    autoTurnSourceRow = 112,
    autoTurns = 113,
    encoderAccs = 114,
    drvPowers = 115,
    drvIntTypes = 116,
    maxAdjusts = 117,
    testPoints = 118,
    oneDirection = 119,
    serviceContacts = 120,
    speedBuffer = 121,
    certShowMkm = 123,
    certSpeedPeriod = 124,
    invStabSignal = 128,
    resonantFilter = 129,
    useExternalMarker = 130,
    startAngle = 133,
    nominalSpeed = 134,
    invTypes = 136,
    gearTypeIdx = 137,
    autoTurnerIdx = 138,
    frezerDelta = 139,
    sbSensors = 140,
    frezaDirection = 141,
    dftMaxFreq = 142,
    dftFreq = 143,
    dftFreqDelta = 144,
    dftThreshold = 145,
    dftThresholdD = 146,
    thermalPrinter = 147,
    gearRatio = 131,
    errMsg0 = 148,
    errMsg1 = 149,
    errMsg2 = 150,
    errMsg3 = 151,
    errMsg4 = 152,
    errMsg5 = 153,
    errMsg6 = 154,
    errMsg7 = 155,
    errMsgS = 156,
    errMsgN = 157,
    balanceEmar = 158,
    balanceURR = 159,
    machineType = 160,
    manufacturerName = 161,
    manufacturerAddress = 162,
    // Not one of the machine settings proper: the code that opens the
    // service mode at the operator password prompt, kept as a salted hash.
    serviceAccessCode = 163,
};
}  // namespace setting

// The list filter of the workpiece lists (`filter`). Its key is dropped after
// start-up so that it is written only to the volatile settings file.
class ItemFilter : public ItemStr {
public:
    static constexpr const char* kKey = "filter";
    ItemFilter(int id, const wchar_t* desc);
    // With its key (written and read) or without (runtime-only).
    void setWritten(bool written);
};

// The service access code (`serviceAccessCode`). It holds either the factory
// code in its plain form, until the first time it is read from a file or
// changed, or a salted hash (passwords::hash) of the code's decimal text.
// A plain code read from a file or set as text is turned into its hash at
// once; the hash text is what the file gets.
class ItemAccessCode : public ItemStr {
public:
    static constexpr int kMaxCode = 999;
    ItemAccessCode(int id, std::string key, const wchar_t* desc);
    int fromText(std::wstring_view text) override;
    // A hash text is taken as it is; a plain code is stored as its hash; a text
    // without a code from 0 to 999 changes nothing.
    void setStr(std::wstring_view text) override;
    void resetToFactory();
    bool setCode(int code);
    // Reads the entry as a decimal integer (leading blanks and a sign taken,
    // reading stops at the first other character) and compares it with the
    // code.
    bool check(std::wstring_view entry) const;
    void beforeLoad() override { _hashedOnLoad = false; }
    // True when the last load met the code in plain text and stored its hash.
    bool hashedOnLoad() const { return _hashedOnLoad; }

private:
    bool _hashedOnLoad = false;
    static std::optional<int> readCode(std::wstring_view text);
    void store(std::wstring_view text);
};

// Machine profiles differ only in the defaults of `planes` and `weightHint`.
enum class MachineProfile { standard, alternate };

// Reset codes a service engineer types to reset the settings to a profile.
inline constexpr int kStandardResetCode = 318;
inline constexpr int kAlternateResetCode = 47;

// The profile a reset code stands for, none for any other number.
std::optional<MachineProfile> profileForResetCode(int code);

// The factory service access code.
inline constexpr int kFactoryServiceAccessCode = 947;

// Declares the machine settings of the profile with that reset code into
// `config` with their defaults; any other code returns false and leaves the
// store as it was. A store that already holds the schema keeps its items:
// their values, separators, flags, keys and read counts are reset in place,
// so an item reference held elsewhere stays valid. Items a load added for
// undeclared keys are removed. The file name is not touched.
bool buildSchema(Config& config, int code);

// The step of buildSchema that appends the operator list `o` (empty) and the
// material list `m` with the four default materials.
void addListItems(Config& config);

// The number of items the schema declares (the machine settings and the
// service access code).
int schemaItemCount();
