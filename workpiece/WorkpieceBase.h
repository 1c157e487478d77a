#pragma once
// The interface of the current workpiece. Every screen, the machine's worker
// thread, the measurer and the protocol writer reach a workpiece only through
// these operations; the one implementation is Piece (workpiece/Piece.h).
//
// Conventions: "plane" is a plane number 1-4, "index" a plane index 0-3;
// angles are degrees in [0, 360) at this interface; masses in g, lengths in
// mm, unbalance in g·mm, speed in min⁻¹. A query outside its range answers 0,
// 0.0, false or null; an assignment outside its range does nothing.
//
// The operations keep one fixed order (the slot order callers were built
// against): add new ones only at the end.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PlaneGeometry;
namespace workpiece {
struct SignalSample;
}

// One plane of a run: unbalance, correction and what was measured.
struct PlaneRun {
    double unbalance = 0;        // D, g·mm
    double unbalanceAngle = 0;   // λ, degrees
    double correctionMass = 0;   // D / R, g
    double correctionAngle = 0;  // degrees: λ, or λ + 180 for a plane corrected by adding
    double amplitude = 0;        // measured, displacement where the channel converts
    double phase = 0;            // measured, degrees
};

// One run of a balancing series. The plane entries are compacted to the planes
// of the run in ascending plane order; the rest stay zero at the end.
struct RunRecord {
    static constexpr int kTimeChars = 8;
    wchar_t time[kTimeChars] = {};  // "%02d:%02d", zero-terminated
    PlaneRun planes[4] = {};
    std::uint8_t flag = 0;  // 1 for every computed or read run; 0 leaves it out of summing
};

class WorkpieceBase {
public:
    virtual ~WorkpieceBase() = default;

    // Reads or writes db/<name>.dat; false when the file was not read (also
    // when it holds no workpiece) or not written (the name is refused when it
    // could leave the folder db). A workpiece filled from a history file is
    // never written over the workpiece's file.
    virtual bool loadOrSave(std::wstring_view name, bool save, bool copyToAlt) = 0;
    // Fills the object from history/<fileName> and keeps that file open for
    // appending (with resume; a viewed record never changes); false when the
    // file could not be read or holds no series.
    virtual bool loadHistory(std::wstring_view fileName, bool resume) = 0;
    virtual void dumpResults(std::wstring_view fileName) = 0;
    virtual void computeDisbalance() = 0;
    virtual void computeFactors(bool average) = 0;
    virtual void computeInternalFactors(double* eight) = 0;
    virtual void swapPlaneDistances() = 0;
    virtual void computeMandrels(bool clear) = 0;
    virtual void applyQualityGrade(double speed, int grade) = 0;
    virtual double calcDrillDepth(int plane, double mass) = 0;
    virtual bool accelToDisplacement(int channel, double* value, bool byPlane) = 0;
    virtual void recalcResults(bool mandrel, bool planeData, bool sumRuns, bool full) = 0;
    virtual void calcArcCorrection() = 0;
    virtual int nextPlane(int plane, bool correctionOnly) = 0;
    virtual int prevPlane(int plane, bool correctionOnly) = 0;
    virtual int lastPlane(bool correctionOnly) = 0;
    virtual int setParam(int index, int value) = 0;
    virtual void setPlaneParam(int index, double value) = 0;
    virtual void toggleParam(int index) = 0;
    virtual void placeConstrPositions(int index) = 0;
    virtual void setTrialAngle(int index, double degrees) = 0;
    virtual void placeNextConstrMass(int index, int direction) = 0;
    virtual void restartConstr(int index, int direction) = 0;
    virtual void placeTestMass(int index, int direction) = 0;
    virtual void newSeries() = 0;
    virtual void setString(std::string_view key, std::wstring_view text) = 0;
    virtual std::wstring getString(std::string_view key) = 0;
    virtual void writeParamsToHistory() = 0;
    virtual void closeHistory() = 0;
    virtual void selectRun(int run) = 0;
    virtual void stepRun(bool forward) = 0;
    virtual void deleteRun() = 0;
    virtual void setRunFlag(int run, bool flag) = 0;
    virtual double estimateAccelTime(double torque) = 0;
    // The trial mass of the index and of every following index.
    virtual void setTrialMass(int index, double mass) = 0;
    virtual int buildConstrPositions() = 0;
    virtual void clearTrialAngles() = 0;
    virtual void keepConstrAngles() = 0;
    // Element (plane row, channel column); the angle in degrees.
    virtual void getFactor(int row, int column, double* magnitude, double* angle) = 0;
    virtual void setFactor(int row, int component, double value) = 0;
    virtual int getParamStyle(int index) = 0;
    virtual void clearPlane(int index) = 0;
    virtual void clearExceeded() = 0;
    // Builds and writes the protocol; 0 when done, 1 when the output failed.
    virtual int makeProtocol(bool kind, const std::wstring* path) = 0;
    virtual bool isPlaneOn(int plane) = 0;
    virtual bool isCorrectionPlane(int plane) = 0;
    virtual bool isVPlane(int plane) = 0;
    virtual bool isOutOfTolerance(int plane) = 0;
    virtual bool isAddingMass(int plane) = 0;
    virtual bool isRemovingMass(int plane) = 0;
    virtual bool isCentring(int plane) = 0;
    virtual bool isToleranceIndex(int index) = 0;
    virtual bool isParamValid(int index, int column) = 0;
    virtual bool isRemovingAtAngles(int plane) = 0;
    virtual bool isConstrAngles(int plane) = 0;
    virtual bool isArcMass(int plane) = 0;
    virtual bool isDrilling(int plane) = 0;
    virtual bool isRadialDrilling(int plane) = 0;
    virtual bool isMillingFlat(int plane) = 0;
    virtual bool isMillingArc(int plane) = 0;
    virtual bool hasMillingArc() = 0;
    virtual int getPlaneMode() = 0;
    virtual bool isSinglePlaneFactors() = 0;
    virtual bool isDiscRotorFactors() = 0;
    virtual bool isBearingFactors() = 0;
    virtual bool hasSbSensors() = 0;
    virtual bool isTestScheme() = 0;
    virtual bool isBuiltInFactors() = 0;
    virtual bool hasPlanes() = 0;
    virtual void getGeometry(PlaneGeometry* out) = 0;
    virtual bool hasAltDistances() = 0;
    virtual bool hasDistances() = 0;
    virtual bool isPlaneUsed(int plane) = 0;
    virtual bool hasNoMandrel() = 0;
    virtual bool isExceeded(int index) = 0;
    virtual bool isHistoryView() = 0;
    virtual bool isConstrPlaced(int index) = 0;
    virtual bool hasConstrPositions(int index) = 0;
    virtual bool isBeltDrive() = 0;
    virtual bool isReverseRotation() = 0;
    virtual bool isCalibrated() = 0;
    virtual bool isFactorsComputed() = 0;
    virtual bool isDirty() = 0;
    virtual bool isResultValid() = 0;
    // Whether the workpiece is ready for a balancing run.
    virtual bool checkParams() = 0;
    virtual double getSpeed() = 0;
    virtual double getMass() = 0;
    virtual int getDriveType() = 0;
    virtual double getRadius(int plane) = 0;
    virtual double getTolerance(int plane) = 0;
    virtual int getRowIndex(int row) = 0;
    virtual double getParamByIndex(int index) = 0;
    virtual double getDrillDiameter(int plane) = 0;
    virtual double getWallThickness(int plane) = 0;
    virtual double getMaxDrillDepth(int plane) = 0;
    virtual double getDrillDensity(int plane) = 0;
    virtual int countPlanes(bool correctionOnly) = 0;
    virtual double getTrialMass(int index) = 0;
    virtual double proposeTrialMass(int index) = 0;
    virtual double getInstalledMass(int index) = 0;
    // Result row 0-4 of the index; the outputs stay as they were outside.
    virtual void getResult(int row, int index, double* value, double* angle) = 0;
    // Row 1 (correction), or row 2 (unbalance) with the flag.
    virtual double getResultValue(int index, bool unbalance) = 0;
    virtual double getCorrectionMass(int index, bool raw) = 0;
    virtual double getResultAngle(int index, bool unbalance) = 0;
    virtual double getTrialAngle(int index) = 0;
    virtual int getSharedConstrPlanes(int index) = 0;
    virtual int getRunIndex(int* count) = 0;
    virtual const RunRecord* getRun(int run) = 0;
    virtual double getRunResult(int run, int index, double* angle, bool unbalance,
                                std::uint8_t* flag) = 0;
    virtual double getRunVibration(int run, int index, double* phase) = 0;
    virtual double getRunUnbalance(int run, int index, double* angle) = 0;
    // The workpiece name, or the series name (the history file's stem).
    virtual std::wstring getName(bool series) = 0;
    virtual int getSessionCount() = 0;
    // The 11 balance quality grades G of ISO 1940, mm/s.
    virtual const double* getQualityGrades() = 0;
    virtual double getBeltDiameter(int which, bool useDefault) = 0;
    // Texts of a parameter: value -1 the current value, -2 the prompt, -3 the
    // label, 0 and above a choice; null when there is no such text.
    virtual const wchar_t* getParamText(int index, int value) = 0;
    virtual const wchar_t* getMassParamText(int column, int value) = 0;
    virtual const wchar_t* getConstrParamText(int column, int value) = 0;
    // Plane numbers in use as digits separated by ", ", zero-terminated.
    virtual void listPlanes(wchar_t* buffer, int capacity, bool usedOnly) = 0;
    virtual std::wstring getPlaneLabels() = 0;
    // The unit factor of the unbalance display; its name into `name`.
    virtual double getUnits(std::wstring* name) = 0;
    virtual void nextUnits() = 0;
    virtual void setResult(int row, int index, double value, double angle) = 0;
    // Without restore: a new copy of the result table (or, with factors, the
    // factor matrix) into *buffer. With restore: *buffer copied back, freed
    // and set to null.
    virtual void copyResults(double** buffer, bool restore, bool factors) = 0;
    virtual void selectParamSet(int set) = 0;
    virtual bool hasAltChanges() = 0;
    virtual void copyToAlt() = 0;
    virtual int changeScheme(int delta) = 0;
    virtual void refineFactors() = 0;
    virtual void setInstalledMass(int index, double mass) = 0;
    virtual void setInstalledAngle(int index, double degrees) = 0;
    virtual void initExtraction() = 0;
    virtual bool processRevolutions(std::vector<std::int32_t>& samples, bool accumulateOnly) = 0;
    virtual void resetChannel(int channel, int scale, int sensor) = 0;
    virtual void storeSample(double amplitude, double phaseRad, double phaseDeg, int scale,
                             int sensor) = 0;
    virtual void addSnapshot(int speed, bool newData) = 0;
    virtual void setSpeedHz(double hz) = 0;
    virtual double getSpeedHz() = 0;
    virtual const workpiece::SignalSample* getSampleSet(int set) = 0;
    virtual const workpiece::SignalSample* getAveraged() = 0;
    virtual bool loadOrSaveFactors(double* eight, bool save) = 0;
    virtual bool hasNewData() = 0;
    virtual void storeSeries(int slot) = 0;
    virtual void getReferenceValue(int channel, double* amplitude, double* degrees) = 0;
    virtual double getCrankParam(int parameter, std::wstring* prompt, std::wstring* label) = 0;
    virtual void setCrankParam(int parameter, double value) = 0;
    virtual void copyCalibRuns(bool toStore) = 0;
    virtual const wchar_t* getCorrectionKindText(int plane) = 0;
    virtual int getChannelList(const int** list) = 0;
    virtual int countTestRuns(int runs) = 0;
    virtual int getTestPhase(int run, int* start, int* length) = 0;
    virtual void getTestDirection(bool* out, bool step, bool value) = 0;
    virtual double getTestParam(int index, int k) = 0;
    virtual void setDftTag(int tag) = 0;
    virtual int getDftTag() = 0;
    virtual void setBearingAlarm(int channel, bool on) = 0;
    virtual int getBearingAlarms() = 0;
    virtual void setDftFreq(int index, double amplitude) = 0;
    virtual void loadDftFreqs() = 0;
    virtual void saveDftFreqs() = 0;
    virtual double getDftFreq(int index, bool stored) = 0;
    virtual void setDftValue(int channel, int k, double value) = 0;
    virtual double getDftValue(int channel, int k) = 0;
    virtual double getBearingFrequency(int index) = 0;
};

// A new workpiece with the defaults of the machine settings; the caller owns it.
std::unique_ptr<WorkpieceBase> createPiece();
