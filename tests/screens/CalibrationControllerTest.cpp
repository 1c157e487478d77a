// The built-in coefficient calibration as the operator meets it: made by the
// process screen of the tare mode over its parent, three speed sweeps on the
// board simulator (without trial masses, then with the trial mass in the
// first and in the last correction plane and the counter-mass in the other),
// the coefficients fitted by the workpiece and written to db/factors.cfg
// only by "Сохранить ВКВ".
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <filesystem>
#include <numbers>

#include "PrintReport.h"
#include "ScreenMachineFixture.h"
#include "screens/CalibrationController.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/Types.h"

using namespace testing_screens;

namespace {

constexpr int kReplyId = 7;  // the fail id of the process screen that made it
constexpr double kRadius = 100;
constexpr double kTrialMass = 10;

class CalibrationControllerTest : public ScreenMachineTest {
protected:
    // "db/factors.cfg" holds these built-in coefficients.
    void expectSavedFactors(const std::array<double, 8>& k) {
        std::array<double, 8> saved{};
        ASSERT_TRUE(_piece->loadOrSaveFactors(saved.data(), false));
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(saved[std::size_t(i)], k[std::size_t(i)],
                        1e-6 * std::abs(k[std::size_t(i)]))
                << i;
    }
    void prepare() override {
        // 0.1 Hz set-point steps of 5 min^-1: every point of the sweep lies
        // on one.
        _model.rpmPerHz = 50;
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        for (int plane = 1; plane <= 4; ++plane)
            testing_workpiece::setPlane(store, plane, {0});
        // The planes 100 and 200 mm from the left support, the right one
        // 300 mm beyond the second plane.
        testing_workpiece::setPlane(store, 1, {1, 100, 0, 0, 1, kRadius, 0, 0, 1});
        testing_workpiece::setPlane(store, 2, {1, 200, 0, 300, 1, kRadius, 0, 0, 1});
        double* general = testing_workpiece::generalRow(store);
        general[workpiece::general::kSpeed] = 600;
        general[workpiece::general::kMass] = 50;
        // Three points of the sweep: 400, 450 and 500 min^-1.
        mainConfig().item(setting::revolution).setFloat(400, 0);
        mainConfig().item(setting::revolution).setFloat(500, 1);
    }
    void SetUp() override {
        ScreenMachineTest::SetUp();
        if (HasFatalFailure()) return;
        _m->setPiece(_piece.get());
        std::filesystem::create_directories("db");
        _screen = CalibrationController::create(_root, _piece.get(), kReplyId);
    }

    // "Готово" of the step plane (asking for the trial mass the first
    // time), then of the other plane.
    void confirmMasses() {
        if (_piece->getTrialMass(_screen->step() - 1) <= 1e-5) {
            press(L"Готово");
            typeIntoPopup(L"10");
        }
        EXPECT_FALSE(isEnabled(L"Пуск"));
        const int stepPlane = _screen->step();
        auto confirm = [this](int id) {
            for (const Element& e : _view->elements())
                if (e.owner == _screen && e.id == id) {
                    ASSERT_TRUE(e.enabled);
                    testing_ui::tap(*_view, e.x + 5, e.y + 5);
                    return;
                }
            FAIL() << "no element " << id;
        };
        confirm(CalibrationController::kConfirm);
        EXPECT_TRUE(_screen->ready());
        EXPECT_FALSE(isEnabled(L"Пуск"));
        EXPECT_EQ(std::wstring(_screen->titleText()),
                  stepPlane == 1 ? L"Установите пробный груз в правой плоскости"
                                 : L"Установите пробный груз в левой плоскости");
        confirm(CalibrationController::kConfirmOther);
        EXPECT_TRUE(isEnabled(L"Пуск"));
        EXPECT_STREQ(_screen->titleText(), L"Запустите вращение изделия с пробными грузами");
    }
    void sweep() {
        press(L"Пуск");
        ASSERT_EQ(_requests.size(), 1u);
        EXPECT_EQ(_requests[0].process, kProcessSpeedSteps);
        EXPECT_EQ(_requests[0].okId, CalibrationController::kRunDone);
        EXPECT_EQ(_requests[0].failId, CalibrationController::kRunFailed);
        finishProcess();
    }

    CalibrationController* _screen = nullptr;
};

}  // namespace

TEST_F(CalibrationControllerTest, ThreeSweepsGiveTheCoefficientsThatSaveWrites) {
    ASSERT_EQ(_view->controller(), _screen);
    EXPECT_STREQ(_screen->titleText(), L"Запустите вращение изделия без пробных грузов");
    snap("calibration_step0");
    sweep();
    ASSERT_EQ(_screen->doneRuns(), 1)
        << _lastResult << " " << _lastNewData << " " << (_piece->getSampleSet(0) != nullptr);
    ASSERT_EQ(_screen->step(), 1);
    // The trial mass in the first plane, the counter-mass in the last.
    confirmMasses();
    snap("calibration_step1_confirmed");
    // The counter-mass of the last plane: 10 g x 300 / (300 + 100).
    EXPECT_DOUBLE_EQ(_screen->counterMass(), 7.5);
    EXPECT_TRUE(find(L"7.5"));
    const int trial = sim()->placeMass(0, kTrialMass, kRadius);
    const int counter = sim()->placeMassAtReading(1, _screen->counterMass(), kRadius, 180);
    sweep();
    sim()->removeMass(trial);
    sim()->removeMass(counter);
    ASSERT_EQ(_screen->step(), 2);
    confirmMasses();
    // The counter-mass of the first plane: 10 g x 200 / (200 + 100).
    EXPECT_NEAR(_screen->counterMass(), 20.0 / 3, 1e-9);
    const int trial2 = sim()->placeMass(1, kTrialMass, kRadius);
    const int counter2 = sim()->placeMassAtReading(0, _screen->counterMass(), kRadius, 180);
    sweep();
    sim()->removeMass(trial2);
    sim()->removeMass(counter2);

    ASSERT_TRUE(_screen->complete());
    EXPECT_STREQ(_screen->titleText(), L"Сохраните встроенные коэффициенты влияния");
    const Element* save = find(L"Сохранить ВКВ");
    ASSERT_TRUE(save);
    // The caption fits its button with room to spare on both sides.
    ui::Canvas measure(1, 1);
    EXPECT_LT(measure.measureText(save->caption, _view->font(12)).width + 20, save->width);
    snap("calibration_complete");
    const std::array<double, 8> k = _screen->builtInFactors();
    // The amplitude grows with the speed on both planes.
    EXPECT_GT(k[0], 0);
    EXPECT_GT(k[4], 0);
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    _screen->show();
    snap("calibration_coefficient_view");
    mainConfig().item(setting::showBuiltInFactors).setBool(false);
    _screen->show();

    EXPECT_FALSE(std::filesystem::exists("db/factors.cfg"));
    press(L"Сохранить ВКВ");
    EXPECT_EQ(_root->commands.back(), kReplyId);
    expectSavedFactors(k);
}

// A sweep that ended without data shows the notice and is no run; one that
// ended "with data" but without a sample set does not advance the step.
TEST_F(CalibrationControllerTest, SweepWithoutDataLeavesTheStep) {
    _screen->onCommand(CalibrationController::kRunFailed);
    auto* notice = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->_title, L"Измерение не было произведено до конца!");
    snap("calibration_no_data");
    press(L"OK");
    EXPECT_EQ(_view->controller(), _screen);
    EXPECT_EQ(_screen->doneRuns(), 0);

    ASSERT_EQ(_piece->getSampleSet(0), nullptr);
    _screen->onCommand(CalibrationController::kRunDone);
    EXPECT_EQ(_screen->step(), 0);
    EXPECT_EQ(_screen->doneRuns(), 0);
}

// A hand edit is saved with the screen staying; "Отмена" writes nothing.
TEST_F(CalibrationControllerTest, HandEditSavesAndStaysCancelWritesNothing) {
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    _screen->show();
    EXPECT_FALSE(isEnabled(L"Сохранить ВКВ"));
    const Element* k1 = nullptr;
    for (const Element& e : _view->elements())
        if (e.id == CalibrationController::kFactorField && e.value == 1) k1 = &e;
    ASSERT_NE(k1, nullptr);
    testing_ui::tap(*_view, k1->x + 5, k1->y + 5);
    typeIntoPopup(L"0,25");
    EXPECT_TRUE(_screen->edited());
    EXPECT_EQ(_screen->builtInFactors()[1], 0.25);
    press(L"Сохранить ВКВ");
    EXPECT_FALSE(_screen->edited());
    EXPECT_EQ(_view->controller(), _screen);
    EXPECT_TRUE(_root->commands.empty());
    std::array<double, 8> saved{};
    ASSERT_TRUE(_piece->loadOrSaveFactors(saved.data(), false));
    EXPECT_EQ(saved[1], 0.25);

    std::filesystem::remove("db/factors.cfg");
    mainConfig().item(setting::showBuiltInFactors).setBool(false);
    _screen->show();
    press(L"Отмена");
    EXPECT_EQ(_root->commands.back(), kReplyId);
    EXPECT_FALSE(std::filesystem::exists("db/factors.cfg"));
}

// Coefficients that are all zero never go over a good file, and a file
// that was not written keeps the screen and its values; both say why.
TEST_F(CalibrationControllerTest, ZeroCoefficientsAndFailedWritesAreTold) {
    std::array<double, 8> good{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(_piece->loadOrSaveFactors(good.data(), true));
    const std::string goodBytes = platform::readFile("db/factors.cfg").value();
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    auto edit = [&](int value, const wchar_t* typed) {
        _screen->show();
        for (const Element& e : _view->elements())
            if (e.id == CalibrationController::kFactorField && e.value == value) {
                _view->onMouseButton(e.x + 5, e.y + 5, false);
                _view->onMouseButton(e.x + 5, e.y + 5, true);
                typeIntoPopup(typed);
                return;
            }
        ADD_FAILURE() << "no field " << value;
    };
    for (int k = 0; k < 8; ++k)
        edit(k, L"0");
    press(L"Сохранить ВКВ");
    auto* notice = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->_title,
              L"Ошибка!\nКоэффициенты равны нулю или не определены!\nСохранение невозможно.");
    snap("calibration_zero_factors");
    press(L"OK");
    EXPECT_EQ(_view->controller(), _screen);
    EXPECT_EQ(platform::readFile("db/factors.cfg").value(), goodBytes);

    edit(1, L"0,25");
    std::filesystem::remove_all("db");
    press(L"Сохранить ВКВ");
    notice = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->_title, L"Ошибка!\nНевозможно записать файл коэффициентов!");
    press(L"OK");
    EXPECT_EQ(_view->controller(), _screen);
    EXPECT_TRUE(_screen->edited());
    EXPECT_TRUE(_root->commands.empty());
}

// Steps by hand: the step counter follows the correction planes, and a plane
// step starts with its trial angle at 0 and both masses unconfirmed.
TEST_F(CalibrationControllerTest, StepsByHand) {
    press(L"↓");
    EXPECT_EQ(_screen->step(), 1);
    EXPECT_FALSE(_screen->ready());
    EXPECT_FALSE(_screen->otherReady());
    EXPECT_EQ(_piece->getTrialAngle(0), 0);
    press(L"↓");
    EXPECT_EQ(_screen->step(), 2);
    snap("calibration_step2_by_hand");
    press(L"↓");
    EXPECT_EQ(_screen->step(), 0);
    EXPECT_TRUE(isEnabled(L"Пуск"));
    press(L"↑");
    EXPECT_EQ(_screen->step(), 2);
}

namespace {

// The calibration with one, two and three correction planes: every plane's
// step offers its trial mass (and the counter-mass where there is another
// plane), every sweep runs, and with one and two planes the saved
// coefficients then balance the simulated rotor. Two planes sit on two
// supports as the built-in model takes them: the supports 600 mm apart, the
// planes 300 and 400 mm from the first (the distances 300, 100 and 200 of
// the workpiece), each support seeing a plane by its lever share. One or
// three planes: each channel sees its own plane.
class CalibrationPlanesTest : public CalibrationControllerTest,
                              public ::testing::WithParamInterface<int> {
protected:
    static constexpr double kSensitivity = 1e-4;
    void prepare() override {
        CalibrationControllerTest::prepare();
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        const int planes = GetParam();
        if (planes == 1) testing_workpiece::setPlane(store, 2, {0});
        if (planes == 3) {
            testing_workpiece::setPlane(store, 2, {1, 200, 0, 0, 1, kRadius, 0, 0, 1});
            testing_workpiece::setPlane(store, 3, {1, 300, 0, 300, 1, kRadius, 0, 0, 1});
        }
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 4; ++c)
                _model.influence[p][c] = p == c ? kSensitivity : 0;
        if (planes == 2) {
            const double position[2] = {300, 400}, length = 600;
            for (int p = 0; p < 2; ++p) {
                _model.influence[p][0] = kSensitivity * (length - position[p]) / length;
                _model.influence[p][1] = kSensitivity * position[p] / length;
            }
        }
    }
};

TEST_P(CalibrationPlanesTest, EveryPlaneStepRunsAndTheCoefficientsAreSaved) {
    const int planes = GetParam();
    sweep();
    ASSERT_EQ(_screen->doneRuns(), 1);
    for (int plane = 1; plane <= planes; ++plane) {
        SCOPED_TRACE(plane);
        ASSERT_EQ(_screen->step(), plane);
        EXPECT_FALSE(isEnabled(L"Пуск"));
        if (_piece->getTrialMass(plane - 1) <= 1e-5) {
            press(L"Готово");
            typeIntoPopup(L"10");
        }
        for (const Element& e : _view->elements())
            if (e.owner == _screen && e.id == CalibrationController::kConfirm) {
                _view->onMouseButton(e.x + 5, e.y + 5, false);
                _view->onMouseButton(e.x + 5, e.y + 5, true);
                break;
            }
        ASSERT_TRUE(_screen->ready());
        const int other = _screen->otherPlane();
        EXPECT_EQ(other == 0, planes == 1);
        if (other != 0) {
            EXPECT_FALSE(isEnabled(L"Пуск"));
            for (const Element& e : _view->elements())
                if (e.owner == _screen && e.id == CalibrationController::kConfirmOther) {
                    _view->onMouseButton(e.x + 5, e.y + 5, false);
                    _view->onMouseButton(e.x + 5, e.y + 5, true);
                    break;
                }
        }
        ASSERT_TRUE(isEnabled(L"Пуск"));
        snap("calibration_planes" + std::to_string(planes) + "_step" + std::to_string(plane));
        // The trial mass at the trial angle 0, the counter-mass opposite.
        const int trial = sim()->placeMassAtReading(plane - 1, kTrialMass, kRadius, 0);
        const int counter =
            other != 0 ? sim()->placeMassAtReading(other - 1, _screen->counterMass(), kRadius, 180)
                       : -1;
        sweep();
        sim()->removeMass(trial);
        if (counter >= 0) sim()->removeMass(counter);
    }
    ASSERT_TRUE(_screen->complete());
    const std::array<double, 8> k = _screen->builtInFactors();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::isfinite(k[std::size_t(i)])) << i;
    EXPECT_GT(k[0], 0);
    EXPECT_GT(k[4], 0);
    press(L"Сохранить ВКВ");
    EXPECT_EQ(_root->commands.back(), kReplyId);
    expectSavedFactors(k);

    if (planes == 3) return;
    // Balancing with the built-in coefficients at a speed of the sweep: the
    // corrections shown, fixed to the rotor, leave a small part of the
    // unbalance.
    Storage& store = dynamic_cast<Piece&>(*_piece).storage();
    double* general = testing_workpiece::generalRow(store);
    general[workpiece::general::kSpeed] = 450;
    general[workpiece::general::kFactorKind] = 2;
    ASSERT_TRUE(_piece->isBuiltInFactors());
    const std::complex<double> initial[2] = {std::polar(12 * kRadius, 40 * std::numbers::pi / 180),
                                             std::polar(9 * kRadius, 230 * std::numbers::pi / 180)};
    std::complex<double> residual[2] = {initial[0], initial[1]};
    sim()->placeMassAtReading(0, 12, kRadius, 40);
    if (planes == 2) sim()->placeMassAtReading(1, 9, kRadius, 230);
    _requests.push_back({kProcessMeasure, _root, L"", 1, 2, 0, 0});
    finishProcess();
    const workpiece::SignalSample* averaged = _piece->getAveraged();
    ASSERT_NE(averaged, nullptr);
    for (int p = 0; p < planes; ++p)
        _piece->setResult(0, p, averaged[p].amplitude, averaged[p].phaseDeg);
    _piece->computeDisbalance();
    ASSERT_TRUE(_piece->isResultValid());
    for (int p = 0; p < planes; ++p) {
        double d = 0, lambda = 0;
        _piece->getResult(2, p, &d, &lambda);
        // Corrected by adding mass opposite the unbalance.
        residual[p] += std::polar(d, (lambda + 180) * std::numbers::pi / 180);
    }
    for (int p = 0; p < planes; ++p)
        EXPECT_LT(std::abs(residual[p]), 0.05 * std::abs(initial[p]))
            << "plane " << p + 1 << ": " << std::abs(residual[p]);
}

INSTANTIATE_TEST_SUITE_P(Planes, CalibrationPlanesTest, ::testing::Values(1, 2, 3));

}  // namespace

// "Печать" over the coefficients works the printer behind the wait notice
// and tells what came of it: a failed print as 9909, a job that waits on a
// stopped printer as a notice; the screen is back after "OK".
TEST_F(CalibrationControllerTest, PrintTellsWhatCameOfIt) {
    mainConfig().item(setting::printer).setBool(true);
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    _screen->show();
    expectPrintsReported(
        *_view, _screen, [this](const std::wstring& caption) { press(caption); },
        [this](const std::string& name) { snap(name); }, "calibration_print_");
}
