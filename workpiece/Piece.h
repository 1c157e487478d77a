#pragma once
// The current workpiece: its parameter store, texts and constructive
// positions, the result table, trial and installed masses, the runs of the
// current balancing series with their open history file, and the state of the
// synchronous vibration extraction.
//
// Two threads use a Piece without a lock: the machine's worker thread calls
// the extraction, spectrum and alarm operations and plain parameter reads; the
// window thread calls everything else, and reads extraction results only
// between measurements or after the worker's notification.
//
// Sources: Piece.cpp (life cycle, forwards to the store, results, texts),
// PieceSeries.cpp (series and history files), PieceTolerances.cpp (tolerances,
// machine test, spectrum values, plane lists, result dump),
// PieceExtraction.cpp (signal extraction), PieceSolve.cpp (unbalance and
// influence coefficients), PiecePlanning.cpp (correction planning).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "workpiece/ConstrPositions.h"
#include "workpiece/Extraction.h"
#include "workpiece/ParamTexts.h"
#include "workpiece/Storage.h"
#include "workpiece/WorkpieceBase.h"

namespace workpiece {
struct PlaneLayout;
struct TransferDistances;
namespace planning {
struct MillingInput;
struct MillingResult;
}  // namespace planning
}  // namespace workpiece

class LoggerBase;

// 5 rows x 4 plane indexes x (value, angle in degrees): row 0 measured
// vibration, row 1 correction (mass, milling depth or arc angle), row 2
// unbalance (D, λ), row 3 mass of a plane corrected on an arc, row 4 the
// unbalance of the run last loaded.
struct ResultTable {
    static constexpr int kRows = 5;
    static constexpr int kSize = kRows * workpiece::kPlanes * 2;
    std::array<double, kSize> values{};

    static bool inRange(int row, int index) {
        return row >= 0 && row < kRows && index >= 0 && index < workpiece::kPlanes;
    }
    double& value(int row, int index) { return values[(row * workpiece::kPlanes + index) * 2]; }
    double& angle(int row, int index) { return values[(row * workpiece::kPlanes + index) * 2 + 1]; }
    double value(int row, int index) const {
        return values[(row * workpiece::kPlanes + index) * 2];
    }
    double angle(int row, int index) const {
        return values[(row * workpiece::kPlanes + index) * 2 + 1];
    }
    void set(int row, int index, double v, double a) {
        value(row, index) = v;
        angle(row, index) = a;
    }
};

// A correction mass the operator reported as installed. A mass of -1 marks
// one already accounted; 0 or less is never accounted.
struct InstalledMass {
    double mass = 0;   // g
    double angle = 0;  // degrees
};

// The running vector sum of the installed masses of one plane.
struct InstalledSum {
    double magnitude = 0;  // g
    double angle = 0;      // radians
};

// Local time with the fields the series start needs.
struct LocalTime {
    int year = 0, month = 0, dayOfWeek = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    static LocalTime now();
};

class Piece : public WorkpieceBase {
public:
    Piece();
    ~Piece() override;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    // --- The interface, in its slot order ----------------------------------
    bool loadOrSave(std::wstring_view name, bool save, bool copyToAlt) override;
    bool loadHistory(std::wstring_view fileName, bool resume) override;
    void dumpResults(std::wstring_view fileName) override;
    void computeDisbalance() override;
    void computeFactors(bool average) override;
    void computeInternalFactors(double* eight) override;
    void swapPlaneDistances() override;
    void computeMandrels(bool clear) override;
    void applyQualityGrade(double speed, int grade) override;
    double calcDrillDepth(int plane, double mass) override;
    bool accelToDisplacement(int channel, double* value, bool byPlane) override;
    void recalcResults(bool mandrel, bool planeData, bool sumRuns, bool full) override;
    void calcArcCorrection() override;
    int nextPlane(int plane, bool correctionOnly) override;
    int prevPlane(int plane, bool correctionOnly) override;
    int lastPlane(bool correctionOnly) override;
    int setParam(int index, int value) override;
    void setPlaneParam(int index, double value) override;
    void toggleParam(int index) override;
    void placeConstrPositions(int index) override;
    void setTrialAngle(int index, double degrees) override;
    void placeNextConstrMass(int index, int direction) override;
    void restartConstr(int index, int direction) override;
    void placeTestMass(int index, int direction) override;
    void newSeries() override;
    void setString(std::string_view key, std::wstring_view text) override;
    std::wstring getString(std::string_view key) override;
    void writeParamsToHistory() override;
    void closeHistory() override;
    void selectRun(int run) override;
    void stepRun(bool forward) override;
    void deleteRun() override;
    void setRunFlag(int run, bool flag) override;
    double estimateAccelTime(double torque) override;
    void setTrialMass(int index, double mass) override;
    int buildConstrPositions() override;
    void clearTrialAngles() override;
    void keepConstrAngles() override;
    void getFactor(int row, int column, double* magnitude, double* angle) override;
    void setFactor(int row, int component, double value) override;
    int getParamStyle(int index) override;
    void clearPlane(int index) override;
    void clearExceeded() override;
    int makeProtocol(bool kind, const std::wstring* path) override;
    bool isPlaneOn(int plane) override;
    bool isCorrectionPlane(int plane) override;
    bool isVPlane(int plane) override;
    bool isOutOfTolerance(int plane) override;
    bool isAddingMass(int plane) override;
    bool isRemovingMass(int plane) override;
    bool isCentring(int plane) override;
    bool isToleranceIndex(int index) override;
    bool isParamValid(int index, int column) override;
    bool isRemovingAtAngles(int plane) override;
    bool isConstrAngles(int plane) override;
    bool isArcMass(int plane) override;
    bool isDrilling(int plane) override;
    bool isRadialDrilling(int plane) override;
    bool isMillingFlat(int plane) override;
    bool isMillingArc(int plane) override;
    bool hasMillingArc() override;
    int getPlaneMode() override;
    bool isSinglePlaneFactors() override;
    bool isDiscRotorFactors() override;
    bool isBearingFactors() override;
    bool hasSbSensors() override;
    bool isTestScheme() override;
    bool isBuiltInFactors() override;
    bool hasPlanes() override;
    void getGeometry(PlaneGeometry* out) override;
    bool hasAltDistances() override;
    bool hasDistances() override;
    bool isPlaneUsed(int plane) override;
    bool hasNoMandrel() override;
    bool isExceeded(int index) override;
    bool isHistoryView() override;
    bool isConstrPlaced(int index) override;
    bool hasConstrPositions(int index) override;
    bool isBeltDrive() override;
    bool isReverseRotation() override;
    bool isCalibrated() override;
    bool isFactorsComputed() override;
    // The coefficients computed on this object were thrown away (the
    // determination was cancelled and the old matrix put back).
    void discardComputedFactors();
    bool isDirty() override;
    bool isResultValid() override;
    bool checkParams() override;
    double getSpeed() override;
    double getMass() override;
    int getDriveType() override;
    double getRadius(int plane) override;
    double getTolerance(int plane) override;
    int getRowIndex(int row) override;
    double getParamByIndex(int index) override;
    double getDrillDiameter(int plane) override;
    double getWallThickness(int plane) override;
    double getMaxDrillDepth(int plane) override;
    double getDrillDensity(int plane) override;
    int countPlanes(bool correctionOnly) override;
    double getTrialMass(int index) override;
    double proposeTrialMass(int index) override;
    double getInstalledMass(int index) override;
    void getResult(int row, int index, double* value, double* angle) override;
    double getResultValue(int index, bool unbalance) override;
    double getCorrectionMass(int index, bool raw) override;
    double getResultAngle(int index, bool unbalance) override;
    double getTrialAngle(int index) override;
    int getSharedConstrPlanes(int index) override;
    int getRunIndex(int* count) override;
    const RunRecord* getRun(int run) override;
    double getRunResult(int run, int index, double* angle, bool unbalance,
                        std::uint8_t* flag) override;
    double getRunVibration(int run, int index, double* phase) override;
    double getRunUnbalance(int run, int index, double* angle) override;
    std::wstring getName(bool series) override;
    int getSessionCount() override;
    const double* getQualityGrades() override;
    double getBeltDiameter(int which, bool useDefault) override;
    const wchar_t* getParamText(int index, int value) override;
    const wchar_t* getMassParamText(int column, int value) override;
    const wchar_t* getConstrParamText(int column, int value) override;
    void listPlanes(wchar_t* buffer, int capacity, bool usedOnly) override;
    std::wstring getPlaneLabels() override;
    double getUnits(std::wstring* name) override;
    void nextUnits() override;
    void setResult(int row, int index, double value, double angle) override;
    void copyResults(double** buffer, bool restore, bool factors) override;
    void selectParamSet(int set) override;
    bool hasAltChanges() override;
    void copyToAlt() override;
    int changeScheme(int delta) override;
    void refineFactors() override;
    void setInstalledMass(int index, double mass) override;
    void setInstalledAngle(int index, double degrees) override;
    void initExtraction() override;
    bool processRevolutions(std::vector<std::int32_t>& samples, bool accumulateOnly) override;
    void resetChannel(int channel, int scale, int sensor) override;
    void storeSample(double amplitude, double phaseRad, double phaseDeg, int scale,
                     int sensor) override;
    void addSnapshot(int speed, bool newData) override;
    void setSpeedHz(double hz) override;
    double getSpeedHz() override;
    const workpiece::SignalSample* getSampleSet(int set) override;
    const workpiece::SignalSample* getAveraged() override;
    bool loadOrSaveFactors(double* eight, bool save) override;
    bool hasNewData() override;
    void storeSeries(int slot) override;
    void getReferenceValue(int channel, double* amplitude, double* degrees) override;
    double getCrankParam(int parameter, std::wstring* prompt, std::wstring* label) override;
    void setCrankParam(int parameter, double value) override;
    void copyCalibRuns(bool toStore) override;
    const wchar_t* getCorrectionKindText(int plane) override;
    int getChannelList(const int** list) override;
    int countTestRuns(int runs) override;
    int getTestPhase(int run, int* start, int* length) override;
    void getTestDirection(bool* out, bool step, bool value) override;
    double getTestParam(int index, int k) override;
    void setDftTag(int tag) override;
    int getDftTag() override;
    void setBearingAlarm(int channel, bool on) override;
    int getBearingAlarms() override;
    void setDftFreq(int index, double amplitude) override;
    void loadDftFreqs() override;
    void saveDftFreqs() override;
    double getDftFreq(int index, bool stored) override;
    void setDftValue(int channel, int k, double value) override;
    double getDftValue(int channel, int k) override;
    double getBearingFrequency(int index) override;

    // --- Outside the interface ---------------------------------------------
    Storage& storage() { return _storage; }
    bool hasOpenHistory() const { return _historyFile.valid(); }
    const LocalTime& seriesStart() const { return _seriesStart; }
    // The vector sum of the installed masses accounted in this series.
    InstalledSum installedSum(int index) const {
        return index >= 0 && index < workpiece::kPlanes
                   ? _installedSums[static_cast<std::size_t>(index)]
                   : InstalledSum{};
    }

    // The history file's stem for a series of that workpiece started at that
    // time: the name and "(client#doc)" made safe for a file name and cut so
    // that the whole file name stays within the system's 255 bytes.
    static std::wstring historyStem(std::wstring_view name, std::wstring_view client,
                                    std::wstring_view docNumber, const LocalTime& start);
    // The workpiece name a history file name stands for, given the client and
    // document number its series started with.
    static std::wstring nameFromHistoryFile(std::wstring_view fileName, std::wstring_view client,
                                            std::wstring_view docNumber);
    // Whether a history file name given from outside may be opened: a plain
    // file name of the folder history.
    static bool isValidHistoryName(std::wstring_view fileName);

    // Appends a run to the series (internal; computeDisbalance passes the
    // workpiece name, the history reader none): with a name the record is
    // compacted, stamped and written to the history file.
    void addRun(const std::wstring* name, const std::wstring& operatorName, RunRecord record);

private:
    // PieceSeries.cpp
    void loadRun();
    void readHistoryItem(Config& config, const std::string& key, int values);
    // Number of plane entries of a run: the correction planes, plus one with
    // single-plane coefficients (at most 4).
    int runEntryCount();
    // The position of plane index's entry in a run: the correction planes
    // numbered below index + 1.
    int runEntryPosition(int index);
    bool appendToHistory(Config& items);
    void removeRun(int run);

    // PiecePlanning.cpp
    void setPlaneResult(int index, double angleRad, double unbalance);
    void splitStaticCouple();
    void calcMillingFlat(int plane);
    void calcMillingArc(int plane);
    // The mass spread over the arc of an arc plane, sized from its result
    // row 2 (the corrected unbalance); out of reach sets the exceeded flag.
    void sizeArc(int plane);
    void applyMilling(int plane, workpiece::planning::MillingResult (*kernel)(
                                     const workpiece::planning::MillingInput&));
    void calcCrankshaft();

    // PieceExtraction.cpp
    workpiece::ExtractionParams extractionParams();

    // PieceSolve.cpp
    // The planes' use, radii, kinds and distances as the solver and the
    // plane transfer read them.
    void readPlaneLayout(workpiece::PlaneLayout& layout, workpiece::TransferDistances& distances);
    void accountInstalledMasses();
    void clearInstalledMasses();
    bool recalcPlanes(bool model);

    std::unique_ptr<LoggerBase> _logger;
    std::array<double, workpiece::kPlanes> _trialMasses{};
    std::array<InstalledMass, workpiece::kPlanes> _installedMasses{};
    std::array<InstalledSum, workpiece::kPlanes> _installedSums{};
    ResultTable _calibTable;
    ResultTable _results;
    std::wstring _planeLabels;
    std::wstring _name;
    std::wstring _seriesName;
    bool _factorsComputed = false;
    bool _historyView = false;
    // Filled from a history file (viewed or resumed) since the last load of
    // a workpiece file.
    bool _fromHistory = false;
    // The spectrum values, bearing amplitudes and alarms are written by the
    // worker thread during a measurement and read by the screens meanwhile.
    std::array<std::atomic<double>, workpiece::kPlanes> _dftFreqs{};
    std::array<std::array<std::atomic<double>, 5>, workpiece::kPlanes> _dftValues{};
    int _currentRun = 0;
    LocalTime _seriesStart;
    std::vector<RunRecord> _runs;
    std::array<std::atomic<bool>, workpiece::kPlanes> _bearingAlarms{};
    Storage _storage;
    ParamTexts _texts;
    StoreConstrSource<Storage> _constrSource{_storage};
    ConstrPositions _constr{&_constrSource};
    platform::File _historyFile;
    // Where the history file's readable text ends, when the file goes on
    // past it (a line cut off, zeros or an odd byte left by a power loss, or
    // a write that failed): the next append first cuts the file back to it.
    std::optional<std::uint64_t> _historyCleanEnd;
    // Line ends of the file's last lines that are CR alone: the next append
    // first makes them LF, or the reader would glue its lines onto them.
    std::vector<std::uint64_t> _historyLoneCrs;
    bool _resultsValid = false;
    std::atomic<int> _dftTag{0};
    workpiece::SignalExtraction _extraction;
    // The scale each channel's fit was restarted with (the history's
    // "scales"), 0 until the channel is restarted in a measurement.
    std::array<int, workpiece::kPlanes> _fitScales{};
    // History reading: the client and document number the series started
    // with (the first of their lines in the file).
    std::wstring _readClient;
    std::wstring _readDocNumber;
    bool _readClientSeen = false;
    bool _readDocSeen = false;
    bool _readMarkerSeen = false;
};
