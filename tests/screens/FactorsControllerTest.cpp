// The coefficient determination screen as the operator meets it: opened by
// the parameter editor on a workpiece without coefficients, its runs started
// with "Пуск" and run by the process screen on the board simulator, the
// trial masses and angles entered in its popups, the result kept or thrown
// away.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "PrintReport.h"
#include "ScreenMachineFixture.h"
#include "screens/FactorsController.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/Types.h"

using namespace testing_screens;

namespace {

using Cx = std::complex<double>;
constexpr int kReplyId = 19;  // "Определить КВ" of the parameter editor
constexpr double kRadius = 100;
constexpr double kTrialMass = 10;
constexpr double kTrialAngle[2] = {30, 135};
// Every plane acts on both channels, most on its own.
constexpr double kInfluence[2][2] = {{1.0e-4, 4.0e-5}, {3.0e-5, 1.0e-4}};

Cx unbalanceVector(double grams, double readingDeg) {
    return std::polar(grams * kRadius, readingDeg * std::numbers::pi / 180);
}

Cx factor(WorkpieceBase& piece, int plane, int channel) {
    double magnitude = 0, angle = 0;
    piece.getFactor(plane, channel, &magnitude, &angle);
    return std::polar(magnitude, angle * std::numbers::pi / 180);
}

class FactorsControllerTest : public ScreenMachineTest {
protected:
    bool noisy() const { return _noisy; }

    void prepare() override {
        // The simulator set up as a real machine is: mark and reference away
        // from reading 0, each sensor at its own angle with its own lag.
        _model.rpmPerHz = 40;
        _model.markAngleDeg = 37;
        _model.referenceDeg = 212;
        const double sensor[4] = {20, 110, 200, 290};
        const double lag[4] = {12, 25, 40, 18};
        for (int k = 0; k < 4; ++k) {
            _model.sensorAngleDeg[k] = sensor[k];
            _model.lagDeg[k] = lag[k];
            for (int j = 0; j < 4; ++j)
                _model.influence[k][j] = k < 2 && j < 2 ? kInfluence[k][j] : 0;
        }
        _model.noise = noisy() ? SimBoard::kRealisticNoise : 0;
        _model.seed = 11;

        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        for (int plane = 1; plane <= 4; ++plane)
            testing_workpiece::setPlane(store, plane, {0});
        for (int plane = 1; plane <= 2; ++plane)
            testing_workpiece::setPlane(store, plane,
                                        {1, 100.0 * plane, 0, 0, 1, kRadius, 0, 0, 1});
        double* general = testing_workpiece::generalRow(store);
        general[workpiece::general::kSpeed] = 600;
        general[workpiece::general::kMass] = 50;
        general[workpiece::general::kFactorKind] = 0;  // coefficients from trial masses
        mainConfig().item(setting::weightHint).setBool(false);
    }

    void SetUp() override {
        ScreenMachineTest::SetUp();
        if (HasFatalFailure()) return;
        _m->setPiece(_piece.get());
        beforeOpening();
        place(0, 15, 135);
        place(1, 20, 270);
        _screen = FactorsController::create(_root, _piece.get(), kReplyId);
        _view->setController(_screen);
        _screen->show();
    }

    void place(int plane, double grams, double readingDeg) {
        sim()->placeMassAtReading(plane, grams, kRadius, readingDeg);
        _placed.push_back({plane, unbalanceVector(grams, readingDeg)});
    }
    Cx unbalance(int p) const {
        Cx u;
        for (const auto& [plane, v] : _placed)
            if (plane == p) u += v;
        return u;
    }

    // One trial step as the operator does it: the angle typed in, the trial
    // mass fixed on the rotor at that angle, "Готово" (which asks for the
    // mass the first time), "Пуск" and the run.
    void trialStep(int plane) {
        ASSERT_EQ(_screen->step(), plane + 1);
        press(L"Ввести значение угла");
        typeIntoPopup(std::to_wstring(int(kTrialAngle[plane])));
        EXPECT_FALSE(_screen->ready());
        const int id = sim()->placeMassAtReading(plane, kTrialMass, kRadius, kTrialAngle[plane]);
        if (_piece->getTrialMass(plane) <= 1e-5) {
            press(L"Готово");
            typeIntoPopup(L"10");
        }
        EXPECT_FALSE(isEnabled(L"Пуск"));
        press(L"Готово");
        ASSERT_TRUE(isEnabled(L"Пуск"));
        press(L"Пуск");
        finishProcess();
        sim()->removeMass(id);
    }

    // The whole determination through the screen.
    void determine() {
        ASSERT_EQ(_screen->step(), 0);
        snap("factors_step0");
        press(L"Пуск");
        ASSERT_EQ(_requests.size(), 1u);
        EXPECT_EQ(_requests[0].process, kProcessMeasure);
        EXPECT_EQ(_requests[0].title, L"Внимание! Идёт замер коэффициентов влияния");
        EXPECT_EQ(_requests[0].reference, 0);
        finishProcess();
        for (int plane = 0; plane < 2; ++plane) {
            if (plane == 0) snap("factors_step1");
            trialStep(plane);
        }
        ASSERT_TRUE(_screen->complete());
    }

    // Values the workpiece holds before the screen opens, so that "Отмена"
    // has something to put back.
    virtual void beforeOpening() { _piece->setTrialMass(0, 7.5); }

    FactorsController* _screen = nullptr;
    std::vector<std::pair<int, Cx>> _placed;
    bool _noisy = false;
};

class FactorsControllerNoiseTest : public FactorsControllerTest,
                                   public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        _noisy = GetParam();
        FactorsControllerTest::SetUp();
    }
};

std::array<double, workpiece::kCalibValues> storedCalibRuns(WorkpieceBase& piece) {
    std::array<double, workpiece::kCalibValues> table{};
    dynamic_cast<Piece&>(piece).storage().copyCalibRuns(table.data(), false);
    return table;
}

std::array<double, 16> matrix(WorkpieceBase& piece) {
    std::array<double, 16> m{};
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 4; ++c)
            piece.getFactor(t, c, &m[std::size_t(4 * t + c)], nullptr);
    return m;
}

}  // namespace

TEST_P(FactorsControllerNoiseTest, DeterminedCoefficientsMatchTheRotorAndBalanceIt) {
    determine();
    if (HasFatalFailure()) return;
    EXPECT_STREQ(_screen->titleText(), L"Сохраните или уточните коэффициенты влияния");
    EXPECT_TRUE(find(L"Сохранить КВ"));
    EXPECT_TRUE(find(L"Уточнить КВ"));
    snap(noisy() ? "factors_complete_noisy" : "factors_complete");
    ASSERT_TRUE(_piece->isCalibrated());

    // Each channel's gain, sensor angle and lag are common to both planes:
    // what the coefficients must show of the rotor is how the planes differ
    // on one channel, in size and not in angle.
    const double tolerance = noisy() ? 0.05 : 0.01;
    for (int c = 0; c < 2; ++c) {
        const Cx ratio = factor(*_piece, 1 - c, c) / factor(*_piece, c, c);
        EXPECT_NEAR(std::abs(ratio), kInfluence[1 - c][c] / kInfluence[c][c],
                    tolerance * kInfluence[1 - c][c] / kInfluence[c][c])
            << "channel " << c;
        EXPECT_NEAR(std::arg(ratio), 0, noisy() ? 0.05 : 0.01) << "channel " << c;
    }

    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    _screen->show();
    snap("factors_coefficient_view");
    mainConfig().item(setting::showBuiltInFactors).setBool(false);
    _screen->show();

    // "Уточнить КВ" hands the workpiece with its unbalance computed to the
    // balancing screen, opened over this one.
    Controller* refineParent = nullptr;
    screenOpeners().refineBalance = [&](Controller* parent, WorkpieceBase* piece) {
        refineParent = parent;
        EXPECT_EQ(piece, _piece.get());
    };
    press(L"Уточнить КВ");
    EXPECT_EQ(refineParent, _screen);

    press(L"Сохранить КВ");
    ASSERT_FALSE(_root->commands.empty());
    EXPECT_EQ(_root->commands.back(), kReplyId);

    // A balancing run with the kept coefficients, one correction per plane.
    ASSERT_TRUE(_m->start(kProcessMeasure));
    ASSERT_TRUE(_notes.waitFor(kProcessMeasure, ++_started[kProcessMeasure]));
    while (_m->status().process != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const workpiece::SignalSample* averaged = _piece->getAveraged();
    ASSERT_NE(averaged, nullptr);
    for (int i = 0; i < 2; ++i)
        _piece->setResult(0, i, averaged[i].amplitude, averaged[i].phaseDeg);
    _piece->computeDisbalance();
    ASSERT_TRUE(_piece->isResultValid());
    const Cx initial[2] = {unbalance(0), unbalance(1)};
    for (int p = 0; p < 2; ++p) {
        double d = 0, lambda = 0;
        _piece->getResult(2, p, &d, &lambda);
        place(p, d / kRadius, lambda + 180);  // corrected by adding mass
    }
    for (int p = 0; p < 2; ++p) {
        const double reduction = 1 - std::abs(unbalance(p)) / std::abs(initial[p]);
        RecordProperty("plane" + std::to_string(p + 1), std::to_string(reduction));
        EXPECT_GE(reduction, noisy() ? 0.95 : 0.99) << "plane " << p + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, FactorsControllerNoiseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RealisticNoise" : "NoNoise");
                         });

// "Отмена" after a complete determination on a workpiece that had no
// coefficients: it has none again and does not count as calibrated, and its
// stored calibration runs and trial masses are as they were.
TEST_F(FactorsControllerTest, CancelOfAFirstDeterminationLeavesTheWorkpieceUncalibrated) {
    ASSERT_FALSE(_piece->isCalibrated());
    determine();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(_piece->isCalibrated());
    ASSERT_TRUE(_piece->isFactorsComputed());
    press(L"Отмена");
    ASSERT_FALSE(_root->commands.empty());
    EXPECT_EQ(_root->commands.back(), kReplyId);
    EXPECT_FALSE(_piece->isCalibrated());
    EXPECT_FALSE(_piece->isFactorsComputed()) << "the computed coefficients were thrown away";
    for (double v : matrix(*_piece))
        EXPECT_EQ(v, 0);
    for (double v : storedCalibRuns(*_piece))
        EXPECT_EQ(v, 0);
    EXPECT_EQ(_piece->getTrialMass(0), 7.5);
    EXPECT_EQ(_piece->getTrialMass(1), 7.5);
    EXPECT_NE(_piece->getTrialAngle(0), kTrialAngle[0]);
}

// A workpiece with coefficients of its own: a run and a hand-edited
// coefficient thrown away with "Отмена" leave its matrix, calibration runs
// and calibrated state as they were.
class FactorsControllerCalibratedTest : public FactorsControllerTest {
protected:
    void beforeOpening() override {
        FactorsControllerTest::beforeOpening();
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        _piece->setFactor(0, 0, 2.5e-3);
        _piece->setFactor(0, 1, 40);
        _piece->setFactor(1, 2, 1.5e-3);
        store.setCalibrated();
        std::array<double, workpiece::kCalibValues> runs{};
        for (std::size_t i = 0; i < runs.size(); ++i)
            runs[i] = double(i + 1);
        store.copyCalibRuns(runs.data(), true);
        _matrixBefore = matrix(*_piece);
        _runsBefore = storedCalibRuns(*_piece);
    }
    std::array<double, 16> _matrixBefore{};
    std::array<double, workpiece::kCalibValues> _runsBefore{};
};

TEST_F(FactorsControllerCalibratedTest, CancelPutsBackTheOldCoefficientsAndRuns) {
    ASSERT_TRUE(_piece->isCalibrated());
    press(L"Пуск");
    finishProcess();
    ASSERT_EQ(_screen->doneRuns(), 1);
    EXPECT_NE(storedCalibRuns(*_piece), _runsBefore);
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    _screen->show();
    const Element* k11 = nullptr;
    for (const Element& e : _view->elements())
        if (e.id == FactorsController::kFactorField && e.value == 0) k11 = &e;
    ASSERT_NE(k11, nullptr);
    testing_ui::tap(*_view, k11->x + 5, k11->y + 5);
    typeIntoPopup(L"9");
    EXPECT_TRUE(_screen->edited());
    EXPECT_TRUE(isEnabled(L"Сохранить КВ"));
    EXPECT_NE(matrix(*_piece), _matrixBefore);
    snap("factors_coefficient_view_edited");

    press(L"Отмена");
    EXPECT_EQ(_root->commands.back(), kReplyId);
    EXPECT_TRUE(_piece->isCalibrated());
    EXPECT_EQ(matrix(*_piece), _matrixBefore);
    EXPECT_EQ(storedCalibRuns(*_piece), _runsBefore);
}

// The trial mass and angle prompts open with the value the step holds; the
// first digit tapped starts a new value instead of being appended to it.
TEST_F(FactorsControllerTest, NumberPromptsReplaceTheValueTheyShow) {
    press(L"Пуск");
    finishProcess();
    ASSERT_EQ(_screen->step(), 1);
    _piece->setTrialMass(0, 10);
    _piece->setTrialAngle(0, 120);
    _screen->show();
    const auto tapId = [this](int id) {
        for (const Element& e : _view->elements())
            if (e.owner == _screen && e.id == id) {
                testing_ui::tap(*_view, e.x + e.width / 2, e.y + e.height / 2);
                return;
            }
        FAIL() << "no element " << id;
    };
    struct Case {
        const char* name;
        std::function<void()> open;
        std::wstring shown, typed;
        std::function<double()> value;
        double expected;
    };
    const Case cases[] = {
        {"trial mass", [&] { tapId(FactorsController::kMassField); }, L"10", L"20",
         [&] { return _piece->getTrialMass(0); }, 20},
        {"trial angle", [&] { press(L"Ввести значение угла"); }, L"120", L"90",
         [&] { return _piece->getTrialAngle(0); }, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        auto* prompt = dynamic_cast<PopupInputController*>(_view->controller());
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->_text, c.shown);
        for (wchar_t digit : c.typed)
            press(std::wstring(1, digit));
        EXPECT_EQ(prompt->_text, c.typed);
        press(L"Готово");
        EXPECT_EQ(_view->controller(), _screen);
        EXPECT_DOUBLE_EQ(c.value(), c.expected);
    }
}

// Coefficients that are all zero (runs without a signal) are never handed
// on for saving over the workpiece's: the screen stays and says why.
TEST_F(FactorsControllerTest, ZeroCoefficientsAreNotSaved) {
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    _screen->show();
    for (const Element& e : _view->elements())
        if (e.id == FactorsController::kFactorField && e.value == 0) {
            _view->onMouseButton(e.x + 5, e.y + 5, false);
            _view->onMouseButton(e.x + 5, e.y + 5, true);
            break;
        }
    typeIntoPopup(L"0");
    ASSERT_TRUE(_screen->edited());
    press(L"Сохранить КВ");
    auto* notice = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->_title,
              L"Ошибка!\nКоэффициенты равны нулю или не определены!\nСохранение невозможно.");
    press(L"OK");
    EXPECT_EQ(_view->controller(), _screen);
    EXPECT_TRUE(_root->commands.empty());
}

// A run that delivered nothing, or a process that failed, is no run of the
// step: the step and its counter stay where they were.
TEST_F(FactorsControllerTest, RunWithoutDataDoesNotAdvanceTheStep) {
    ASSERT_EQ(_piece->getSampleSet(0), nullptr);
    _screen->onCommand(FactorsController::kRunDone);
    EXPECT_EQ(_screen->step(), 0);
    EXPECT_EQ(_screen->doneRuns(), 0);
    EXPECT_TRUE(_screen->ready());

    press(L"Пуск");
    finishProcess();
    ASSERT_EQ(_screen->step(), 1);
    _screen->onCommand(FactorsController::kReturn);  // the process screen's fail id
    EXPECT_EQ(_screen->step(), 1);
    EXPECT_EQ(_screen->doneRuns(), 1);
    EXPECT_EQ(_view->controller(), _screen);
}

// Choosing the step by hand wraps around the correction planes, and the
// counter shows the position.
TEST_F(FactorsControllerTest, StepsChosenByHandWrapAround) {
    EXPECT_STREQ(_screen->titleText(), L"Запустите вращение изделия без пробных грузов");
    press(L"↑");
    EXPECT_EQ(_screen->step(), 2);
    EXPECT_FALSE(_screen->ready());
    EXPECT_FALSE(isEnabled(L"Пуск"));
    EXPECT_STREQ(_screen->titleText(),
                 L"Установите пробный груз в указанную плоскость и запустите вращение изделия");
    snap("factors_step2_by_hand");
    press(L"↓");
    EXPECT_EQ(_screen->step(), 0);
    EXPECT_TRUE(isEnabled(L"Пуск"));
    press(L"↓");
    EXPECT_EQ(_screen->step(), 1);
    // "Готово" without a trial mass asks for it and keeps "Пуск" off.
    press(L"Готово");
    ASSERT_NE(dynamic_cast<PopupInputController*>(_view->controller()), nullptr);
    typeIntoPopup(L"0");
    EXPECT_FALSE(_screen->ready());
    EXPECT_FALSE(isEnabled(L"Пуск"));
}

// Stacked planes (vertical interface): every plane's buttons stand apart, so
// that "Готово" can be pressed (the fixture's layout check of each render).
TEST_F(FactorsControllerTest, StackedPlanesKeepTheirButtonsApart) {
    mainConfig().item(setting::vertPlanes).setBool(true);
    for (int step : {1, 2}) {
        while (_screen->step() != step)
            press(L"↑");
        snap("factors_vertical_step" + std::to_string(step));
    }
    mainConfig().item(setting::vertPlanes).setBool(false);
}

// With the trial-mass hints on, the first run proposes the trial masses and
// angles of every correction plane once, with one notice.
TEST_F(FactorsControllerTest, HintsProposeTrialMassesOnceAfterTheFirstRun) {
    mainConfig().item(setting::weightHint).setBool(true);
    _piece->setTrialMass(0, 0);
    _screen->show();
    EXPECT_EQ(_view->controller(), _screen);  // no notice before the first run
    press(L"Пуск");
    finishProcess();
    auto* notice = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->_title,
              L"Установлены рекомендуемые значения\nмассы и угла пробного груза!\n\n"
              L"При необходимости измените эти параметры.");
    EXPECT_GT(_piece->getTrialMass(0), 0);
    EXPECT_GT(_piece->getTrialMass(1), 0);
    EXPECT_EQ(_screen->angleKnown() & 0b110, 0b110);
    snap("factors_hint_notice");
    press(L"OK");
    EXPECT_EQ(_view->controller(), _screen);
    _screen->show();
    EXPECT_EQ(_view->controller(), _screen);
    mainConfig().item(setting::weightHint).setBool(false);
}

// A disc-shaped rotor: both trial angles fixed at 0 and known; the first
// trial run has the masses on the same angle, the second on opposite ones,
// and the other plane's column shows (and turns to) that angle.
class FactorsControllerDiscTest : public FactorsControllerTest {
protected:
    void beforeOpening() override {
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        testing_workpiece::generalRow(store)[workpiece::general::kFactorKind] =
            double(FactorKind::DiscRotor);
        _piece->setTrialAngle(0, 45);
        _piece->setTrialAngle(1, 90);
    }
};

TEST_F(FactorsControllerDiscTest, OtherPlaneShowsTheSameAngleThenTheOpposite) {
    ASSERT_TRUE(_piece->isDiscRotorFactors());
    EXPECT_EQ(_screen->angleKnown(), 0xFF);
    EXPECT_EQ(_piece->getTrialAngle(0), 0);
    EXPECT_EQ(_piece->getTrialAngle(1), 0);
    press(L"↓");
    ASSERT_EQ(_screen->step(), 1);
    EXPECT_EQ(_screen->shownTrialAngle(1), 0);
    EXPECT_EQ(_screen->shownTrialAngle(2), 0);
    EXPECT_STREQ(_screen->titleText(),
                 L"Установите пробные грузы на указанные углы и запустите вращение изделия");
    // Both planes' controls, the angle entry fixed.
    int angleButtons = 0;
    for (const Element& e : _view->elements())
        if (e.owner == _screen && e.caption == L"Ввести значение угла") {
            ++angleButtons;
            EXPECT_FALSE(e.enabled);
        }
    EXPECT_EQ(angleButtons, 2);
    snap("factors_disc_step1");
    press(L"↓");
    ASSERT_EQ(_screen->step(), 2);
    EXPECT_EQ(_screen->shownTrialAngle(2), 0);
    EXPECT_EQ(_screen->shownTrialAngle(1), 180);
    snap("factors_disc_step2");
    press(L"Отмена");
    EXPECT_EQ(_piece->getTrialAngle(0), 45);
    EXPECT_EQ(_piece->getTrialAngle(1), 90);
}

// A trial run that changed nothing measurable (no mass was fixed, as on the
// demo machine where every run is the same) is no step: the warning offers
// twice the trial mass, and the step waits for its run again.
TEST_F(FactorsControllerTest, TrialWithoutMeasurableEffectAsksForALargerMass) {
    press(L"Пуск");
    finishProcess();
    ASSERT_EQ(_screen->step(), 1);
    _piece->setTrialMass(0, 10);
    press(L"Готово");
    ASSERT_TRUE(isEnabled(L"Пуск"));
    press(L"Пуск");
    finishProcess();  // nothing fixed to the rotor
    auto* warning = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->_title,
              L"Пробный груз не дал измеримого изменения вибрации!\nУстановите пробный груз "
              L"большей массы\nи повторите замер.");
    snap("factors_trial_without_effect");
    EXPECT_EQ(_screen->step(), 1);
    EXPECT_EQ(_screen->doneRuns(), 1);
    EXPECT_FALSE(_screen->ready());
    EXPECT_FALSE(_piece->isCalibrated());
    press(L"Увеличить");
    auto* mass = dynamic_cast<PopupInputController*>(_view->controller());
    ASSERT_NE(mass, nullptr);
    EXPECT_EQ(mass->_text, L"20");
    press(L"Готово");
    EXPECT_EQ(_piece->getTrialMass(0), 20);
    EXPECT_EQ(_view->controller(), _screen);
}

// "Печать" over the coefficients works the printer behind the wait notice
// and tells what came of it: a failed print as 9909, a job that waits on a
// stopped printer as a notice; the screen is back after "OK".
TEST_F(FactorsControllerTest, PrintTellsWhatCameOfIt) {
    mainConfig().item(setting::printer).setBool(true);
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    _screen->show();
    expectPrintsReported(
        *_view, _screen, [this](const std::wstring& caption) { press(caption); },
        [this](const std::string& name) { snap(name); }, "coefficient_print_");
}

// A plane without a correction radius gives no coefficients: the screen says
// why, the determination is not complete, nothing can be saved, and the step
// of the last run stays for its run.
class FactorsControllerNoRadiusTest : public FactorsControllerTest {
protected:
    void prepare() override {
        FactorsControllerTest::prepare();
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        testing_workpiece::planeRows(store)[14 + workpiece::column::kRadius] = 0;
    }
};

TEST_F(FactorsControllerNoRadiusTest, FailedDeterminationSaysWhyAndStaysAtItsStep) {
    press(L"Пуск");
    finishProcess();
    trialStep(0);
    trialStep(1);
    EXPECT_FALSE(_piece->isFactorsComputed());
    EXPECT_FALSE(_screen->complete());
    EXPECT_EQ(_screen->step(), 2);
    auto* notice = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->_title,
              L"Коэффициенты влияния не вычислены:\nне задан радиус коррекции в плоскости 2!");
    snap("factors_no_radius");
    press(L"OK");
    EXPECT_EQ(_view->controller(), _screen);
    EXPECT_EQ(find(L"Сохранить КВ"), nullptr);
}
