/*
 * Holds the workpiece data in memory and answers questions about a rotor balanced in up to four
 * planes. Parameters sit in a flat table, row 0 for the whole rotor and rows 1 to 4 for the
 * planes, reached through a pointer to the current set; a few checks read the primary and
 * alternative sets directly. Plane queries build on each other: raw column values give the on/off
 * tests, these give the kind of correction, and the kind with the method column gives the exact
 * technique. A cached test-scheme flag overrides several of these answers, so it must be kept in
 * step with the scheme item, as readUnitsScheme does.
 */
#include "workpiece/Storage.h"

#include <algorithm>
#include <cmath>

#include "platform/Numbers.h"
#include "settings/Settings.h"

using namespace workpiece;

namespace {

// Dividing degrees by this gives radians, so 180 becomes 3.14159.
constexpr double kDegreesPerRadian = 180.0 / M_PI;

// One display unit. A stored 1500 g·mm reads 150 with factor 10 and 1.5 with factor 1000.
struct UnitRow {
    const wchar_t* name;
    double factor;  // 0: the rotor mass in kg
};

// The units of the unbalance display by units index; values are stored in
// g·mm and shown divided by the factor.
constexpr UnitRow kUnits[kUnitCount] = {
    {L"гмм", 1.0},
    {L"гсм", 10.0},
    {L"гм", 1000.0},
    {L"гмм/кг", 0.0},
};

// Guards the flat index, which is row * kColumns + column. With 14 columns, index 30 is row 2,
// column 2.
bool inIndex(int index) {
    return index >= 0 && index < kParamCount;
}

}  // namespace

// Counts the supports switched on in the machine settings, read anew on each call, so a changed
// setting takes effect without reloading the workpiece.
int getSupportCount() {
    const Config::Item& planes = mainConfig().item(setting::planes);
    int count = 0;
    for (int i = 0; i < kPlanes; ++i)
        if (planes.getBool(i)) ++count;
    return count;
}

Storage::Storage() {
    declareItems();
}

Storage::~Storage() = default;

// ---------------------------------------------------------------------------
// Parameter table

double Storage::planeValue(int plane, int column) const {
    // Row 0 is refused too, since its columns mean something else than those of a plane. The
    // neutral 0.0 lets the plane queries take plane 0, meaning "no plane", without a check of
    // their own.
    if (!validPlane(plane) || column < 0 || column >= kColumns) return 0.0;
    return at(plane, column);
}

int Storage::factorKind() const {
    return platform::saturatingInt(at(0, general::kFactorKind));
}

// Exchanges the first two distances in all four planes of the current set, used or not; a second
// call restores them.
void Storage::swapPlaneDistances() {
    for (int plane = 1; plane <= kPlanes; ++plane)
        std::swap(at(plane, column::kDistance1), at(plane, column::kDistance2));
}

// Takes a zero-based index, unlike the plane queries: index 0 clears plane 1, which is table row
// 1.
void Storage::clearPlane(int index) {
    if (index >= 0 && index < kPlanes) zeroPlane(index + 1);
}

// Expects a plane number already checked by the caller. Plane 2 covers the 14 values from index 28
// to 41.
void Storage::zeroPlane(int plane) {
    std::fill_n(_params->begin() + plane * kColumns, kColumns, 0.0);
}

void Storage::copyPlane(int to, int from) {
    // std::copy_n does not allow the destination to start inside the source range, so copying a
    // row onto itself is left out. Two different rows never overlap.
    if (to == from) return;
    std::copy_n(_params->begin() + from * kColumns, kColumns, _params->begin() + to * kColumns);
}

int Storage::getRowIndex(int row) const {
    return row * kColumns;
}

// The column alone does not decide: in row 0 the same position holds a general parameter, so
// indexes of that row are turned down.
bool Storage::isToleranceIndex(int index) const {
    return index > kColumns && index % kColumns == column::kTolerance;
}

// Picks a style number by position: 8 for row 0, 6 for the distance columns, and otherwise 2 for
// planes 1 and 3 and 4 for planes 2 and 4, so neighbouring planes differ. An index outside the
// table gives 0.
int Storage::getParamStyle(int index) const {
    if (!inIndex(index)) return 0;
    const int row = index / kColumns;
    const int col = index % kColumns;
    if (row == 0) return 8;
    if (col >= column::kDistance1 && col <= column::kDistance3) return 6;
    return row % 2 == 1 ? 2 : 4;
}

// Unlike planeValue, this also reads row 0.
double Storage::getParam(int row, int column) const {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return 0.0;
    return at(row, column);
}

double Storage::getParamByIndex(int index) const {
    return inIndex(index) ? (*_params)[index] : 0.0;
}

void Storage::toggleParam(int index) {
    if (!inIndex(index)) return;
    double& value = (*_params)[index];
    // Any nonzero value counts as set, so 3 turns into 0 and the next toggle gives 1, not 3 again.
    value = value == 0.0 ? 1.0 : 0.0;
    // Runs after the new value is stored, because the rule judges the calibration against the
    // changed table.
    invalidateCalibration(index, false);
}

// ---------------------------------------------------------------------------
// General parameters

double Storage::getSpeed() const {
    return at(0, general::kSpeed);
}

bool Storage::isReverseRotation() const {
    return at(0, general::kDirection) > 0.0;
}

double Storage::getMass() const {
    return at(0, general::kMass);
}

int Storage::getDriveType() const {
    return platform::saturatingInt(at(0, general::kDriveType));
}

void Storage::setDriveType(int type) {
    at(0, general::kDriveType) = type;
}

int Storage::getAccuracy() const {
    return platform::saturatingInt(at(0, general::kAccuracy));
}

// Index 0 or 1 picks one of two neighbouring columns. With useDefault, anything under 2.0 counts
// as not entered and the machine setting is used instead: 1.5 is replaced, 2.0 is kept.
double Storage::getBeltDiameter(int which, bool useDefault) const {
    if (which < 0 || which > 1) return 0.0;
    const double value = at(0, general::kBeltSurface + which);
    if (useDefault && value < 2.0) return mainConfig().item(setting::beltD).getInt();
    return value;
}

// Drive type 1 takes the ratio from the diameters, any other type from the gear setting. Diameters
// of 300 and 150 give 2.0. The result is positive for every input, with 1.0 standing in for
// unusable values.
double Storage::getSpeedRatio() const {
    if (getDriveType() == 1) {
        // The first diameter is read without a default, so when it was not entered the ratio falls
        // to 1.0; the second may come from the settings.
        const double belt = getBeltDiameter(0, false);
        const double pulley = getBeltDiameter(1, true);
        // Also a negative diameter from a damaged file gives the neutral 1.
        if (!(belt > 0.0) || !(pulley > 0.0)) return 1.0;
        return belt / pulley;
    }
    const double ratio = mainConfig().item(setting::gearRatio).getFloat();
    return ratio > 0.0 ? ratio : 1.0;
}

// ---------------------------------------------------------------------------
// Plane tests

bool Storage::isPlaneOn(int plane) const {
    return planeValue(plane, column::kUse) > 0.0;
}

// A use value of 3 marks the V plane. A plane that is on belongs either here or to isVPlane, never
// to both.
bool Storage::isCorrectionPlane(int plane) const {
    return isPlaneOn(plane) && planeValue(plane, column::kUse) != 3.0;
}

bool Storage::isVPlane(int plane) const {
    return isPlaneOn(plane) && planeValue(plane, column::kUse) == 3.0;
}

// The kind of factors decides first, and the test scheme counts only for kinds not listed.
// getChannelList inserts an empty channel when the result is not 0.
int Storage::getPlaneMode() const {
    switch (static_cast<FactorKind>(factorKind())) {
        case FactorKind::DeterminedVPlane:
        case FactorKind::BuiltInVPlane:
            return 1;
        case FactorKind::SinglePlane:
            return 2;
        case FactorKind::DiscRotor:
            return 0;
        default:
            return _testScheme ? 1 : 0;
    }
}

bool Storage::isSinglePlaneFactors() const {
    return factorKind() == static_cast<int>(FactorKind::SinglePlane);
}

bool Storage::isDiscRotorFactors() const {
    return factorKind() == static_cast<int>(FactorKind::DiscRotor);
}

bool Storage::isBearingFactors() const {
    return factorKind() == static_cast<int>(FactorKind::Bearing);
}

bool Storage::isTestScheme() const {
    return _testScheme;
}

// The determined V-plane kind counts as built in only under the test scheme; outside it,
// isCalibrated still needs a calibration of its own.
bool Storage::isBuiltInFactors() const {
    const auto kind = static_cast<FactorKind>(factorKind());
    return kind == FactorKind::BuiltIn || kind == FactorKind::BuiltInVPlane ||
           (kind == FactorKind::DeterminedVPlane && _testScheme);
}

bool Storage::hasPlanes() const {
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (isPlaneUsed(plane)) return true;
    return false;
}

// Uses the first two correction planes of the current set. With planes 1 and 4 the order is:
// distance 3 of plane 4, distance 1 of plane 1, distance 1 of plane 4, distance 3 of plane 1.
void Storage::getGeometry(PlaneGeometry* out) const {
    if (!out) return;
    const int first = nextPlane(0, true);
    // Without a first plane there is no search for a second; plane 0 then makes planeValue fill
    // the missing entries with 0.0.
    const int second = first ? nextPlane(first, true) : 0;
    out->g[0] = planeValue(second, column::kDistance3);
    out->g[1] = planeValue(first, column::kDistance1);
    out->g[2] = planeValue(second, column::kDistance1);
    out->g[3] = planeValue(first, column::kDistance3);
}

// Reads both sets directly, so the answer does not depend on the set selected. Either pointer may
// be null, and a row outside the table gives zeros.
void Storage::getDistancePair(int row, double* alternative, double* primary) const {
    const bool ok = row >= 0 && row < kRows;
    const int index = row * kColumns + column::kDistance1;
    if (alternative) *alternative = ok ? _alternative[index] : 0.0;
    if (primary) *primary = ok ? _primary[index] : 0.0;
}

// Whether the alternative set gives every plane of the workpiece (the planes
// in use of the primary set) its own distance.
bool Storage::hasAltDistances() const {
    for (int plane = 1; plane <= kPlanes; ++plane) {
        const int row = plane * kColumns;
        if (_primary[row + column::kUse] != 0.0 && _alternative[row + column::kDistance1] == 0.0)
            return false;
    }
    // Also reached when no plane is in use.
    return true;
}

// Checks the primary set only. Each plane in use needs distance 1, and all but the last also need
// distance 3: with planes 1 and 4, plane 1 needs both and plane 4 just distance 1. No plane in use
// gives true.
bool Storage::hasDistances() const {
    // The last plane has to be known before the check starts, as it is the one excused from
    // distance 3.
    int last = 0;
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (_primary[plane * kColumns + column::kUse] != 0.0) last = plane;
    for (int plane = 1; plane <= kPlanes; ++plane) {
        const int row = plane * kColumns;
        if (_primary[row + column::kUse] == 0.0) continue;
        if (_primary[row + column::kDistance1] == 0.0) return false;
        if (plane != last && _primary[row + column::kDistance3] == 0.0) return false;
    }
    return true;
}

bool Storage::isPlaneUsed(int plane) const {
    return planeValue(plane, column::kUse) != 0.0;
}

// Amplitudes sit at the even positions and angles at the odd ones. Only amplitudes are tested, so
// a leftover angle without an amplitude does not count as a mandrel.
bool Storage::hasNoMandrel() const {
    for (int i = 0; i < kPlanes; ++i)
        if (_mandrels[2 * i] != 0.0) return false;
    return true;
}

// In the test scheme each plane that is on counts as adding mass, whatever its kind column holds;
// isRemovingMass is then false for all planes.
bool Storage::isAddingMass(int plane) const {
    return isPlaneOn(plane) && (getCorrectionKind(plane) == 0 || _testScheme);
}

bool Storage::isRemovingMass(int plane) const {
    return isPlaneOn(plane) && getCorrectionKind(plane) == 1 && !_testScheme;
}

// The test rotor's columns 6 and 7 hold the test-mass radius and the control
// mass: in the test scheme they never name a kind or a method of correction,
// and its planes take masses at any angle.
bool Storage::isCentring(int plane) const {
    return isPlaneOn(plane) && getCorrectionKind(plane) == 2 && !_testScheme;
}

// Method numbers are read relative to the kind: 1 and 2 mean one thing when adding mass and
// drilling when removing it, so the kind is tested along with the method.
bool Storage::isRemovingAtAngles(int plane) const {
    return isRemovingMass(plane) && getCorrectionMethod(plane) == 0;
}

bool Storage::isConstrAngles(int plane) const {
    return isAddingMass(plane) && getCorrectionMethod(plane) == 1 && !_testScheme;
}

bool Storage::isArcMass(int plane) const {
    return isAddingMass(plane) && getCorrectionMethod(plane) == 2 && !_testScheme;
}

// Covers both drilling methods; isRadialDrilling singles out method 2.
bool Storage::isDrilling(int plane) const {
    const int method = getCorrectionMethod(plane);
    return isRemovingMass(plane) && (method == 1 || method == 2);
}

bool Storage::isRadialDrilling(int plane) const {
    return isRemovingMass(plane) && getCorrectionMethod(plane) == 2;
}

bool Storage::sharesConstrPositions(int) const {
    return false;
}

bool Storage::usesConstrPositions(int plane) const {
    return isConstrAngles(plane);
}

bool Storage::isMillingFlat(int plane) const {
    return isRemovingMass(plane) && getCorrectionMethod(plane) == 3;
}

bool Storage::isMillingArc(int plane) const {
    return isRemovingMass(plane) && getCorrectionMethod(plane) == 4;
}

// ---------------------------------------------------------------------------
// Plane values

double Storage::getTolerance(int plane) const {
    return planeValue(plane, column::kTolerance);
}

double Storage::getRadius(int plane) const {
    return planeValue(plane, column::kRadius);
}

int Storage::getCorrectionKind(int plane) const {
    return platform::saturatingInt(planeValue(plane, column::kKind));
}

int Storage::getCorrectionMethod(int plane) const {
    return platform::saturatingInt(planeValue(plane, column::kMethod));
}

// Each plane has a pair of amplitude and angle, so plane 3 uses positions 4 and 5.
double Storage::getMandrelValue(int plane) const {
    return validPlane(plane) ? _mandrels[2 * (plane - 1)] : 0.0;
}

double Storage::getMandrelAngle(int plane) const {
    return validPlane(plane) ? _mandrels[2 * (plane - 1) + 1] : 0.0;
}

void Storage::setMandrel(int plane, double amplitude, double angle) {
    if (!validPlane(plane)) return;
    _mandrels[2 * (plane - 1)] = amplitude;
    _mandrels[2 * (plane - 1) + 1] = angle;
}

double Storage::getDrillDiameter(int plane) const {
    return planeValue(plane, column::kDrillDiameter);
}

double Storage::getWallThickness(int plane) const {
    return planeValue(plane, column::kWall);
}

double Storage::getMaxDrillDepth(int plane) const {
    return planeValue(plane, column::kMaxDrillDepth);
}

double Storage::getDrillDensity(int plane) const {
    return planeValue(plane, column::kDrillDensity);
}

double Storage::getMillWidth(int plane) const {
    return planeValue(plane, column::kMillWidth);
}

double Storage::getMaxMillDepth(int plane) const {
    return planeValue(plane, column::kMaxMillDepth);
}

double Storage::getMillDensity(int plane) const {
    return planeValue(plane, column::kMillDensity);
}

// A zero angle stands for "not entered" and is replaced by 120 degrees.
double Storage::getDrillAngle(int plane) const {
    const double angle = planeValue(plane, column::kDrillAngle);
    return angle == 0.0 ? 120.0 : angle;
}

// Drilling and the test scheme use a fixed step of 0.1; other planes use their own minimal mass,
// which may be 0.
double Storage::getMassStep(int plane) const {
    if (isDrilling(plane) || _testScheme) return 0.1;
    return planeValue(plane, column::kMinMass);
}

// ---------------------------------------------------------------------------
// Life cycle

void Storage::setSpeedLimits(double minimum, double maximum) {
    // The minimum becomes the starting speed in newPiece, so limits set afterwards do not reach a
    // piece already created.
    _speedMin = minimum;
    _speedMax = maximum;
}

void Storage::setMassLimits(double minimum, double maximum) {
    _massMin = minimum;
    _massMax = maximum;
}

// Starts an empty workpiece in the current set. The first and last planes of the machine are
// switched on: plane 1 for one support, 1 and 2 for two, 1 and 4 for four. With other counts no
// plane is on.
void Storage::newPiece(int direction) {
    // Has to come first, as it zeroes the table that the following lines fill.
    reset();
    at(0, general::kSpeed) = _speedMin;
    at(0, general::kMass) = _massMin;
    at(0, general::kDirection) = direction;
    at(0, general::kAccuracy) = 1;
    switch (getSupportCount()) {
        case 1:
            at(1, column::kUse) = 1;
            break;
        case 2:
            at(1, column::kUse) = 1;
            at(2, column::kUse) = 1;
            break;
        case 4:
            at(1, column::kUse) = 1;
            at(4, column::kUse) = 1;
            break;
        default:
            break;
    }
}

// Clears the current parameter set and its crank values, but the other set stays as it was.
// Calibration data, mandrels, angle offsets and units are shared by both sets and go as well.
void Storage::reset() {
    _params->fill(0.0);
    _crank->fill(0.0);
    _calibrationPresent = false;
    _factors.clear();
    _calibRuns.fill(0.0);
    _mandrels.fill(0.0);
    _constrAngles.fill(0.0);
    _dftFreqs.fill(0.0);
    // Must follow the fill of the table, which would otherwise wipe the drive type a belt-only
    // machine needs.
    if (_beltOnly) at(0, general::kDriveType) = 1;
    _calibrate.fill(0.0);
    _units = 0;
    _docItem->setStr(L"");
    // Drops items added after the declared ones and keeps those the item pointers of this class
    // refer to.
    _config.removeItemsFrom(_declaredItems);
}

// Takes the trial angles over as offsets where masses go to constructive angles and zeroes the
// rest. It must run before clearTrialAngles, or only zeros are kept.
void Storage::keepConstrAngles() {
    for (int i = 0; i < kPlanes; ++i)
        _constrAngles[i] = isConstrAngles(i + 1) ? _trialAngles[i] : 0.0;
}

void Storage::clearTrialAngles() {
    _trialAngles.fill(0.0);
}

// ---------------------------------------------------------------------------
// Influence coefficients

FactorMatrix* Storage::getFactors() {
    return &_factors;
}

// Either output may be null; a position outside the matrix gives zeros.
void Storage::getFactor(int row, int column, double* magnitude, double* angle) const {
    const bool ok = row >= 0 && row < kPlanes && column >= 0 && column < kPlanes;
    if (magnitude) *magnitude = ok ? _factors.magnitude(row, column) : 0.0;
    if (angle) *angle = ok ? _factors.angle(row, column) : 0.0;
}

// A row holds four pairs of magnitude and angle, so even components are magnitudes and odd ones
// angles, given in degrees and stored in radians. Row 1, component 3 with value 90 puts 1.5708 at
// position 11.
void Storage::setFactor(int row, int component, double value) {
    if (row < 0 || row >= kPlanes || component < 0 || component >= 2 * kPlanes) return;
    _factors.values[8 * row + component] = component % 2 ? value / kDegreesPerRadian : value;
    _dirty = true;
}

// ---------------------------------------------------------------------------
// State, units, sets

bool Storage::isDirty() const {
    return _dirty;
}

void Storage::setCalibrated() {
    _dirty = true;
    _calibrationPresent = true;
}

// Built-in factors count as calibrated even when no calibration is present.
bool Storage::isCalibrated() const {
    return _calibrationPresent || isBuiltInFactors();
}

double Storage::getUnits(std::wstring* name) const {
    // Indexed without a check, so _units has to stay in range; readUnitsScheme and nextUnits see
    // to that.
    const UnitRow& unit = kUnits[_units];
    if (name) *name = unit.name;
    if (unit.factor != 0.0) return unit.factor;
    // Per kilogram: without a rotor mass the values are shown as g·mm, never
    // divided by zero.
    const double mass = getMass();
    return mass > 0.0 ? mass : 1.0;
}

// Brings loaded items into working state: an unknown unit falls back to index 0, an unknown scheme
// is reset in the item itself. Until this has run, the test-scheme flag may still describe the
// previous workpiece.
bool Storage::readUnitsScheme() {
    const int units = _unitsItem->getInt();
    _units = units >= 0 && units < kUnitCount ? units : 0;
    if (scheme() < 0 || scheme() >= kSchemeCount) _schemeItem->setInt(0);
    _testScheme = scheme() == kTestScheme;
    return _testScheme;
}

int Storage::scheme() const {
    return _schemeItem->getInt();
}

// Steps through the units in a circle, from the last back to the first.
void Storage::nextUnits() {
    _units = (_units + 1) % kUnitCount;
    _dirty = true;
}

// Planes not in use keep their old tolerance. Writes to the current set only.
void Storage::setAllTolerances(double value) {
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (isPlaneUsed(plane)) at(plane, column::kTolerance) = value;
    _dirty = true;
}

// Table and crank pointers move together, so both always belong to one set. Other numbers leave
// the selection unchanged.
void Storage::selectParamSet(int set) {
    if (set == 0) {
        _params = &_primary;
        _crank = &_primaryCrank;
    } else if (set == 1) {
        _params = &_alternative;
        _crank = &_alternativeCrank;
    }
}

// Compares exactly, without a tolerance, so the smallest difference in one value counts as a
// change.
bool Storage::hasAltChanges() const {
    return _primary != _alternative || _primaryCrank != _alternativeCrank;
}

void Storage::copyToAlt() {
    _alternative = _primary;
    _alternativeCrank = _primaryCrank;
}

// ---------------------------------------------------------------------------
// Drive and small values

bool Storage::setDriveMode(int mode) {
    _driveMode = mode;
    _beltOnly = mode == 2;
    return _beltOnly;
}

// Turns a choice into a drive type. Mode 3 offers both types, so 0 and 1 pass unchanged. Modes 1
// and 2 offer a single entry, choice 0, which becomes type 0 or 1. Other choices give -1, apart
// from -2, which is passed through.
int Storage::mapDriveChoice(int choice, bool asIs) const {
    if (asIs || choice == -2) return choice;
    if (_driveMode == 3 && (choice == 0 || choice == 1)) return choice;
    if (choice == 0 && (_driveMode == 1 || _driveMode == 2)) return _driveMode - 1;
    return -1;
}

double Storage::getCalibrate(int index) const {
    return index >= 0 && index < 2 ? _calibrate[index] : 0.0;
}

void Storage::setCalibrate(int index, double value) {
    if (index >= 0 && index < 2) _calibrate[index] = value;
}

// The stored frequency holds only for the speed ratio it was saved with. Saved at ratio 2.0 and
// asked for at 2.5, it gives 0.0; a difference below 0.001 is taken as rounding.
double Storage::getSpeedHz() const {
    if (std::fabs(_speedHzRatioItem->getFloat() - getSpeedRatio()) < 0.001)
        return _speedHzItem->getFloat();
    return 0.0;
}

void Storage::setSpeedHz(double hz) {
    _speedHzItem->setFloat(hz);
    // Saved along with the frequency, so that getSpeedHz can tell when the drive has changed.
    _speedHzRatioItem->setFloat(getSpeedRatio());
}

double Storage::getTrialAngle(int index) const {
    return index >= 0 && index < kPlanes ? _trialAngles[index] : 0.0;
}

void Storage::setTrialAngle(int index, double degrees) {
    if (index >= 0 && index < kPlanes) _trialAngles[index] = degrees;
}

bool Storage::isExceeded(int index) const {
    return index >= 0 && index < kPlanes && _exceeded[index];
}

void Storage::setExceeded(int index, bool exceeded) {
    if (index >= 0 && index < kPlanes) _exceeded[index] = exceeded;
}

double Storage::getCrankParam(int index) const {
    return index >= 0 && index < kCrankCount ? (*_crank)[index] : 0.0;
}

// Writes to the crank values of the current set.
void Storage::setCrankParam(int index, double value) {
    if (index < 0 || index >= kCrankCount) return;
    (*_crank)[index] = value;
    _dirty = true;
}

void Storage::setDftFreq(int index, double value) {
    if (index < 0 || index >= kPlanes) return;
    _dftFreqs[index] = value;
    _dirty = true;
}

double Storage::getDftFreq(int index) const {
    return index >= 0 && index < kPlanes ? _dftFreqs[index] : 0.0;
}

// ---------------------------------------------------------------------------
// Calibration runs and channels

void Storage::copyCalibRuns(double* table, bool toStore) {
    if (!table) return;
    int planes[kPlanes];
    int n = 0;
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (isCorrectionPlane(plane)) planes[n++] = plane;

    double* destination = toStore ? _calibRuns.data() : table;
    // Clears the target first, so runs and pairs of planes that are not correction planes read as
    // zero instead of keeping old values.
    std::fill_n(destination, kCalibValues, 0.0);
    // Run k of the store holds the run with the trial mass in the k-th
    // correction plane (k = 0: none); its pairs are the correction planes in
    // order. The table is indexed by plane number instead.
    for (int k = 0; k <= n; ++k) {
        // With correction planes 1 and 4, run 2 belongs to plane 4. Its second pair lies at 2 * 8
        // + 2 = 18 in the store and at 4 * 8 + 6 = 38 in the table.
        const int tableRow = k == 0 ? 0 : planes[k - 1];
        for (int i = 0; i < n; ++i) {
            double* stored = &_calibRuns[k * 8 + 2 * i];
            double* given = &table[tableRow * 8 + 2 * (planes[i] - 1)];
            if (toStore)
                std::copy_n(given, 2, stored);
            else
                std::copy_n(stored, 2, given);
        }
    }
}

// Builds the list of support indexes, with -1 for a channel without a sensor, and returns its
// length. Entries past that length are 0, which is also a valid index, so callers must go by the
// count. The pointer leads to a member array whose contents a later call may change.
int Storage::getChannelList(const int** list) {
    const int supports = getSupportCount();
    std::array<int, kMaxChannels> channels{};
    int n = 0;
    if (_testScheme && supports > 2) {
        // The support index of a test-scheme plane names a sensor; a value
        // from a damaged file that is no support index gives no channel.
        auto support = [this](int plane) {
            // The range is tested before the cast, since converting a double that does not fit an
            // int is undefined. NaN fails both comparisons and gives -1.
            const double value = at(plane, column::kTestSupport);
            return value >= 0.0 && value < kPlanes ? static_cast<int>(value) : -1;
        };
        channels[n++] = support(1);
        channels[n++] = -1;
        channels[n++] = support(3);
    } else {
        const Config::Item& planes = mainConfig().item(setting::planes);
        for (int i = 0; i < kPlanes; ++i)
            if (planes.getBool(i)) channels[n++] = i;
        // Puts an empty channel after the first one: supports 0 and 3 become 0, -1, 3. The shift
        // runs from the end so that no entry is overwritten before it has been moved.
        if (getPlaneMode() != 0 && n >= 2) {
            for (int k = n; k > 1; --k)
                channels[k] = channels[k - 1];
            channels[1] = -1;
            ++n;
        }
    }
    // The worker thread and the window thread both ask for the list; it is
    // rewritten only where it changed, so that the usual call, which finds it
    // as it was, writes nothing another thread could be reading.
    for (int k = 0; k < kMaxChannels; ++k)
        if (_channels[k] != channels[k]) _channels[k] = channels[k];
    if (list) *list = _channels.data();
    return n;
}
