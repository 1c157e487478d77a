// The workpiece object: construction from the machine settings, the
// operations that forward to the parameter store, the result table and the
// parameter texts.
#include "workpiece/Piece.h"

#include <time.h>

#include <cmath>
#include <cstring>

#include "settings/Logger.h"
#include "settings/Settings.h"
#include "workpiece/ProtocolWriter.h"
#include "workpiece/Solver.h"

using namespace workpiece;

namespace {

// The item is looked up again on each call and nothing is kept here, so callers such as setParam
// and checkParams work from the settings as they stand at that moment.
Config::Item& settingItem(int id) {
    return mainConfig().item(id);
}

// Takes the zero-based plane index, 0 to kPlanes - 1. Plane numbers elsewhere in this code start
// at 1, so a plane number must be lowered by one before it is tested here.
bool validIndex(int index) {
    return index >= 0 && index < kPlanes;
}

// One pointer shared by all workpieces and not owned here. It stays null until setProtocolWriter
// is called, and makeProtocol reports that case with 1.
ProtocolWriter* gProtocolWriter = nullptr;

}  // namespace

// Replaces the registered writer without deleting the old one. The caller must keep the writer
// alive while it is registered; passing null unregisters it.
void setProtocolWriter(ProtocolWriter* writer) {
    gProtocolWriter = writer;
}

ProtocolWriter* protocolWriter() {
    return gProtocolWriter;
}

// Seconds and milliseconds come from a single clock reading, so they belong to the same instant.
// Two separate readings could straddle a second boundary.
LocalTime LocalTime::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // localtime_r fills this local structure instead of the static buffer that localtime shares
    // between callers.
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    LocalTime t;
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become January 2025. The day of the
    // week is left as it comes, with 0 for Sunday.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.dayOfWeek = local.tm_wday;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    // Integer division drops the remainder, so 999,999,999 ns gives 999 and the field never
    // reaches 1000.
    t.millisecond = static_cast<int>(ts.tv_nsec / 1'000'000);
    return t;
}

std::unique_ptr<WorkpieceBase> createPiece() {
    return std::make_unique<Piece>();
}

// ---------------------------------------------------------------------------
// Life cycle

Piece::Piece()
    : _logger(createLogger("calcs")), _texts(_storage, mainConfig()), _extraction(_logger.get()) {
    // The logger may be null, hence the check. _constr and _extraction get only the raw pointer;
    // ownership stays with _logger.
    if (_logger) _logger->open(true);
    _constr.setLogger(_logger.get());

    const Config::Item& revolution = settingItem(setting::revolution);
    const Config::Item& weight = settingItem(setting::weight);
    const Config::Item& gearType = settingItem(setting::gearType);
    const Config::Item& direction = settingItem(setting::defaultDirection);
    // Elements 0 and 1 of the setting go to the store as a pair. The limits and the drive mode are
    // set before newPiece, so they are already in place when the new workpiece is started.
    _storage.setSpeedLimits(revolution.getFloat(0), revolution.getFloat(1));
    _storage.setMassLimits(weight.getFloat(0), weight.getFloat(1));
    // The mode is a two-bit mask: element 0 of the setting gives 1, element 1 gives 2, and both
    // together give 3. checkParams tests the same two elements against drive types 0 and 1.
    _storage.setDriveMode((gearType.getBool(0) ? 1 : 0) + (gearType.getBool(1) ? 2 : 0));
    _storage.newPiece(direction.getInt(0));

    _seriesStart = LocalTime::now();
    // newPiece was given element 0 of the direction setting. The drive type can be read from the
    // store only afterwards, so the direction is set again here, from element 1 if the drive is a
    // belt.
    setParam(general::kDirection, direction.getInt(isBeltDrive() ? 1 : 0));
}

// Members go in reverse order: the history file is closed and the logger
// goes last. Nothing is saved.
Piece::~Piece() = default;

// ---------------------------------------------------------------------------
// Files

bool Piece::loadOrSave(std::wstring_view name, bool save, bool copyToAlt) {
    // The parameters of an old series are not the workpiece's current ones,
    // and its file may be gone for good.
    if (save && _fromHistory) {
        logLine(_logger.get(), "loadOrSave: a series from the history is not written to db");
        return false;
    }
    // The store's result is returned unchanged, but the history flags below are updated even when
    // it is false.
    const bool ok = _storage.loadOrSave(name, save, copyToAlt);
    if (!save) _fromHistory = false;
    // A load and a save both end the history view. The refused save above returns earlier and
    // leaves it as it was.
    _historyView = false;
    // A name under which nothing could be written does not stick.
    if (_name.empty() && (ok || !save)) _name = name;
    return ok;
}

bool Piece::loadOrSaveFactors(double* eight, bool save) {
    return _storage.loadOrSaveFactors(eight, save);
}

// Returns 1 when no writer is registered, otherwise whatever the writer returns. The writer
// receives this object and the path pointer as given, null included.
int Piece::makeProtocol(bool kind, const std::wstring* path) {
    ProtocolWriter* writer = protocolWriter();
    if (!writer) {
        logLine(_logger.get(), "makeProtocol: no protocol writer");
        return 1;
    }
    return writer->write(*this, kind, path);
}

// ---------------------------------------------------------------------------
// Parameters

int Piece::setParam(int index, int value) {
    // The value must be stored before the check below, because isBeltDrive reads the drive type
    // back from the store.
    int result = _storage.setParam(index, value);
    if (index == general::kDriveType) {
        // The rotation direction follows the drive: the belt turns the other
        // way round on some machines.
        const Config::Item& direction = settingItem(setting::defaultDirection);
        // This overwrites any direction chosen earlier, so a caller setting both must set the
        // drive type first. The returned value is then the one from storing the direction.
        result = _storage.setParam(general::kDirection, direction.getInt(isBeltDrive() ? 1 : 0));
    }
    return result;
}

void Piece::setPlaneParam(int index, double value) {
    _storage.setPlaneParam(index, value);
}
void Piece::toggleParam(int index) {
    _storage.toggleParam(index);
}
void Piece::swapPlaneDistances() {
    _storage.swapPlaneDistances();
}
int Piece::nextPlane(int plane, bool correctionOnly) {
    return _storage.nextPlane(plane, correctionOnly);
}
int Piece::prevPlane(int plane, bool correctionOnly) {
    return _storage.prevPlane(plane, correctionOnly);
}
int Piece::lastPlane(bool correctionOnly) {
    return _storage.lastPlane(correctionOnly);
}
void Piece::setTrialAngle(int index, double degrees) {
    _storage.setTrialAngle(index, degrees);
}
std::wstring Piece::getString(std::string_view key) {
    return _storage.getString(key);
}
void Piece::clearTrialAngles() {
    _storage.clearTrialAngles();
}
void Piece::keepConstrAngles() {
    _storage.keepConstrAngles();
}

// Both values are read into locals first, so a caller may pass null for the one it does not need.
void Piece::getFactor(int row, int column, double* magnitude, double* angle) {
    double m = 0.0;
    double a = 0.0;
    _storage.getFactor(row, column, &m, &a);
    if (magnitude) *magnitude = m;
    // The store gives the angle in radians and callers get degrees: pi / 2 becomes 90.
    if (angle) *angle = wrapDegrees(a * 180.0 / M_PI);
}

void Piece::setFactor(int row, int component, double value) {
    _storage.setFactor(row, component, value);
}
int Piece::getParamStyle(int index) {
    return _storage.getParamStyle(index);
}
void Piece::clearPlane(int index) {
    _storage.clearPlane(index);
}

void Piece::clearExceeded() {
    for (int k = 0; k < kPlanes; ++k)
        _storage.setExceeded(k, false);
}

bool Piece::isPlaneOn(int plane) {
    return _storage.isPlaneOn(plane);
}
bool Piece::isCorrectionPlane(int plane) {
    return _storage.isCorrectionPlane(plane);
}
bool Piece::isVPlane(int plane) {
    return _storage.isVPlane(plane);
}
bool Piece::isAddingMass(int plane) {
    return _storage.isAddingMass(plane);
}
bool Piece::isRemovingMass(int plane) {
    return _storage.isRemovingMass(plane);
}
bool Piece::isCentring(int plane) {
    return _storage.isCentring(plane);
}
bool Piece::isToleranceIndex(int index) {
    return _storage.isToleranceIndex(index);
}
bool Piece::isParamValid(int index, int column) {
    return _storage.isParamValid(index, column);
}
bool Piece::isRemovingAtAngles(int plane) {
    return _storage.isRemovingAtAngles(plane);
}
bool Piece::isConstrAngles(int plane) {
    return _storage.isConstrAngles(plane);
}
bool Piece::isArcMass(int plane) {
    return _storage.isArcMass(plane);
}
bool Piece::isDrilling(int plane) {
    return _storage.isDrilling(plane);
}
bool Piece::isRadialDrilling(int plane) {
    return _storage.isRadialDrilling(plane);
}
bool Piece::isMillingFlat(int plane) {
    return _storage.isMillingFlat(plane);
}
bool Piece::isMillingArc(int plane) {
    return _storage.isMillingArc(plane);
}
int Piece::getPlaneMode() {
    return _storage.getPlaneMode();
}
bool Piece::isSinglePlaneFactors() {
    return _storage.isSinglePlaneFactors();
}
bool Piece::isDiscRotorFactors() {
    return _storage.isDiscRotorFactors();
}
bool Piece::isBearingFactors() {
    return _storage.isBearingFactors();
}

// Tells whether at least one correction plane is measured through a channel that has the setting
// switched on; the search stops at the first match.
bool Piece::hasSbSensors() {
    const Config::Item& sb = settingItem(setting::sbSensors);
    const bool byPosition = getSupportCount() > 2;
    const int* list = nullptr;
    const int n = _storage.getChannelList(&list);
    for (int plane = 1; plane <= kPlanes; ++plane) {
        if (!_storage.isCorrectionPlane(plane)) continue;
        int channel = plane - 1;
        // With more than two supports the channel is simply plane - 1. Otherwise it comes from the
        // channel list: with a list of {2, 0}, plane 1 uses channel 2, plane 2 uses channel 0, and
        // plane 3 lies beyond the list and gets -1.
        if (!byPosition) channel = (list && plane - 1 < n) ? list[plane - 1] : -1;
        // The range check drops the -1 set above and keeps a list entry outside 0 to kPlanes - 1
        // from being used as an element number.
        if (channel >= 0 && channel < kPlanes && sb.getBool(channel)) return true;
    }
    return false;
}

bool Piece::isTestScheme() {
    return _storage.isTestScheme();
}
bool Piece::isBuiltInFactors() {
    return _storage.isBuiltInFactors();
}
bool Piece::hasPlanes() {
    return _storage.hasPlanes();
}
void Piece::getGeometry(PlaneGeometry* out) {
    _storage.getGeometry(out);
}
bool Piece::hasAltDistances() {
    return _storage.hasAltDistances();
}
bool Piece::hasDistances() {
    return _storage.hasDistances();
}
bool Piece::isPlaneUsed(int plane) {
    return _storage.isPlaneUsed(plane);
}
bool Piece::hasNoMandrel() {
    return _storage.hasNoMandrel();
}
bool Piece::isExceeded(int index) {
    return _storage.isExceeded(index);
}
// Only type 1 counts as a belt. Every other value takes element 0 of the direction setting in
// setParam and in the constructor.
bool Piece::isBeltDrive() {
    return _storage.getDriveType() == 1;
}
bool Piece::isReverseRotation() {
    return _storage.isReverseRotation();
}
bool Piece::isCalibrated() {
    return _storage.isCalibrated();
}
bool Piece::isFactorsComputed() {
    return _factorsComputed;
}
// Clears only the flag; the coefficients in the store keep their values.
void Piece::discardComputedFactors() {
    _factorsComputed = false;
}
bool Piece::isDirty() {
    return _storage.isDirty();
}
bool Piece::isResultValid() {
    return _resultsValid;
}

// Returns false at the first condition that fails. Only a refusal by checkPlane is logged here, so
// the other refusals give the caller no reason.
bool Piece::checkParams() {
    const Config::Item& gearType = settingItem(setting::gearType);
    const int drive = _storage.getDriveType();
    // The selected drive must still be enabled in the machine settings, since a stored workpiece
    // may name one that is not.
    if (drive == 0 && !gearType.getBool(0)) return false;
    if (drive == 1 && !gearType.getBool(1)) return false;
    if (_storage.getSpeed() == 0.0 || _storage.getMass() == 0.0) return false;
    if (_storage.isDiscRotorFactors()) {
        PlaneGeometry g;
        _storage.getGeometry(&g);
        if (g.g[1] == 0.0) return false;
    }
    bool anyPlane = false;
    // nextPlane starts from 0 and returns 0 when there are no more planes. Passing false includes
    // planes that are not correction planes.
    for (int plane = _storage.nextPlane(0, false); plane != 0;
         plane = _storage.nextPlane(plane, false)) {
        anyPlane = true;
        const int index = plane - 1;
        // Positions that cannot be laid out (a damaged or mistyped drill
        // pitch or count) refuse the workpiece rather than divide or size by
        // them.
        if (const char* why = _constr.checkPlane(plane)) {
            logLine(_logger.get(), "Плоскость %d не принята: %s", plane, why);
            return false;
        }
        for (int col = 1; col <= 13; ++col) {
            // The columns the plane shows are those with a value text; an
            // empty text is an entered number, which must be acceptable.
            const wchar_t* text = getParamText(plane * kColumns + col, -1);
            // A null text ends the scan instead of skipping one column, so the columns after the
            // first missing text are not checked. A non-empty text is a choice or a computed text
            // and needs no number check.
            if (!text) break;
            if (*text == L'\0' && !_storage.isParamValid(index, col)) return false;
        }
    }
    // A workpiece without a single plane is refused even if everything else is in order.
    return anyPlane;
}

double Piece::getSpeed() {
    return _storage.getSpeed();
}
double Piece::getMass() {
    return _storage.getMass();
}
int Piece::getDriveType() {
    return _storage.getDriveType();
}
double Piece::getRadius(int plane) {
    return _storage.getRadius(plane);
}
double Piece::getTolerance(int plane) {
    return _storage.getTolerance(plane);
}
int Piece::getRowIndex(int row) {
    return _storage.getRowIndex(row);
}
double Piece::getParamByIndex(int index) {
    return _storage.getParamByIndex(index);
}
double Piece::getDrillDiameter(int plane) {
    return _storage.getDrillDiameter(plane);
}
double Piece::getWallThickness(int plane) {
    return _storage.getWallThickness(plane);
}
double Piece::getMaxDrillDepth(int plane) {
    return _storage.getMaxDrillDepth(plane);
}
double Piece::getDrillDensity(int plane) {
    return _storage.getDrillDensity(plane);
}
int Piece::countPlanes(bool correctionOnly) {
    return _storage.countPlanes(correctionOnly);
}
double Piece::getTrialAngle(int index) {
    return _storage.getTrialAngle(index);
}
double Piece::getBeltDiameter(int which, bool useDefault) {
    return _storage.getBeltDiameter(which, useDefault);
}
double Piece::getUnits(std::wstring* name) {
    return _storage.getUnits(name);
}
void Piece::nextUnits() {
    _storage.nextUnits();
}
bool Piece::hasAltChanges() {
    return _storage.hasAltChanges();
}
void Piece::copyToAlt() {
    _storage.copyToAlt();
}
int Piece::changeScheme(int delta) {
    return _storage.changeScheme(delta);
}
void Piece::setSpeedHz(double hz) {
    _storage.setSpeedHz(hz);
}
double Piece::getSpeedHz() {
    return _storage.getSpeedHz();
}
void Piece::setCrankParam(int parameter, double value) {
    _storage.setCrankParam(parameter, value);
}
// Returns the number of entries and passes the list back through the pointer; hasSbSensors also
// allows for a list that stays null.
int Piece::getChannelList(const int** list) {
    return _storage.getChannelList(list);
}

// ---------------------------------------------------------------------------
// Texts

const wchar_t* Piece::getParamText(int index, int value) {
    return _texts.getText(index, value);
}
const wchar_t* Piece::getMassParamText(int column, int value) {
    return _texts.getMassText(column, value);
}
const wchar_t* Piece::getConstrParamText(int column, int value) {
    return _texts.getConstrText(column, value);
}

// Centring is tested first, so it wins if the plane also counts as adding mass. Any plane that is
// neither is shown as removal.
const wchar_t* Piece::getCorrectionKindText(int plane) {
    if (_storage.isCentring(plane)) return L"Центрирование";
    if (_storage.isAddingMass(plane)) return L"Добавление";
    return L"Удаление";
}

std::wstring Piece::getName(bool series) {
    return series ? _seriesName : _name;
}

// ---------------------------------------------------------------------------
// Result table

void Piece::getResult(int row, int index, double* value, double* angle) {
    // Outside the table the outputs are left untouched, so the caller should set them beforehand.
    // Either pointer may be null.
    if (!ResultTable::inRange(row, index)) return;
    if (value) *value = _results.value(row, index);
    if (angle) *angle = _results.angle(row, index);
}

// Reads row 2 for the unbalance and row 1 otherwise. A bad index gives 0.0, which cannot be told
// from a stored zero.
double Piece::getResultValue(int index, bool unbalance) {
    return validIndex(index) ? _results.value(unbalance ? 2 : 1, index) : 0.0;
}

double Piece::getResultAngle(int index, bool unbalance) {
    return validIndex(index) ? _results.angle(unbalance ? 2 : 1, index) : 0.0;
}

void Piece::setResult(int row, int index, double value, double angle) {
    if (!ResultTable::inRange(row, index)) return;
    _results.set(row, index, value, angle);
    logLine(_logger.get(), "set res %d[%d] = %lg, %lg", row, index, value, angle);
    // The sum is formed only when index 2 is written, so index 0 of the same row must be set
    // before it. Writing index 0 alone leaves the old sum in index 1.
    if (index == 2 && _storage.isSinglePlaneFactors()) {
        // With single-plane coefficients plane 2 shows what the two outer
        // planes carry together.
        const Complex sum = fromPolarDegrees(_results.value(row, 0), _results.angle(row, 0)) +
                            fromPolarDegrees(_results.value(row, 2), _results.angle(row, 2));
        // The two are added as vectors: 3 at 0 degrees and 4 at 90 degrees give 5 at about 53.13
        // degrees. The sum goes straight into the table, so it is not logged.
        _results.set(row, 1, std::abs(sum), angleDegrees(sum));
    }
}

// Takes or restores a snapshot of the result table or of the coefficients. Only the numbers are
// copied; flags such as _resultsValid and _factorsComputed stay as they are.
void Piece::copyResults(double** buffer, bool restore, bool factors) {
    if (!buffer) return;
    double* live = factors ? _storage.getFactors()->data() : _results.values.data();
    // The two tables have their own sizes and the buffer does not record which it holds, so a
    // restore must pass the same factors value as the call that took the snapshot.
    const std::size_t size = factors ? FactorMatrix::kSize : ResultTable::kSize;
    if (!restore) {
        // Whatever the pointer named is the caller's: the snapshot only
        // replaces the pointer.
        *buffer = new double[size];
        // The new array belongs to the caller until a restore frees it. A caller that drops the
        // snapshot must release it with delete[].
        std::memcpy(*buffer, live, size * sizeof(double));
        return;
    }
    // Without a snapshot the live values stay. Since a restore sets the pointer to null, a second
    // restore ends here and frees nothing twice.
    if (!*buffer) return;
    std::memcpy(live, *buffer, size * sizeof(double));
    delete[] * buffer;
    *buffer = nullptr;
}
