// The store's data, queries and small operations.
#include <cmath>

#include "StorageFixture.h"

using namespace testing_workpiece;

namespace {

using StorageData = StoreTest;

// Each case sets the supports before newPiece(), because the planes to switch on are worked out
// from the active supports at that call. Three active supports switch no plane on; with four, the
// outer planes 1 and 4 are used.
TEST_F(StorageData, NewPieceSwitchesPlanesOnBySupports) {
    struct Case {
        std::initializer_list<bool> supports;
        // Expected column 0 of plane rows 1 to 4; plane p is at index p - 1.
        std::array<double, 4> use;
    };
    const Case cases[] = {
        {{true, false, false, false}, {1, 0, 0, 0}}, {{true, true, false, false}, {1, 1, 0, 0}},
        {{true, false, false, true}, {1, 1, 0, 0}},  {{true, true, true, true}, {1, 0, 0, 1}},
        {{true, true, true, false}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        setSupports(c.supports);
        store().newPiece(1);
        // Two supports, whichever, give planes 1 and 2; the store works with
        // packed planes.
        for (int p = 1; p <= 4; ++p)
            EXPECT_EQ(store().getParam(p, 0), c.use[p - 1]) << getSupportCount() << " plane " << p;
        // A new piece starts at the lower limits that SetUp() gave: 400 from setSpeedLimits(400,
        // 2000) and 0.1 from setMassLimits(0.1, 100).
        EXPECT_EQ(store().getSpeed(), 400);
        EXPECT_EQ(store().getMass(), 0.1);
        EXPECT_TRUE(store().isReverseRotation());
        EXPECT_EQ(store().getAccuracy(), 1);
    }
}

// The parameters are 5 rows of 14 values, general row first, so a flat index is row * 14 + column
// and 70 is the first one past the end. Reads outside give 0, and writes outside must return
// without effect.
TEST_F(StorageData, RangesReadAsZeroAndWritesOutsideAreIgnored) {
    // Flat index 19 is plane 1, column 5, which getParam(1, 5) then reads by row and column.
    store().setPlaneParam(14 + 5, 80);
    EXPECT_EQ(store().getParam(1, 5), 80);
    EXPECT_EQ(store().getParam(5, 0), 0);
    EXPECT_EQ(store().getParam(1, 14), 0);
    EXPECT_EQ(store().getParam(-1, 0), 0);
    EXPECT_EQ(store().getParamByIndex(70), 0);
    EXPECT_EQ(store().getRadius(0), 0);
    EXPECT_EQ(store().getRadius(5), 0);
    // The bad indexes are each one step outside their range: factors take channels 0 to 3 and
    // values 0 to 7, crank parameters 0 to 7. The mandrel number counts from 1, so there 5 is the
    // first bad one.
    store().setParam(70, 1);
    store().setPlaneParam(-1, 1);
    store().toggleParam(70);
    store().setMandrel(5, 1, 1);
    store().setFactor(4, 0, 1);
    store().setFactor(0, 8, 1);
    store().setCrankParam(8, 1);
    store().setDftFreq(4, 1);
    store().setTrialAngle(4, 1);
    store().setExceeded(-1, true);
    // Both start at 7 so that the zeros below show getFactor() writes its outputs even for a bad
    // channel, rather than leaving them as they were.
    double m = 7, a = 7;
    store().getFactor(4, 0, &m, &a);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(store().getCrankParam(8), 0);
    EXPECT_FALSE(store().isExceeded(4));
}

// The style depends on the row as well as the column: column 4 has style 2 in plane 1 (index 18)
// but 4 in plane 2 (index 32).
TEST_F(StorageData, ParamStyleAndIndexTests) {
    EXPECT_EQ(store().getParamStyle(3), 8);
    EXPECT_EQ(store().getParamStyle(14 + 2), 6);
    EXPECT_EQ(store().getParamStyle(14 + 4), 2);
    EXPECT_EQ(store().getParamStyle(28 + 4), 4);
    EXPECT_EQ(store().getParamStyle(42 + 0), 2);
    EXPECT_EQ(store().getParamStyle(56 + 13), 4);
    // Column 4 is a tolerance only in the plane rows: index 4 is in the general row, while 18 = 14
    // + 4 and 60 = 4 * 14 + 4 belong to planes 1 and 4.
    EXPECT_FALSE(store().isToleranceIndex(4));
    EXPECT_TRUE(store().isToleranceIndex(18));
    EXPECT_TRUE(store().isToleranceIndex(60));
    EXPECT_EQ(store().getRowIndex(3), 42);
}

TEST_F(StorageData, CorrectionKindsAndMethods) {
    // use, kind, method -> adding, removing, centring, drilled, radial,
    // milled flat, milled arc, constructive, arc, at angles (removing)
    struct Case {
        double use, kind, method;
        bool adding, removing, centring, drilling, radial, flat, arc, constr, arcMass, atAngles;
    };
    const Case cases[] = {
        {1, 0, 0, true, false, false, false, false, false, false, false, false, false},
        {1, 0, 1, true, false, false, false, false, false, false, true, false, false},
        {1, 0, 2, true, false, false, false, false, false, false, false, true, false},
        {1, 1, 0, false, true, false, false, false, false, false, false, false, true},
        {1, 1, 1, false, true, false, true, false, false, false, false, false, false},
        {1, 1, 2, false, true, false, true, true, false, false, false, false, false},
        {1, 1, 3, false, true, false, false, false, true, false, false, false, false},
        {1, 1, 4, false, true, false, false, false, false, true, false, false, false},
        {2, 2, 0, false, false, true, false, false, false, false, false, false, false},
        {0, 1, 1, false, false, false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The use goes to column 0, the kind to column 6 and the method to column 7. All eight
        // columns are rewritten for each case, so nothing is carried over from the case before.
        // With use 0 the kind and method count for nothing, as the last case shows.
        setPlane(store(), 2, {c.use, 0, 0, 0, 0, 0, c.kind, c.method});
        SCOPED_TRACE(testing::Message() << c.use << " " << c.kind << " " << c.method);
        EXPECT_EQ(store().isAddingMass(2), c.adding);
        EXPECT_EQ(store().isRemovingMass(2), c.removing);
        EXPECT_EQ(store().isCentring(2), c.centring);
        EXPECT_EQ(store().isDrilling(2), c.drilling);
        EXPECT_EQ(store().isRadialDrilling(2), c.radial);
        EXPECT_EQ(store().isMillingFlat(2), c.flat);
        EXPECT_EQ(store().isMillingArc(2), c.arc);
        EXPECT_EQ(store().isConstrAngles(2), c.constr);
        EXPECT_EQ(store().usesConstrPositions(2), c.constr);
        EXPECT_EQ(store().isArcMass(2), c.arcMass);
        EXPECT_EQ(store().isRemovingAtAngles(2), c.atAngles);
        // Only the drilling methods, 1 and 2 of kind 1, have a mass step; it is 0.1 here, and 0
        // for the other cases.
        EXPECT_EQ(store().getMassStep(2), c.drilling ? 0.1 : 0.0);
    }
}

TEST_F(StorageData, PlaneModeAndFactorKinds) {
    struct Case {
        int kind;
        int mode;
        bool builtIn;
    };
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {3, 1, true},
                          {4, 2, false}, {5, 0, false}, {6, 0, false}};
    for (const Case& c : cases) {
        // The kind of factors is column 5 of the general row. Kinds 2 and 3 have the same plane
        // modes as 0 and 1 but count as built in; 4 alone gives mode 2.
        generalRow(store())[5] = c.kind;
        EXPECT_EQ(store().getPlaneMode(), c.mode) << c.kind;
        EXPECT_EQ(store().isBuiltInFactors(), c.builtIn) << c.kind;
        EXPECT_EQ(store().isSinglePlaneFactors(), c.kind == 4);
        EXPECT_EQ(store().isDiscRotorFactors(), c.kind == 5);
        EXPECT_EQ(store().isBearingFactors(), c.kind == 6);
    }
}

// The result mixes the two planes: column 3 of the second, column 1 of the first, column 1 of the
// second, column 3 of the first. Column 2 is not used. Here plane 2 is the first correction plane
// and plane 4 the second.
TEST_F(StorageData, GeometryOfTheFirstTwoCorrectionPlanes) {
    setPlane(store(), 1, {3, 11, 12, 13});  // V-plane: not a correction plane
    setPlane(store(), 2, {1, 21, 22, 23});
    setPlane(store(), 4, {1, 41, 42, 43});
    PlaneGeometry g;
    store().getGeometry(&g);
    EXPECT_EQ(g.g, (std::array<double, 4>{43, 21, 41, 23}));
    // This clears column 0 only; 41 to 43 are still in the row. The zeros expected below therefore
    // come from the plane being out of use, not from its stored distances.
    setPlane(store(), 4, {0});
    store().getGeometry(&g);
    EXPECT_EQ(g.g, (std::array<double, 4>{0, 21, 0, 23}));
}

// setPlane() always writes the primary set, whereas setPlaneParam() and getParam() work on the set
// chosen with selectParamSet(). The test relies on that difference to make the two sets diverge.
TEST_F(StorageData, DistancesOfBothSets) {
    setPlane(store(), 1, {1, 100, 0, 200});
    setPlane(store(), 2, {1, 150, 0, 0});
    EXPECT_TRUE(store().hasDistances());
    EXPECT_FALSE(store().hasAltDistances());
    store().copyToAlt();
    EXPECT_TRUE(store().hasAltDistances());
    // With column 3 of plane 1 back at 0 the primary distances are incomplete, although 100 and
    // 150 are still entered.
    setPlane(store(), 1, {1, 100, 0, 0});
    EXPECT_FALSE(store().hasDistances());
    // From here 120 goes to the alternative set, and the primary one keeps its 100. The pair is
    // returned with the alternative value first.
    store().selectParamSet(1);
    store().setPlaneParam(14 + 1, 120);
    double alt = 0, primary = 0;
    store().getDistancePair(1, &alt, &primary);
    EXPECT_EQ(alt, 120);
    EXPECT_EQ(primary, 100);
    EXPECT_TRUE(store().hasAltChanges());
    store().selectParamSet(0);
    EXPECT_EQ(store().getParam(1, 1), 100);
    store().copyToAlt();
    EXPECT_FALSE(store().hasAltChanges());
    // The swap exchanges columns 1 and 2 within a plane: plane 1 goes from 100, 0 to 0, 100.
    store().swapPlaneDistances();
    EXPECT_EQ(store().getParam(1, 2), 100);
    EXPECT_EQ(store().getParam(1, 1), 0);
}

// Each channel has 8 values, a magnitude and an angle in turn, so indexes 2 and 3 are the pair
// that getFactor(2, 1) reads. The angle is given as 90 and stored as pi / 2; the magnitude is
// stored unchanged at 8 * 2 + 2 = 18.
TEST_F(StorageData, FactorAnglesAreDegreesOutsideAndRadiansInside) {
    store().setFactor(2, 3, 90);  // plane 3 on channel 2: angle
    store().setFactor(2, 2, 0.5);
    EXPECT_TRUE(store().isDirty());
    double m = 0, a = 0;
    store().getFactor(2, 1, &m, &a);
    EXPECT_EQ(m, 0.5);
    EXPECT_NEAR(a, M_PI / 2, 1e-12);
    EXPECT_NEAR(store().getFactors()->angle(2, 1), M_PI / 2, 1e-12);
    EXPECT_EQ(store().getFactors()->values[8 * 2 + 2], 0.5);
}

TEST_F(StorageData, MapDriveChoice) {
    struct Case {
        int mode, choice;
        bool asIs;
        int result;
    };
    const Case cases[] = {
        {2, 0, false, 1}, {2, 1, false, -1}, {1, 0, false, 0}, {1, 1, false, -1},  {3, 0, false, 0},
        {3, 1, false, 1}, {3, 2, false, -1}, {1, 1, true, 1},  {2, -2, false, -2},
    };
    for (const Case& c : cases) {
        // This check also sets the mode that the next line depends on, so the two must stay in
        // this order. For example, choice 1 gives -1 in modes 1 and 2 but 1 in mode 3, where -1 is
        // reached by choice 2. With asIs the choice comes back unmapped, and so does -2.
        EXPECT_EQ(store().setDriveMode(c.mode), c.mode == 2);
        EXPECT_EQ(store().mapDriveChoice(c.choice, c.asIs), c.result) << c.mode << " " << c.choice;
    }
}

// Channels are numbered from 0. For kinds 1 and 4 a -1 follows the first channel as a divider and
// is included in the returned count; a list of one channel gets none.
TEST_F(StorageData, ChannelList) {
    struct Case {
        std::initializer_list<bool> supports;
        int kind;
        std::vector<int> list;
    };
    const Case cases[] = {
        {{true, true, false, false}, 1, {0, -1, 1}}, {{true, true, false, false}, 0, {0, 1}},
        {{true, false, false, true}, 0, {0, 3}},     {{false, true, true, true}, 4, {1, -1, 2, 3}},
        {{true, true, true, true}, 0, {0, 1, 2, 3}}, {{false, false, true, false}, 1, {2}},
    };
    for (const Case& c : cases) {
        setSupports(c.supports);
        generalRow(store())[5] = c.kind;
        const int* list = nullptr;
        const int n = store().getChannelList(&list);
        EXPECT_EQ(std::vector<int>(list, list + n), c.list);
    }
}

TEST_F(StorageData, ChannelListOfTheTestSchemeWithMoreSupports) {
    setServiceMode(true);
    setPlane(store(), 1, {1});
    setPlane(store(), 2, {1});
    store().changeScheme(6);
    // Channel numbers are one less than support numbers, so support 2 is channel 1 and the support
    // two after it is channel 3. The list follows these two values although all four supports are
    // active.
    store().setParam(14, 1);      // plane 1 at support 2
    store().setParam(3 * 14, 1);  // plane 3 two supports after it
    const int* list = nullptr;
    ASSERT_EQ(store().getChannelList(&list), 3);
    EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{1, -1, 3}));
}

// Without a belt drive the ratio is the gear setting, with 0 read as 1. With a belt it is general
// column 6 divided by column 7.
TEST_F(StorageData, SpeedRatioAndSpeedHz) {
    mainConfig().item(setting::gearRatio).setFloat(2.5);
    EXPECT_EQ(store().getSpeedRatio(), 2.5);
    mainConfig().item(setting::gearRatio).setFloat(0);
    EXPECT_EQ(store().getSpeedRatio(), 1);

    store().setDriveType(1);
    generalRow(store())[6] = 140;
    // Column 7 is still 0: the plain read shows that, while the second argument asks for the
    // setting instead. The ratio uses the setting too, hence 140 / 70 = 2.
    EXPECT_EQ(store().getBeltDiameter(1, false), 0);
    EXPECT_EQ(store().getBeltDiameter(1, true), 70);  // the setting beltD
    EXPECT_EQ(store().getSpeedRatio(), 2);
    store().setSpeedHz(12.5);
    EXPECT_EQ(store().getSpeedHz(), 12.5);
    generalRow(store())[7] = 35;
    EXPECT_EQ(store().getSpeedRatio(), 4);
    // The 12.5 was set at ratio 2. Now that the ratio is 140 / 35 = 4 it no longer applies and
    // reads as 0.
    EXPECT_EQ(store().getSpeedHz(), 0);
    // A negative diameter, as a damaged file could hold, gives ratio 1.
    generalRow(store())[6] = -140;
    EXPECT_EQ(store().getSpeedRatio(), 1);
}

// nextUnits() steps through four units and then starts again. getUnits() returns how many g mm one
// unit is worth; for the last unit that is the rotor mass from general column 2.
TEST_F(StorageData, UnitsAndTheirFactors) {
    std::wstring name;
    EXPECT_EQ(store().getUnits(&name), 1);
    EXPECT_EQ(name, L"гмм");
    store().nextUnits();
    EXPECT_EQ(store().getUnits(&name), 10);
    EXPECT_EQ(name, L"гсм");
    store().nextUnits();
    EXPECT_EQ(store().getUnits(&name), 1000);
    EXPECT_EQ(name, L"гм");
    store().nextUnits();
    generalRow(store())[2] = 12.5;
    EXPECT_EQ(store().getUnits(&name), 12.5);
    EXPECT_EQ(name, L"гмм/кг");
    // Without a rotor mass the factor is 1, never a division by zero.
    generalRow(store())[2] = 0;
    // The name is optional: null asks for the factor alone.
    EXPECT_EQ(store().getUnits(nullptr), 1);
    store().nextUnits();
    EXPECT_EQ(store().getUnits(&name), 1);
    EXPECT_EQ(name, L"гмм");
}

TEST_F(StorageData, CopyCalibRunsWithFourCorrectionPlanes) {
    for (int p = 1; p <= 4; ++p)
        setPlane(store(), p, {1});
    double table[40];
    for (int i = 0; i < 40; ++i)
        table[i] = i + 1;
    // True copies from the table into the store's kbinfo item, false copies from the item back to
    // the table. Both layouts are 5 rows of 8 values, a pair for each plane.
    store().copyCalibRuns(table, true);
    const double* runs = static_cast<double*>(store().getConfig().itemByKey("kbinfo").data());
    // With every plane a correction plane the two layouts agree.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(runs[i], i + 1) << i;

    double back[40] = {};
    store().copyCalibRuns(back, false);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(back[i], i + 1);
}

// The store packs the runs and pairs of correction planes together, while the table keeps fixed
// places: row p for the trial mass in plane p, pair p - 1 for plane p. Plane 4 in table row 2 is
// 100 + 16 + 6 = 122, and becomes pair 1 of run 1.
TEST_F(StorageData, CopyCalibRunsCompactsToTheCorrectionPlanes) {
    setPlane(store(), 2, {1});
    setPlane(store(), 3, {3});  // V-plane
    setPlane(store(), 4, {1});
    double table[40];
    for (int i = 0; i < 40; ++i)
        table[i] = 100 + i;
    store().copyCalibRuns(table, true);
    const double* runs = static_cast<double*>(store().getConfig().itemByKey("kbinfo").data());
    // Run 0 pair 0 is plane 2 of table row 0, pair 1 plane 4; run 1 is the
    // table's row 2 (trial mass in plane 2), run 2 row 4.
    const double expected[40] = {
        102, 103, 106, 107, 0, 0, 0, 0,  // run 0
        118, 119, 122, 123, 0, 0, 0, 0,  // row 2
        134, 135, 138, 139, 0, 0, 0, 0,  // row 4
        0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(runs[i], expected[i]) << i;
    double back[40];
    // Filled with -1 so that the 0 expected for plane 1 proves the copy writes unused places as
    // well.
    std::fill_n(back, 40, -1.0);
    store().copyCalibRuns(back, false);
    EXPECT_EQ(back[2], 102);
    EXPECT_EQ(back[6], 106);
    EXPECT_EQ(back[0], 0);  // plane 1 is no correction plane
    EXPECT_EQ(back[16 + 2], 118);
    // Run 2, pair 1 returns to row 4, plane 4: index 32 + 6 = 38, which held 138.
    EXPECT_EQ(back[32 + 6], 138);
}

TEST_F(StorageData, TextItemsAndDocInfo) {
    EXPECT_EQ(store().getString("doc_n"), L"");
    store().setDocInfo(L"12/7", L"ООО Ромашка");
    EXPECT_EQ(store().getString("doc_n"), L"12/7");
    EXPECT_EQ(store().getString("client"), L"ООО Ромашка");
    store().setString("note", L"текст");
    EXPECT_EQ(store().getString("note"), L"текст");
    EXPECT_EQ(store().getString("missing"), L"");
    // A key of a matrix takes no text (it would become its separator).
    store().setString("plane", L";");
    EXPECT_EQ(store().getString("plane"), L"");
    EXPECT_EQ(store().getConfig().itemByKey("plane").getStr(), L",");

    store().reset();
    EXPECT_EQ(store().getString("doc_n"), L"");
    // getString() gives an empty text for a missing key as well, so findKey() is needed to show
    // that reset() removes these items instead of emptying them.
    EXPECT_EQ(store().getConfig().findKey("client"), store().getConfig().end());
    EXPECT_EQ(store().getConfig().findKey("note"), store().getConfig().end());
}

TEST_F(StorageData, OperatorIsTakenWhenTheStoreIsMade) {
    mainConfig().item(setting::operatorName).setStr(L"Сидоров");
    // The new store must be made after the setting is written; the one from SetUp() was made
    // before it.
    remake();
    EXPECT_EQ(store().getString("operator"), L"Сидоров");
}

TEST_F(StorageData, ResetKeepsSchemeOperatorSpeedHzAndTrialAngles) {
    setServiceMode(true);
    store().changeScheme(-1);
    store().setSpeedHz(20);
    store().setTrialAngle(1, 45);
    store().setExceeded(2, true);
    store().setFactor(0, 0, 1);
    store().setCalibrated();
    store().setCrankParam(3, 7);
    store().setCalibrate(1, 5);
    store().setDftFreq(0, 3);
    store().setMandrel(1, 2, 3);
    store().setDriveMode(2);
    store().reset();
    // The scheme that changeScheme(-1) arrived at is 6, and it is still reported after the reset.
    EXPECT_EQ(store().changeScheme(0), 6);
    EXPECT_EQ(store().getSpeedHz(), 20);
    EXPECT_EQ(store().getTrialAngle(1), 45);
    EXPECT_TRUE(store().isExceeded(2));
    // The reset clears the factors but not the mark that something was changed.
    EXPECT_TRUE(store().isDirty());
    EXPECT_FALSE(store().isCalibrated());
    EXPECT_EQ(store().getFactors()->magnitude(0, 0), 0);
    EXPECT_EQ(store().getCrankParam(3), 0);
    EXPECT_EQ(store().getCalibrate(1), 0);
    EXPECT_EQ(store().getDftFreq(0), 0);
    EXPECT_TRUE(store().hasNoMandrel());
    EXPECT_EQ(store().getDriveType(), 1);  // belt only
}

// Only planes with constructive angles (kind 0, method 1 in columns 6 and 7) have their trial
// angle kept. Plane 1 keeps 30; plane 2 has method 0, so its 60 is not taken over and the offset
// stays 0.
TEST_F(StorageData, KeepConstrAngles) {
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 0, 1});  // constructive angles
    setPlane(store(), 2, {1});
    store().setTrialAngle(0, 30);
    store().setTrialAngle(1, 60);
    store().keepConstrAngles();
    const double* offsets =
        static_cast<double*>(store().getConfig().itemByKey("constr_angles").data());
    EXPECT_EQ(offsets[0], 30);
    EXPECT_EQ(offsets[1], 0);
    store().clearTrialAngles();
    EXPECT_EQ(store().getTrialAngle(0), 0);
}

TEST_F(StorageData, PlaneItemsForAnotherStore) {
    setPlane(store(), 3, {1, 5});
    store().setMandrel(2, 4, 0.5);
    Config other;
    store().addPlaneItems(other, false);
    store().addPlaneItems(other, true);
    // The item begins with plane 1, without the general row, so plane 3 starts at 2 * 14.
    EXPECT_EQ(static_cast<double*>(other.itemByKey("plane").data())[2 * 14 + 1], 5);
    // Mandrels are numbered from 1 with two values each, so number 2 fills places 2 and 3, as the
    // serialized line below also shows.
    EXPECT_EQ(static_cast<double*>(other.itemByKey("mandrels").data())[2], 4);
    EXPECT_NE(other.serialize().find(platform::toUtf16Le(L"mandrels = 0,0,4,0.5,0,0,0,0\n")),
              std::string::npos);
}

}  // namespace
