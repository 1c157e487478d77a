// The whole balancing loop with the factory settings, against a rotor
// simulated here from physics rather than from the code under test: a mass
// placed at the reference point while the angle reading is beta; the reading
// grows while the rotor turns in its normal direction; each channel sees the
// sum over the masses of its influence times m R cos(reading - beta - sensor
// angle - lag). The rotor is calibrated with trial masses, measured through
// the extraction, solved, corrected as instructed and measured again.
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "workpiece/PieceFixture.h"

using namespace testing_piece;
using workpiece::SignalSample;

namespace {

using Cx = std::complex<double>;
constexpr double kPi = std::numbers::pi;

double rad(double degrees) {
    return degrees * kPi / 180.0;
}

// 18,175 sample sets per second at 1000 min^-1.
constexpr int kPerRevolution = 1090;
// Revolutions of a session that only accumulate, as the measurer hands them.
constexpr int kPreRevolutions = 2;
// The gain factor each channel's raw samples are scaled back with (gain
// indexes 3, 2, 3, 2).
constexpr std::array<int, 4> kScale = {1, 10, 1, 10};
constexpr double kRadius = 100;
constexpr double kTrialMass = 10;
constexpr std::array<double, 4> kTrialAngle = {30, 135, 250, 300};

// One mass on the rotor: plane index, mass in g (negative: material taken
// away), the reading at which it passes the reference point, degrees.
struct Mass {
    int plane;
    double mass;
    double angle;
};

class Rotor {
public:
    Rotor(int planes, bool reverse, double noise, unsigned seed)
        : _planes(planes),
          _reverse(reverse),
          _noise(0.0, noise > 0 ? noise : 1.0),
          _noisy(noise > 0),
          _rng(seed) {
        for (int p = 0; p < 4; ++p) {
            for (int c = 0; c < 4; ++c) {
                _gain[p][c] = 1.5 / (1.0 + 2.0 * std::abs(p - c));
                _lag[p][c] = 25.0 + 40.0 * p + 20.0 * c + 10.0 * p * c;
            }
            _masses.push_back({p, 15.0 + 5.0 * p, 37.0 + 83.0 * p});
        }
    }

    std::vector<Mass>& masses() { return _masses; }

    // The unbalance of plane index p, g mm, as a vector at the reading angle.
    Cx unbalance(int p) const {
        Cx u;
        for (const Mass& m : _masses)
            if (m.plane == p) u += std::polar(m.mass * kRadius, rad(m.angle));
        return u;
    }

    // One revolution from the mark, interleaved as the board delivers it:
    // raw counts that the channel's gain factor scales back.
    std::vector<std::int32_t> revolution() {
        // Each channel's sum of m R cos(theta - beta - sensor - lag) is one
        // cosine: amplitude and angle of the sum of the masses' phasors.
        std::array<double, 4> amplitude{};
        std::array<double, 4> angle{};
        for (int c = 0; c < _planes; ++c) {
            Cx sum;
            for (const Mass& m : _masses)
                sum += std::polar(_gain[m.plane][c] * m.mass * kRadius,
                                  rad(m.angle + kSensor[c] + _lag[m.plane][c]));
            amplitude[c] = std::abs(sum);
            angle[c] = std::arg(sum);
        }
        std::vector<std::int32_t> block;
        block.reserve(static_cast<std::size_t>(kPerRevolution * _planes));
        for (int j = 0; j < kPerRevolution; ++j) {
            const double turned = 2.0 * kPi * j / kPerRevolution;
            const double theta = _reverse ? -turned : turned;
            for (int c = 0; c < _planes; ++c) {
                double v = amplitude[c] * std::cos(theta - angle[c]);
                if (_noisy) v += _noise(_rng);
                block.push_back(static_cast<std::int32_t>(std::lround(v / kScale[c])));
            }
        }
        return block;
    }

private:
    static constexpr std::array<double, 4> kSensor = {0, 90, 45, 180};
    int _planes;
    bool _reverse;
    std::normal_distribution<double> _noise;
    bool _noisy;
    std::mt19937 _rng;
    double _gain[4][4];
    double _lag[4][4];
    std::vector<Mass> _masses;
};

struct Case {
    int planes;
    bool removing;
    bool reverse;
    double noise;  // standard deviation of the vibration per sample
};

struct Figures {
    double measured;  // 1 - |vibration after| / |vibration before|, all channels
    double worst;     // the smallest reduction of a plane's unbalance
};

}  // namespace

class ClosedLoopTest : public PieceTest {
protected:
    void prepare(const Case& c) {
        _piece = std::make_unique<Piece>();
        for (int plane = 1; plane <= 4; ++plane)
            setPlane(store(), plane, {0});
        for (int plane = 1; plane <= c.planes; ++plane)
            setPlane(store(), plane,
                     {1, 100.0 * plane, 0, 0, 1, kRadius, c.removing ? 1.0 : 0.0, 0, 1});
        general()[workpiece::general::kSpeed] = 1000;
        general()[workpiece::general::kMass] = 50;
        general()[workpiece::general::kDirection] = c.reverse ? 1 : 0;
        general()[workpiece::general::kFactorKind] =
            0;  // coefficients determined with trial masses
        ASSERT_EQ(store().isRemovingMass(1), c.removing);
        ASSERT_EQ(store().isReverseRotation(), c.reverse);
    }

    // A measurement as the measurer makes it: the extraction prepared, each
    // session restarting every channel and handing whole revolutions until
    // the fits settle, then the averaged vectors the screens take.
    std::vector<SignalSample> measure(Rotor& rotor, int planes) {
        piece().initExtraction();
        const int sessions = piece().getSessionCount() + 1;  // one to warm up
        for (int s = 0; s < sessions; ++s) {
            for (int c = 0; c < planes; ++c)
                piece().resetChannel(c, kScale[c], c);
            bool settled = false;
            for (int r = 0; r < 200 && !settled; ++r) {
                std::vector<std::int32_t> block = rotor.revolution();
                settled = piece().processRevolutions(block, r < kPreRevolutions);
            }
            EXPECT_TRUE(settled) << "session " << s;
        }
        const SignalSample* averaged = piece().getAveraged();
        return std::vector<SignalSample>(averaged, averaged + planes);
    }

    // The balancing and the coefficient screens: every vector into its
    // plane's entry of the row.
    void record(int row, const std::vector<SignalSample>& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            piece().setResult(row, static_cast<int>(i), v[i].amplitude, v[i].phaseDeg);
    }

    Figures run(const Case& c, unsigned seed) {
        prepare(c);
        Rotor rotor(c.planes, c.reverse, c.noise, seed);
        rotor.masses().resize(static_cast<std::size_t>(c.planes));

        // Calibration: a run without, then a run with each plane's trial
        // mass, which is taken off again afterwards.
        record(0, measure(rotor, c.planes));
        for (int t = 0; t < c.planes; ++t) {
            rotor.masses().push_back({t, kTrialMass, kTrialAngle[t]});
            record(1 + t, measure(rotor, c.planes));
            rotor.masses().pop_back();
            piece().setTrialMass(t, kTrialMass);
            piece().setTrialAngle(t, kTrialAngle[t]);
        }
        piece().computeFactors(false);
        EXPECT_TRUE(piece().isFactorsComputed());

        // Balancing: measure, solve, correct as instructed.
        const std::vector<SignalSample> before = measure(rotor, c.planes);
        record(0, before);
        piece().computeDisbalance();
        EXPECT_TRUE(piece().isResultValid());
        std::array<Cx, 4> initial{};
        for (int p = 0; p < c.planes; ++p) {
            initial[p] = rotor.unbalance(p);
            double mass = 0, angle = 0;
            piece().getResult(1, p, &mass, &angle);
            // Added where a plane takes masses, taken away where it takes
            // material off, at the instructed angle as the trial masses were.
            rotor.masses().push_back({p, c.removing ? -mass : mass, angle});
        }
        const std::vector<SignalSample> after = measure(rotor, c.planes);

        Figures f{};
        double b = 0, a = 0;
        for (int p = 0; p < c.planes; ++p) {
            b += before[p].amplitude * before[p].amplitude;
            a += after[p].amplitude * after[p].amplitude;
        }
        f.measured = 1.0 - std::sqrt(a / b);
        f.worst = 1.0;
        for (int p = 0; p < c.planes; ++p)
            f.worst = std::min(f.worst, 1.0 - std::abs(rotor.unbalance(p)) / std::abs(initial[p]));
        return f;
    }
};

TEST_F(ClosedLoopTest, OneCorrectionCancelsTheUnbalance) {
    // Without noise, and with Gaussian noise on every sample of a ninth to a
    // fifth of the vibration the unbalance makes on a plane's own channel.
    std::vector<Case> cases;
    for (double noise : {0.0, 500.0})
        for (int planes = 1; planes <= 4; ++planes)
            for (bool removing : {false, true})
                for (bool reverse : {false, true})
                    cases.push_back({planes, removing, reverse, noise});
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.planes << " planes, " << (c.removing ? "removing" : "adding") << ", "
                     << (c.reverse ? "reverse" : "normal") << ", noise " << c.noise);
        const Figures f = run(c, seed++);
        std::printf(
            "closed loop: %d planes %-8s %-7s noise %-4g: measured %.4f%%, worst plane "
            "%.4f%%\n",
            c.planes, c.removing ? "removing" : "adding", c.reverse ? "reverse" : "normal", c.noise,
            100 * f.measured, 100 * f.worst);
        // The noise figure follows the statistics of five sessions of a few
        // revolutions each, through the calibration and the measurement.
        const double least = c.noise > 0 ? 0.93 : 0.99;
        EXPECT_GE(f.measured, least);
        EXPECT_GE(f.worst, least);
    }
}
