/*
 * Runs the signal path of a workpiece on a real extraction and answers the remaining questions
 * with constants or public fields, so a test can set up a state by plain assignment. Sample blocks
 * enter through processRevolutions and come back out through hasNewData, getSampleSet and
 * getAveraged, all on the one shared extraction object. The parameters reach that object when
 * initExtraction is called, so a test fills them in before that. The counters see calls made
 * through this class, not calls a test makes on the extraction directly. The setters that keep
 * their argument are those for DFT frequencies and DFT values; the other plain setters drop it.
 */
#pragma once
// A workpiece for the machine tests: the extraction operations go to a real
// SignalExtraction, the plane and spectrum queries answer from public fields,
// and every other operation does nothing.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workpiece/Extraction.h"
#include "workpiece/WorkpieceBase.h"

// Each operation is an override, so an operation added to WorkpieceBase as pure virtual needs a
// line here too; without it the class turns abstract and can no longer be instantiated.
class FakeWorkpiece : public WorkpieceBase {
public:
    // Public, so a test can also feed or inspect it without going through the virtual interface.
    workpiece::SignalExtraction extraction;
    // Read in two places: initExtraction passes the whole structure on, while getSessionCount
    // looks at sessionCount at every call and so shows a later change at once.
    workpiece::ExtractionParams params;
    // Index 0 belongs to plane 1. getChannelList hands out a pointer into this vector, so resizing
    // it invalidates a list obtained earlier.
    std::vector<int> channelList{0, 1, 2, 3};  // sensor of planes 1-4
    // Indexed by the plane number itself: entry 0 is a filler that isPlaneOn does not reach, and
    // planes 1 and 2 start switched on.
    bool planeOn[5] = {false, true, true, false, false};
    // Kept apart from planeOn, so a test can have a plane that is switched on without being a
    // correction plane, or the reverse.
    bool correctionPlane[5] = {false, true, true, false, false};
    // Assigned directly by a test. The setDftTag override below discards its argument, so the tag
    // does not change through the interface.
    int dftTag = -2;
    std::wstring name = L"Ротор";
    std::wstring seriesName;
    // Filled by setDftValue and read straight from the map by a test, because getDftValue answers
    // 0 whatever was stored.
    std::map<std::pair<int, int>, double> dftValues;  // (channel, sub-band)
    // Unlike dftValues, these can be read back through the interface with getDftFreq.
    double dftFreqs[4] = {0, 0, 0, 0};
    // Counts calls, including those for which the extraction returns false.
    int blocks = 0;  // blocks handed to processRevolutions
    int resets = 0;

    // One channel is the starting configuration; a test that needs more changes params before
    // initExtraction.
    FakeWorkpiece() { params.channels = 1; }

    void initExtraction() override { extraction.initExtraction(params); }
    // The sample vector is passed on by non-const reference, so the extraction works on the
    // caller's own buffer and not on a copy.
    bool processRevolutions(std::vector<std::int32_t>& samples, bool accumulateOnly) override {
        ++blocks;
        return extraction.processRevolutions(samples, accumulateOnly);
    }
    // Counted before it is passed on, so a test can tell how often a channel was reset without
    // looking into the extraction.
    void resetChannel(int channel, int scale, int sensor) override {
        ++resets;
        extraction.resetChannel(channel, scale, sensor);
    }
    void storeSample(double amplitude, double phaseRad, double phaseDeg, int scale,
                     int sensor) override {
        extraction.storeSample(amplitude, phaseRad, phaseDeg, scale, sensor);
    }
    // The pointer comes from the extraction itself, so its lifetime and its null cases are those
    // of the extraction.
    const workpiece::SignalSample* getSampleSet(int set) override {
        return extraction.getSampleSet(set);
    }
    const workpiece::SignalSample* getAveraged() override { return extraction.getAveraged(); }
    bool hasNewData() override { return extraction.hasNewData(); }
    // The caller receives a pointer to the vector's own storage plus the entry count, 4 by
    // default. The list pointer is written without a check and must not be null.
    int getChannelList(const int** list) override {
        *list = channelList.data();
        return int(channelList.size());
    }
    // The range test comes first, so plane 0, a negative number or 5 gives false and does not
    // index the array.
    bool isPlaneOn(int plane) override { return plane >= 1 && plane <= 4 && planeOn[plane]; }
    bool isCorrectionPlane(int plane) override {
        return plane >= 1 && plane <= 4 && correctionPlane[plane];
    }
    int getSessionCount() override { return params.sessionCount; }
    // The series name starts out empty, so asking for it gives an empty string until a test
    // assigns one.
    std::wstring getName(bool series) override { return series ? seriesName : name; }
    int getDftTag() override { return dftTag; }
    void setBearingAlarm(int, bool) override {}
    // An index outside 0 to 3 is ignored, and getDftFreq answers 0 for the same indexes, so the
    // pair agrees on the range.
    void setDftFreq(int index, double amplitude) override {
        if (index >= 0 && index < 4) dftFreqs[index] = amplitude;
    }
    // The second argument has no influence: both of its values read the same stored number.
    double getDftFreq(int index, bool) override {
        return index >= 0 && index < 4 ? dftFreqs[index] : 0;
    }
    // Writing the same channel and sub-band again replaces the earlier value, so the map holds the
    // latest value and not the number of writes.
    void setDftValue(int channel, int k, double value) override { dftValues[{channel, k}] = value; }

    // Everything else.
    bool loadOrSave(std::wstring_view, bool, bool) override { return false; }
    bool loadHistory(std::wstring_view, bool) override { return false; }
    void dumpResults(std::wstring_view) override {}
    void computeDisbalance() override {}
    void computeFactors(bool) override {}
    void computeInternalFactors(double*) override {}
    void swapPlaneDistances() override {}
    void computeMandrels(bool) override {}
    void applyQualityGrade(double, int) override {}
    double calcDrillDepth(int, double) override { return 0; }
    bool accelToDisplacement(int, double*, bool) override { return false; }
    void recalcResults(bool, bool, bool, bool) override {}
    void calcArcCorrection() override {}
    int nextPlane(int, bool) override { return 0; }
    int prevPlane(int, bool) override { return 0; }
    int lastPlane(bool) override { return 0; }
    int setParam(int, int) override { return 0; }
    void setPlaneParam(int, double) override {}
    void toggleParam(int) override {}
    void placeConstrPositions(int) override {}
    void setTrialAngle(int, double) override {}
    void placeNextConstrMass(int, int) override {}
    void restartConstr(int, int) override {}
    void placeTestMass(int, int) override {}
    void newSeries() override {}
    void setString(std::string_view, std::wstring_view) override {}
    std::wstring getString(std::string_view) override { return {}; }
    void writeParamsToHistory() override {}
    void closeHistory() override {}
    void selectRun(int) override {}
    void stepRun(bool) override {}
    void deleteRun() override {}
    void setRunFlag(int, bool) override {}
    double estimateAccelTime(double) override { return 0; }
    void setTrialMass(int, double) override {}
    int buildConstrPositions() override { return 0; }
    void clearTrialAngles() override {}
    void keepConstrAngles() override {}
    // Leaves both output variables as they were, so a caller that does not initialise them reads
    // whatever they held. The same goes for the other void stubs below that take pointers.
    void getFactor(int, int, double*, double*) override {}
    void setFactor(int, int, double) override {}
    int getParamStyle(int) override { return 0; }
    void clearPlane(int) override {}
    void clearExceeded() override {}
    int makeProtocol(bool, const std::wstring*) override { return 0; }
    bool isVPlane(int) override { return false; }
    bool isOutOfTolerance(int) override { return false; }
    bool isAddingMass(int) override { return false; }
    bool isRemovingMass(int) override { return false; }
    bool isCentring(int) override { return false; }
    bool isToleranceIndex(int) override { return false; }
    bool isParamValid(int, int) override { return false; }
    bool isRemovingAtAngles(int) override { return false; }
    bool isConstrAngles(int) override { return false; }
    bool isArcMass(int) override { return false; }
    bool isDrilling(int) override { return false; }
    bool isRadialDrilling(int) override { return false; }
    bool isMillingFlat(int) override { return false; }
    bool isMillingArc(int) override { return false; }
    bool hasMillingArc() override { return false; }
    int getPlaneMode() override { return 0; }
    bool isSinglePlaneFactors() override { return false; }
    bool isDiscRotorFactors() override { return false; }
    bool isBearingFactors() override { return false; }
    bool hasSbSensors() override { return false; }
    bool isTestScheme() override { return false; }
    bool isBuiltInFactors() override { return false; }
    bool hasPlanes() override { return false; }
    void getGeometry(PlaneGeometry*) override {}
    bool hasAltDistances() override { return false; }
    bool hasDistances() override { return false; }
    bool isPlaneUsed(int) override { return false; }
    bool hasNoMandrel() override { return false; }
    bool isExceeded(int) override { return false; }
    bool isHistoryView() override { return false; }
    bool isConstrPlaced(int) override { return false; }
    bool hasConstrPositions(int) override { return false; }
    bool isBeltDrive() override { return false; }
    bool isReverseRotation() override { return false; }
    bool isCalibrated() override { return false; }
    bool isFactorsComputed() override { return false; }
    bool isDirty() override { return false; }
    bool isResultValid() override { return false; }
    bool checkParams() override { return false; }
    double getSpeed() override { return 0; }
    double getMass() override { return 0; }
    int getDriveType() override { return 0; }
    double getRadius(int) override { return 0; }
    double getTolerance(int) override { return 0; }
    int getRowIndex(int) override { return 0; }
    double getParamByIndex(int) override { return 0; }
    double getDrillDiameter(int) override { return 0; }
    double getWallThickness(int) override { return 0; }
    double getMaxDrillDepth(int) override { return 0; }
    double getDrillDensity(int) override { return 0; }
    int countPlanes(bool) override { return 0; }
    double getTrialMass(int) override { return 0; }
    double proposeTrialMass(int) override { return 0; }
    double getInstalledMass(int) override { return 0; }
    void getResult(int, int, double*, double*) override {}
    double getResultValue(int, bool) override { return 0; }
    double getCorrectionMass(int, bool) override { return 0; }
    double getResultAngle(int, bool) override { return 0; }
    double getTrialAngle(int) override { return 0; }
    int getSharedConstrPlanes(int) override { return 0; }
    int getRunIndex(int*) override { return 0; }
    // Null stands for no such run; the text and quality grade getters below answer null in the
    // same way, so code under test has to cope with null when it calls them.
    const RunRecord* getRun(int) override { return nullptr; }
    double getRunResult(int, int, double*, bool, std::uint8_t*) override { return 0; }
    double getRunVibration(int, int, double*) override { return 0; }
    double getRunUnbalance(int, int, double*) override { return 0; }
    const double* getQualityGrades() override { return nullptr; }
    double getBeltDiameter(int, bool) override { return 0; }
    const wchar_t* getParamText(int, int) override { return nullptr; }
    const wchar_t* getMassParamText(int, int) override { return nullptr; }
    const wchar_t* getConstrParamText(int, int) override { return nullptr; }
    void listPlanes(wchar_t*, int, bool) override {}
    std::wstring getPlaneLabels() override { return {}; }
    double getUnits(std::wstring*) override { return 0; }
    void nextUnits() override {}
    void setResult(int, int, double, double) override {}
    void copyResults(double**, bool, bool) override {}
    void selectParamSet(int) override {}
    bool hasAltChanges() override { return false; }
    void copyToAlt() override {}
    int changeScheme(int) override { return 0; }
    void refineFactors() override {}
    void setInstalledMass(int, double) override {}
    void setInstalledAngle(int, double) override {}
    void addSnapshot(int, bool) override {}
    void setSpeedHz(double) override {}
    double getSpeedHz() override { return 0; }
    bool loadOrSaveFactors(double*, bool) override { return false; }
    void storeSeries(int) override {}
    void getReferenceValue(int, double*, double*) override {}
    double getCrankParam(int, std::wstring*, std::wstring*) override { return 0; }
    void setCrankParam(int, double) override {}
    void copyCalibRuns(bool) override {}
    const wchar_t* getCorrectionKindText(int) override { return nullptr; }
    int countTestRuns(int) override { return 0; }
    // Returns 0 without writing through either pointer, so the two outputs keep the values the
    // caller gave them.
    int getTestPhase(int, int*, int*) override { return 0; }
    void getTestDirection(bool*, bool, bool) override {}
    double getTestParam(int, int) override { return 0; }
    // Discards the tag, which keeps dftTag under the control of the test: getDftTag goes on
    // reporting what the test assigned.
    void setDftTag(int) override {}
    int getBearingAlarms() override { return 0; }
    void loadDftFreqs() override {}
    void saveDftFreqs() override {}
    // Does not look into dftValues; a test checks stored values in the map.
    double getDftValue(int, int) override { return 0; }
    double getBearingFrequency(int) override { return 0; }
};
