// The measuring path: sample sets per second through the Measurer (marks,
// clipping, revolution buffer, record) into the workpiece's extraction, with
// four channels, against the board's 18175 sample sets per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "machine/Measurer.h"
#include "platform/Clock.h"
#include "tests/machine/FakeWorkpiece.h"

namespace {

// Four channels of a synchronous vibration with a little noise, 1000 samples
// a revolution, in blocks of 2100 sample sets; no cost of its own beyond
// reading a table.
class BenchApi : public Api {
public:
    // A block holds 2.1 revolutions, so each full block ends 100 sets further round than the last
    // and the marks move through the blocks.
    static constexpr int kRevolution = 1000;
    static constexpr int kBlock = 2100;

    // Rows are time steps and columns are channels, each channel shifted by one radian from the
    // one before.
    BenchApi() : _table(std::size_t(kRevolution) * 4) {
        unsigned noise = 1;
        for (int j = 0; j < kRevolution; ++j)
            for (int c = 0; c < 4; ++c) {
                // The unsigned product wraps modulo 2^32, and the fixed seed gives the same table
                // in every run.
                noise = noise * 1103515245u + 12345u;
                const double phi = 2 * std::numbers::pi * j / kRevolution + c;
                // The upper bits modulo 41, less 20, give noise of -20 to 20, so values stay
                // within about 3020 of zero, far below the full scale of 32768.
                _table[std::size_t(j) * 4 + std::size_t(c)] =
                    int(3000 * std::sin(phi) + int(noise >> 16) % 41 - 20);
            }
    }
    std::int64_t sets = 0;

    bool getAngle(double* d) override { return *d = 0, true; }
    bool checkRunFault() override { return false; }
    bool checkReadyFault(int) override { return false; }
    int getErrorText(std::wstring*) override { return 0; }
    int getCalibrationSpeed() override { return 1000; }
    int getAdcFullScale() override { return 32768; }
    double getSampleRate() override { return 18175; }
    // Follows from the sample rate and the table: 18175 * 60 / 1000 = 1090.5 revolutions per
    // minute.
    double getSpeed() override { return 1090.5; }
    void setBooster(const int*) override {}
    void setBrake(bool) override {}
    bool getBrake() override { return false; }
    void setFreza(bool, int) override {}
    void setMiscParams(bool, int, int) override {}
    void startTraining() override {}
    void setAccTime(int, int, int) override {}
    void setAccuracy(int, int, int) override {}
    void setInverter(int, int) override {}
    bool setSpeed(std::int16_t) override { return true; }
    bool startReading(const ReadParams*) override { return true; }
    void stopReading() override {}
    // Returns at once, so no waiting enters the timing. Only the block count restarts; `_position`
    // carries on, which keeps the revolution unbroken across blocks.
    bool waitBlock() override {
        _inBlock = 0;
        return true;
    }
    bool isMark() override { return _position == 0; }
    int getSample(int c) override { return _table[std::size_t(_position) * 4 + std::size_t(c)]; }
    bool nextSample() override {
        // Once 2100 sets are delivered, this stays false until waitBlock() starts the next block.
        if (_inBlock == kBlock) return false;
        ++_inBlock;
        ++sets;
        _position = (_position + 1) % kRevolution;
        return true;
    }
    void onKey(unsigned char) override {}
    int getTypeCode() override { return 0; }
    std::wstring getName() override { return L"bench"; }
    void setLogging(bool) override {}
    bool nextBuffer() override { return false; }

private:
    std::vector<int> _table;
    int _inBlock = 0;
    int _position = 0;
};

void BM_MeasuringPath(benchmark::State& state) {
    platform::VirtualClock clock;
    // The source and the workpiece are declared before the Measurer that gets their addresses, so
    // they outlive it.
    BenchApi api;
    FakeWorkpiece piece;
    piece.params.channels = 4;
    piece.params.sessionCount = 1000;
    piece.params.measureDelta = 0.1;
    Measurer m(clock);
    m.attach(&api, nullptr);
    m.setPiece(&piece);
    m.setChannels({0, 1, 2, 3});
    const int gains[4] = {1, 1, 1, 1};
    const bool autos[4] = {false, false, false, false};
    m.setGains(gains, autos, 0, false, 99);
    // Centred on the speed that getSpeed() reports.
    m.setSpeedWindow(1090.5, 100);
    m.setSessions(int(state.range(0)), 0, 2);
    for (auto _ : state) {
        // Extraction starts afresh before each measurement, so iterations do equal work.
        piece.initExtraction();
        m.measure();
        benchmark::DoNotOptimize(piece.extraction.sampleCount());
    }
    state.counters["sets_per_s"] =
        benchmark::Counter(double(api.sets), benchmark::Counter::kIsRate);
    // Sets divided by 18175 are seconds of board time, so a rate of 1 just keeps pace with the
    // board.
    state.counters["x_board"] =
        benchmark::Counter(double(api.sets) / 18175.0, benchmark::Counter::kIsRate);
    state.counters["sessions_done"] = double(m.sessionsCompleted());
}
BENCHMARK(BM_MeasuringPath)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
