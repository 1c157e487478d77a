// The closed balancing loop through the real machine path, as the screens
// run it: the program's start-up order (connect, then the gains of the
// settings sent), coefficient runs with a trial mass in each plane, a
// measuring run, the unbalance solved by the workpiece, the corrections
// placed at the angles that follow from it, and the rotor's remaining
// unbalance compared with what it had.
//
// The board simulator is set up as a real machine is, not as a convenient
// one: the revolution mark and the reference point away from reading 0,
// each sensor at its own angle with its own lag (which follows the
// direction of rotation), planes that all act on every channel, and the
// gains ranged by the machine between the runs.
#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "MachineFixture.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/Types.h"

using namespace testing_machine;

namespace {

using Cx = std::complex<double>;
constexpr double kRadius = 100;
constexpr double kTrialMass = 10;
constexpr double kTrialAngle[4] = {30, 135, 250, 320};

struct LoopCase {
    const char* name;
    int planes;
    double angles[4];  // readings at which the initial unbalances sit
    bool adding;       // corrected by adding mass, else by removing it
    bool reverse;
    bool noise;
};

const LoopCase kCases[] = {
    {"OnePlaneAdding", 1, {0}, true, false, false},
    {"OnePlaneRemovingReverseNoisy", 1, {270}, false, true, true},
    {"TwoPlanesRemoving", 2, {135, 270}, false, false, false},
    {"TwoPlanesAddingReverseNoisy", 2, {0, 135}, true, true, true},
    {"ThreePlanesAddingReverse", 3, {0, 135, 270}, true, true, false},
    {"ThreePlanesRemovingNoisy", 3, {270, 0, 135}, false, false, true},
    {"FourPlanesAddingNoisy", 4, {135, 270, 0, 60}, true, false, true},
    {"FourPlanesRemovingReverse", 4, {0, 270, 135, 200}, false, true, false},
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

Cx unbalanceVector(double grams, double readingDeg) {
    return std::polar(grams * kRadius, readingDeg * std::numbers::pi / 180);
}

class ProcessClosedLoopTest : public MachineTest, public ::testing::WithParamInterface<LoopCase> {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        const LoopCase& c = GetParam();
        // 0.1 Hz set-point steps of 4 min^-1, so the speed is met exactly.
        _model.rpmPerHz = 40;
        _model.markAngleDeg = 37;
        _model.referenceDeg = 212;
        const double sensor[4] = {20, 110, 200, 290};
        const double lag[4] = {12, 25, 40, 18};
        // Every plane acts on every channel, most on its own.
        const double influence[4][4] = {{1.0e-4, 4.0e-5, 1.5e-5, 0.6e-5},
                                        {4.0e-5, 1.0e-4, 4.0e-5, 1.5e-5},
                                        {1.5e-5, 4.0e-5, 1.0e-4, 4.0e-5},
                                        {0.6e-5, 1.5e-5, 4.0e-5, 1.0e-4}};
        for (int k = 0; k < 4; ++k) {
            _model.sensorAngleDeg[k] = sensor[k];
            _model.lagDeg[k] = lag[k];
            for (int j = 0; j < 4; ++j)
                _model.influence[k][j] = influence[k][j];
        }
        _model.noise = c.noise ? SimBoard::kRealisticNoise : 0;
        _model.seed = 7u + unsigned(c.planes) * 13u;

        _piece = makePiece();
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        for (int plane = 1; plane <= 4; ++plane)
            testing_workpiece::setPlane(store, plane, {0});
        for (int plane = 1; plane <= c.planes; ++plane)
            testing_workpiece::setPlane(store, plane,
                                        {1, 100.0 * plane, 0, 0, 1, kRadius, 0, 0, 1});
        double* general = testing_workpiece::generalRow(store);
        general[workpiece::general::kSpeed] = 600;
        general[workpiece::general::kDirection] = c.reverse ? 1 : 0;
        general[workpiece::general::kMass] = 50;
        general[workpiece::general::kFactorKind] = 0;  // coefficients from trial masses
    }
    void TearDown() override {
        MachineTest::TearDown();
        _piece.reset();
    }

    // A measuring run; its averaged vectors into row `row` of the results,
    // as the balancing and coefficient screens take them.
    void measureInto(int row) {
        ASSERT_TRUE(run(kProcessMeasure));
        ASSERT_EQ(_machine->getResult(), kResultDone) << _machine->getErrorText(nullptr);
        const workpiece::SignalSample* averaged = _piece->getAveraged();
        ASSERT_NE(averaged, nullptr);
        for (int i = 0; i < GetParam().planes; ++i)
            _piece->setResult(row, i, averaged[i].amplitude, averaged[i].phaseDeg);
    }
    // The rotor's unbalance of plane index p from what was placed.
    Cx unbalance(int p) const {
        Cx u;
        for (const auto& [plane, v] : _placed)
            if (plane == p) u += v;
        return u;
    }
    void place(int plane, double grams, double readingDeg) {
        sim()->placeMassAtReading(plane, grams, kRadius, readingDeg);
        _placed.push_back({plane, unbalanceVector(grams, readingDeg)});
    }

    std::unique_ptr<WorkpieceBase> _piece;
    std::vector<std::pair<int, Cx>> _placed;
};

}  // namespace

TEST_P(ProcessClosedLoopTest, CorrectionAtTheInstructedAngleRemovesTheUnbalance) {
    const LoopCase& c = GetParam();
    Machine& m = connected();
    ASSERT_FALSE(m.isDemo());
    // The program's start-up sends the gains of the settings once.
    m.updateBooster();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((sim()->controlWord() & 0xff) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(sim()->controlWord() & 0xff, 0u);
    m.setPiece(_piece.get());
    for (int p = 0; p < c.planes; ++p)
        place(p, 15.0 + 5.0 * p, c.angles[p]);

    // Coefficients: a run without, then one with each plane's trial mass.
    measureInto(0);
    for (int t = 0; t < c.planes; ++t) {
        const int id = sim()->placeMassAtReading(t, kTrialMass, kRadius, kTrialAngle[t]);
        measureInto(1 + t);
        sim()->removeMass(id);
        _piece->setTrialMass(t, kTrialMass);
        _piece->setTrialAngle(t, kTrialAngle[t]);
    }
    _piece->computeFactors(false);
    ASSERT_TRUE(_piece->isFactorsComputed());

    // Balancing: measure and solve; each plane's correction follows from its
    // solved unbalance D at lambda: D / R added opposite, or taken away at
    // lambda.
    measureInto(0);
    _piece->computeDisbalance();
    ASSERT_TRUE(_piece->isResultValid());
    Cx initial[4];
    for (int p = 0; p < c.planes; ++p)
        initial[p] = unbalance(p);
    for (int p = 0; p < c.planes; ++p) {
        double d = 0, lambda = 0;
        _piece->getResult(2, p, &d, &lambda);
        const double mass = d / kRadius;
        if (c.adding)
            place(p, mass, lambda + 180);
        else
            place(p, -mass, lambda);
    }

    double worst = 1;
    for (int p = 0; p < c.planes; ++p) {
        const double reduction = 1 - std::abs(unbalance(p)) / std::abs(initial[p]);
        worst = std::min(worst, reduction);
        RecordProperty("plane" + std::to_string(p + 1), std::to_string(reduction));
    }
    EXPECT_GE(worst, c.noise ? 0.95 : 0.99);
}

INSTANTIATE_TEST_SUITE_P(Loops, ProcessClosedLoopTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                             return std::string(info.param.name);
                         });
