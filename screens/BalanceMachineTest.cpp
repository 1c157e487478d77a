// The balancing screen's machine-test steps: what the current step of the
// test asks of each plane column. The two test planes (plane indexes 0 and
// 2) carry the balancing masses, the added unbalances and the stationary and
// travelling test masses; the third plane between them (index 1) carries the
// control mass of the Umar check.
#include "screens/BalanceController.h"
#include "workpiece/Types.h"
#include "workpiece/WorkpieceBase.h"

namespace {

constexpr int kPlanes = 4;
constexpr int kThirdPlane = 1;
// The Umar check moves the control mass by 30° per run; its last position.
constexpr double kLastControlAngle = 330;

}  // namespace

int BalanceController::isoStep() {
    return _piece->countTestRuns(_piece->getRunIndex(nullptr) + 1);
}

bool BalanceController::isoTwoMassStep() {
    const int n = isoStep();
    return (n >= 19 && n <= 29) || n == 31 || n == 32;
}

BalanceController::IsoTask BalanceController::isoTask(int index) {
    if (!_piece->isTestScheme() || index < 0 || index > 2) return IsoTask::None;
    const int n = isoStep();
    bool flags[kPlanes] = {};
    if (index == kThirdPlane) {
        _piece->getTestDirection(flags, true, false);
        if (flags[kThirdPlane]) return IsoTask::Mass;
        // After the last control-mass run the mass comes off again before
        // the stationary and travelling masses go on.
        return n == 19 ? IsoTask::Remove : IsoTask::None;
    }
    // Steps the workpiece leaves to the screen: the corrections of the test
    // rotor, while the plane is above half its Umar (the limit of the run
    // with the turned coordinates); and a run without the test masses that
    // is still outside 5 × Umar (the run after the test shows the masses
    // still on: they come off as the instruction says, with no correction).
    const double d = _piece->getResultValue(index, true);
    const double umar = isoUmar();
    const bool withoutMasses = _piece->getRunIndex(nullptr) >= 30;
    flags[index] =
        (n >= 2 && n <= 5 && d > 0.5 * umar) || (n == 30 && withoutMasses && d > 5 * umar);
    _piece->getTestDirection(flags, false, false);
    if (!flags[index]) return IsoTask::None;
    if (!isoTwoMassStep()) return IsoTask::Mass;
    // Both masses go on at runs 19 and 31, the stationary first; at the other
    // steps of the two tests only the travelling mass moves.
    return _piece->isConstrPlaced(index) ? IsoTask::Stationary : IsoTask::Travelling;
}

double BalanceController::isoControlMass() {
    return _piece->getTestParam(kThirdPlane, 0);
}

double BalanceController::isoRemovalAngle() {
    return kLastControlAngle;
}
