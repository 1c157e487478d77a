#pragma once
// Fixed correction positions of the planes and the splitters that spread one
// plane's correction over them.
//
// A plane corrected at constructive angles takes masses only at N positions
// evenly spaced around it (bolts, holes); a drilled plane takes holes of a
// given diameter and wall spacing around its circumference. ConstrPositions
// keeps per plane the table of positions (angle, planned amount, installed
// amount) and the cursor that steps the operator through them; a splitter
// lives for one split and puts the correction onto the positions nearest to
// the correction angle so that the residual unbalance becomes as small as the
// positions allow.
//
// Planes are numbered 1-4 where an operation takes a plane and 0-3 (the index)
// where it takes an index; operations given a plane without positions or an
// index above 3 do nothing and answer 0, -1 or false.
#include <utility>
#include <vector>

#include "workpiece/Types.h"

class LoggerBase;

// What the positions read from the workpiece's parameter store, at the moment
// of use. The workpiece implements it over its store (StoreConstrSource below
// forwards to a store with the same operation names).
class ConstrPlaneSource {
public:
    virtual ~ConstrPlaneSource() = default;
    // The machine-test rotor's scheme.
    virtual bool isTestScheme() const = 0;
    // Parameter of the current set: row 1-4 is the plane, column 0-13.
    virtual double getParam(int row, int column) const = 0;
    // Plane 1-4 corrected by adding at constructive angles.
    virtual bool isConstrAngles(int plane) const = 0;
    // Plane 1-4 corrected by drilling (axial or radial).
    virtual bool isDrilling(int plane) const = 0;
    virtual bool isRadialDrilling(int plane) const = 0;
    // Drill point angle of plane 1-4, degrees (120 when the column is 0).
    virtual double getDrillAngle(int plane) const = 0;
    // Trial-mass angle of plane index 0-3, degrees.
    virtual double getTrialAngle(int index) const = 0;
    // The plane index's correction cannot be split within its limits.
    virtual void setExceeded(int index, bool exceeded) = 0;
};

// Forwards every read to a store object that has operations of these names.
template <class Store>
class StoreConstrSource final : public ConstrPlaneSource {
public:
    explicit StoreConstrSource(Store& store) : _store(store) {}
    bool isTestScheme() const override { return _store.isTestScheme(); }
    double getParam(int row, int column) const override { return _store.getParam(row, column); }
    bool isConstrAngles(int plane) const override { return _store.isConstrAngles(plane); }
    bool isDrilling(int plane) const override { return _store.isDrilling(plane); }
    bool isRadialDrilling(int plane) const override { return _store.isRadialDrilling(plane); }
    double getDrillAngle(int plane) const override { return _store.getDrillAngle(plane); }
    double getTrialAngle(int index) const override { return _store.getTrialAngle(index); }
    void setExceeded(int index, bool exceeded) override { _store.setExceeded(index, exceeded); }

private:
    Store& _store;
};

// One position: planned amount (mass in g, or hole depth in mm on a drilled
// plane), angle in degrees, and what the operator installed there (-1 once
// the workpiece has taken it into account).
struct ConstrEntry {
    double amount = 0;
    double angle = 0;
    double installed = 0;
};

class ConstrPositions {
public:
    // Most positions one plane may have; the counts come from workpiece
    // files, which may be damaged.
    static constexpr int kMaxPositions = workpiece::kMaxPositions;

    explicit ConstrPositions(ConstrPlaneSource* source) : _source(source) {}

    // Where the splitters' diagnostics go ("calcs" of the workpiece); may be
    // null.
    void setLogger(LoggerBase* log) { _log = log; }

    // Rebuilds all tables from the store; returns the own-table mask (bit i
    // for plane index i). A plane whose positions cannot be laid out (a
    // drilled plane whose drill diameter and wall do not add up to a positive
    // pitch, or a count of positions beyond kMaxPositions) gets no table and
    // is refused: refusal() says why, and the reason is logged.
    int build();
    // The reason plane 1-4's positions could not be laid out from the
    // store's values as they stand now, or null (also for a plane without
    // positions).
    const char* checkPlane(int plane) const;
    // Bit i for the plane index i refused by the last build.
    int refusedMask() const;
    // The reason the plane index was refused (Russian, for the log and the
    // operator), or null when it was not.
    const char* refusal(int index) const;
    // Bit mask of the constructive-angle planes whose positions follow those
    // of plane index p: all of them for the first constructive-angle plane,
    // else p's own bit (0 when p is not such a plane).
    int sharedPlanes(int index) const;
    // Recentres a drilled plane's positions on an angle.
    void centreOnAngle(int index, double angle);
    // The next position to take for a correction at the angle, as an index
    // within the plane, or -1. Moves the plane's cursor's previous value.
    int nextPosition(double angle, int index, bool anyAmount);
    // Spreads the correction (unbalance U, g mm, at the angle) over the
    // plane's positions; true when the residual is within the tolerance. Sets
    // the plane's exceeded flag in the store.
    bool split(int index, bool force, double unbalance, double angle);
    // Angular spacing of the holes of drilled plane 1-4, degrees (0 for
    // another plane).
    double drillStep(int plane) const;

    // Lays the positions of the plane index and of the planes that share them
    // out from an angle g: m, m + h, m + 2h, ... with h = 360 / n and
    // m = |g - floor(g / h) h|. Returns the mask of the planes laid out (their
    // trial angles become g in the store: the workpiece sets them). Nothing
    // (0) unless the plane has constructive angles.
    int layOutFromAngle(int index, double angle);

    // Takes the entry at the plane's current position and steps the cursor
    // to the next position for a correction at the angle (the plane's
    // unbalance angle); the count of positions placed grows by one. False
    // (nothing taken) for an index above 3 or without a current position.
    bool takeNext(int index, double angle, bool anyAmount, ConstrEntry* taken);
    // Restarts the placement of a plane that has placed positions: the cursor
    // goes back to the first position for the angle and the same number of
    // positions is taken again. False when nothing had been placed; taken is
    // the last entry taken.
    bool restart(int index, double angle, bool anyAmount, ConstrEntry* taken);
    // Machine test: the plane's first two positions receive these (amount,
    // angle) pairs and the cursor is put on the first of them to take.
    void setTestPair(int index, double amount1, double angle1, double amount2, double angle2);
    // The installed amount of the position last taken (the one the operator
    // was shown and installed at), when there is one.
    void setInstalled(int index, double amount);
    // Every installed amount of the plane index reads -1: the workpiece has
    // taken them into account.
    void markAccounted(int index);

    // Table of the plane index (zeros and -1 outside).
    int count(int index) const;
    int first(int index) const;
    int previous(int index) const;
    int current(int index) const;
    int placed(int index) const;
    // The position last taken (-1: none since the last split or restart).
    int shown(int index) const;
    int ownMask() const { return _ownMask; }
    // Entry `position` of the plane index (a zero entry outside).
    ConstrEntry entry(int index, int position) const;

private:
    struct PlaneTable {
        int first = 0;
        int previous = -1;
        int current = -1;
        int count = 0;
        int placed = -1;
        int shown = -1;
        const char* refusal = nullptr;
    };

    bool hasPositions(int index) const;
    // Number of positions plane 1-4 gets from the store; 0 and a reason when
    // its values cannot lay them out.
    int countFor(int plane, const char** refusal) const;
    void fillPlane(int plane, std::vector<int>& filled);
    ConstrEntry* entryAt(int index, int position);

    ConstrPlaneSource* _source;
    LoggerBase* _log = nullptr;
    std::vector<ConstrEntry> _entries;
    PlaneTable _planes[4];
    int _ownMask = 0;
};

// Spreads one correction over the positions as masses. Each position takes
// at most `maximum` (g, 0: no limit); the amounts are masses at the radius.
class ConstrSplitter {
public:
    // Angles of the positions in degrees; step between neighbours, radians.
    ConstrSplitter(std::vector<double> angles, double step, double tolerance, double maximum,
                   double radius);
    virtual ~ConstrSplitter() = default;

    // Unbalance x (g mm) placed at position i: the amount stored there; the
    // result is the unbalance actually placed.
    virtual double putCorrection(double x, int i, bool exact);
    // Where the correction of an unbalance at the angle goes: masses are
    // added opposite it.
    virtual double toPlacementAngle(double angle) const;
    virtual int holesPerPosition() const { return 1; }

    // Puts the correction of an unbalance U (g mm) at the angle on the
    // positions; true when the residual exceeds the tolerance.
    bool distribute(double unbalance, double angle);

    int size() const { return static_cast<int>(_positions.size()); }
    double angle(int i) const { return _positions[i].first; }
    double amount(int i) const { return _positions[i].second; }
    // Residual unbalance (g mm) that distribute left.
    double residual() const { return _residual; }
    // Where the steps of distribute are logged; may be null.
    void setLogger(LoggerBase* log) { _log = log; }

protected:
    std::vector<std::pair<double, double>> _positions;  // (angle, amount)
    double _step;
    int _side = 1;
    double _tolerance;
    double _maximum;
    double _radius;
    double _residual = 0;
    LoggerBase* _log = nullptr;
};

// Spreads one correction over the hole positions of a drilled plane; the
// amounts are hole depths (mm), at most `maximum`, with `holes` holes drilled
// at each position (radial drilling: a row of holes). The density is given in
// g/cm3 as the plane stores it.
class ConstrDrillSplitter : public ConstrSplitter {
public:
    ConstrDrillSplitter(std::vector<double> angles, double step, double tolerance, double maximum,
                        double radius, double diameter, double pointAngleDeg, double density,
                        bool radial, int holes);

    double putCorrection(double x, int i, bool exact) override;
    double toPlacementAngle(double angle) const override;
    int holesPerPosition() const override { return _holes; }

    // Unbalance (g mm) of one hole of that depth: point cone and cylinder,
    // its lever the radius (axial) or the distance of the removed material's
    // centroid from the axis (radial).
    double holeUnbalance(double depth) const;

private:
    double _diameter;
    double _beta;     // (180 - point angle) / 2, radians
    double _density;  // g/mm3
    bool _radial;
    int _holes;
};
