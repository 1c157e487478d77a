#pragma once
// MachineController: the process status screen. Every screen that runs a
// machine process opens it through startProcess: it lies over the starting
// screen (its parent), starts the process, shows the machine's phase, the
// measured values per plane and, where enabled, the signal strips, offers
// "СТОП" (and "НАЧАТЬ" while the machine waits for the operator), shows the
// machine's errors and finally sends its parent exactly one of the two ids
// the parent chose: the ok id when the workpiece has new data, else the
// fail id.
//
// The continuous test mode (process 9) adds the gain and display selectors
// and the speed prompts.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "screens/CertTables.h"
#include "ui/Controller.h"
#include "ui/SchemePainter.h"

class MachineBase;
class WorkpieceBase;

class MachineController : public Controller {
public:
    // Command ids of the screen.
    enum Command : int {
        kStop = 300,             // the screen's own "СТОП"
        kClosePopup = 301,       // closes a popup of this screen
        kCancel = 302,           // "Отмена" of the continuous modes
        kLogging = 303,          // tare mode: "Логирование"
        kChannelEntered = 304,   // tare mode: the channel of a calibration
        kGainSelector = 307,     // test mode: "Усиление: ..."
        kDisplaySelector = 308,  // test mode: "Отображение: ..."
        kBackToParent = 309,
        // The reply of the parameter editor opened by "Параметры" (and its
        // id + 1 after a confirmed geometry entry): ids of their own, so
        // that the editor's return is never taken for a popup's close or a
        // cancel of this screen.
        kParametersBack = 310,
        kParametersConfirmed = 311,
    };
    // Waiting this long after a calibration frequency was confirmed before
    // the values are collected.
    static constexpr std::int64_t kSettleMs = 7000;
    // The text and snapshot code of how the last process ended (result 0:
    // empty text, code 0).
    struct MachineError {
        std::wstring text;
        int code = 0;
    };

    // One row of the results: per plane index the value, its second value
    // (phase in degrees; negative: shown blank), the scale 1000 / gain factor
    // and five spectrum values.
    struct ResultRow {
        bool reference = false;
        std::array<double, 4> value{};
        std::array<double, 4> second{};
        std::array<int, 4> scale{};
        std::array<std::array<double, 5>, 4> spectrum{};
    };

    // Starts `process` over `parent`: the screen, made current, or null when
    // the machine refused the start (a popup with the machine's message then
    // lies over the parent; its OK takes the snapshot named by the code and
    // sends the fail id). `stopId` 0: the screen's own "СТОП"; any other id
    // is the parent's stop button and the screen shows nothing of its own.
    // `reference` 0 none, below 0 the workpiece's last run, above 0 a plane
    // value (process 13: the reference values).
    static MachineController* startProcess(int process, Controller* parent, const wchar_t* title,
                                           int okId, int failId, WorkpieceBase* piece, int stopId,
                                           int reference);

    // What the machine's result stands for: result 2 the machine's own
    // message and code, 3 the vibration text (9902), 4 the speed text
    // (9903), 1 and any other the missing revolution mark (9901).
    static MachineError machineError(MachineBase& machine);
    // The header's phase text; `seen`: a phase other than 0 has been shown.
    static std::wstring phaseText(int phase, bool seen);

    ~MachineController() override;
    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    const std::vector<ResultRow>& results() const { return _results; }
    int process() const { return _process; }
    bool resultSent() const { return _resultSent; }
    int gainLevel() const { return _gainLevel; }
    int displayMode() const { return _displayMode; }
    int enteredSpeed() const { return _enteredSpeed; }
    double frequency() const { return _frequency; }
    int calibrationStep() const { return _step; }
    const std::vector<CertPoint>& certData() const { return _certData; }
    const std::vector<CertRow>& certTable() const { return _certTable; }
    bool calibrationLogOpen() const { return bool(_log); }

    // Tare mode: the frequency of the measurement (Hz, above 0).
    void setFrequency(double hz);
    // Tare mode: opens the calibration log (logs/clb_<time>.log) with its
    // header, or closes it; false when it could not be opened.
    bool setCalibrationLog(bool open);
    // Tare mode, service mode: starts the calibration of channel 1-4 at the
    // first frequency of the certification data.
    void startChannelCalibration(int channel);
    // Tare mode: the measurement of one tick from the newest recorded block.
    void tareMeasure();

private:
    MachineBase& machine() const;
    bool ownButtons() const { return _stopId == kStop; }
    void runMachine();
    void buildReferenceRow(int reference);
    void onMachineEvent(bool ended);
    // The error check: false when the process ended without error. From the
    // end handling the error popup replaces the screen; from the tick a
    // popup is laid over it once.
    bool showMachineError(bool fromEnd);
    // Sends the ok or the fail id, once.
    void sendResult(bool ok);
    void updateResults();
    void tick();
    void cancelContinuous();
    void askSpeed(bool hertz);
    void closePopup();

    void showTarePanel();
    void askFrequency();
    void askChannel();
    void confirmFrequency();
    void onFrequencyConfirmed();
    void collectCalibration(const ResultRow& row);
    void writeLogLine();
    void confirmCalibrationStart();
    void startCalibration();
    void showMessage(const std::wstring& text);
    void appendPeakRow(const std::vector<int>& maxima);

    void drawResults(ui::Canvas& canvas);
    void drawStrips(ui::Canvas& canvas);
    void drawBearing(ui::Canvas& canvas, int channel, int x, int y);

    int _process = 0;
    // The screen that started the process: with the parent's stop button its
    // elements are lent to this screen (only the current controller's
    // elements can be hit) and given back when it goes.
    Controller* _starter = nullptr;
    int _okId = 0;
    int _failId = 0;
    WorkpieceBase* _piece = nullptr;
    int _stopId = kStop;
    bool _continuous = false;
    bool _tare = false;
    bool _speedStepping = false;
    bool _stoppedByUser = false;
    bool _stopping = false;
    bool _resultSent = false;
    bool _tickPopupShown = false;
    int _tickPopupCode = 0;  // the code of the failure that popup showed
    bool _showStrips = false;
    int _rowsShown = 21;
    bool _hasReference = false;
    bool _referencePending = false;  // process 13: taken when the phase becomes 7
    std::vector<ResultRow> _results;
    // The workpiece's rotor scheme above the results.
    SchemePainter _scheme;
    int _lastPhase = -1;
    bool _phaseSeen = false;
    int _enteredSpeed = 0;
    int _gainLevel = 0;
    int _displayMode = 0;
    // Milliseconds of ticks since the start: the screen's clock (one tick
    // every 100 ms).
    std::int64_t _tickMs = 0;

    // Certification (tare mode).
    struct LogCloser {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };
    std::vector<CertPoint> _certData;
    std::vector<CertRow> _certTable;
    double _frequency = 0;
    std::array<int, 4> _planeFrequency{};
    double _reference = 0;
    int _channel = 0;
    int _step = -1;
    int _count = 0;
    double _total = 0;
    std::int64_t _timerMs = 0;  // 0: none
    std::unique_ptr<std::FILE, LogCloser> _log;
    unsigned _revolution = 0;
    bool _calibrationPending = false;  // "Начать": the calibration screen follows the stop
};
