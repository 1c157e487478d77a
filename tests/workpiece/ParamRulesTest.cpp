// The parameter rules: setParam, setPlaneParam, validity, plane enumeration
// and scheme changes.
#include <cmath>

#include "StorageFixture.h"

using namespace testing_workpiece;

namespace {

constexpr int idx(int row, int col) {
    return row * 14 + col;
}

class ParamRules : public StoreTest {
protected:
    // Two adding planes at arbitrary angles, radius 100, tolerance 50.
    void twoPlanes() {
        setPlane(store(), 1, {1, 100, 0, 200, 50, 100, 0, 0});
        setPlane(store(), 2, {1, 150, 0, 0, 50, 100, 0, 0});
    }
    void calibrate() {
        store().setFactor(0, 0, 1);
        store().setCalibrated();
    }
    bool matrixCleared() { return store().getFactors()->isZero(); }
};

// --- setPlaneParam: limits, units and the minimal-mass ladder ---------------

TEST_F(ParamRules, SpeedIsHeldWithinTheLimitsAndClearsTheFrequency) {
    store().setSpeedHz(25);
    store().setPlaneParam(idx(0, 0), 5000);
    EXPECT_EQ(store().getSpeed(), 2000);
    EXPECT_EQ(store().getSpeedHz(), 0);
    store().setPlaneParam(idx(0, 0), 100);
    EXPECT_EQ(store().getSpeed(), 400);
    store().setPlaneParam(idx(0, 2), 500);
    EXPECT_EQ(store().getMass(), 100);
    store().setPlaneParam(idx(0, 2), 0);
    EXPECT_EQ(store().getMass(), 0.1);
    // Row 0 columns that share a number with plane rules have none of them.
    store().setPlaneParam(idx(0, 10), 1);
    EXPECT_EQ(store().getParam(0, 10), 1);
}

TEST_F(ParamRules, TolerancesAreStoredInGmmWhateverTheUnit) {
    twoPlanes();
    store().nextUnits();  // гсм
    store().setPlaneParam(idx(2, 4), 12);
    EXPECT_EQ(store().getTolerance(2), 120);
    store().nextUnits();
    EXPECT_EQ(store().getTolerance(2), 120);
}

TEST_F(ParamRules, MinimalMassLadder) {
    struct Case {
        double tolerance, radius;
        int column;
        double entered;
        double minimalMass;
    };
    const Case cases[] = {
        {50, 100, 4, 50, 0.1},                               // ratio 0.5
        {800, 100, 4, 800, 5},                               // ratio 8
        {5, 100, 4, 5, 0.01},                                // ratio 0.05
        {100, 100, 5, 100, 0.1},                             // ratio 1: up to 1 is 0.1
        {100, 50, 5, 50, 1},                                 // ratio 2 after a new radius
        {2000, 100, 4, 2000, 10}, {50, 100, 8, 0.05, 0.05},  // entered below the ladder: kept
        {50, 100, 8, 3, 0.1},                                // above it: the ladder value
    };
    for (const Case& c : cases) {
        setPlane(store(), 1, {1, 0, 0, 0, c.tolerance, c.radius, 0, 0});
        store().setPlaneParam(idx(1, c.column), c.entered);
        EXPECT_EQ(store().getParam(1, 8), c.minimalMass)
            << c.tolerance << " / " << c.radius << " col " << c.column;
    }
}

TEST_F(ParamRules, NoLadderWithoutRadiusOrOnDrilledCentredAndMilledPlanes) {
    struct Case {
        double kind, method, radius;
    };
    const Case cases[] = {{0, 0, 0},   {1, 1, 100}, {1, 2, 100},
                          {2, 0, 100}, {1, 3, 100}, {1, 4, 100}};
    for (const Case& c : cases) {
        setPlane(store(), 1, {1, 0, 0, 0, 50, c.radius, c.kind, c.method, 4});
        store().setPlaneParam(idx(1, 4), 50);
        EXPECT_EQ(store().getParam(1, 8), 4) << c.kind << " " << c.method;
    }
    // Drilled: a new diameter gives the wall 0.3 D when there is none.
    setPlane(store(), 1, {1, 0, 0, 0, 50, 100, 1, 1, 0, 0});
    store().setPlaneParam(idx(1, 8), 10);
    EXPECT_EQ(store().getParam(1, 9), 3);
    store().setPlaneParam(idx(1, 8), 20);
    EXPECT_EQ(store().getParam(1, 9), 3);
}

TEST_F(ParamRules, AFirstPlaneSpreadsToPlanesThatShareItsSetting) {
    twoPlanes();
    store().setPlaneParam(idx(1, 4), 70);
    EXPECT_EQ(store().getTolerance(1), 70);
    EXPECT_EQ(store().getTolerance(2), 70);
    store().setPlaneParam(idx(2, 4), 90);
    EXPECT_EQ(store().getTolerance(1), 70);
    EXPECT_EQ(store().getTolerance(2), 90);
    // Different values: no spreading; distances never spread.
    store().setPlaneParam(idx(1, 4), 30);
    EXPECT_EQ(store().getTolerance(2), 90);
    store().setPlaneParam(idx(1, 1), 11);
    EXPECT_EQ(store().getParam(2, 1), 150);
    // Same value but another method: no spreading.
    setPlane(store(), 2, {1, 150, 0, 0, 30, 100, 0, 2});
    store().setPlaneParam(idx(1, 4), 40);
    EXPECT_EQ(store().getTolerance(2), 30);
}

TEST_F(ParamRules, PerKilogramUnitsRescaleTolerancesWithTheMass) {
    twoPlanes();
    setPlane(store(), 2, {1, 150, 0, 0, 80, 100, 0, 0});
    generalRow(store())[2] = 10;
    for (int i = 0; i < 3; ++i)
        store().nextUnits();
    store().setPlaneParam(idx(0, 2), 20);
    EXPECT_EQ(store().getMass(), 20);
    EXPECT_EQ(store().getTolerance(1), 100);
    EXPECT_EQ(store().getTolerance(2), 160);
    EXPECT_EQ(store().getParam(2, 8), 1);  // the ladder follows: 160 / 100
    // A tolerance entered per kilogram is stored in g·mm.
    setPlane(store(), 2, {1, 150, 0, 0, 0, 100, 0, 1});
    store().setPlaneParam(idx(2, 4), 3);
    EXPECT_EQ(store().getTolerance(2), 60);
}

TEST_F(ParamRules, PerKilogramRescaleFromNoMassKeepsTolerancesFinite) {
    twoPlanes();
    store().setMassLimits(0, 100);
    for (int i = 0; i < 3; ++i)
        store().nextUnits();
    store().setPlaneParam(idx(0, 2), 20);
    EXPECT_EQ(store().getTolerance(1), 50);
    EXPECT_TRUE(std::isfinite(store().getTolerance(2)));
}

// A number typed too large for a double once it is converted to g·mm is
// refused: the plane keeps its values and no "inf" reaches the file.
TEST_F(ParamRules, AValueThatOverflowsInTheStoredUnitIsRefused) {
    twoPlanes();
    store().setPlaneParam(idx(2, 4), 12);
    store().nextUnits();
    store().nextUnits();  // гм
    store().setPlaneParam(idx(2, 4), 1e307);
    EXPECT_EQ(store().getTolerance(2), 12);
    for (int col = 0; col < 14; ++col)
        EXPECT_TRUE(std::isfinite(store().getParam(2, col))) << col;
}

TEST_F(ParamRules, ConstructivePositionsAreAtLeastThree) {
    setPlane(store(), 1, {1, 0, 0, 0, 50, 100, 0, 1, 0.1, 0, 6, 1});
    store().setPlaneParam(idx(1, 10), 2);
    EXPECT_EQ(store().getParam(1, 10), 3);
    store().setPlaneParam(idx(1, 10), 8);
    EXPECT_EQ(store().getParam(1, 10), 8);
    // A drilled plane's column 10 is a depth.
    setPlane(store(), 1, {1, 0, 0, 0, 50, 100, 1, 1, 8, 2.4, 0});
    store().setPlaneParam(idx(1, 10), 2);
    EXPECT_EQ(store().getParam(1, 10), 2);
}

// --- Calibration rule --------------------------------------------------------

TEST_F(ParamRules, CalibrationIsDroppedWhenItNoLongerFits) {
    struct Case {
        const char* what;
        int kind;
        bool choice;
        int index;
        double value;
        bool dropped;
    };
    const Case cases[] = {
        {"speed, determined", 0, false, idx(0, 0), 1000, true},
        {"speed, built-in", 2, false, idx(0, 0), 1000, false},
        {"direction, built-in", 2, true, idx(0, 1), 1, true},
        {"coefficient kind", 0, true, idx(0, 5), 5, true},
        {"mass", 0, false, idx(0, 2), 20, false},
        {"tolerance", 0, false, idx(1, 4), 20, false},
        {"plane switched on", 2, true, idx(3, 0), 1, true},
        {"plane kind", 0, true, idx(1, 6), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().reset();
        twoPlanes();
        generalRow(store())[5] = c.kind;
        calibrate();
        if (c.choice)
            store().setParam(c.index, static_cast<int>(c.value));
        else
            store().setPlaneParam(c.index, c.value);
        EXPECT_TRUE(store().isDirty());
        EXPECT_EQ(matrixCleared(), c.dropped);
        if (c.kind == 0) {
            EXPECT_EQ(store().isCalibrated(), !c.dropped);
        }
    }
}

TEST_F(ParamRules, ToggleParamAppliesTheCalibrationRule) {
    calibrate();
    store().toggleParam(idx(0, 1));
    EXPECT_TRUE(store().isReverseRotation());
    EXPECT_TRUE(matrixCleared());
    store().toggleParam(idx(0, 1));
    EXPECT_FALSE(store().isReverseRotation());
}

// --- setParam: dependents ----------------------------------------------------

TEST_F(ParamRules, SwitchingAPlaneOnClearsItsValues) {
    setPlane(store(), 3, {0, 5, 5, 5, 5, 5, 1, 1, 5, 5, 5, 5, 5, 5});
    store().setParam(idx(3, 0), 1);
    for (int c = 1; c < 14; ++c)
        EXPECT_EQ(store().getParam(3, c), 0) << c;
    // Switching an active plane to the V-plane keeps them.
    setPlane(store(), 3, {1, 5, 5, 5, 5, 5});
    store().setParam(idx(3, 0), 3);
    EXPECT_EQ(store().getParam(3, 5), 5);
}

TEST_F(ParamRules, ANewKindClearsTheMethodAndTakesTheLadderMass) {
    twoPlanes();
    setPlane(store(), 1, {1, 100, 0, 200, 800, 100, 0, 2, 0.5, 3});
    store().setParam(idx(1, 6), 1);
    EXPECT_EQ(store().getCorrectionKind(1), 1);
    EXPECT_EQ(store().getCorrectionMethod(1), 0);
    EXPECT_EQ(store().getParam(1, 8), 5);
    EXPECT_EQ(store().getParam(1, 9), 0);
}

TEST_F(ParamRules, MethodChoices) {
    twoPlanes();
    // Adding: constructive angles start with three own positions.
    store().setParam(idx(1, 7), 1);
    EXPECT_EQ(store().getParam(1, 10), 3);
    EXPECT_EQ(store().getParam(1, 11), 1);
    // Back to arbitrary angles: the ladder mass again.
    store().setPlaneParam(idx(1, 8), 0.02);
    store().setParam(idx(1, 7), 0);
    EXPECT_EQ(store().getParam(1, 8), 0.1);

    // A new drilled plane: the first material's density, a wall of 0.3 D.
    store().setParam(idx(2, 6), 1);
    store().setParam(idx(2, 7), 1);
    EXPECT_EQ(store().getParam(2, 11), 8.8);
    EXPECT_EQ(store().getParam(2, 8), 0);
    store().setPlaneParam(idx(2, 8), 10);
    EXPECT_EQ(store().getParam(2, 9), 3);
    // A material is chosen by its row; the plane stores its density.
    store().setParam(idx(2, 11), 1);
    EXPECT_EQ(store().getDrillDensity(2), 8.5);
    store().setParam(idx(2, 11), 17);  // no such material: unchanged
    EXPECT_EQ(store().getDrillDensity(2), 8.5);

    // Milled flat: density in column 10, depth cleared.
    store().setParam(idx(2, 7), 3);
    EXPECT_EQ(store().getMillDensity(2), 8.8);
    EXPECT_EQ(store().getMaxMillDepth(2), 0);
    store().setParam(idx(2, 10), 2);
    EXPECT_EQ(store().getMillDensity(2), 7.8);
}

TEST_F(ParamRules, DensityWithAnEmptyMaterialsList) {
    static_cast<MaterialList&>(mainConfig().item(setting::m)).records().clear();
    twoPlanes();
    store().setParam(idx(1, 6), 1);
    store().setParam(idx(1, 7), 2);
    EXPECT_EQ(store().getDrillDensity(1), 7.8);
}

TEST_F(ParamRules, DriveTypeWithBeltOnly) {
    store().setDriveMode(2);
    store().setParam(idx(0, 3), 0);
    EXPECT_EQ(store().getDriveType(), 1);
    store().setDriveMode(3);
    store().setParam(idx(0, 3), 0);
    EXPECT_EQ(store().getDriveType(), 0);
}

// --- Coefficient kinds and the V-plane layout --------------------------------

TEST_F(ParamRules, VPlaneKindsLayThePlanesOutAndBack) {
    setSupports({true, true, false, false});
    twoPlanes();
    store().setFactor(1, 0, 2);  // plane 2 on channel 1
    store().setParam(idx(0, 5), 1);
    EXPECT_EQ(store().getParam(1, 0), 2);
    EXPECT_EQ(store().getParam(2, 0), 3);
    EXPECT_EQ(store().getParam(3, 0), 2);
    EXPECT_EQ(store().getParam(3, 1), 150);  // the second plane moved to row 3
    EXPECT_EQ(store().getParam(2, 1), 0);
    EXPECT_EQ(store().getFactors()->magnitude(2, 0), 2);
    EXPECT_EQ(store().getPlaneMode(), 1);

    // Another V-plane kind keeps the planes where they are.
    store().setPlaneParam(idx(3, 4), 65);
    store().setParam(idx(0, 5), 3);
    EXPECT_EQ(store().getParam(3, 1), 150);
    EXPECT_EQ(store().getTolerance(3), 65);
    EXPECT_TRUE(store().isVPlane(2));

    // A packed kind takes them back.
    store().setParam(idx(0, 5), 0);
    EXPECT_EQ(store().getParam(2, 1), 150);
    EXPECT_EQ(store().getTolerance(2), 65);
    EXPECT_EQ(store().getParam(3, 0), 0);
    EXPECT_EQ(store().getFactors()->magnitude(1, 0), 2);
    EXPECT_EQ(store().countPlanes(true), 2);
}

TEST_F(ParamRules, SinglePlaneKindLeavesTheScheme) {
    setSupports({true, true, false, false});
    twoPlanes();
    mainConfig().item(setting::serviceMode).setBool(true);
    store().changeScheme(3);
    store().setParam(idx(0, 5), 4);
    EXPECT_EQ(store().changeScheme(0), 0);
    EXPECT_EQ(store().getPlaneMode(), 2);
    EXPECT_TRUE(store().isVPlane(2));
}

TEST_F(ParamRules, WithMoreSupportsTheVPlaneKindIsBearingControl) {
    twoPlanes();
    EXPECT_EQ(store().setParam(idx(0, 5), 1), 6);
    EXPECT_TRUE(store().isBearingFactors());
    EXPECT_EQ(store().getParam(2, 1), 150);  // no layout change
    // The test scheme's choice 1 is its built-in coefficients.
    setServiceMode(true);
    store().changeScheme(-1);
    EXPECT_EQ(store().setParam(idx(0, 5), 1), 1);
    EXPECT_TRUE(store().isBuiltInFactors());
}

// --- Centring ----------------------------------------------------------------

TEST_F(ParamRules, CentringGoesToAllCorrectionPlanesAndBackWithAThirdPlane) {
    twoPlanes();
    setServiceMode(true);
    store().changeScheme(2);
    store().setCrankParam(0, 5);
    store().setParam(idx(2, 6), 2);
    EXPECT_EQ(store().changeScheme(0), 0);
    EXPECT_TRUE(store().isCentring(1));
    EXPECT_TRUE(store().isCentring(2));
    EXPECT_EQ(store().getCrankParam(0), 0);
    EXPECT_EQ(store().getParam(1, 8), 0);  // a centred plane has no minimal mass

    store().setParam(idx(3, 0), 1);
    EXPECT_TRUE(store().isAddingMass(1));
    EXPECT_TRUE(store().isAddingMass(2));
    EXPECT_TRUE(store().isAddingMass(3));
    // Coming back from centring the ladder gives the minimal mass again.
    EXPECT_EQ(store().getParam(1, 8), 0.1);
}

// --- Constructive-grid references --------------------------------------------

TEST_F(ParamRules, GridReferencesFollowTheConstructivePlanes) {
    for (int p = 1; p <= 4; ++p)
        setPlane(store(), p, {1, 0, 0, 0, 50, 100});
    store().setParam(idx(3, 7), 1);
    EXPECT_EQ(store().getParam(3, 10), 3);
    EXPECT_EQ(store().getParam(3, 11), 1);

    // Plane 2 becomes a constructive plane before plane 3; planes 4 and 3
    // then refer to it (entry 0) and take over its positions.
    store().setParam(idx(2, 7), 1);
    store().setPlaneParam(idx(2, 10), 8);
    store().setParam(idx(4, 7), 1);
    store().setParam(idx(4, 11), 2);        // the first constructive plane: 2
    EXPECT_EQ(store().getParam(4, 10), 8);  // takes over its positions
    store().setParam(idx(3, 11), 2);
    EXPECT_EQ(store().getParam(3, 10), 8);

    // Plane 1 becomes constructive: references after it grow by one.
    store().setParam(idx(1, 7), 1);
    EXPECT_EQ(store().getParam(3, 11), 3);
    EXPECT_EQ(store().getParam(4, 11), 3);

    // Plane 2 switched off: the planes that referred to it get their own
    // positions.
    store().setParam(idx(2, 0), 0);
    EXPECT_EQ(store().getParam(3, 11), 0);
    EXPECT_EQ(store().getParam(4, 11), 0);

    // Plane 4 refers to plane 3 (entry 1); switching off plane 1, which no
    // plane refers to, moves the reference down.
    store().setParam(idx(4, 11), 3);
    store().setParam(idx(1, 7), 0);
    EXPECT_EQ(store().getParam(4, 11), 2);
    EXPECT_EQ(store().getParam(3, 11), 0);
}

TEST_F(ParamRules, SwitchingOffAPlaneThatIsNotConstructiveKeepsReferences) {
    for (int p = 1; p <= 3; ++p)
        setPlane(store(), p, {1, 0, 0, 0, 50, 100});
    store().setParam(idx(2, 7), 1);
    store().setParam(idx(3, 7), 1);
    store().setParam(idx(3, 11), 2);
    store().setParam(idx(1, 0), 0);
    EXPECT_EQ(store().getParam(3, 11), 2);
}

// --- Validity before balancing -----------------------------------------------

TEST_F(ParamRules, ParamValidity) {
    struct Case {
        const char* what;
        int kind;
        std::vector<double> plane2;
        int column;
        bool valid;
    };
    const Case cases[] = {
        {"non-zero", 0, {1, 0, 0, 0, 7}, 4, true},
        {"zero tolerance", 0, {1}, 4, false},
        {"zero column 9", 0, {1}, 9, true},
        {"zero arc linear mass", 0, {1, 0, 0, 0, 0, 0, 0, 2}, 9, false},
        {"zero milling depth of a flat", 0, {1, 0, 0, 0, 0, 0, 1, 3, 20, 0}, 9, false},
        {"negative milling depth of a flat", 0, {1, 0, 0, 0, 0, 0, 1, 3, 20, -2}, 9, false},
        {"milling depth of a flat", 0, {1, 0, 0, 0, 0, 0, 1, 3, 20, 5}, 9, true},
        {"zero milling depth of an arc", 0, {1, 0, 0, 0, 0, 0, 1, 4, 20, 0}, 9, false},
        {"negative milling width of an arc", 0, {1, 0, 0, 0, 0, 0, 1, 4, -20, 5}, 8, false},
        {"milling width of an arc", 0, {1, 0, 0, 0, 0, 0, 1, 4, 20, 5}, 8, true},
        {"zero drill angle", 0, {1, 0, 0, 0, 0, 0, 1, 1}, 12, true},
        {"zero column 12", 0, {1}, 12, false},
        {"zero distance 1", 0, {1}, 1, true},
        {"zero distance 1, V-plane kind", 1, {1}, 1, false},
        {"zero distance 1, built-in", 2, {1}, 1, false},
        {"zero distance 3 of the last plane, built-in", 2, {1}, 3, false},
        {"zero distance 3 of the last plane", 0, {1}, 3, true},
        {"zero distance 2", 2, {1}, 2, true},
        {"bearing control column 11", 6, {1}, 11, true},
        {"column 11 otherwise", 0, {1}, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPlane(store(), 1, {1, 10, 10, 10});
        store().clearPlane(1);
        double* row = planeRows(store()) + 14;
        for (std::size_t i = 0; i < c.plane2.size(); ++i)
            row[i] = c.plane2[i];
        generalRow(store())[5] = c.kind;
        EXPECT_EQ(store().isParamValid(1, c.column), c.valid);
    }
    EXPECT_FALSE(store().isParamValid(4, 0));
    EXPECT_FALSE(store().isParamValid(0, 14));
}

TEST_F(ParamRules, ACrankshaftNeedsItsValuesAndGeometry) {
    setPlane(store(), 1, {1, 100, 0, 200, 50, 100, 0});
    setPlane(store(), 2, {1, 150, 0, 300, 50, 100, 2});
    EXPECT_FALSE(store().isParamValid(0, 1));
    for (int k : {0, 1, 2, 4, 5, 6})
        store().setCrankParam(k, 1);
    EXPECT_TRUE(store().isParamValid(0, 1));
    store().setCrankParam(5, 0);
    EXPECT_FALSE(store().isParamValid(0, 1));
    store().setCrankParam(5, 1);
    setPlane(store(), 2, {1, 0, 0, 300, 50, 100, 2});
    EXPECT_FALSE(store().isParamValid(0, 1));
}

// --- Plane enumeration -------------------------------------------------------

TEST_F(ParamRules, PlaneEnumeration) {
    setPlane(store(), 1, {1});
    setPlane(store(), 2, {3});
    setPlane(store(), 4, {2});
    EXPECT_EQ(store().countPlanes(false), 3);
    EXPECT_EQ(store().countPlanes(true), 2);
    EXPECT_EQ(store().nextPlane(0, false), 1);
    EXPECT_EQ(store().nextPlane(1, false), 2);
    EXPECT_EQ(store().nextPlane(1, true), 4);
    EXPECT_EQ(store().nextPlane(4, false), 0);
    EXPECT_EQ(store().prevPlane(4, true), 1);
    EXPECT_EQ(store().prevPlane(1, false), 0);
    EXPECT_EQ(store().lastPlane(true), 4);
    EXPECT_EQ(store().lastPlane(false), 4);
    setPlane(store(), 4, {0});
    EXPECT_EQ(store().lastPlane(true), 1);
}

// --- Schemes -----------------------------------------------------------------

TEST_F(ParamRules, SchemeSixOnlyInServiceMode) {
    struct Case {
        int from, delta;
        bool service;
        int result;
    };
    const Case cases[] = {
        {5, 1, false, 0}, {0, -1, false, 5}, {0, -1, true, 6}, {5, 1, true, 6},
        {6, 1, false, 0}, {3, 0, false, 3},  {2, 3, false, 5}, {4, 9, false, 0},
    };
    for (const Case& c : cases) {
        store().reset();
        setServiceMode(true);
        store().changeScheme(c.from - store().changeScheme(0));
        ASSERT_EQ(store().changeScheme(0), c.from);
        setServiceMode(c.service);
        EXPECT_EQ(store().changeScheme(c.delta), c.result) << c.from << " " << c.delta;
        EXPECT_EQ(store().isTestScheme(), c.result == 6);
    }
}

TEST_F(ParamRules, EnteringTheTestSchemeOnTwoSupports) {
    setSupports({true, true, false, false});
    twoPlanes();
    generalRow(store())[2] = 10;
    setServiceMode(true);
    EXPECT_EQ(store().changeScheme(-1), 6);
    EXPECT_TRUE(store().isTestScheme());
    EXPECT_TRUE(store().isDirty());
    EXPECT_EQ(store().getAccuracy(), 2);
    EXPECT_EQ(store().getParam(0, 5), 0);
    EXPECT_EQ(store().getParam(0, 8), 50);
    // Plane 1 the first plane at support 0, plane 3 the second at support
    // 1, plane 2 the V-plane between them, plane 4 off.
    EXPECT_EQ(store().getParam(1, 2), 0);
    EXPECT_EQ(store().getParam(3, 2), 1);
    EXPECT_EQ(store().getParam(3, 1), 150);
    EXPECT_TRUE(store().isVPlane(2));
    EXPECT_EQ(store().getParam(2, 1), 100);
    EXPECT_FALSE(store().isPlaneUsed(4));
    EXPECT_FALSE(store().isBuiltInFactors());
    EXPECT_EQ(store().getPlaneMode(), 1);
    // Umar = balanceEmar (0.4) x mass.
    EXPECT_DOUBLE_EQ(store().getTolerance(1), 4);
    EXPECT_DOUBLE_EQ(store().getTolerance(3), 4);

    // Entered values spread to all planes in use; the control masses follow
    // Umar / r, plane 2's control mass is computed.
    store().setPlaneParam(idx(1, 6), 40);
    EXPECT_EQ(store().getParam(3, 6), 40);
    EXPECT_DOUBLE_EQ(store().getParam(2, 7), 1);
    EXPECT_DOUBLE_EQ(store().getParam(1, 8), 5);
    EXPECT_DOUBLE_EQ(store().getParam(3, 9), 25);
    store().setPlaneParam(idx(1, 6), 80);
    EXPECT_DOUBLE_EQ(store().getParam(2, 7), 0.5);
    store().setPlaneParam(idx(1, 7), 33);
    EXPECT_EQ(store().getParam(3, 7), 33);
    EXPECT_DOUBLE_EQ(store().getParam(2, 7), 0.5);
    // The stationary mass is held between 20 and 60 Umar / r.
    store().setPlaneParam(idx(1, 8), 100);
    EXPECT_DOUBLE_EQ(store().getParam(1, 8), 3);
    EXPECT_DOUBLE_EQ(store().getParam(1, 9), 15);
    store().setPlaneParam(idx(1, 8), 0);
    EXPECT_DOUBLE_EQ(store().getParam(1, 8), 1);
    // In the test scheme a choice on a plane row sets only supports.
    store().setParam(idx(1, 6), 1);
    EXPECT_EQ(store().getParam(1, 6), 80);
    // A new mass gives new Umar values, and so does the accuracy choice.
    store().setPlaneParam(idx(0, 2), 20);
    EXPECT_DOUBLE_EQ(store().getTolerance(3), 8);
    mainConfig().item(setting::balanceEmar).setFloat(1);
    store().setParam(idx(0, 4), 1);
    EXPECT_DOUBLE_EQ(store().getTolerance(1), 20);

    // Leaving: plane 3 goes back to plane 2, the test columns are cleared.
    EXPECT_EQ(store().changeScheme(1), 0);
    EXPECT_FALSE(store().isTestScheme());
    EXPECT_EQ(store().getParam(2, 1), 150);
    EXPECT_FALSE(store().isPlaneUsed(3));
    for (int c = 6; c <= 9; ++c)
        EXPECT_EQ(store().getParam(1, c), 0);
    EXPECT_EQ(store().countPlanes(true), 2);
}

TEST_F(ParamRules, TestSchemeSupportsWithFourSupports) {
    setSupports({true, true, true, true});
    setPlane(store(), 1, {1, 11});
    setPlane(store(), 4, {1, 44});
    setServiceMode(true);
    EXPECT_EQ(store().changeScheme(-1), 6);
    EXPECT_EQ(store().getParam(1, 2), 0);
    EXPECT_EQ(store().getParam(3, 2), 3);
    EXPECT_EQ(store().getParam(3, 1), 44);
    // Plane 1 at support 2, plane 3 at the first support after it (3).
    store().setParam(idx(1, 0), 1);
    store().setParam(idx(3, 0), 0);
    EXPECT_EQ(store().getParam(1, 2), 1);
    EXPECT_EQ(store().getParam(3, 2), 2);
    // No support beyond the fourth.
    store().setParam(idx(3, 0), 2);
    EXPECT_EQ(store().getParam(3, 2), 2);
    // Leaving puts each plane at its support.
    store().changeScheme(1);
    EXPECT_EQ(store().getParam(2, 1), 11);
    EXPECT_EQ(store().getParam(3, 1), 44);
    EXPECT_FALSE(store().isPlaneUsed(1));
    EXPECT_FALSE(store().isPlaneUsed(4));
}

TEST_F(ParamRules, TestSchemeSupportAfterADamagedOneIsRefused) {
    setSupports({true, true, true, true});
    setPlane(store(), 1, {1});
    setPlane(store(), 4, {1});
    setServiceMode(true);
    ASSERT_EQ(store().changeScheme(-1), 6);
    // Plane 1's support as a damaged file may hold it, beyond any int.
    planeRows(store())[2] = 3e9;
    store().setParam(idx(3, 0), 0);
    EXPECT_EQ(store().getParam(3, 2), 3);
}

TEST_F(ParamRules, ASinglePlaneGetsASecondPlaneForTheTestScheme) {
    struct Case {
        std::initializer_list<bool> supports;
        int plane;
        int first, last;  // plane numbers that planes 1 and 3 come from
    };
    const Case cases[] = {
        {{true, true, true, true}, 4, 1, 4},
        {{true, true, true, true}, 2, 2, 4},
        {{true, true, false, false}, 2, 1, 2},
        {{true, true, false, false}, 1, 1, 2},
    };
    for (const Case& c : cases) {
        setSupports(c.supports);
        store().reset();
        if (store().changeScheme(0) == 6) store().changeScheme(1);
        for (int p = 1; p <= 4; ++p)
            setPlane(store(), p, {0, double(p * 10)});
        setPlane(store(), c.plane, {1, double(c.plane * 10)});
        setServiceMode(true);
        ASSERT_EQ(store().changeScheme(-1), 6);
        EXPECT_EQ(store().getParam(1, 1), c.first * 10) << c.plane;
        EXPECT_EQ(store().getParam(3, 1), c.last * 10) << c.plane;
        EXPECT_EQ(store().getParam(1, 2), c.first - 1);
        EXPECT_EQ(store().getParam(3, 2), c.last - 1);
    }
}

}  // namespace
