// The certification files of the tare mode and the guards of its
// arithmetic.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "TempDir.h"
#include "screens/CertTables.h"

namespace {

// Each test runs in its own temporary directory, so the relative file names it reads and writes
// start out absent. _cwd is built from the path of _dir, so _dir has to be declared first; it is
// then also destroyed last.
class CertTablesTest : public ::testing::Test {
protected:
    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
};

TEST_F(CertTablesTest, DataFileOrTheBuiltInList) {
    EXPECT_EQ(readCertData().size(), 8u);  // missing
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // read. Reading stops at "bad": the pair 30,2000 is not taken, nor is the list filled up from
    // the built-in one.
    std::ofstream(kCertDataFile) << "25,1000\nbad\n30,2000\n";
    const auto points = readCertData();
    ASSERT_EQ(points.size(), 1u);  // one valid line: only that pair
    EXPECT_EQ(points[0].frequency, 25);
    EXPECT_EQ(points[0].reference, 1000);
}

TEST_F(CertTablesTest, TableReadsUpToTheFirstShortLineAndWritesBack) {
    // The third line has four fields instead of five, which also hides the valid line for 40.
    std::ofstream(kCertTableFile) << "10,1.5,0,0,0\n10,2,0,0,0\n20,1,2,3\n40,1,1,1,1\n";
    auto rows = readCertTable();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(certFactor(rows, 10.005, 0), 2);  // the later row of a repeated frequency
    EXPECT_EQ(certFactor(rows, 10, 1), 1);      // no factor for plane 2
    // 10.005 still matches the row of 10, but 10.5 matches none and gets the neutral factor 1.
    EXPECT_EQ(certFactor(rows, 10.5, 0), 1);
    rows.push_back({40, {0, 0, 3, 0}});
    ASSERT_TRUE(writeCertTable(rows));
    // The write replaces the file: two rows read plus one added, the short line gone.
    EXPECT_EQ(readCertTable().size(), 3u);
    EXPECT_FALSE(writeCertTable(rows, "missing/cert_tab.txt"));
}

// A rewrite killed at any moment leaves the old table or the new one.
TEST_F(CertTablesTest, AKilledRewriteLeavesAWholeTable) {
    std::vector<CertRow> rows;
    for (int i = 1; i <= 400; ++i)
        rows.push_back({double(i), {1.25, 2.5, 0, 4}});
    ASSERT_TRUE(writeCertTable(rows));
    // The delay varies from round to round to hit different moments of a write: round 0 waits 200
    // µs, round 7 waits 200 + 959 % 900 = 259 µs.
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The child must never leave this loop, or it would go on running the tests as a
            // second process.
            for (;;)
                writeCertTable(rows);
        }
        ::usleep(useconds_t(200 + 137 * kill % 900));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been reaped by now, so no write can overlap this read.
        ASSERT_EQ(readCertTable().size(), rows.size()) << "kill " << kill;
    }
}

TEST(CertArithmetic, ZerosAndImpossibleFrequenciesGiveNoValue) {
    EXPECT_EQ(physicalValue(5, 0, 1, 1), 0);
    EXPECT_EQ(physicalValue(5, 1, 0, 1), 0);
    EXPECT_EQ(physicalValue(5, 1, 1, 0), 0);
    EXPECT_DOUBLE_EQ(physicalValue(5, 2, 0.5, 10), 500);
    EXPECT_FALSE(calibrationFactor(100, 0, 2));
    EXPECT_FALSE(calibrationFactor(100, 5, 0));
    EXPECT_DOUBLE_EQ(*calibrationFactor(100, 50, 2), 4);
    // 1024 / 2000 is less than one sample per period, so the result is empty, as for frequency 0.
    EXPECT_FALSE(samplesPerPeriod(1024, 2000));
    EXPECT_FALSE(samplesPerPeriod(1024, 0));
    EXPECT_EQ(*samplesPerPeriod(1000, 10), 100);
    EXPECT_EQ(warmUpBlocks(10), 9);
    EXPECT_EQ(warmUpBlocks(20), 10);
}

}  // namespace
