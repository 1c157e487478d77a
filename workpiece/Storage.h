#pragma once
// The workpiece parameter store: the 5 x 14 parameter table in a primary and
// an alternative set, the crankshaft values, the influence coefficients with
// the calibration runs they came from, mandrel unbalances, constructive-angle
// offsets, spectrum references, units and scheme, and the Config that is the
// image of the workpiece file db/<name>.dat.
//
// The file items are bound to the primary set whatever set is current, so a
// file always holds the primary set. Machine settings are read from
// mainConfig() at the moment of use.
//
// Sources: Storage.cpp (data, queries, sets), StorageFiles.cpp (file image,
// loading and saving, channel remapping), ParamRules.cpp (setParam,
// setPlaneParam and the rules behind them, plane enumeration, schemes).
#include <array>
#include <string>
#include <string_view>

#include "settings/Config.h"
#include "workpiece/StorageBase.h"

class Storage : public StorageBase {
public:
    using Params = std::array<double, workpiece::kParamCount>;
    using Crank = std::array<double, workpiece::kCrankCount>;

    Storage();
    ~Storage() override;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // A workpiece name that may become a file name in db: not empty, no
    // path separator, no "..", no control characters, and short enough that
    // "<name>.dat" fits 255 bytes.
    static bool isValidName(std::wstring_view name);
    // Whether a line a load took in is the marker line of a workpiece file
    // ("tvk = 1"); the history files carry the workpiece's items with it.
    static bool isMarkerLine(Config& config, const std::string& key, int values);
    // "db/<name>.dat" (or the file of that name whose extension is written
    // in other letters, when only that one is there), empty for a name
    // isValidName refuses.
    static std::wstring pieceFileName(std::wstring_view name);
    static const wchar_t* factorsFileName();

    void swapPlaneDistances() override;
    void clearPlane(int index) override;
    int getRowIndex(int row) const override;
    bool isToleranceIndex(int index) const override;
    int getParamStyle(int index) const override;
    double getParam(int row, int column) const override;
    double getParamByIndex(int index) const override;
    bool isParamValid(int index, int column) const override;
    void toggleParam(int index) override;

    double getSpeed() const override;
    bool isReverseRotation() const override;
    double getMass() const override;
    int getDriveType() const override;
    void setDriveType(int type) override;
    int getAccuracy() const override;
    double getBeltDiameter(int which, bool useDefault) const override;

    bool isPlaneOn(int plane) const override;
    bool isCorrectionPlane(int plane) const override;
    bool isVPlane(int plane) const override;
    int getPlaneMode() const override;
    bool isSinglePlaneFactors() const override;
    bool isDiscRotorFactors() const override;
    bool isBearingFactors() const override;
    bool isTestScheme() const override;
    bool isBuiltInFactors() const override;
    bool hasPlanes() const override;
    void getGeometry(PlaneGeometry* out) const override;
    void getDistancePair(int row, double* alternative, double* primary) const override;
    bool hasAltDistances() const override;
    bool hasDistances() const override;
    bool isPlaneUsed(int plane) const override;
    bool hasNoMandrel() const override;
    bool isAddingMass(int plane) const override;
    bool isRemovingMass(int plane) const override;
    bool isCentring(int plane) const override;
    bool isRemovingAtAngles(int plane) const override;
    bool isConstrAngles(int plane) const override;
    bool isArcMass(int plane) const override;
    bool isDrilling(int plane) const override;
    bool isRadialDrilling(int plane) const override;
    bool sharesConstrPositions(int plane) const override;
    bool usesConstrPositions(int plane) const override;
    bool isMillingFlat(int plane) const override;
    bool isMillingArc(int plane) const override;

    double getTolerance(int plane) const override;
    double getRadius(int plane) const override;
    int getCorrectionKind(int plane) const override;
    int getCorrectionMethod(int plane) const override;
    double getMandrelValue(int plane) const override;
    double getMandrelAngle(int plane) const override;
    void setMandrel(int plane, double amplitude, double angle) override;
    double getDrillDiameter(int plane) const override;
    double getWallThickness(int plane) const override;
    double getMaxDrillDepth(int plane) const override;
    double getDrillDensity(int plane) const override;
    double getMillWidth(int plane) const override;
    double getMaxMillDepth(int plane) const override;
    double getMillDensity(int plane) const override;
    double getDrillAngle(int plane) const override;
    double getMassStep(int plane) const override;

    void setSpeedLimits(double minimum, double maximum) override;
    void setMassLimits(double minimum, double maximum) override;
    void newPiece(int direction) override;
    void reset() override;
    void keepConstrAngles() override;
    void clearTrialAngles() override;

    FactorMatrix* getFactors() override;
    void getFactor(int row, int column, double* magnitude, double* angle) const override;
    void setFactor(int row, int component, double value) override;

    bool loadOrSave(std::wstring_view name, bool save, bool copyAll) override;
    bool loadOrSaveFactors(double* values, bool save) override;
    void addPlaneItems(Config& other, bool mandrelsOnly) override;

    int setParam(int index, int value) override;
    void setPlaneParam(int index, double value) override;

    bool isDirty() const override;
    void setCalibrated() override;
    bool isCalibrated() const override;
    double getUnits(std::wstring* name) const override;
    bool readUnitsScheme() override;
    // After the file image was read by another reader than the workpiece
    // file load (a history file's header): the units and scheme, and the
    // same neutral values for damaged counts that a workpiece file load
    // applies. Returns readUnitsScheme's result.
    bool checkLoadedImage();
    void nextUnits() override;
    void setAllTolerances(double value) override;

    int countPlanes(bool correctionOnly) const override;
    int nextPlane(int plane, bool correctionOnly) const override;
    int prevPlane(int plane, bool correctionOnly) const override;
    int lastPlane(bool correctionOnly) const override;

    platform::File writeItems(const std::wstring* fileName) override;
    Config& getConfig() override;
    std::wstring getString(std::string_view key) const override;
    void setString(std::string_view key, std::wstring_view text) override;

    void selectParamSet(int set) override;
    bool hasAltChanges() const override;
    void copyToAlt() override;

    bool setDriveMode(int mode) override;
    int mapDriveChoice(int choice, bool asIs) const override;
    void setDocInfo(std::wstring_view docNumber, std::wstring_view customer) override;
    double getCalibrate(int index) const override;
    void setCalibrate(int index, double value) override;
    double getSpeedHz() const override;
    void setSpeedHz(double hz) override;

    double getTrialAngle(int index) const override;
    void setTrialAngle(int index, double degrees) override;
    bool isExceeded(int index) const override;
    void setExceeded(int index, bool exceeded) override;

    int changeScheme(int delta) override;
    double getSpeedRatio() const override;
    double getCrankParam(int index) const override;
    void setCrankParam(int index, double value) override;
    void copyCalibRuns(double* table, bool toStore) override;
    int getChannelList(const int** list) override;
    void setDftFreq(int index, double value) override;
    double getDftFreq(int index) const override;

    // --- Rule steps (ParamRules.cpp) ----------------------------------------
    // After a change of the value at index: dirty, and the calibration is
    // dropped when it no longer fits (always with force).
    void invalidateCalibration(int index, bool force);
    // Clears what depends on the value at index before it becomes value.
    void clearDependents(int index, int value);
    // Stores an entered number of row 0 or a plane and applies its rule;
    // store false is the pass that rescales tolerances after a new mass.
    void applyRule(int row, int column, double value, double factor, bool store = true);
    // Gives every correction plane that correction kind.
    void setAllKinds(int kind);
    // Test scheme: the minimal achievable residual unbalances from the mass.
    void updateTestMasses();
    // Test scheme: control masses from plane 1's Umar and test-mass radius.
    void updateTestWeights();

    int scheme() const;
    int unitsIndex() const { return _units; }

private:
    // Plane row helpers on the current set (plane 1-4; no range checks).
    double& at(int row, int column) { return (*_params)[row * workpiece::kColumns + column]; }
    double at(int row, int column) const { return (*_params)[row * workpiece::kColumns + column]; }
    double planeValue(int plane, int column) const;
    static bool validPlane(int plane) { return plane >= 1 && plane <= workpiece::kPlanes; }
    int factorKind() const;
    bool passes(int plane, bool correctionOnly) const;
    bool isMilling(int plane) const { return isMillingFlat(plane) || isMillingArc(plane); }
    double minimalMassLadder(int plane) const;
    void copyPlane(int to, int from);
    void zeroPlane(int plane);
    double firstMaterialDensity() const;
    bool materialDensity(int row, double* density) const;
    void renumberGrids(int plane, bool wasConstr);
    void takeOverGridPositions();

    // StorageFiles.cpp
    void declareItems();
    // Spreads the packed planes to the positions of their supports (spread)
    // or packs them again, for a list of at most two support indexes.
    void remapPlanes(const int* list, int count, bool spread);
    // The remapping around a save and after a load, by the channel list.
    void remapChannels(bool spread);
    // Neutral values for what a damaged file could make divide or size.
    void sanitizeLoaded();
    bool load(const std::wstring& fileName);
    bool save(const std::wstring& fileName);

    Params _primary{};
    Params _alternative{};
    Params* _params = &_primary;
    Crank _primaryCrank{};
    Crank _alternativeCrank{};
    Crank* _crank = &_primaryCrank;
    FactorMatrix _factors;
    std::array<double, 2 * workpiece::kPlanes> _mandrels{};
    std::array<double, workpiece::kPlanes> _trialAngles{};
    std::array<double, workpiece::kPlanes> _constrAngles{};
    std::array<double, workpiece::kPlanes> _dftFreqs{};
    std::array<double, 2> _calibrate{};
    std::array<double, workpiece::kCalibValues> _calibRuns{};
    std::array<bool, workpiece::kPlanes> _exceeded{};
    std::array<int, workpiece::kMaxChannels> _channels{};
    int _units = 0;
    double _speedMin = 0.0;
    double _speedMax = 0.0;
    double _massMin = 0.0;
    double _massMax = 0.0;
    bool _dirty = false;
    int _driveMode = 3;
    bool _beltOnly = false;
    bool _calibrationPresent = false;
    bool _testScheme = false;

    // The file image; its first items are bound to the data above.
    Config _config;
    ItemInt* _unitsItem = nullptr;
    ItemInt* _schemeItem = nullptr;
    ItemStr* _docItem = nullptr;
    ItemFloat* _speedHzItem = nullptr;
    ItemFloat* _speedHzRatioItem = nullptr;
    // Items from this position on were added after the declared ones.
    std::size_t _declaredItems = 0;
};
