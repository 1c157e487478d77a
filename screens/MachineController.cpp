/*
 * Runs one machine process behind a screen: startProcess() starts the machine, and ticks and
 * machine events then arrive through onCommand(), which adds result rows and refreshes the
 * picture. A stop is asked for repeatedly until the machine's cancel() confirms the end; _stopping
 * marks that wait, and _resultSent keeps the screen from replying twice. At the end the parent
 * gets the ok or fail id, or an error popup or the calibration screen takes over. These endings
 * may delete the screen, so callers return at once. The tare mode also feeds the workpiece itself,
 * calibrates channels and writes a log.
 */
#include "screens/MachineController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <filesystem>

#include "machine/MachineBase.h"
#include "screens/ScreenOpeners.h"
#include "screens/WorkpieceScheme.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/StripPainter.h"
#include "ui/View.h"
#include "workpiece/Extraction.h"
#include "workpiece/WorkpieceBase.h"

using ui::Rect;
namespace TF = ui::TextFlags;

namespace {

// Buttons at the bottom, centred on half the view width.
constexpr int kButtonTop = 944;
constexpr int kButtonWidth = 200;
constexpr int kButtonHeight = 60;
// The test mode's selectors and prompts.
constexpr Rect kGainSelectorRect{40, 90, 323, 40};
constexpr Rect kDisplaySelectorRect{40, 150, 323, 40};
constexpr Rect kSpeedPromptRect{920, 270, 323, 40};
constexpr Rect kHertzPromptRect{920, 210, 323, 40};
// The tare panel.
constexpr Rect kTareRect{920, 150, 323, 40};
// This place is shared with kHertzPromptRect, as kLoggingRect shares that of kDisplaySelectorRect.
// The tare and test panels belong to different processes, so they do not stand together.
constexpr Rect kParametersRect{920, 210, 323, 40};
constexpr Rect kFrequencyRect{40, 270, 323, 40};
constexpr Rect kCalibrationRect{40, 210, 323, 40};
constexpr Rect kLoggingRect{40, 150, 323, 40};

constexpr const wchar_t* kTareConfirmText =
    L"Убедитесь, что контрольный ротор,\nустанновленный на станке,\nсбалансирован с предельно "
    L"возможной точностью\nи геометрические параметры A, B, C заданы верно.\n\n";
constexpr const wchar_t* kGeometryTitle = L"Введите геометрические параметры изделия:";
constexpr const wchar_t* kFrequencyPrompt = L"Введите частоту измерения (в Гц):";
constexpr const wchar_t* kChannelPrompt = L"Введите номер канала (1-4):";
constexpr const wchar_t* kFrequencyTooHighText =
    L"Ошибка!\nЧастота измерения выше числа точек на оборот!\n";
constexpr const wchar_t* kNoFactorText =
    L"Ошибка!\nКоэффициент не вычислен: среднее значение канала равно 0!\n";
constexpr const wchar_t* kFrequencyRangeText =
    L"Ошибка!\nЧастота измерения должна быть от 1 до 10000 Гц!\n";
constexpr const wchar_t* kChannelRangeText = L"Ошибка!\nНомер канала должен быть от 1 до 4!\n";
constexpr const wchar_t* kChannelOffText =
    L"Ошибка!\nКанал %d не измеряется: его плоскость выключена!\n";
constexpr const wchar_t* kNoSensorText =
    L"Ошибка!\nНе заданы настройки датчика канала %d:\nчувствительность датчика, коэффициенты "
    L"\nпреобразования усилителя и платы!\n";
// The tare table's cell of a channel whose value cannot be converted.
constexpr const wchar_t* kNoSensorCell = L"   нет настроек датчика";
constexpr const wchar_t* kLogFailedText = L"Ошибка!\nНевозможно создать файл журнала калибровки!\n";
constexpr const char* kLogsFolder = "logs";
// The results table and the strips.
constexpr int kTableLeft = 40;
constexpr int kTableTop = 330;
constexpr int kTableColumn = 300;
constexpr int kTableRow = 26;
constexpr int kTableFont = 0;  // its cell (24) fits the row
constexpr int kStripTop = 330;
constexpr int kStripHeight = 275;
// Equal to kTableColumn, with the same left edge, so the strips and the columns of the results
// table use one grid.
constexpr int kStripColumn = 300;

constexpr const wchar_t* kNoMarkText =
    L"Ошибка!\nОтcутствует сигнал от отметчика оборотов! (9901)\n";  // Latin "c"
constexpr const wchar_t* kVibrationText = L"Ошибка!\nПревышение уровня вибрации! (9902)\n";
constexpr const wchar_t* kSpeedText =
    L"Ошибка!\nНевозможно выйти на заданную частоту вращения! (9903)\n";
// Each code repeats the number shown in its text. showMachineError() compares codes to recognise a
// failure already confirmed, and the snapshot number is derived from them: 9902 gives 9904.
constexpr int kNoMarkCode = 9901;
constexpr int kVibrationCode = 9902;
constexpr int kSpeedCode = 9903;

// Indexed by _gainLevel. onCommand() wraps that value at 5, so the number of texts and the wrap
// must change together.
constexpr const wchar_t* kGainTexts[] = {L"Усиление: Авто", L"Усиление: 1", L"Усиление: 10",
                                         L"Усиление: 100", L"Усиление: 1000"};
// Indexed by _displayMode, which wraps at 4 and also goes to the strip painter as its mode.
constexpr const wchar_t* kDisplayTexts[] = {L"Отображение: Cигнал",  // Latin "C"
                                            L"Отображение: АЧХ", L"Отображение: АФХ",
                                            L"Отображение: Мощность"};

// The snapshot of an acknowledged error n is taken with the code n + 2.
constexpr int kSnapshotNumberOffset = 2;

Config::Item& item(int id) {
    return mainConfig().item(id);
}

// The sensor settings that convert a channel's amplitude to physical
// units; the factory values leave them 0.
bool sensorSettingsMissing(int index) {
    // One zero among the three settings is enough to make the channel count as not set up.
    return item(setting::sensorsMkm).getFloat(index) == 0 ||
           item(setting::boardConvertK).getFloat(index) == 0 ||
           item(setting::sensorsK).getFloat(index) == 0;
}

// The pattern must hold exactly one %d and no other conversion, and the finished text must fit 255
// characters plus the terminator.
std::wstring withChannel(const wchar_t* pattern, int channel) {
    wchar_t text[256];
    std::swprintf(text, 256, pattern, channel);
    return text;
}

const ui::Color kBlack = ui::rgb(0, 0, 0);
const ui::Color kRed = ui::rgb(255, 0, 0);

// The channels of the revolution record: one per sensor of a correction
// plane in use, as the measurer sets them up; for a machine that does not
// tell the width of its record's copy. Never more than the record holds.
int recordChannels(WorkpieceBase& piece) {
    const int* list = nullptr;
    const int count = piece.getChannelList(&list);
    // Marks sensors, not planes, so a sensor shared by two planes counts once: planes 1 to 3 in
    // use with sensors 0, 1, 1 give 2 channels. Sensor numbers outside 0 to 3 are passed over.
    bool used[4] = {false, false, false, false};
    for (int plane = 1; plane <= 4 && plane <= count && list; ++plane) {
        const int sensor = list[plane - 1];
        if (sensor >= 0 && sensor <= 3 && piece.isPlaneOn(plane) && piece.isCorrectionPlane(plane))
            used[sensor] = true;
    }
    return int(std::count(std::begin(used), std::end(used), true));
}

// A confirmation popup with only OK over `parent`, made current.
void openErrorPopup(View& view, Controller* parent, const std::wstring& text,
                    std::function<void()> ok) {
    // A free function with the View and the parent passed in, because its callers have already
    // deleted their screen when they need the popup. For the same reason `ok` must not capture
    // that screen.
    auto* popup = new PopupConfirmController;
    popup->setupWithOkNoCancel(parent, L"", std::move(ok));
    popup->_title = text;
    popup->_yesText = L"OK";
    popup->_noText.clear();
    view.setController(popup);
    popup->show();
    view.redraw(-1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start

MachineController* MachineController::startProcess(int process, Controller* parent,
                                                   const wchar_t* title, int okId, int failId,
                                                   WorkpieceBase* piece, int stopId,
                                                   int reference) {
    auto* screen = new MachineController;
    screen->_process = process;
    screen->_certTable = readCertTable();
    screen->_certData = readCertData();
    screen->init(parent, title);
    screen->_okId = okId;
    screen->_failId = failId;
    screen->_piece = piece;
    // 0 selects the screen's own stop id. Another value is the id of a button of the parent, which
    // onCommand() then takes as the stop.
    screen->_stopId = stopId == 0 ? kStop : stopId;
    screen->_continuous = process == kProcessTest || process == kProcessTare;
    screen->_tare = process == kProcessTare;
    if (screen->_continuous && piece) piece->setDftTag(-2);
    screen->_showStrips = item(setting::measureGraph).getBool() ||
                          item(setting::serviceMode).getBool() || screen->_continuous;
    // The rows must end above the buttons at 944. With strips the table starts at 675, and a
    // heading plus 9 rows of 26 end at 935; without them it starts at 330, and 21 rows end at 902.
    screen->_rowsShown = (screen->_showStrips || item(setting::vertPlanes).getBool()) ? 9 : 21;
    if (reference != 0 && piece) screen->buildReferenceRow(reference);

    View& view = *screen->_view;
    MachineBase& machine = screen->machine();
    // Kept apart from _parent, which is cleared on some ways out: the destructor still needs the
    // parent to give its elements back.
    screen->_starter = parent;
    // The machine must have its workpiece and speed before start() below.
    screen->runMachine();
    // The workpiece's channel list is brought up to date before the worker
    // reads it: the screen's paints during the run then find it as it is and
    // write nothing.
    if (piece) piece->getChannelList(nullptr);
    // The screen becomes current only once the machine has accepted the process. On a refusal the
    // caller gets null, and the fail id follows when the operator confirms the popup.
    if (machine.start(process)) {
        view.setController(screen);
        screen->show();
        view.redraw(-1);
        return screen;
    }

    // Refused: the machine's message replaces the screen over the parent.
    int code = 0;
    // The text is fetched while the screen still exists, and the parent is made current before the
    // delete, so the View is not left with a deleted controller.
    const std::wstring text = machine.getErrorText(&code);
    screen->_parent = nullptr;
    view.setController(parent);
    delete screen;
    openErrorPopup(view, parent, text, [parent, failId, code] {
        parent->takeSnapshot(code + kSnapshotNumberOffset);
        parent->onCommand(failId);
    });
    return nullptr;
}

MachineBase& MachineController::machine() const {
    return *_view->machine();
}

void MachineController::runMachine() {
    MachineBase& m = machine();
    // The stepping process starts at the first value of the revolution setting. The other
    // processes start with whatever _enteredSpeed already holds. _speedStepping also keeps the
    // tare and test panels away.
    if (_process == kProcessSpeedSteps) {
        _enteredSpeed = int(item(setting::revolution).getFloat(0));
        _speedStepping = true;
    }
    m.setPiece(_piece);
    m.setSpeed(_enteredSpeed, false);
}

void MachineController::buildReferenceRow(int reference) {
    // Needs a workpiece and a nonzero reference; startProcess() checks both. A negative reference
    // takes the values of a run, a positive one takes the workpiece's reference values for speed
    // stepping and its results otherwise.
    ResultRow row;
    row.reference = true;
    const bool singlePlane = _piece->isSinglePlaneFactors();
    for (int i = 0; i < 4; ++i) {
        double value = 0, second = 0;
        if (reference < 0) {
            // With single-plane factors the third column reads index 3 in place of 2; the other
            // columns read their own index.
            const int index = (singlePlane && i == 2) ? 3 : i;
            value = _piece->getRunVibration(-1, index, &second);
        } else if (_process == kProcessSpeedSteps) {
            _piece->getReferenceValue(i, &value, &second);
        } else {
            _piece->getResult(0, i, &value, &second);
        }
        row.value[std::size_t(i)] = value;
        row.second[std::size_t(i)] = second;
    }
    _hasReference = true;
    // For speed stepping these values are provisional: tick() reads them once more when the
    // measuring phase begins.
    _referencePending = _process == kProcessSpeedSteps;
    // Must be the first row pushed, since tick() and drawResults() find the reference at
    // _results.front().
    _results.push_back(row);
    // The reference takes one line of the table, so one measured row fewer fits: 8 in place of 9.
    --_rowsShown;
}

// ---------------------------------------------------------------------------
// Elements

MachineController::~MachineController() {
    // show() took over the parent's elements by changing their owner. They are handed back here,
    // or they would go on pointing at a deleted screen.
    if (_view && !ownButtons() && _starter)
        for (Element& e : _view->elements())
            if (e.owner == this) e.owner = _starter;
}

void MachineController::show() {
    if (!ownButtons()) {
        // The parent's screen stays with its elements: they are this
        // screen's while it is current, so that the parent's stop button
        // reaches it.
        for (Element& e : _view->elements())
            if (e.owner == _starter) e.owner = this;
        return;
    }
    // show() runs again at phase changes, commands and new data, so the old buttons must go first
    // or they would pile up.
    _view->removeElements(*this);
    // The scheme's plane letters stand in the View's plane-column layout.
    if (_piece)
        _view->layoutColumns(
            _piece->getPlaneMode() != 0 ||
                (_piece->isCentring(_piece->lastPlane(true)) && _piece->countPlanes(false) > 0),
            _piece->isTestScheme());
    const int x = _view->logicalWidth() / 2;
    const int phase = machine().getPhase();
    // A continuous process with no speed entered offers "Отмена". Once the stop is asked for,
    // _stopping leads to the last branch instead, which shows a disabled "СТОП" until the machine
    // has ended.
    if (_continuous && _enteredSpeed == 0 && !_stopping) {
        _view->addCommandElement(x - 100, kButtonTop, kButtonWidth, kButtonHeight, kCancel,
                                 L"Отмена", 0, 0, nullptr, true);
    } else if (phase == kPhaseOperatorStart) {
        // Two buttons of 200 with a gap of 100 around the middle x: "СТОП" spans x - 250 to x - 50
        // and "НАЧАТЬ" x + 50 to x + 250.
        _view->addCommandElement(x - 250, kButtonTop, kButtonWidth, kButtonHeight, kStop, L"СТОП",
                                 0, 0, nullptr, !_stopping);
        _view->addActionElement(x + 50, kButtonTop, kButtonWidth, kButtonHeight, L"НАЧАТЬ", 0, 0,
                                nullptr, true, [this] { machine().resume(); });
    } else {
        _view->addCommandElement(x - 100, kButtonTop, kButtonWidth, kButtonHeight, kStop, L"СТОП",
                                 0, 0, nullptr, !_stopping);
    }
    if (_tare && !_speedStepping) showTarePanel();
    if (_continuous && !_speedStepping && _process == kProcessTest) {
        _view->addCommandElement(kGainSelectorRect.x, kGainSelectorRect.y, kGainSelectorRect.width,
                                 kGainSelectorRect.height, kGainSelector, kGainTexts[_gainLevel], 0,
                                 0, nullptr, true);
        _view->addCommandElement(kDisplaySelectorRect.x, kDisplaySelectorRect.y,
                                 kDisplaySelectorRect.width, kDisplaySelectorRect.height,
                                 kDisplaySelector, kDisplayTexts[_displayMode], 0, 0, nullptr,
                                 true);
        _view->addActionElement(kSpeedPromptRect.x, kSpeedPromptRect.y, kSpeedPromptRect.width,
                                kSpeedPromptRect.height, L"Ввести частоту вращения", 0, 0, nullptr,
                                true, [this] { askSpeed(false); });
        if (item(setting::serviceMode).getBool())
            _view->addActionElement(kHertzPromptRect.x, kHertzPromptRect.y, kHertzPromptRect.width,
                                    kHertzPromptRect.height, L"Ввести частоту в Гц", 0, 0, nullptr,
                                    true, [this] { askSpeed(true); });
    }
}

// ---------------------------------------------------------------------------
// Commands

void MachineController::onCommand(int id) {
    // Several cases can end in the deletion of this screen, so each one returns at once and no
    // member is touched after the switch case is done.
    switch (id) {
        case kTick:
            tick();
            return;
        case kMachineSession:
        case kMachineEnded:
            // The parent hears of the event first, because onMachineEvent() may delete this screen
            // and nothing could be passed on afterwards.
            passToParent(id);
            onMachineEvent(id == kMachineEnded);
            return;
        case kClosePopup:
            closePopup();
            return;
        case kCancel:
            if (_continuous) cancelContinuous();
            return;
        case kGainSelector:
            // Steps through 0 to 4 and back to 0, where 0 is the automatic gain.
            _gainLevel = (_gainLevel + 1) % 5;
            machine().setGainLevel(_gainLevel);
            show();
            _view->redraw(-1);
            return;
        case kDisplaySelector:
            _displayMode = (_displayMode + 1) % 4;
            show();
            _view->redraw(-1);
            return;
        case kBackToParent:
            returnToParent();
            return;
        case kLogging:
            setCalibrationLog(!_log);
            if (_view->controller() == this) show();
            _view->redraw(-1);
            return;
        case kChannelEntered: {
            // The prompt is still current here, and its text is turned into a number before
            // startChannelCalibration() closes it. Text that is no number gives 0, which is
            // outside 1 to 4.
            const auto* input = dynamic_cast<const PopupInputController*>(_view->controller());
            const int channel = input ? int(std::wcstol(input->_text.c_str(), nullptr, 10)) : 0;
            startChannelCalibration(channel);
            return;
        }
        case kParametersBack:
        case kParametersConfirmed:
            // The editor hands the workpiece back: it goes, the process goes on.
            closePopup();
            return;
        default:
            break;
    }
    // The stop id is known only at run time and so cannot be a case label. A parent's id equal to
    // one of the cases above would be caught there and would not stop the machine.
    if (id == _stopId) {
        if (_stopping || _resultSent) return;  // a second press: the result comes once
        _stoppedByUser = true;
        onMachineEvent(true);
        return;
    }
    passToParent(id);
}

void MachineController::onMachineEvent(bool ended) {
    // A late event after the reply must change nothing. `ended` is true for the machine's own end,
    // for a stop or cancel by the operator and for the repeats from tick().
    if (_resultSent) return;
    if (!ended) {
        if (_piece) {
            // While a popup lies over the screen, the buttons are not rebuilt; closePopup() does
            // that later. The results are collected either way.
            if (_view->controller() == this) show();
            updateResults();
        }
        _view->redraw(-1);
        return;
    }
    MachineBase& m = machine();
    // True means the process is over. False means that the stop is still under way: _stopping is
    // set below, and tick() comes back here until the answer changes.
    if (m.cancel()) {
        _stopping = false;
        m.saveSpeedCalibration(_piece && _piece->isBeltDrive());
        // A machine error goes before a pending calibration and before the normal reply. When this
        // returns true the screen is deleted, so nothing may follow.
        if (showMachineError(true)) return;
        if (_calibrationPending) {
            startCalibration();
            return;
        }
        // A run that ended without an error still replies with the fail id when the workpiece has
        // no new data.
        sendResult(_piece && _piece->hasNewData());
        return;
    }
    // The first unfinished answer alone sets the flag and greys the button; the repeats find it
    // done.
    if (!_stopping) {
        _stopping = true;
        _view->setEnabledById(_stopId, false);
    }
    _view->redraw(-1);
}

void MachineController::sendResult(bool ok) {
    if (_resultSent) return;
    // Set before the parent is called, so a command that comes back in during that call cannot
    // send a second reply.
    _resultSent = true;
    // Parent and id are copied to locals, and the call is the last statement, because the members
    // are gone once the parent has deleted this screen.
    Controller* parent = _parent;
    const int id = ok ? _okId : _failId;
    if (_view) _view->redraw(-1);
    // The parent deletes this screen when it takes its result.
    if (parent) parent->onCommand(id);
}

// Code 0 with an empty text stands for no error. A fault brings the machine's own text and code,
// and a result that matches none of the cases is reported as a missing revolution mark.
MachineController::MachineError MachineController::machineError(MachineBase& machine) {
    MachineError error;
    switch (machine.getResult()) {
        case kResultDone:
            return error;
        case kResultFault:
            error.text = machine.getErrorText(&error.code);
            return error;
        case kResultVibrationTooHigh:
            return {kVibrationText, kVibrationCode};
        case kResultTooManyAdjustments:
            return {kSpeedText, kSpeedCode};
        default:
            return {kNoMarkText, kNoMarkCode};
    }
}

// Returns true when there is an error. From the tick it shows a popup over the running screen;
// with fromEnd it replaces the screen over the parent, and after a true result the object no
// longer exists.
bool MachineController::showMachineError(bool fromEnd) {
    const MachineError error = machineError(machine());
    if (error.code == 0 && error.text.empty()) return false;
    if (!fromEnd) {
        // During a run one popup is shown at most. Later ticks still return true, so tick() goes
        // on treating the machine as failed.
        if (_tickPopupShown || _view->controller() != this) return true;
        _tickPopupShown = true;
        // Remembered so that the end of the run can tell whether the operator has already
        // confirmed this same failure.
        _tickPopupCode = error.code;
        auto* popup = new PopupConfirmController;
        popup->setupWithOkNoCancel(this, L"", nullptr);
        popup->_title = error.text;
        popup->_okId = kClosePopup;
        popup->_yesText = L"OK";
        popup->_noText.clear();
        _view->setController(popup);
        popup->show();
        _view->redraw(-1);
        return true;
    }
    // The popup replaces this screen over the parent; its OK takes the
    // snapshot and then sends the fail id. The result counts as sent now:
    // nothing else reaches the parent from this screen.
    _resultSent = true;
    // Everything needed after `delete this` is copied to locals, and the callback below captures
    // these copies in place of the screen.
    View& view = *_view;
    Controller* parent = _parent;
    const int failId = _failId;
    const int code = error.code;
    // One failure, one popup: the operator who already confirmed this
    // failure's popup while the run ended is not asked again.
    const bool confirmed = _tickPopupShown && _tickPopupCode == code && view.controller() == this;
    // A popup of this screen lying over it goes first.
    if (view.controller() != this) closeAbove();
    _parent = nullptr;
    view.setController(parent);
    const auto failed = [parent, failId, code] {
        parent->takeSnapshot(code + kSnapshotNumberOffset);
        parent->onCommand(failId);
    };
    delete this;
    if (confirmed) {
        // With the popup already confirmed, the parent is shown and gets the snapshot and the fail
        // id at once.
        parent->show();
        view.redraw(-1);
        failed();
    } else {
        openErrorPopup(view, parent, error.text, failed);
    }
    return true;
}

void MachineController::closePopup() {
    Controller* current = _view->controller();
    // With no popup open there is nothing to close, so a repeated call does no harm.
    if (current == this) return;
    closeAbove();
    show();
    _view->redraw(-1);
}

void MachineController::cancelContinuous() {
    // The machine is asked once; the tick repeats the question until the
    // process has ended, so the window thread never waits for it here.
    if (_stopping || _resultSent) return;
    onMachineEvent(true);
}

void MachineController::tick() {
    // Time is counted in ticks of 100 ms and not read from a clock, so the settling time and the
    // blinking advance only while ticks arrive.
    _tickMs += 100;
    // onFrequencyConfirmed() starts this timer. When the settling time is over, the logging
    // setting goes on, and from then on updateResults() passes its rows to collectCalibration().
    if (_timerMs != 0 && _tickMs - _timerMs > kSettleMs) {
        item(setting::signalLogging).setBool(true);
        _timerMs = 0;
    }
    if (_tare && !_stopping && !_resultSent) tareMeasure();
    if (ownButtons()) {
        const auto now = std::uint32_t(_tickMs);
        // Flips the blink state after 500 ms, which is every fifth tick.
        if (now - _view->_blinkTime >= 500) {
            _view->_blinkTime = now;
            _view->_blinkOn = !_view->_blinkOn;
        }
        machine().checkBrakeTimeout();
        const int phase = machine().getPhase();
        if (phase != _lastPhase) {
            // Only entering or leaving the operator-start phase changes which buttons stand, so
            // other phase changes just repaint.
            const bool buttonsChange =
                (phase == kPhaseOperatorStart) != (_lastPhase == kPhaseOperatorStart);
            _lastPhase = phase;
            if (phase != kPhaseIdle) _phaseSeen = true;
            if (buttonsChange && _view->controller() == this) show();
        }
        // Done once, at the first measuring phase: the flag is cleared and the provisional values
        // of the reference row are overwritten.
        if (_referencePending && phase == kPhaseMeasuring && _piece) {
            _referencePending = false;
            ResultRow& row = _results.front();
            for (int i = 0; i < 4; ++i)
                _piece->getReferenceValue(i, &row.value[std::size_t(i)],
                                          &row.second[std::size_t(i)]);
        }
        // Errors of an idle or stopping machine are left to onMachineEvent(), which reports them
        // when the process has ended.
        if (phase != kPhaseIdle && !_stopping && showMachineError(false)) {
            _view->redraw(-1);
            return;
        }
        _view->redraw(-1);
    } else {
        // Without buttons of its own the screen is painted by the parent, so the parent gets the
        // tick as well.
        passToParent(kTick);
    }
    // Repeats the question whether the machine has stopped. It stays the last statement because
    // the screen may be deleted in it.
    if (_stopping) onMachineEvent(true);
}

void MachineController::askSpeed(bool hertz) {
    const wchar_t* prompt =
        hertz ? L"Введите частоту вращения (в Гц):" : L"Введите частоту вращения:";
    PopupInputController* popup =
        PopupInputController::create(this, prompt, 0, kClosePopup, true, false, nullptr);
    popup->_onOk = [this, popup, hertz] {
        const double v = std::wcstod(popup->_text.c_str(), nullptr);
        if (hertz) {
            // A set-point outside the machine's speed range is refused: the
            // drive turns nominalSpeed / 50 min^-1 per Hz.
            const double perHz =
                item(setting::nominalSpeed).getFloat(machine().getDriveType()) / 50;
            // At a nominal speed of 1500, perHz is 30 and an entry of 20 Hz means 600 per minute.
            // The finite check is needed because wcstod() also reads "inf" and "nan".
            const double rpm = v * perHz;
            if (std::isfinite(rpm) && v >= 0 && rpm <= item(setting::revolution).getFloat(1)) {
                machine().setSpeed(v, true);
                // The minus sign marks a speed in Hz, cut to a whole number: 20.5 is kept as -20.
                // The machine itself gets the exact value.
                _enteredSpeed = -int(v);
            }
        } else {
            // Cut to the upper limit and then to a whole number. An entry equal to the current
            // speed is not sent to the machine again.
            const int limited = int(std::min(v, item(setting::revolution).getFloat(1)));
            if (limited != _enteredSpeed) {
                _enteredSpeed = limited;
                machine().setSpeed(limited, false);
            }
        }
        onCommand(kClosePopup);
    };
    _view->setController(popup);
    popup->show();
    _view->redraw(-1);
}

// ---------------------------------------------------------------------------
// Results

void MachineController::updateResults() {
    if (!_piece) return;
    // Without a sample set there is nothing to add, and the table stays as it was.
    const workpiece::SignalSample* set = _piece->getSampleSet(-1);
    if (!set) return;
    const int channels = recordChannels(*_piece);
    ResultRow row;
    int channel = 0;
    for (int i = 0; i < 4; ++i) {
        // `i` is the plane and the cell, `channel` the place in the packed sample set. With planes
        // 1 and 3 on, plane 1 reads entry 0 and plane 3 reads entry 1, and the cells of planes 2
        // and 4 keep their defaults.
        if (!_piece->isPlaneOn(i + 1)) continue;
        if (channel >= channels) break;
        const auto k = std::size_t(i);
        if (_tare) {
            // In the tare mode the amplitude is multiplied by the certification factor for the
            // current frequency, and the second value is that frequency and not a phase.
            row.value[k] = set[channel].amplitude * certFactor(_certTable, _frequency, i);
            row.second[k] = _frequency;
        } else {
            row.value[k] = set[channel].amplitude;
            row.second[k] = set[channel].phaseDeg;
        }
        const int gain = machine().getGainFactor(channel);
        // Whole-number division: a gain of 10 gives 100 and a gain of 1000 gives 1. A gain of 0
        // would divide by zero and gives 0.
        row.scale[k] = gain != 0 ? 1000 / gain : 0;
        for (int j = 0; j < 5; ++j)
            row.spectrum[k][std::size_t(j)] = _piece->getDftValue(channel, j);
        ++channel;
    }
    // The row must be stored before the log is written, since writeLogLine() takes the last row of
    // _results.
    _results.push_back(row);
    if (_tare) {
        if (_log) writeLogLine();
        if (item(setting::signalLogging).getBool()) collectCalibration(row);
    }
    _view->redraw(-1);
}

// ---------------------------------------------------------------------------
// Painting

std::wstring MachineController::phaseText(int phase, bool seen) {
    switch (phase) {
        case kPhaseAccelerating:
            return L"Внимание, идет разгон!";
        case kPhaseBraking:
            return L"Внимание, идет торможение!";
        case kPhaseAdjusting:
            return L"Внимание, идет подстройка частоты вращения!";
        case 5:
            return L"Внимание, идет обучение!";
        case kPhaseCalibrating:
            return L"Внимание, идет автоподстройка!";
        case kPhaseMeasuring:
            return L"Внимание, идет измерение!";
        case kPhaseExternalRun:
            return L"Внимание, идет ожидание заданной частоты вращения!";
        case kPhaseExternalStop:
            return L"Внимание, идет ожидание остановки!";
        case kPhaseOperatorStart:
            return L"Нажмите НАЧАТЬ для начала измерения!";
        default:
            // The idle phase has two meanings: before any other phase was seen the machine is
            // still starting, afterwards it has finished and the line stays empty.
            return seen ? L"" : L"Внимание, идет инициализация!";
    }
}

void MachineController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    // Without buttons of its own the screen leaves the whole picture to the parent, whose elements
    // it has taken over.
    if (!ownButtons()) {
        if (_parent) _parent->draw(canvas, uiBitmap, elementCount);
        return;
    }
    canvas.fillRect(Rect{0, 0, _view->logicalWidth(), 1024}, ui::rgb(255, 255, 255));
    drawHeader(canvas);
    canvas.drawText(_title, _view->font(5), kBlack, Rect{40, 10, 900, 40},
                    TF::Left | TF::VCenter | TF::SingleLine | TF::EndEllipsis);
    const int phase = machine().getPhase();
    // A paint may come before the next tick, so the phase is noted here too; otherwise the line
    // could fall back to the starting text.
    if (phase != kPhaseIdle) _phaseSeen = true;
    canvas.drawText(phaseText(phase, _phaseSeen), _view->font(7), kRed, Rect{40, 40, 900, 40},
                    TF::Left | TF::VCenter | TF::SingleLine);
    // The tare and test panels' buttons take the scheme's place: the
    // scheme, which only shows the rotor, gives way while they stand.
    const bool panelShown = _continuous && !_speedStepping;
    if (_piece && !panelShown) {
        // Set up at every paint: the workpiece may change its planes while
        // the screen stands (the tare mode's "Параметры").
        setUpScheme(_scheme, *_piece, _view);
        drawScheme(_scheme, *_piece, *_view, canvas, uiBitmap, _piece->getPlaneLabels());
    }
    if (_showStrips) drawStrips(canvas);
    drawResults(canvas);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
}

void MachineController::drawStrips(ui::Canvas& canvas) {
    if (!_piece) return;
    unsigned points = 0, kind = 0, width = 0;
    // Works on a copy owned by this call, so the painting does not depend on the machine's own
    // record while the process goes on.
    std::unique_ptr<int[]> record = machine().copyRevRecord(&points, &kind, &width);
    // The copy's own width where the machine tells it: with one support the
    // record also holds the sensors of planes that are off.
    const int channels = width > 0 ? int(width) : recordChannels(*_piece);
    // No record yet, or one without points, sections or channels, draws nothing; the sizes below
    // rely on all of them being above 0.
    if (!record || points == 0 || kind == 0 || channels <= 0) return;
    StripPainter painter;
    painter._canvas = &canvas;
    painter._captionFont = &_view->font(0);
    // Each sample has one leading column before its channels, hence the + 1. With 2 channels, 100
    // points and 3 sections the copy holds 100 * 3 * 3 = 900 numbers.
    painter._columns = channels + 1;
    painter._samplesPerSection = int(points);
    painter._sections = int(kind);
    painter._samples.assign(record.get(),
                            record.get() + std::size_t(points) * kind * std::size_t(channels + 1));
    painter._width = kStripColumn;
    painter._margin = 10;
    painter._height = kStripHeight;
    painter._fullScale = machine().getAdcFullScale();
    painter._maxima.assign(std::size_t(channels), 0);
    for (std::size_t s = 0; s < std::size_t(points) * kind; ++s)
        for (int c = 0; c < channels; ++c) {
            // The + 1 skips the leading column. With 2 channels, sample 5 of channel 1 is at 5 * 3
            // + 1 + 1 = 17.
            const int v = std::abs(painter._samples[s * std::size_t(channels + 1) + 1 + c]);
            painter._maxima[std::size_t(c)] = std::max(painter._maxima[std::size_t(c)], v);
        }
    // Until a speed is entered, the test mode fills its table from the peaks of the record.
    // drawResults() runs later in the same paint and shows the new row at once.
    if (_process == kProcessTest && _enteredSpeed == 0) appendPeakRow(painter._maxima);
    painter.prepare(_displayMode);
    int channel = 0;
    for (int i = 0; i < 4 && channel < channels; ++i) {
        // Planes that are off take no strip, so the strips close up to the left and `channel`
        // counts only the planes drawn.
        if (!_piece->isPlaneOn(i + 1)) continue;
        const int x = kTableLeft + channel * kStripColumn;
        painter.drawStrip(x, kStripTop, channel, machine().getGainFactor(channel), 0);
        drawBearing(canvas, channel, x, kStripTop + kStripHeight + 8);
        ++channel;
    }
}

void MachineController::drawBearing(ui::Canvas& canvas, int channel, int x, int y) {
    // The measurer files the bearing amplitudes by record channel.
    const double current = _piece->getDftFreq(channel, false);
    // No amplitude measured for this channel: neither text nor alarm.
    if (current <= 0) return;
    const double stored = _piece->getDftFreq(channel, true);
    // Without a stored reference there is nothing to compare with.
    const double limit = (item(setting::dftThreshold).getFloat() + 100) * stored / 100;
    const bool alarm = stored > 0 && current > limit;
    // The alarm is set once per channel: its bit is tested first, so later paints do not set it
    // again.
    if (alarm && !(_piece->getBearingAlarms() & (1 << channel)))
        _piece->setBearingAlarm(channel, true);
    wchar_t line[96];
    std::swprintf(line, 96, L"подшипника: %lg (%lg)", current, stored);
    const ui::Color color = alarm ? kRed : kBlack;
    canvas.drawText(L"Амплитуда вибрации", _view->font(0), color, Rect{x, y, 280, 24},
                    TF::Left | TF::SingleLine);
    canvas.drawText(line, _view->font(0), color, Rect{x, y + 24, 280, 24},
                    TF::Left | TF::SingleLine);
}

void MachineController::drawResults(ui::Canvas& canvas) {
    const std::wstring labels = _piece ? _piece->getPlaneLabels() : std::wstring(L"1234");
    // Below the strips the table starts at 330 + 275 + 70 = 675. That leaves room for the two
    // bearing lines, which begin at 613 and end at 661.
    const int top = _showStrips ? kStripTop + kStripHeight + 70 : kTableTop;
    int column = 0;
    for (int i = 0; i < 4; ++i) {
        // Skipped planes leave no gap, because `column` advances only for planes that are drawn.
        if (_piece && (!_piece->isPlaneOn(i + 1) || _piece->isVPlane(i + 1))) continue;
        // A label string shorter than four characters falls back to the plane's number.
        const wchar_t label = std::size_t(i) < labels.size() ? labels[std::size_t(i)] : L'1' + i;
        const int x = kTableLeft + column * kTableColumn;
        wchar_t head[32];
        std::swprintf(head, 32, _tare ? L"A%lc      F%lc" : L"A%lc      Phi%lc", label, label);
        canvas.drawText(head, _view->font(kTableFont), kBlack,
                        Rect{x, top, kTableColumn, kTableRow}, TF::Left | TF::SingleLine);
        // Picks the newest rows that fit. With a reference and 8 rows shown, 12 stored rows start
        // at index 4, and 9 stored rows start at 1, just after the reference. Index 0 is thus not
        // drawn a second time.
        const std::size_t first =
            _results.size() > std::size_t(_rowsShown) + (_hasReference ? 1 : 0)
                ? _results.size() - std::size_t(_rowsShown)
                : (_hasReference ? 1 : 0);
        int y = top + kTableRow;
        const bool noSensor = _tare && sensorSettingsMissing(i);
        // Draws one cell and moves y down one row on every way out, so the calls below simply
        // follow each other.
        auto drawRow = [&](const ResultRow& row) {
            double value = row.value[std::size_t(i)];
            std::wstring unit;
            // Without sensor settings a measured value cannot be converted, so a text takes its
            // place; a reference row is still shown with its numbers.
            if (noSensor && !row.reference) {
                canvas.drawText(kNoSensorCell, _view->font(kTableFont), kBlack,
                                Rect{x, y, kTableColumn, kTableRow},
                                TF::Left | TF::SingleLine | TF::EndEllipsis);
                y += kTableRow;
                return;
            }
            if (_tare) {
                // The rows keep unconverted amplitudes and are converted at each paint, so a
                // changed sensor setting also applies to rows measured earlier.
                value = physicalValue(value, item(setting::sensorsMkm).getFloat(i),
                                      item(setting::boardConvertK).getFloat(i),
                                      item(setting::sensorsK).getFloat(i));
                unit = item(setting::certShowMkm).getBool() ? L" мкм" : L" g";
            } else if (_piece && _piece->accelToDisplacement(i, &value, true)) {
                unit = L" мкм";
            }
            wchar_t text[64];
            std::swprintf(text, 64, L"%8.2lf%ls", value, unit.c_str());
            std::wstring cell = text;
            const double second = row.second[std::size_t(i)];
            // A negative second value means there is none; the peak rows of the test mode use -1
            // for this.
            if (second >= 0) {
                std::swprintf(text, 64, L"   %5.1lf%ls", second, _tare ? L" Гц" : L"");
                cell += text;
            }
            canvas.drawText(cell, _view->font(kTableFont), row.reference ? kRed : kBlack,
                            Rect{x, y, kTableColumn, kTableRow}, TF::Left | TF::SingleLine);
            y += kTableRow;
        };
        if (_hasReference) {
            drawRow(_results.front());
            canvas.line(x, y, x + kTableColumn - 20, y, kBlack);
            y += 4;
        }
        for (std::size_t r = first; r < _results.size(); ++r)
            drawRow(_results[r]);
        ++column;
    }
}

// ---------------------------------------------------------------------------
// Certification and tare mode

void MachineController::showTarePanel() {
    auto add = [this](const Rect& r, const wchar_t* caption, std::function<void()> action,
                      std::uint32_t flags, bool enabled = true) {
        _view->addActionElement(r.x, r.y, r.width, r.height, caption, 0, flags, nullptr, enabled,
                                std::move(action));
    };
    // The calibration and the geometry entry work on the workpiece; without
    // one they are not offered.
    add(
        kTareRect, L"Тарировка ВКВ", [this] { confirmCalibrationStart(); }, 0, _piece != nullptr);
    add(
        kParametersRect, L"Параметры",
        [this] {
            if (auto& open = screenOpeners().pieceGeometry)
                open(this, _piece, kGeometryTitle, kParametersBack);
        },
        0, _piece != nullptr);
    add(
        kFrequencyRect, L"Ввести частоту измерения", [this] { askFrequency(); }, 0);
    const std::uint32_t noLatch = ElementFlags::NoLatch;
    if (item(setting::serviceMode).getBool()) {
        // The latched look follows the setting and not the press: a press may just open the
        // channel prompt, and tick() switches the setting on later.
        const bool on = item(setting::signalLogging).getBool();
        add(
            kCalibrationRect, L"Калибровка",
            [this] {
                // Read again at the press, because the setting may have changed since the button
                // was made.
                if (item(setting::signalLogging).getBool()) {
                    item(setting::signalLogging).setBool(false);
                    show();
                    _view->redraw(-1);
                } else {
                    askChannel();
                }
            },
            noLatch | (on ? ElementFlags::Latched : 0u));
    }
    _view->addCommandElement(kLoggingRect.x, kLoggingRect.y, kLoggingRect.width,
                             kLoggingRect.height, kLogging, L"Логирование", 0,
                             noLatch | (_log ? ElementFlags::Latched : 0u), nullptr, true);
}

void MachineController::showMessage(const std::wstring& text) {
    // Over this screen; its OK only closes it.
    auto* popup = new PopupConfirmController;
    popup->setupWithOkNoCancel(_view->controller(), L"", nullptr);
    popup->_title = text;
    popup->_okId = kClosePopup;
    popup->_yesText = L"OK";
    popup->_noText.clear();
    _view->setController(popup);
    popup->show();
    _view->redraw(-1);
}

void MachineController::askFrequency() {
    PopupInputController* popup =
        PopupInputController::create(this, kFrequencyPrompt, 0, kClosePopup, true, false, nullptr);
    popup->_onOk = [this, popup] {
        // The number is taken out first, because closePopup() deletes the popup that holds the
        // text. Text that is no number gives 0 and ends in the range message.
        const double hz = std::wcstod(popup->_text.c_str(), nullptr);
        closePopup();
        if (isTareFrequency(hz))
            setFrequency(hz);
        else
            showMessage(kFrequencyRangeText);
    };
    _view->setController(popup);
    popup->show();
    _view->redraw(-1);
}

void MachineController::setFrequency(double hz) {
    // Checked here as well, because onFrequencyConfirmed() passes a certification point that has
    // not been through the prompt. A value out of range leaves the old frequency in place.
    if (!isTareFrequency(hz)) return;
    _frequency = hz;
    // The per-plane values hold whole hertz: 12.7 is stored as 12 here, while _frequency keeps the
    // fraction.
    _planeFrequency.fill(int(hz));
    show();
    _view->redraw(-1);
}

void MachineController::askChannel() {
    PopupInputController* popup = PopupInputController::create(
        this, kChannelPrompt, kChannelEntered, kClosePopup, true, false, nullptr);
    _view->setController(popup);
    popup->show();
    _view->redraw(-1);
}

void MachineController::startChannelCalibration(int channel) {
    closePopup();
    if (_certData.empty()) return;
    // Logging a channel that is not measured would collect nothing.
    if (channel < 1 || channel > 4) {
        showMessage(kChannelRangeText);
        return;
    }
    // The channel number is used as the plane number here: the plane must be on and must be a
    // correction plane, or no sample would arrive for it.
    if (!_piece || !_piece->isPlaneOn(channel) || !_piece->isCorrectionPlane(channel)) {
        showMessage(withChannel(kChannelOffText, channel));
        return;
    }
    if (sensorSettingsMissing(channel - 1)) {
        showMessage(withChannel(kNoSensorText, channel));
        return;
    }
    _channel = channel;
    // _step is the index into _certData. The calibration goes through the points from 0 upwards,
    // and -1 means that none is running.
    _step = 0;
    confirmFrequency();
}

void MachineController::confirmFrequency() {
    wchar_t text[96];
    std::swprintf(text, 96, L"Частота %lg Гц установлена?",
                  _certData[std::size_t(_step)].frequency);
    auto* popup = new PopupConfirmController;
    popup->setupWithOkCancel(
        this, L"", [this] { onFrequencyConfirmed(); },
        [this] {
            // With _step at -1, collectCalibration() ignores the rows that still come in.
            _step = -1;
            closePopup();
        });
    popup->_title = text;
    _view->setController(popup);
    popup->show();
    _view->redraw(-1);
}

void MachineController::onFrequencyConfirmed() {
    const CertPoint& point = _certData[std::size_t(_step)];
    _reference = point.reference;
    // Count and sum start afresh for each frequency, so the mean holds no sample of the previous
    // point.
    _count = 0;
    _total = 0;
    closePopup();
    setFrequency(point.frequency);
    // Collecting does not start here: the timer gives the signal time to settle at the new
    // frequency, and tick() then switches it on.
    _timerMs = std::max<std::int64_t>(_tickMs, 1);  // 0 stands for no timer
}

void MachineController::collectCalibration(const ResultRow&) {
    const int index = _channel - 1;
    if (index < 0 || index > 3 || _step < 0 || !_piece) return;  // matches no plane
    const workpiece::SignalSample* set = _piece->getSampleSet(-1);
    // The sample set holds one entry per plane in use, in plane order.
    int at = -1;
    // Finds the place of the plane in the packed set. With planes 1 and 3 on and channel 3 chosen,
    // index is 2, k is 1 when the loop gets there, and `at` becomes 1.
    for (int i = 0, k = 0; i <= index; ++i)
        if (_piece->isPlaneOn(i + 1)) {
            if (i == index) at = k;
            ++k;
        }
    if (!set || at < 0 || at >= recordChannels(*_piece)) return;
    const auto i = std::size_t(index);
    // Takes the raw amplitude from the sample set and not the value of the row, which already
    // contains the certification factor; a new factor must not be built on an old one.
    _total += physicalValue(set[at].amplitude, item(setting::sensorsMkm).getFloat(int(i)),
                            item(setting::boardConvertK).getFloat(int(i)),
                            item(setting::sensorsK).getFloat(int(i)));
    ++_count;
    // Two measurements are averaged for each point; the first one only adds to the sum.
    if (_count < 2) return;
    // Switched off before anything else, so further rows are not collected until the next point is
    // confirmed and its settling time has passed.
    item(setting::signalLogging).setBool(false);
    const std::optional<double> factor = calibrationFactor(_reference, _total, _count);
    if (!factor) {
        // A zero mean gives no factor: nothing is written and the
        // calibration ends here. Sensor settings cleared since the start
        // make every value 0; that is said as it is.
        _step = -1;
        showMessage(sensorSettingsMissing(int(i)) ? withChannel(kNoSensorText, _channel)
                                                  : std::wstring(kNoFactorText));
        return;
    }
    CertRow row;
    row.frequency = _frequency;
    // Only the calibrated plane gets its factor in this row; each channel and frequency adds a row
    // of its own.
    row.factors[i] = *factor;
    _certTable.push_back(row);
    writeCertTable(_certTable);  // unwritten: the factor stays in memory
    ++_step;
    // After the last point the calibration ends and the panel is rebuilt; otherwise the operator
    // is asked to set the next frequency.
    if (_step >= int(_certData.size())) {
        _step = -1;
        show();
        return;
    }
    confirmFrequency();
}

bool MachineController::setCalibrationLog(bool open) {
    if (!open) {
        _log.reset();
        return true;
    }
    // An open log is kept, so a second request to open does not start a new file.
    if (_log) return true;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    char name[96];
    std::snprintf(name, sizeof name, "%s/clb_%04d.%02d.%02d_%02d.%02d.%02d.log", kLogsFolder,
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The folder "logs" exists only while the logging is on.
    _log.reset(std::fopen(name, "w"));
    if (!_log) {
        showMessage(kLogFailedText);
        return false;
    }
    // The sensor settings head the file, because the amplitudes in the lines below are written
    // before their conversion to physical units.
    for (int i = 0; i < 4; ++i)
        std::fprintf(_log.get(),
                     "%d ploskost : chuvstv: %lg; koef usilitelya: %lg; koef plat: %lg\n", i + 1,
                     item(setting::sensorsMkm).getFloat(i), item(setting::sensorsK).getFloat(i),
                     item(setting::boardConvertK).getFloat(i));
    // Flushed here and after each line, so what was logged so far does not wait in the buffer
    // until the file is closed.
    std::fflush(_log.get());
    return true;
}

void MachineController::writeLogLine() {
    if (!_log || _results.empty() || !_piece) return;
    const ResultRow& row = _results.back();
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        if (!_piece->isPlaneOn(i + 1) || !_piece->isCorrectionPlane(i + 1)) continue;
        // Writes amplitude and frequency for each correction plane in use, separated by
        // semicolons: two planes at 50 Hz give a line such as 0.5;50;0.7;50.
        std::fprintf(_log.get(), "%s%lg;%lg", first ? "" : ";", row.value[std::size_t(i)],
                     row.second[std::size_t(i)]);
        first = false;
    }
    std::fputc('\n', _log.get());
    std::fflush(_log.get());
}

void MachineController::tareMeasure() {
    if (!_piece) return;
    std::vector<std::vector<float>> channels;
    const int points = machine().fillRevPoints(channels, _revolution);
    if (points <= 0) return;
    // The counter advances even when no frequency is set, so revolutions that pass meanwhile are
    // not measured later.
    ++_revolution;
    if (_frequency <= 0) return;
    const std::optional<int> n = samplesPerPeriod(points, _frequency);
    if (!n) {
        // Fewer than one sample per period: nothing can be measured there.
        _frequency = 0;
        _planeFrequency.fill(0);
        if (_view->controller() == this) showMessage(kFrequencyTooHighText);
        return;
    }
    // Whole periods only: 1000 points at 300 samples per period give 3 blocks, and the last 100
    // points are left out.
    const int blocks = points / *n;
    const int warmUp = warmUpBlocks(_frequency);
    std::vector<std::int32_t> block;
    for (int b = 0; b < blocks; ++b) {
        block.clear();
        for (int s = 0; s < *n; ++s)
            for (const std::vector<float>& channel : channels) {
                // The block is interleaved: sample 0 of every channel, then sample 1, and so on.
                // Block 2 with 300 samples reads its sample 5 at index 605, and a channel that is
                // too short supplies 0.
                const std::size_t at = std::size_t(b * *n + s);
                block.push_back(at < channel.size() ? std::int32_t(channel[at]) : 0);
            }
        // The first warmUp blocks are passed with the flag set. As soon as the workpiece reports a
        // result, one row is added and the rest of this revolution is dropped.
        if (_piece->processRevolutions(block, b < warmUp)) {
            updateResults();
            break;
        }
    }
}

void MachineController::confirmCalibrationStart() {
    auto* popup = new PopupConfirmController;
    popup->setupWithOk(this, L"", kClosePopup, [this] {
        closePopup();
        // Set before the stop command, because the machine may report its end within that very
        // call, and onMachineEvent() then looks at this flag.
        _calibrationPending = true;
        onCommand(_stopId);
    });
    popup->_title = kTareConfirmText;
    popup->_yesText = L"Начать";
    popup->_noText = L"Отмена";
    _view->setController(popup);
    popup->show();
    _view->redraw(-1);
}

void MachineController::startCalibration() {
    // The process has ended as after a stop; the calibration screen takes
    // this screen's place over the parent and replies with the fail id.
    _resultSent = true;
    item(setting::showBuiltInFactors).setBool(false);
    // The members are copied before the delete; from there on only these locals may be used.
    View& view = *_view;
    Controller* parent = _parent;
    WorkpieceBase* piece = _piece;
    const int replyId = _failId;
    _parent = nullptr;
    view.setController(parent);
    delete this;
    if (auto& open = screenOpeners().builtInCalibration) {
        open(parent, piece, replyId);
    } else if (parent) {
        parent->show();
        view.redraw(-1);
    }
}

void MachineController::appendPeakRow(const std::vector<int>& maxima) {
    // The peaks of the copied record per plane's channel, on the common
    // scale; a row is added when it differs from the last one.
    ResultRow row;
    // -1 marks the second value as absent, so drawResults() prints the peak alone.
    row.second.fill(-1);
    std::size_t channel = 0;
    for (int i = 0; i < 4 && channel < maxima.size(); ++i) {
        if (!_piece->isPlaneOn(i + 1)) continue;
        row.value[std::size_t(i)] = double(maxima[channel]) * machine().getGainFactor(int(channel));
        ++channel;
    }
    // This runs at every paint, so a row is added only when a value has moved by more than 0.01;
    // otherwise repainting the same record would fill the table. A reference row is not compared
    // with, so the first peaks are added.
    bool differs = _results.empty() || _results.back().reference;
    if (!differs)
        for (std::size_t i = 0; i < 4; ++i)
            if (std::fabs(row.value[i] - _results.back().value[i]) > 0.01) differs = true;
    if (differs) _results.push_back(row);
}
