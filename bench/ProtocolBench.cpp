// Writing protocols as PDF files: the balancing protocol of a two-plane
// workpiece with a full run table (twelve runs, of which ten rows are shown),
// and the seven-page machine-test protocol of a whole test series with its
// two large diagrams; both faces embedded. The operator waits for them at
// the button, so each should stay within a tenth of a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "documents/PieceProtocol.h"
#include "platform/Files.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/Types.h"

namespace {

void writeBalancingProtocol(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tvk-bench-protocol-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "logs");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    buildSchema(mainConfig(), kStandardResetCode);
    {
        Piece piece;
        double* general =
            static_cast<double*>(piece.storage().getConfig().itemByKey("params").data());
        double* planes =
            static_cast<double*>(piece.storage().getConfig().itemByKey("plane").data());
        general[0] = 1500;
        general[2] = 2.5;
        for (int p = 0; p < 2; ++p) {
            const double row[] = {1, 100, 0, 0, 10, 100, 0, 0, 1};
            std::copy(std::begin(row), std::end(row), planes + p * 14);
        }
        const std::wstring name = L"Ротор";
        for (int i = 0; i < 12; ++i) {
            RunRecord run;
            run.flag = 1;
            run.planes[0] = {100.0 / (i + 1), 10.0 * i, 0, 0, 1.5 * i, 33};
            run.planes[1] = {123.456 / (i + 1), 20.0 * i, 0, 0, 2.5 * i, 0};
            piece.addRun(&name, L"Иванов", run);
        }

        const std::wstring path = platform::wideFromPath(folder / "protocol.pdf");
        documents::ProtocolSetup setup;
        for (auto _ : state) {
            const int result = documents::makeProtocol(piece, &path, setup);
            if (result != 0) state.SkipWithError("the protocol was not written");
            benchmark::DoNotOptimize(result);
        }
        state.counters["bytes"] =
            static_cast<double>(std::filesystem::file_size(folder / "protocol.pdf"));
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// The test rotor's series: 34 runs through every check of the machine test.
void addTestSeries(Piece& piece) {
    using namespace workpiece;
    Storage& store = piece.storage();
    double* general = static_cast<double*>(store.getConfig().itemByKey("params").data());
    double* planes = static_cast<double*>(store.getConfig().itemByKey("plane").data());
    general[general::kMass] = 50;
    const double rows[3][9] = {{1, 100, 0, 0, 10, 150, 0, 0, 1},
                               {3, 100, 0, 0, 10, 150, 0, 0, 1},
                               {1, 100, 0, 0, 10, 150, 0, 0, 1}};
    for (int p = 0; p < 3; ++p)
        std::copy(std::begin(rows[p]), std::end(rows[p]), planes + p * 14);
    if (store.changeScheme(-1) != kTestScheme) return;
    planes[column::kTestMassRadius] = 100;
    planes[column::kStationaryMass] = 10;
    planes[column::kTravellingMass] = 50;
    const std::wstring name = L"Ротор-ИСО";
    auto polar = [](double value, double degrees) {
        PlaneRun p;
        p.unbalance = value;
        p.unbalanceAngle = degrees;
        return p;
    };
    for (int i = 0; i < 34; ++i) {
        RunRecord run;
        run.flag = 1;
        const double d = i < 7 ? 60.0 / (i + 1) : 200 * (1 + 0.04 * std::sin(i + 1.0));
        run.planes[0] = polar(d, 30.0 * i);
        run.planes[2] = polar(0.99 * d, 30.0 * i + 15);
        piece.addRun(&name, L"Иванов", run);
    }
}

void writeMachineTestProtocol(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("tvk-bench-iso-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "logs");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    buildSchema(mainConfig(), kStandardResetCode);
    for (int i = 0; i < 4; ++i)
        mainConfig().item(setting::planes).setBool(true, i);
    mainConfig().item(setting::serviceMode).setBool(true);
    {
        Piece piece;
        addTestSeries(piece);
        if (!piece.isTestScheme()) state.SkipWithError("no test-rotor workpiece");
        const std::wstring path = platform::wideFromPath(folder / "iso.pdf");
        documents::ProtocolSetup setup;
        // The first protocol of an installation draws the diagram files, and
        // the first of a run of the program prepares them for embedding;
        // every later one is what the operator waits for.
        if (documents::makeProtocol(piece, &path, setup) != 0)
            state.SkipWithError("the protocol was not written");
        for (auto _ : state) {
            const int result = documents::makeProtocol(piece, &path, setup);
            if (result != 0) state.SkipWithError("the protocol was not written");
            benchmark::DoNotOptimize(result);
        }
        state.counters["bytes"] =
            static_cast<double>(std::filesystem::file_size(folder / "iso.pdf"));
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(writeBalancingProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(writeMachineTestProtocol)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
