#pragma once
// The interface of the workpiece parameter store.
//
// Conventions: "plane" is a plane number 1-4 (0, 0.0 or false outside),
// "index" with a plane a plane index 0-3, "row" a table row 0-4 and a flat
// index row * 14 + column (0-69). Queries outside their range give 0, 0.0 or
// false; writes outside their range are ignored. Reals are stored in g·mm,
// g, mm, kg and min⁻¹; angles of the factor matrix and of the mandrels are
// radians inside the store.
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "workpiece/Types.h"

class Config;

class StorageBase {
public:
    virtual ~StorageBase() = default;

    // --- Parameter table ---------------------------------------------------
    // Exchanges columns 1 and 2 of planes 1-4 of the current set.
    virtual void swapPlaneDistances() = 0;
    // Zeroes the 14 values of plane index + 1.
    virtual void clearPlane(int index) = 0;
    virtual int getRowIndex(int row) const = 0;
    // A tolerance of a plane: index > 14 and index mod 14 = 4.
    virtual bool isToleranceIndex(int index) const = 0;
    // The editor's element style of the parameter: 8 general, 6 plane
    // distances, 2 other columns of planes 1 and 3, 4 of planes 2 and 4.
    virtual int getParamStyle(int index) const = 0;
    virtual double getParam(int row, int column) const = 0;
    virtual double getParamByIndex(int index) const = 0;
    // Whether the value of plane index + 1 in that column is acceptable
    // before balancing.
    virtual bool isParamValid(int index, int column) const = 0;
    // Value := 1 when it was 0, else 0; then the calibration rule.
    virtual void toggleParam(int index) = 0;

    // --- General parameters ------------------------------------------------
    virtual double getSpeed() const = 0;
    virtual bool isReverseRotation() const = 0;
    virtual double getMass() const = 0;
    virtual int getDriveType() const = 0;
    virtual void setDriveType(int type) = 0;
    virtual int getAccuracy() const = 0;
    // Belt surface (which 0) or pulley (which 1) diameter; with useDefault a
    // value below 2 is replaced by the setting beltD.
    virtual double getBeltDiameter(int which, bool useDefault) const = 0;

    // --- Plane tests -------------------------------------------------------
    virtual bool isPlaneOn(int plane) const = 0;
    virtual bool isCorrectionPlane(int plane) const = 0;
    virtual bool isVPlane(int plane) const = 0;
    // 0 planes packed, 1 with a V-plane, 2 single-plane balancing.
    virtual int getPlaneMode() const = 0;
    virtual bool isSinglePlaneFactors() const = 0;
    virtual bool isDiscRotorFactors() const = 0;
    virtual bool isBearingFactors() const = 0;
    virtual bool isTestScheme() const = 0;
    virtual bool isBuiltInFactors() const = 0;
    virtual bool hasPlanes() const = 0;
    virtual void getGeometry(PlaneGeometry* out) const = 0;
    // Column 1 of the row in the alternative and in the primary set.
    virtual void getDistancePair(int row, double* alternative, double* primary) const = 0;
    virtual bool hasAltDistances() const = 0;
    virtual bool hasDistances() const = 0;
    virtual bool isPlaneUsed(int plane) const = 0;
    virtual bool hasNoMandrel() const = 0;
    virtual bool isAddingMass(int plane) const = 0;
    virtual bool isRemovingMass(int plane) const = 0;
    virtual bool isCentring(int plane) const = 0;
    virtual bool isRemovingAtAngles(int plane) const = 0;
    virtual bool isConstrAngles(int plane) const = 0;
    virtual bool isArcMass(int plane) const = 0;
    virtual bool isDrilling(int plane) const = 0;
    virtual bool isRadialDrilling(int plane) const = 0;
    virtual bool sharesConstrPositions(int plane) const = 0;
    virtual bool usesConstrPositions(int plane) const = 0;
    virtual bool isMillingFlat(int plane) const = 0;
    virtual bool isMillingArc(int plane) const = 0;

    // --- Plane values ------------------------------------------------------
    virtual double getTolerance(int plane) const = 0;
    virtual double getRadius(int plane) const = 0;
    virtual int getCorrectionKind(int plane) const = 0;
    virtual int getCorrectionMethod(int plane) const = 0;
    virtual double getMandrelValue(int plane) const = 0;
    virtual double getMandrelAngle(int plane) const = 0;
    virtual void setMandrel(int plane, double amplitude, double angle) = 0;
    virtual double getDrillDiameter(int plane) const = 0;
    virtual double getWallThickness(int plane) const = 0;
    virtual double getMaxDrillDepth(int plane) const = 0;
    virtual double getDrillDensity(int plane) const = 0;
    virtual double getMillWidth(int plane) const = 0;
    virtual double getMaxMillDepth(int plane) const = 0;
    virtual double getMillDensity(int plane) const = 0;
    // Drill point angle, 120 when not given.
    virtual double getDrillAngle(int plane) const = 0;
    virtual double getMassStep(int plane) const = 0;

    // --- Life cycle --------------------------------------------------------
    virtual void setSpeedLimits(double minimum, double maximum) = 0;
    virtual void setMassLimits(double minimum, double maximum) = 0;
    virtual void newPiece(int direction) = 0;
    virtual void reset() = 0;
    virtual void keepConstrAngles() = 0;
    virtual void clearTrialAngles() = 0;

    // --- Influence coefficients --------------------------------------------
    virtual FactorMatrix* getFactors() = 0;
    // Element (plane row 0-3, channel column 0-3); the angle in radians.
    virtual void getFactor(int row, int column, double* magnitude, double* angle) const = 0;
    // Component 0-7 of the row: even components magnitudes, odd ones angles
    // given in degrees (stored in radians). Sets dirty.
    virtual void setFactor(int row, int component, double value) = 0;

    // --- Files -------------------------------------------------------------
    // Loads or saves db/<name>.dat. A name that is empty or could leave the
    // folder db is refused. Returns false when the file was not read or not
    // written; a failed save leaves the store dirty.
    virtual bool loadOrSave(std::wstring_view name, bool save, bool copyAll) = 0;
    // The machine's built-in coefficients db/factors.cfg, two rows of four.
    virtual bool loadOrSaveFactors(double* values, bool save) = 0;
    // Appends to `other` a matrix bound to this store: "mandrels" or "plane"
    // (planes 1-4 of the current set).
    virtual void addPlaneItems(Config& other, bool mandrelsOnly) = 0;

    // --- Parameter rules ---------------------------------------------------
    // Sets a choice with its consequences; returns the value now stored at
    // the index as a whole number.
    virtual int setParam(int index, int value) = 0;
    // Sets an entered number with its consequences.
    virtual void setPlaneParam(int index, double value) = 0;

    virtual bool isDirty() const = 0;
    virtual void setCalibrated() = 0;
    virtual bool isCalibrated() const = 0;
    // The unit factor of the unbalance display; the unit name into `name`.
    virtual double getUnits(std::wstring* name) const = 0;
    // Units index and test scheme from the file image; returns the test
    // scheme flag.
    virtual bool readUnitsScheme() = 0;
    virtual void nextUnits() = 0;
    virtual void setAllTolerances(double value) = 0;

    // --- Plane enumeration (plane numbers, 0 for none) ---------------------
    virtual int countPlanes(bool correctionOnly) const = 0;
    virtual int nextPlane(int plane, bool correctionOnly) const = 0;
    virtual int prevPlane(int plane, bool correctionOnly) const = 0;
    virtual int lastPlane(bool correctionOnly) const = 0;

    // --- File image --------------------------------------------------------
    // Writes every item into a new file (null: the last loaded name) and
    // returns it open after the last line (invalid when not written).
    virtual platform::File writeItems(const std::wstring* fileName) = 0;
    virtual Config& getConfig() = 0;
    virtual std::wstring getString(std::string_view key) const = 0;
    // Sets a text item, appending one with that key when there is none.
    virtual void setString(std::string_view key, std::wstring_view text) = 0;

    // --- Parameter sets ----------------------------------------------------
    // 0 primary, 1 alternative (parameters and crankshaft values alike).
    virtual void selectParamSet(int set) = 0;
    virtual bool hasAltChanges() const = 0;
    virtual void copyToAlt() = 0;

    // --- Drive -------------------------------------------------------------
    // 1 axial only, 2 belt only, 3 both; returns belt-only.
    virtual bool setDriveMode(int mode) = 0;
    // The drive type a choice of the editor stands for, -1 when not offered.
    virtual int mapDriveChoice(int choice, bool asIs) const = 0;
    virtual void setDocInfo(std::wstring_view docNumber, std::wstring_view customer) = 0;
    virtual double getCalibrate(int index) const = 0;
    virtual void setCalibrate(int index, double value) = 0;
    // The balancing frequency learnt at this speed ratio, 0 when the ratio
    // has changed since.
    virtual double getSpeedHz() const = 0;
    virtual void setSpeedHz(double hz) = 0;

    // --- Per plane index 0-3 -----------------------------------------------
    virtual double getTrialAngle(int index) const = 0;
    virtual void setTrialAngle(int index, double degrees) = 0;
    virtual bool isExceeded(int index) const = 0;
    virtual void setExceeded(int index, bool exceeded) = 0;

    // The new scheme after a change by delta (delta 0 only reads it).
    virtual int changeScheme(int delta) = 0;
    // Rotor turns per drive turn.
    virtual double getSpeedRatio() const = 0;
    virtual double getCrankParam(int index) const = 0;
    virtual void setCrankParam(int index, double value) = 0;
    // Copies the calibration runs to (toStore) or from the 5 x 8 table of
    // (amplitude, angle) pairs indexed by plane.
    virtual void copyCalibRuns(double* table, bool toStore) = 0;
    // The measuring channel of each plane; returns the number of entries.
    virtual int getChannelList(const int** list) = 0;
    // Reference bearing vibration amplitude per channel index 0-3.
    virtual void setDftFreq(int index, double value) = 0;
    virtual double getDftFreq(int index) const = 0;
};

// The number of active supports of the machine (the setting planes).
int getSupportCount();
