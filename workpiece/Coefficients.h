#pragma once
// Influence coefficients: determined from calibration runs (one run without
// and one with a trial mass per plane), refined from a completed correction,
// the machine's built-in model K0..K3 fitted over the speed steps of a
// reference rotor, and the mandrel values. Plain data in, plain data out, in
// the conventions of the solver (workpiece/Solver.h).
#include <array>
#include <vector>

#include "workpiece/Solver.h"

class LoggerBase;

namespace workpiece {

// Calibration runs in the layout of the result table: row 0 the run without
// trial mass, row 1 + t the run with the trial mass in plane index t; entry c
// of a row is the vector of channel c (amplitude, phase in degrees).
using CalibrationTable = std::array<std::array<PolarValue, 4>, 5>;

struct CalibrationInput {
    CalibrationTable runs{};
    std::array<bool, 4> correction{};    // isCorrectionPlane(t + 1)
    std::array<bool, 4> vPlane{};        // isVPlane(t + 1)
    bool singlePlane = false;            // isSinglePlaneFactors
    bool discRotor = false;              // isDiscRotorFactors
    bool reverseRotation = false;        // isReverseRotation
    std::array<double, 4> trialMass{};   // _trialMasses, g
    std::array<double, 4> radius{};      // getRadius(t + 1) (test scheme: the test-mass radius)
    std::array<double, 4> trialAngle{};  // getTrialAngle(t), degrees
    double lever = 0.0;                  // getGeometry second value (disc rotor)
};

// New coefficients from the calibration runs, for every trial plane t and
// channel c that take part: the change the trial mass made on the channel
// divided by the trial unbalance m R at beta (disc rotor: the static pair of
// trial masses at 2 m R, the couple pair at m R L a quarter turn on). With
// single-plane coefficients only the V-plane carries a trial mass, so only its
// row is determined. Without average every entry of factors is replaced (0
// for what does not take part); with average a stored entry of magnitude 0
// takes the new value and every other one becomes the mean of both. Returns
// false and leaves factors alone when a new entry is not finite (a trial mass
// or radius of 0).
bool computeFactors(const CalibrationInput& input, bool average, ComplexFactors& factors,
                    LoggerBase* log = nullptr);

struct RefineInput {
    CalibrationTable calibration{};          // _calibTable
    std::array<bool, 4> correction{};        // isCorrectionPlane(k + 1)
    bool reverseRotation = false;            // isReverseRotation
    std::array<PolarValue, 4> unbalance{};   // result row 2 (D, lambda in degrees)
    std::array<Complex, 4> installedSums{};  // _installedSums as vectors (g, at their radian angle)
    std::array<double, 4> radius{};          // getRadius(k + 1)
    std::array<bool, 4> removing{};          // isRemovingMass(k + 1): material was taken off
};

// Refines the coefficients of the correction planes (one to four): the
// unbalance before correction (the result with the accounted corrections
// taken away: a mass added moved it by its vector, material removed by the
// opposite one) replaces the nominal trial unbalance, scaled by how the
// calibration runs express the initial state in trial units. Changes
// factors[t][c] for correction planes t and c only. False (factors
// unchanged) without correction planes, with singular responses or when a
// value is not finite.
bool refineFactors(const RefineInput& input, ComplexFactors& factors, LoggerBase* log = nullptr);

// One speed step of a speed series on one channel.
struct SpeedPoint {
    double speed = 0.0;  // min^-1
    double amplitude = 0.0;
    double phase = 0.0;  // radians
};

// The calibration screen keeps the sweep of its step 0 (no trial masses) in
// stored series slot 0 and the sweep of step p (trial mass in plane p) in slot
// p; storing a sweep empties the current series. So the baseline is stored
// slot 0 and the trial sweep of plane index k is stored slot k + 1, on the
// plane's channel (0 for the first correction plane, 1 for the last).
struct InternalFactorsInput {
    int planeIndex = 0;                // for the log
    bool lastPlane = false;            // the last correction plane (set 2), else the first
    std::vector<SpeedPoint> baseline;  // the sweep without trial masses
    std::vector<SpeedPoint> trial;     // the sweep with the trial mass in this plane
    double trialMass = 0.0;            // getTrialMass(k), g
    double radius = 0.0;               // getRadius(k + 1), mm
    std::array<double, 4> geometry{};  // getGeometry
};

// Fits the built-in model of one plane: with d the change the trial mass made
// at each speed f and disb the part of the trial unbalance that the plane's
// support sees, |d| / disb = K0 f + K1 and arg d (unwrapped across +-180) =
// K2 + K3 / f in degrees. Returns false with k all zero for fewer than two
// speed steps, sweeps that differ in length or speeds, equal speeds, a speed
// of 0 or a zero lever or trial unbalance.
bool fitInternalFactors(const InternalFactorsInput& input, std::array<double, 4>& k,
                        LoggerBase* log = nullptr);

// out[0..3] from the first, out[4..7] from the last correction plane; false
// when either fit failed (its four values are then 0).
bool computeInternalFactors(const InternalFactorsInput& first, const InternalFactorsInput& last,
                            std::array<double, 8>& out, LoggerBase* log = nullptr);

// A mandrel value: magnitude and angle in radians.
struct MandrelValue {
    double value = 0.0;
    double angle = 0.0;
};

// Per plane index: the mean of the previous run's and the current run's
// unbalance vectors for a plane that takes part, else (and with clear) 0.
std::array<MandrelValue, 4> computeMandrels(const std::array<PolarValue, 4>& previous,
                                            const std::array<PolarValue, 4>& current,
                                            const std::array<bool, 4>& takesPart, bool clear);

// Whether coefficients may be saved: every value finite and not all zero
// (what a calibration without signal leaves).
bool areSavableFactors(const double* values, std::size_t count);

}  // namespace workpiece
