// The stream path: packets parsed and samples delivered per second through
// the report port and KApi, against the board's 2596 packets (18175 sample
// sets) per second.
#include <benchmark/benchmark.h>

#include "machine/BoardProtocol.h"
#include "machine/KApi.h"
#include "tools/SimBoard.h"

namespace {

// Blocks made once and handed out again and again: KApi's own cost.
class ReplayPort : public platform::ReportPort {
public:
    // Everything in a packet but its number is fixed here, so readBlock writes just two bytes a
    // packet before its copy and the port adds little to the measured cost. The payload bytes are
    // i * p cut to 8 bits: byte 10 of packet 30 is 300, stored as 44.
    explicit ReplayPort(int packets) : _block(std::size_t(packets) * kReportSize) {
        for (int p = 0; p < packets; ++p) {
            std::uint8_t* r = &_block[std::size_t(p) * kReportSize];
            board::put16(r, board::kPacket);
            r[2] = 7;
            // Set in packets 0, 30, 60 and so on: ten of a block of 300.
            r[3] = p % 30 == 0 ? 1 : 0;
            board::put16(r + 4, 600);
            for (int i = 8; i < 64; ++i)
                r[i] = std::uint8_t(i * p);
        }
    }
    bool isOpen() const override { return true; }
    // The answer is made when the request is written and handed out by readReport, so a register
    // read has to write first. Register 1 answers a non-zero value, the others 0; a report with
    // another code leaves the last answer in place.
    int writeReport(const Report& report, int) override {
        if (board::reportCode(report.data()) == board::kGetRegister)
            _answer = board::makeRegisterAnswer(
                board::reportRegister(report),
                board::reportRegister(report) == 1 ? (3u | (36u << 16) | (1u << 31)) : 0);
        return kOk;
    }
    int readReport(Report& report, int) override {
        report = _answer;
        return kOk;
    }
    void discardReports() override {}
    int startStream(int, int) override { return kOk; }
    int readBlock(std::uint8_t* block, int) override {
        // Consecutive packet numbers, as the board sends them.
        for (std::size_t p = 0; p < _block.size() / kReportSize; ++p) {
            board::put16(&_block[p * kReportSize + 6], std::uint16_t(_number));
            // The number runs on from block to block and goes back to 0 after 10000: a first block
            // of 300 has 0 to 299, the next starts at 300.
            _number = _number >= 10000 ? 0 : _number + 1;
        }
        std::copy(_block.begin(), _block.end(), block);
        return kOk;
    }
    void stopStream() override {}

private:
    std::vector<std::uint8_t> _block;
    Report _answer{};
    int _number = 0;
};

void walk(benchmark::State& state, KApi& api) {
    // params holds only a pointer to this array, so it stays in scope until the last sample is
    // read.
    int channels[5] = {0, 1, 2, 3, 4};
    ReadParams params;
    params.nCh = 5;
    params.channels = channels;
    api.startReading(&params);
    std::int64_t samples = 0;
    std::int64_t blocks = 0;
    long sum = 0;
    for (auto _ : state) {
        // One iteration is one block: wait until it is there, then take every sample out of it.
        while (!api.waitBlock()) {
        }
        while (api.nextSample()) {
            sum += api.getSample(0) + api.getSample(1) + api.getSample(2) + api.getSample(3) +
                   api.isMark();
            ++samples;
        }
        ++blocks;
    }
    benchmark::DoNotOptimize(sum);
    // Each successful wait counts as 300 packets, the number BM_KApiParse gives its port.
    state.counters["packets/s"] =
        benchmark::Counter(double(blocks * 300), benchmark::Counter::kIsRate);
    state.counters["sample sets/s"] =
        benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    // A rate of 36350 sample sets per second shows as 2.
    state.counters["x board rate"] =
        benchmark::Counter(double(samples) / 18175.0, benchmark::Counter::kIsRate);
}

void BM_KApiParse(benchmark::State& state) {
    platform::VirtualClock clock;
    // The library may run a benchmark function several times in one process; each run starts
    // without the shared state of the last.
    KApi::resetSharedState();
    auto api = KApi::create(clock, [] { return std::make_unique<ReplayPort>(300); });
    walk(state, *api);
}
BENCHMARK(BM_KApiParse);

void BM_SimBoardThroughKApi(benchmark::State& state) {
    platform::VirtualClock clock;
    KApi::resetSharedState();
    // The port belongs to KApi; this is only a view of it, set when create calls the factory and
    // valid while api lives.
    SimBoard* sim = nullptr;
    auto api = KApi::create(clock, [&] {
        auto port = std::make_unique<SimBoard>(clock);
        sim = port.get();
        return port;
    });
    sim->placeMassAtReading(0, 10, 100, 30);
    api->setSpeed(1000);
    walk(state, *api);
}
BENCHMARK(BM_SimBoardThroughKApi);

}  // namespace

BENCHMARK_MAIN();
