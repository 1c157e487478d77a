// The workpiece file db/<name>.dat, db/factors.cfg and the channel remapping.
#include <unistd.h>

#include <filesystem>

#include "StorageFixture.h"

using namespace testing_workpiece;

namespace {

// Test data is kept as UTF-8 and widened here. An unreadable file records a failure and yields an
// empty text, so the test goes on to its own checks instead of throwing.
std::wstring fixture(const char* name) {
    const auto bytes = platform::readFile(std::string(TVK_TEST_DATA) + "/" + name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return platform::fromUtf8(bytes.value_or(""));
}

class StorageFiles : public StoreFileTest {
protected:
    // The file of supports 1 and 4 holds the second plane in its fourth
    // plane line.
    void loadSupports14(bool copyAll = true) {
        setSupports({true, false, false, true});
        writeText("db/p14.dat", fixture("supports14.txt"));
        ASSERT_TRUE(store().loadOrSave(L"p14", false, copyAll));
    }
};

TEST_F(StorageFiles, NewStoreSavedAtOnceIsTheHandWrittenFile) {
    // The operator's name goes into the main configuration before remake(), since the expected
    // file is that of a store which starts out with it.
    mainConfig().item(setting::operatorName).setStr(L"Петров");
    remake();
    ASSERT_TRUE(store().loadOrSave(L"new", true, false));
    // Comparing whole files as UTF-16LE bytes also fixes the order of the items, the separators
    // and the way numbers are written, not just the values.
    EXPECT_EQ(readBytes("db/new.dat"), platform::toUtf16Le(fixture("new.txt")));
}

TEST_F(StorageFiles, SupportsOneAndFourReadAsPackedPlanes) {
    loadSupports14();
    EXPECT_FALSE(store().isDirty());
    // Row 0 holds the general values, rows 1 to 4 the planes, each row fourteen columns wide.
    EXPECT_EQ(store().getParam(0, 0), 1000);
    EXPECT_EQ(store().getMass(), 12.5);
    EXPECT_EQ(store().getParam(0, 9), 2);
    EXPECT_EQ(store().getParam(1, 3), 250);
    // Plane 2 is the file's fourth plane line.
    const double plane2[14] = {1, 150, 0, 0, 40, 80, 1, 1, 8, 2.4, 20, 7.8, 118, 0};
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ(store().getParam(2, c), plane2[c]) << c;
    // Packing has to clear the rows it leaves behind; otherwise the fourth plane would exist
    // twice.
    for (int c = 0; c < 14; ++c) {
        EXPECT_EQ(store().getParam(3, c), 0);
        EXPECT_EQ(store().getParam(4, c), 0);
    }
    EXPECT_TRUE(store().isDrilling(2));
    EXPECT_EQ(store().getDrillAngle(2), 118);
    // The matrix moves with the planes: the file's row and column 4 become
    // row and column 2.
    double m = 0, a = 0;
    // Factor indices count from 0, plane rows from 1, so the packed plane 2 is index 1 here. The
    // file's elements (4,4), (1,4) and (4,1) are expected at (1,1), (0,1) and (1,0).
    store().getFactor(0, 0, &m, &a);
    EXPECT_EQ(m, 0.5);
    EXPECT_EQ(a, 0.1);
    store().getFactor(0, 1, &m, &a);
    EXPECT_EQ(m, 0.25);
    EXPECT_EQ(a, 1.2);
    store().getFactor(1, 0, &m, &a);
    EXPECT_EQ(m, 0.125);
    EXPECT_EQ(a, 2);
    store().getFactor(1, 1, &m, &a);
    EXPECT_EQ(m, 0.75);
    EXPECT_EQ(a, 3);
    for (int c = 0; c < 4; ++c) {
        store().getFactor(3, c, &m, &a);
        EXPECT_EQ(m, 0);
    }
    // Mandrel values count planes from 1 and move along with them, leaving zero at the old place
    // 4.
    EXPECT_EQ(store().getMandrelValue(2), 2);
    EXPECT_EQ(store().getMandrelAngle(2), 1.5);
    EXPECT_EQ(store().getMandrelValue(4), 0);
    // The configuration item gives direct access to the stored array, which counts from 0: the
    // angle 40 has moved from index 3 to 1.
    const double* offsets =
        static_cast<double*>(store().getConfig().itemByKey("constr_angles").data());
    EXPECT_EQ(offsets[1], 40);
    EXPECT_EQ(offsets[3], 0);
    // The calibration runs stay where they are.
    const double* runs = static_cast<double*>(store().getConfig().itemByKey("kbinfo").data());
    EXPECT_EQ(runs[8 + 3], 40);

    EXPECT_TRUE(store().isCalibrated());
    std::wstring units;
    // The number returned is the size of the unit in g mm: one g cm is 10 g mm, while g mm itself
    // gives 1.
    EXPECT_EQ(store().getUnits(&units), 10);
    EXPECT_EQ(units, L"гсм");
    EXPECT_EQ(store().getSpeedHz(), 16.5);
    EXPECT_EQ(store().getDftFreq(1), 0.2);
    EXPECT_EQ(store().getCalibrate(1), 4);
    EXPECT_EQ(store().getString("doc_n"), L"17");
    EXPECT_EQ(store().getString("operator"), L"Иванов");
    EXPECT_EQ(store().getString("client"), L"ООО Ромашка");
    // The load was made with copyAll, so the alternative set is a full copy of the primary one and
    // shows no difference.
    EXPECT_FALSE(store().hasAltChanges());
}

TEST_F(StorageFiles, SupportsOneAndFourWriteTheSameBytesBack) {
    loadSupports14();
    ASSERT_TRUE(store().loadOrSave(L"copy", true, false));
    EXPECT_EQ(readBytes("db/copy.dat"), platform::toUtf16Le(fixture("supports14.txt")));
    // The store works on packed planes again after the save.
    EXPECT_EQ(store().getParam(2, 1), 150);
    EXPECT_EQ(store().getParam(4, 1), 0);
}

TEST_F(StorageFiles, SavingWithTheAlternativeSetCurrentWritesThePrimarySet) {
    loadSupports14();
    store().selectParamSet(1);
    // Plane parameters are addressed by one flat index, row times 14 plus column: 2 * 14 + 1 = 29
    // is the first distance of plane 2.
    store().setPlaneParam(2 * 14 + 1, 175);  // alternative plane 2 distance
    ASSERT_TRUE(store().loadOrSave(L"alt", true, false));
    // The file must show the primary distance 150 and not the 175 just set, whichever set is
    // current.
    EXPECT_EQ(readBytes("db/alt.dat"), platform::toUtf16Le(fixture("supports14.txt")));
    // Both sets are still packed; the alternative set kept its change except
    // for the distances, which follow the primary set after a save.
    EXPECT_EQ(store().getParam(2, 0), 1);
    EXPECT_EQ(store().getParam(4, 0), 0);
    EXPECT_EQ(store().getParam(2, 11), 7.8);
    // The 175 is gone for good: saving copies the primary distances over those of the alternative
    // set.
    EXPECT_EQ(store().getParam(2, 1), 150);
    store().selectParamSet(0);
    EXPECT_EQ(store().getParam(2, 1), 150);
    EXPECT_EQ(store().getParam(4, 0), 0);

    // Read back, both planes are there.
    Storage other;
    ASSERT_TRUE(other.loadOrSave(L"alt", false, true));
    EXPECT_EQ(other.getParam(2, 4), 40);
    EXPECT_TRUE(other.isDrilling(2));
}

TEST_F(StorageFiles, LoadingWithTheAlternativeSetCurrentFillsThePrimarySet) {
    setSupports({true, false, false, true});
    // The alternative set is made current before the load, so a loader that wrote through the
    // current set would fill the wrong one.
    store().selectParamSet(1);
    writeText("db/p14.dat", fixture("supports14.txt"));
    ASSERT_TRUE(store().loadOrSave(L"p14", false, false));
    // Only the distances reach the current alternative set.
    EXPECT_EQ(store().getParam(2, 1), 150);
    // Column 4 is no distance and copyAll is off, so the alternative set keeps its zero while the
    // primary one receives 40.
    EXPECT_EQ(store().getParam(2, 4), 0);
    store().selectParamSet(0);
    EXPECT_EQ(store().getParam(2, 4), 40);
    EXPECT_EQ(store().getParam(4, 4), 0);
}

TEST_F(StorageFiles, EveryKindOfValueRoundTrips) {
    // Four supports: no remapping; every value distinct.
    double* general = generalRow(store());
    for (int c = 0; c < 10; ++c)
        general[c] = 0.5 + c;
    double* planes = planeRows(store());
    // Steps of 0.25 make the 56 values distinct and exact in binary, so they can be compared with
    // EXPECT_EQ after the trip through text.
    for (int i = 0; i < 56; ++i)
        planes[i] = 1000 + i * 0.25;
    // The use column gets 1, 2, 3, 1. Plane 2 is thus not a correction plane, which makes plane 4
    // the third one, as the calibration table check below relies on.
    for (int p = 0; p < 4; ++p)
        planes[p * 14] = p % 3 + 1;  // use
    planes[6] = 0;                   // plane 1 adding,
    planes[7] = 1;                   // constructive angles,
    planes[10] = 12;                 // N positions
    for (int i = 0; i < 8; ++i)
        store().setCrankParam(i, i + 0.125);
    // The eight columns of a factor row are four pairs of magnitude and angle.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 8; ++k)
            store().setFactor(r, k, r * 10 + k + 1);
    // Five runs of eight numbers, a pair for each of the four planes.
    double table[40];
    for (int i = 0; i < 40; ++i)
        table[i] = i * 1.5;
    store().copyCalibRuns(table, true);
    for (int p = 1; p <= 4; ++p)
        store().setMandrel(p, p * 2.0, p / 10.0);
    // The trial angle is set first and then kept as a constructive angle; the loaded store has to
    // show this 15.
    store().setTrialAngle(0, 15);
    store().keepConstrAngles();
    for (int i = 0; i < 4; ++i)
        store().setDftFreq(i, 0.01 * (i + 1));
    store().setCalibrate(0, -3.25);
    // A value this small tests that exponents are written and read back.
    store().setCalibrate(1, 1e-9);
    store().nextUnits();
    store().nextUnits();
    // The argument is a step, not a scheme number, and the result is the scheme reached. A step of
    // 0 therefore just reads the current one, as done after the load.
    store().changeScheme(3);
    store().setDocInfo(L"№ 5", L"Заказчик, цех 2");
    store().setSpeedHz(33.3);
    store().setCalibrated();
    store().selectParamSet(1);  // the primary set is written whatever is current
    ASSERT_TRUE(store().loadOrSave(L"all", true, false));
    EXPECT_FALSE(store().isDirty());
    store().selectParamSet(0);

    Storage back;
    ASSERT_TRUE(back.loadOrSave(L"all", false, true));
    // The general row has ten written values, so the indices 10 to 13 are not stored in the file
    // and read as 0.
    for (int i = 0; i < 70; ++i) {
        const bool written = !(i >= 10 && i < 14);
        EXPECT_EQ(back.getParamByIndex(i), written ? store().getParamByIndex(i) : 0) << i;
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back.getCrankParam(i), i + 0.125);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double m1, a1, m2, a2;
            store().getFactor(r, c, &m1, &a1);
            back.getFactor(r, c, &m2, &a2);
            EXPECT_EQ(m1, m2);
            // Radians go through the file with eight significant digits.
            EXPECT_NEAR(a1, a2, 1e-7 * std::abs(a1));
        }
    const double* runs = static_cast<double*>(store().getConfig().itemByKey("kbinfo").data());
    const double* runsBack = static_cast<double*>(back.getConfig().itemByKey("kbinfo").data());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(runsBack[i], runs[i]);
    // Run 3 (trial mass in the third correction plane, plane 4), pair 2
    // (plane 4): the table's row 4, plane 4.
    EXPECT_EQ(runs[3 * 8 + 2 * 2], table[4 * 8 + 2 * 3]);
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(back.getMandrelValue(p), p * 2.0);
        EXPECT_EQ(back.getMandrelAngle(p), p / 10.0);
    }
    EXPECT_EQ(static_cast<double*>(back.getConfig().itemByKey("constr_angles").data())[0], 15);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.getDftFreq(i), 0.01 * (i + 1));
    EXPECT_EQ(back.getCalibrate(0), -3.25);
    EXPECT_EQ(back.getCalibrate(1), 1e-9);
    std::wstring units;
    back.getUnits(&units);
    EXPECT_EQ(units, L"гм");
    EXPECT_EQ(back.changeScheme(0), 3);
    EXPECT_EQ(back.getString("doc_n"), L"№ 5");
    // A "," in a text survives: text items do not split their value.
    EXPECT_EQ(back.getString("client"), L"Заказчик, цех 2");
    EXPECT_NEAR(back.getSpeedHz(), 33.3, 1e-9);
    EXPECT_TRUE(back.isCalibrated());
    EXPECT_FALSE(back.hasAltChanges());

    // And the loaded store writes the same bytes again.
    ASSERT_TRUE(back.loadOrSave(L"again", true, false));
    // Equal bytes after a second save show that the rounding of the first one does not grow with
    // further round trips.
    EXPECT_EQ(readBytes("db/again.dat"), readBytes("db/all.dat"));
}

TEST_F(StorageFiles, AFailedSaveIsReportedAndKeepsTheChanges) {
    // Without the folder the file cannot be created, which forces the save to fail.
    std::filesystem::remove_all(_dir.path() / "db");
    store().setPlaneParam(14 + 1, 100);
    ASSERT_TRUE(store().isDirty());
    EXPECT_FALSE(store().loadOrSave(L"piece", true, false));
    // The store has to stay dirty, otherwise the changes would look saved and could be lost. Once
    // the folder exists again, the same call succeeds and clears the mark.
    EXPECT_TRUE(store().isDirty());
    EXPECT_EQ(store().getParam(1, 1), 100);

    platform::makeDirectories(_dir.path() / "db");
    EXPECT_TRUE(store().loadOrSave(L"piece", true, false));
    EXPECT_FALSE(store().isDirty());
}

TEST_F(StorageFiles, AMissingFileLeavesTheResetStore) {
    // The store is filled and made dirty first, so the checks below show that a failed load really
    // resets it.
    setPlane(store(), 1, {1, 100});
    store().setPlaneParam(14 + 2, 5);
    EXPECT_FALSE(store().loadOrSave(L"absent", false, false));
    EXPECT_FALSE(store().isDirty());
    EXPECT_EQ(store().getParam(1, 1), 0);
    // The name is taken over even though the load failed, so the store knows which file it now
    // stands for.
    EXPECT_EQ(store().getConfig().fileName(), L"db/absent.dat");
}

TEST_F(StorageFiles, NamesThatCouldLeaveTheFolderAreRefused) {
    std::filesystem::create_directories(_dir.path() / "db" / "sub");
    // Two dots are refused anywhere in a name, not just as a whole path element. The name with an
    // embedded zero is built with its length of 3; from the literal alone it would end after the
    // first letter and be an ordinary name.
    const std::wstring refused[] = {L"",      L"../escape", L"..",
                                    L"a/b",   L"/tmp/x",    L"a\\b",
                                    L"sub/x", L"x..y",      std::wstring(L"a\0b", 3),
                                    L"a\nb"};
    for (const std::wstring& name : refused) {
        // The check, the file name and both directions of loadOrSave() have to agree, so that no
        // caller gets past the rule by skipping isValidName().
        EXPECT_FALSE(Storage::isValidName(name));
        EXPECT_EQ(Storage::pieceFileName(name), L"");
        EXPECT_FALSE(store().loadOrSave(name, true, false));
        EXPECT_FALSE(store().loadOrSave(name, false, false));
    }
    EXPECT_FALSE(std::filesystem::exists(_dir.path() / "escape.dat"));
    EXPECT_TRUE(std::filesystem::is_empty(_dir.path() / "db" / "sub"));

    // Single dots, spaces, brackets and Cyrillic letters stay allowed.
    EXPECT_TRUE(store().loadOrSave(L"Вал 3-2.5 (ротор)", true, false));
    EXPECT_TRUE(std::filesystem::exists(_dir.path() / "db" / "Вал 3-2.5 (ротор).dat"));
}

// "<name>.dat" must fit 255 bytes: 125 Cyrillic letters do, 126 do not.
TEST_F(StorageFiles, NamesWhoseFileCannotExistAreRefused) {
    // A Cyrillic letter takes two bytes in UTF-8: 125 * 2 + 4 for the extension is 254, while 126
    // letters need 256.
    const std::wstring longest(125, L'Ж');
    EXPECT_TRUE(Storage::isValidName(longest));
    EXPECT_TRUE(store().loadOrSave(longest, true, false));
    EXPECT_TRUE(store().loadOrSave(longest, false, false));
    EXPECT_FALSE(Storage::isValidName(std::wstring(126, L'Ж')));
    EXPECT_EQ(Storage::pieceFileName(std::wstring(127, L'Ж')), L"");
}

// A file that holds no workpiece is reported as not read, never taken as a
// blank workpiece; a file found by the list under ".DAT" is the workpiece's.
TEST_F(StorageFiles, DamagedFilesAreNotReadAndOtherCasedExtensionsAre) {
    // The contents are raw bytes, not text, because the encoding is part of what can be wrong:
    // "narrow text" has the right marker but one byte per character. The noise string contains
    // zero bytes and so needs its length given.
    struct Case {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"empty", ""},
        {"no marker", platform::toUtf16Le(L"params = 700,0,5\n")},
        {"other marker", platform::toUtf16Le(L"tvk = 2\nparams = 700,0,5\n")},
        {"narrow text", "tvk = 1\nparams = 700,0,5\n"},
        {"noise", std::string("\x13\xF7\x00\x9A\x41\x00\xFF\xFE\x0A\x00", 10)},
    };
    for (const Case& c : damaged) {
        ASSERT_TRUE(platform::replaceFile("db/bad.dat", c.bytes));
        EXPECT_FALSE(store().loadOrSave(L"bad", false, true)) << c.name;
        // A refused load must leave the file on disk as it was.
        EXPECT_EQ(readBytes("db/bad.dat"), c.bytes) << c.name;
    }

    writeText("db/Ротор.DAT", L"tvk = 1\nparams = 700,0,5\n");
    ASSERT_TRUE(store().loadOrSave(L"Ротор", false, true));
    EXPECT_EQ(store().getSpeed(), 700);
    // Flat index 2 is column 2 of the general row, the mass.
    store().setPlaneParam(2, 8);
    ASSERT_TRUE(store().loadOrSave(L"Ротор", true, true));
    // The save has to go to the file found under the other spelling. A second file beside it would
    // leave two versions of one workpiece.
    EXPECT_FALSE(std::filesystem::exists(_dir.path() / "db" / "Ротор.dat"));
    ASSERT_TRUE(store().loadOrSave(L"Ротор", false, true));
    EXPECT_EQ(store().getMass(), 8);
}

TEST_F(StorageFiles, DamagedValuesGetNeutralValues) {
    // Values out of range do not make the load fail; each is replaced on its own. Unknown units
    // fall back to g mm and an unknown scheme to 0, too many positions are cut to the maximum, and
    // negative entries become 0.
    writeText("db/bad.dat",
              L"tvk = 1\nunits = 9\nscheme = 42\n"
              L"plane = 1,0,0,0,40,80,0,1,0.1,2,1000000000000,0,0,0\n"
              L"plane = 1,0,0,0,40,80,1,2,8,2,20,7.8,118,-5\n"
              L"plane = 1,0,0,0,40,80,0,1,0.1,2,-7,0,0,0\n");
    ASSERT_TRUE(store().loadOrSave(L"bad", false, true));
    std::wstring units;
    EXPECT_EQ(store().getUnits(&units), 1);
    EXPECT_EQ(units, L"гмм");
    EXPECT_EQ(store().changeScheme(0), 0);
    EXPECT_FALSE(store().isTestScheme());
    EXPECT_EQ(store().getParam(1, 10), workpiece::kMaxPositions);
    EXPECT_EQ(store().getParam(2, 13), 0);
    EXPECT_EQ(store().getParam(3, 10), 0);
    // The scheme steps on from the neutral value.
    EXPECT_EQ(store().changeScheme(1), 1);
}

TEST_F(StorageFiles, ZeroMatrixIsUncalibratedUnlessBuiltIn) {
    writeText("db/zero.dat", L"tvk = 1\nparams = 1000,0,10,0,1,0,0,0,0,0\n");
    ASSERT_TRUE(store().loadOrSave(L"zero", false, true));
    EXPECT_FALSE(store().isCalibrated());
    // The two files differ in the sixth number of params: 2 selects the built-in model, which
    // needs no matrix of coefficients. With 0 there, the absent matrix means uncalibrated.
    writeText("db/builtin.dat", L"tvk = 1\nparams = 1000,0,10,0,1,2,0,0,0,0\n");
    ASSERT_TRUE(store().loadOrSave(L"builtin", false, true));
    EXPECT_TRUE(store().isCalibrated());
}

TEST_F(StorageFiles, ALoadDropsTheItemsOfThePreviousFile) {
    // A key the program does not use is still kept after loading, so it can show whether the next
    // load starts from an empty list.
    writeText("db/a.dat", L"tvk = 1\nextra = 1\n");
    writeText("db/b.dat", L"tvk = 1\n");
    ASSERT_TRUE(store().loadOrSave(L"a", false, true));
    EXPECT_EQ(store().getString("extra"), L"1");
    ASSERT_TRUE(store().loadOrSave(L"b", false, true));
    EXPECT_EQ(store().getConfig().findKey("extra"), store().getConfig().end());
}

TEST_F(StorageFiles, LoadWithoutCopyAllTakesOnlyTheDistancesIntoTheAlternativeSet) {
    store().selectParamSet(1);
    // Index 14 + 5 is the radius of plane 1. It is set to 33 in the alternative set only, against
    // 80 in the primary one.
    store().setPlaneParam(14 + 5, 33);  // alternative radius
    store().selectParamSet(0);
    setPlane(store(), 1, {1, 100, 110, 120, 40, 80});
    ASSERT_TRUE(store().loadOrSave(L"d", true, false));
    ASSERT_TRUE(store().loadOrSave(L"d", false, false));
    store().selectParamSet(1);
    // Columns 1 to 3 are the distances and follow the file; the radius and the use column keep the
    // alternative set's own values.
    EXPECT_EQ(store().getParam(1, 1), 100);
    EXPECT_EQ(store().getParam(1, 3), 120);
    EXPECT_EQ(store().getParam(1, 5), 33);
    EXPECT_EQ(store().getParam(1, 0), 0);
}

TEST_F(StorageFiles, FactorsFileRoundTrips) {
    double values[8] = {1, 2.5, -3, 4e-5, 5, 6, 7, 8.125};
    ASSERT_TRUE(store().loadOrSaveFactors(values, true));
    // Four factors go on each line, and 4e-5 comes out as 4e-05.
    EXPECT_EQ(readBytes("db/factors.cfg"),
              platform::toUtf16Le(L"k = 1,2.5,-3,4e-05\nk = 5,6,7,8.125\n"));
    double back[8];
    // The nines make sure that the values compared come from the file and not from the array's
    // earlier contents.
    std::fill_n(back, 8, 9.0);
    ASSERT_TRUE(store().loadOrSaveFactors(back, false));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], values[i]);

    std::filesystem::remove(_dir.path() / "db" / "factors.cfg");
    // If the file is absent, the call reports it and zeroes the array, so a caller who ignores the
    // result has no stale factors.
    EXPECT_FALSE(store().loadOrSaveFactors(back, false));
    for (double v : back)
        EXPECT_EQ(v, 0);
}

TEST_F(StorageFiles, WriteItemsLeavesTheFileOpenForAppending) {
    // The load is meant to fail: no such file exists, but the store remembers the name, and the
    // call without a name below depends on it.
    ASSERT_TRUE(store().loadOrSave(L"h", false, false) == false);
    const std::wstring name = L"history.dat";
    platform::File file = store().writeItems(&name);
    ASSERT_TRUE(file.valid());
    // Text appended by hand has to be UTF-16LE like the rest of the file, since writeItems()
    // returns the plain open file.
    ASSERT_TRUE(file.write(platform::toUtf16Le(L"d_history_time = 10:15\n")));
    file.close();
    const std::wstring text = platform::fromUtf16Le(readBytes("history.dat"));
    EXPECT_EQ(text.rfind(L"tvk = 1\n", 0), 0u);
    // The calibrate line is the last item written, and the added line follows it directly, so the
    // position after writeItems() is the end of the file.
    EXPECT_NE(text.find(L"calibrate = 0,0\nd_history_time = 10:15\n"), std::wstring::npos);
    // Without a name: the file last loaded.
    platform::File again = store().writeItems(nullptr);
    EXPECT_TRUE(again.valid());
    EXPECT_TRUE(std::filesystem::exists(_dir.path() / "db" / "h.dat"));
}

}  // namespace
