// Writing one balancing protocol as a PDF file: a two-plane workpiece with a
// full run table (twelve runs, of which ten rows are shown) and both protocol
// faces embedded. The operator waits for it at the button, so it should stay
// well below a tenth of a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "documents/PieceProtocol.h"
#include "platform/Files.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"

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

}  // namespace

BENCHMARK(writeBalancingProtocol)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
