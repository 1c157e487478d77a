// The workpiece object: construction from the machine settings, the result
// table operations, the readiness check and the protocol hook.
#include <dirent.h>

#include <cmath>

#include "workpiece/PieceFixture.h"
#include "workpiece/ProtocolWriter.h"

using namespace testing_piece;

namespace {

// Counts the directory entries of /proc/self/fd, which include ".", ".." and the descriptor that
// opendir itself holds. The result is therefore too high by a constant, and only the difference
// between two calls means anything. If the directory can't be opened, the answer is 0.
int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace

TEST_F(PieceTest, NewObjectStartsEmptyAtTheLowerLimits) {
    EXPECT_EQ(piece().getRun(0), nullptr);
    // Starts at -1 so that the 0 expected below proves getRunIndex wrote through the pointer.
    int runs = -1;
    EXPECT_EQ(piece().getRunIndex(&runs), 0);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(piece().hasOpenHistory());
    EXPECT_FALSE(piece().isResultValid());
    EXPECT_FALSE(piece().isFactorsComputed());
    EXPECT_FALSE(piece().isHistoryView());
    EXPECT_DOUBLE_EQ(piece().getSpeed(), mainConfig().item(setting::revolution).getFloat(0));
    EXPECT_DOUBLE_EQ(piece().getMass(), mainConfig().item(setting::weight).getFloat(0));
    EXPECT_TRUE(piece().getName(false).empty());
    EXPECT_TRUE(piece().getName(true).empty());
}

TEST_F(PieceTest, RotationDirectionFollowsTheDriveOfTheSettings) {
    struct Case {
        bool axial, belt;
        int driveType;
        bool reverse;
    };
    // defaultDirection: axial forward, belt reversed.
    for (const Case& c : {Case{true, false, 0, false}, Case{false, true, 1, true}}) {
        mainConfig().item(setting::gearType).setBool(c.axial, 0);
        mainConfig().item(setting::gearType).setBool(c.belt, 1);
        mainConfig().item(setting::defaultDirection).setInt(0, 0);
        mainConfig().item(setting::defaultDirection).setInt(1, 1);
        // Built inside the loop, after the settings are written, so that its starting values come
        // from this case and not from the fixture's piece.
        Piece p;
        EXPECT_EQ(p.getDriveType(), c.driveType) << c.belt;
        EXPECT_EQ(p.isBeltDrive(), c.belt);
        EXPECT_EQ(p.isReverseRotation(), c.reverse) << c.belt;
    }
}

TEST_F(PieceTest, ResultEntriesOutsideTheTableAreIgnored) {
    piece().setResult(2, 3, 5.5, 42);
    double v = -1, a = -1;
    piece().getResult(2, 3, &v, &a);
    EXPECT_DOUBLE_EQ(v, 5.5);
    EXPECT_DOUBLE_EQ(a, 42);
    // Each pair breaks exactly one bound: row 5 and index 4 lie above the table, the -1 entries
    // below it.
    for (auto [row, index] : {std::pair{5, 0}, {0, 4}, {-1, 0}, {0, -1}}) {
        // Set again on each pass: an output still at -1 shows that getResult left the caller's
        // variables alone.
        v = -1;
        a = -1;
        piece().getResult(row, index, &v, &a);
        EXPECT_EQ(v, -1) << row << "," << index;
        EXPECT_EQ(a, -1);
        piece().setResult(row, index, 1, 1);  // no crash, nothing written
    }
    // The flag picks the row: false reads row 1, still empty here, and true reads row 2, which
    // holds the 5.5 from above.
    EXPECT_DOUBLE_EQ(piece().getResultValue(3, false), 0);
    piece().setResult(1, 3, 7, 8);
    EXPECT_DOUBLE_EQ(piece().getResultValue(3, true), 5.5);
    EXPECT_DOUBLE_EQ(piece().getResultValue(3, false), 7);
    EXPECT_DOUBLE_EQ(piece().getResultAngle(3, false), 8);
    // Index 4 is out of range. Unlike getResult, which leaves its outputs as they were, this
    // getter has to return something, and returns 0.
    EXPECT_DOUBLE_EQ(piece().getResultValue(4, true), 0);
}

TEST_F(PieceTest, SinglePlaneKindSumsTheOuterPlanesIntoPlaneTwo) {
    struct Case {
        double kind;
        bool summed;
    };
    for (const Case& c : {Case{4, true}, Case{0, false}}) {
        general()[5] = c.kind;
        // 99 is a marker in index 1, the place of the sum, so that both an overwrite and its
        // absence can be seen.
        piece().setResult(0, 1, 99, 99);
        // Index 0 has to be written before index 2, because the write to index 2 forms the sum: 3
        // at 0° and 4 at 90° give 5 at about 53.13°.
        piece().setResult(0, 0, 3, 0);
        piece().setResult(0, 2, 4, 90);
        double v = 0, a = 0;
        piece().getResult(0, 1, &v, &a);
        if (c.summed) {
            EXPECT_NEAR(v, 5, 1e-12);
            EXPECT_NEAR(a, std::atan2(4.0, 3.0) * 180 / M_PI, 1e-9);
        } else {
            EXPECT_EQ(v, 99);
            EXPECT_EQ(a, 99);
        }
        // Another index never touches plane two.
        piece().setResult(0, 1, 99, 99);
        piece().setResult(0, 0, 1, 1);
        piece().getResult(0, 1, &v, &a);
        EXPECT_EQ(v, 99);
    }
}

// The first flag of copyResults chooses between taking a snapshot (false) and restoring one
// (true), the second between the result table (false) and the factor matrix (true).
TEST_F(PieceTest, CopyResultsTakesAndRestoresSnapshots) {
    piece().setResult(1, 0, 10, 20);
    double* snapshot = nullptr;
    piece().copyResults(&snapshot, false, false);
    ASSERT_NE(snapshot, nullptr);
    // Row 0 fills the first eight doubles, a value and an angle for each of its four indices, so
    // row 1 begins at offset 8.
    EXPECT_DOUBLE_EQ(snapshot[8], 10);  // row 1, index 0
    piece().setResult(1, 0, 11, 21);
    piece().copyResults(&snapshot, true, false);
    // A restore clears the caller's pointer, which turns an accidental second restore into the
    // harmless case tested next.
    EXPECT_EQ(snapshot, nullptr);
    EXPECT_DOUBLE_EQ(piece().getResultValue(0, false), 10);

    // Restoring from none changes nothing.
    piece().copyResults(&snapshot, true, false);
    EXPECT_DOUBLE_EQ(piece().getResultValue(0, false), 10);

    // A buffer of the caller's own that the pointer names is left alone
    // (the sanitizer reports a free of it).
    double own[2] = {1, 2};
    double* pointer = own;
    piece().copyResults(&pointer, false, false);
    // Has to be an ASSERT: if the pointer still named the two-element array, the read of element 8
    // below would run past its end.
    ASSERT_NE(pointer, own);
    EXPECT_DOUBLE_EQ(pointer[8], 10);
    EXPECT_DOUBLE_EQ(own[1], 2);
    piece().copyResults(&pointer, true, false);
    EXPECT_EQ(pointer, nullptr);

    // The factor matrix the same way, angles in degrees at the interface.
    piece().setFactor(0, 0, 2.0);
    // Columns come in pairs, magnitude then angle: columns 0 and 1 set here are read back as
    // getFactor(0, 0).
    piece().setFactor(0, 1, 90.0);
    double* factors = nullptr;
    piece().copyResults(&factors, false, true);
    piece().setFactor(0, 0, 5.0);
    piece().copyResults(&factors, true, true);
    double m = 0, a = 0;
    piece().getFactor(0, 0, &m, &a);
    EXPECT_DOUBLE_EQ(m, 2.0);
    EXPECT_NEAR(a, 90.0, 1e-9);
}

TEST_F(PieceTest, FactorAnglesAreHandedOutInDegreesWithinAFullTurn) {
    piece().setFactor(1, 2, 1.5);
    // Columns 2 and 3 form pair 1 of the row. The -90° comes back as -90 + 360 = 270°.
    piece().setFactor(1, 3, -90.0);
    double m = 0, a = 0;
    piece().getFactor(1, 1, &m, &a);
    EXPECT_DOUBLE_EQ(m, 1.5);
    EXPECT_NEAR(a, 270.0, 1e-9);
}

TEST_F(PieceTest, CorrectionKindTexts) {
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 2});  // centring
    setPlane(store(), 2, {1, 0, 0, 0, 0, 0, 0});  // adding
    setPlane(store(), 3, {1, 0, 0, 0, 0, 0, 1});  // removing
    // The text follows the seventh value of the plane's row. The codes 2, 0, 1 are out of step
    // with the plane numbers, so a text chosen by plane number would fail.
    EXPECT_EQ(std::wstring(piece().getCorrectionKindText(1)), L"Центрирование");
    EXPECT_EQ(std::wstring(piece().getCorrectionKindText(2)), L"Добавление");
    EXPECT_EQ(std::wstring(piece().getCorrectionKindText(3)), L"Удаление");
}

TEST_F(PieceTest, ReadinessCheck) {
    mainConfig().item(setting::gearType).setBool(true, 0);
    mainConfig().item(setting::gearType).setBool(true, 1);
    // From here on the test sets up a state that passes, then spoils one thing at a time.
    general()[0] = 1000;
    general()[2] = 10;
    general()[3] = 0;
    for (int plane = 1; plane <= 4; ++plane)
        setPlane(store(), plane, {0});
    EXPECT_FALSE(piece().checkParams()) << "no plane in use";
    usePlanes({1, 2});
    EXPECT_TRUE(piece().checkParams());
    // Only plane 2 is spoiled while plane 1 stays usable, so one bad plane in use is enough for a
    // refusal.
    setPlane(store(), 2, {1, 100, 0, 0, 10, 100, 0, 0, 0});
    EXPECT_FALSE(piece().checkParams()) << "an entered value that is not acceptable";
    usePlanes({2});

    general()[0] = 0;
    EXPECT_FALSE(piece().checkParams()) << "no speed";
    // The speed is put back first, otherwise the next refusal could come from it and not from the
    // missing mass.
    general()[0] = 1000;
    general()[2] = 0;
    EXPECT_FALSE(piece().checkParams()) << "no mass";
    general()[2] = 10;

    mainConfig().item(setting::gearType).setBool(false, 0);
    EXPECT_FALSE(piece().checkParams()) << "axial drive not fitted";
    mainConfig().item(setting::gearType).setBool(true, 0);

    general()[5] = 5;  // disc rotor: needs the first plane's distance
    setPlane(store(), 1, {1, 0, 0, 0, 10, 100, 0, 0, 1});
    EXPECT_FALSE(piece().checkParams());
    general()[5] = 0;

    // A drilled plane whose drill diameter and wall give no positive pitch
    // cannot lay out its holes: refused, not divided by.
    for (int plane = 1; plane <= 4; ++plane)
        setPlane(store(), plane, {0});
    setPlane(store(), 1, {1, 100, 0, 0, 10, 100, 1, 1, 10, 3, 20, 7.8, 120, 0});
    // Makes sure the plane takes the drilling path, without which the pitch would not be tested.
    ASSERT_TRUE(piece().isDrilling(1));
    EXPECT_TRUE(piece().checkParams());
    // Diameter and wall now add up to 10 - 12 = -2, where the accepted row above had 10 + 3 = 13.
    setPlane(store(), 1, {1, 100, 0, 0, 10, 100, 1, 1, 10, -12, 20, 7.8, 120, 0});
    EXPECT_FALSE(piece().checkParams()) << "no pitch";
    // Called in spite of the refusal: the layout must cope with the bad pitch by itself and leave
    // no positions behind.
    piece().buildConstrPositions();
    EXPECT_FALSE(piece().hasConstrPositions(0));

    // A milled plane needs a positive width and maximal depth.
    for (double method : {3.0, 4.0}) {
        setPlane(store(), 1, {1, 100, 0, 0, 10, 100, 1, method, 20, 5, 7.8, 10, 0, 0});
        ASSERT_TRUE(piece().isMillingFlat(1) || piece().isMillingArc(1));
        EXPECT_TRUE(piece().checkParams()) << method;
        // Edits plane 1 in place, where element 8 is the width and element 9 the maximal depth.
        // Zero is tried for the depth, a negative number for the width.
        testing_workpiece::planeRows(store())[9] = 0;
        EXPECT_FALSE(piece().checkParams()) << "no maximal depth, method " << method;
        // Restores the depth so that the next refusal can only be due to the width.
        testing_workpiece::planeRows(store())[9] = 5;
        testing_workpiece::planeRows(store())[8] = -20;
        EXPECT_FALSE(piece().checkParams()) << "no width, method " << method;
    }
}

TEST_F(PieceTest, ProtocolGoesThroughTheRegisteredWriter) {
    EXPECT_EQ(piece().makeProtocol(false, nullptr), 1) << "no writer registered";

    struct Writer : ProtocolWriter {
        int write(WorkpieceBase& p, bool kind, const std::wstring* path) override {
            piece = &p;
            this->kind = kind;
            // A null path is recorded as an empty string, since it must not be dereferenced.
            this->path = path ? *path : L"";
            return 0;
        }
        WorkpieceBase* piece = nullptr;
        bool kind = false;
        std::wstring path;
    } writer;
    setProtocolWriter(&writer);
    const std::wstring path = L"/media/x/протокол.pdf";
    EXPECT_EQ(piece().makeProtocol(true, &path), 0);
    // The writer lives on this test's stack, so it has to be unregistered before the test ends, or
    // later tests would be left with a dangling pointer.
    setProtocolWriter(nullptr);
    EXPECT_EQ(writer.piece, &piece());
    EXPECT_TRUE(writer.kind);
    EXPECT_EQ(writer.path, path);
}

TEST_F(PieceTest, DeletingClosesTheHistoryFileAndSavesNothing) {
    usePlanes({1, 2});
    // Taken before the first run is added, because addRun opens the history file and so raises the
    // count by one.
    const int before = openDescriptors();
    const std::wstring name = L"Вал";
    piece().addRun(&name, L"Иванов", makeRun({{10, 20}, {30, 40}}));
    ASSERT_TRUE(piece().hasOpenHistory());
    EXPECT_EQ(openDescriptors(), before + 1);
    // Destroys the object under test; piece() must not be used after this point.
    _piece.reset();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(platform::fileExists(_dir.path() / "db"));
}

TEST_F(PieceTest, LoadOrSaveTakesTheNameOnce) {
    usePlanes({1});
    general()[0] = 1000;
    // The relative path lands in the fixture's directory, where the checks below look for it.
    platform::makeDirectories("db");
    // With the first flag true the call saves and the piece takes the name; with false, as below,
    // it loads.
    EXPECT_TRUE(piece().loadOrSave(L"Ротор_1", true, false));
    EXPECT_TRUE(platform::fileExists(_dir.path() / "db" / "Ротор_1.dat"));
    EXPECT_EQ(piece().getName(false), L"Ротор_1");
    EXPECT_TRUE(piece().loadOrSave(L"Ротор_1", false, false));
    EXPECT_FALSE(piece().loadOrSave(L"другой", false, false));
    // The refused call must not have replaced the name already held.
    EXPECT_EQ(piece().getName(false), L"Ротор_1");
    EXPECT_FALSE(piece().loadOrSave(L"../вне", true, false));
    // From inside db the refused name would have led one level up, to exactly this path.
    EXPECT_FALSE(platform::fileExists(_dir.path() / "вне.dat"));
}
