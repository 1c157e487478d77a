// Loading a settings file of many distinct undeclared keys into the machine
// settings: a damaged or edited copy of 1 MB, and one just below the largest
// size a load reads. Every line finds its item through the load's key index;
// the time grows with the file, not with its square.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Config.h"
#include "settings/Schema.h"

namespace {

// A file of `bytes` bytes at most: the keys of the schema's defaults first,
// then lines of undeclared keys, each one new.
std::filesystem::path makeFile(std::size_t bytes) {
    Config schema;
    buildSchema(schema, kStandardResetCode);
    std::wstring text = platform::fromUtf16Le(schema.serialize());
    for (int i = 0;; ++i) {
        const std::wstring line =
            L"unknownKey" + std::to_wstring(i) + L" = " + std::to_wstring(i) + L"\n";
        if ((text.size() + line.size()) * 2 > bytes) break;
        text += line;
    }
    const auto path =
        std::filesystem::temp_directory_path() /
        ("tvk-bench-" + std::to_string(::getpid()) + "-" + std::to_string(bytes) + ".cfg");
    platform::replaceFile(path, platform::toUtf16Le(text));
    return path;
}

void loadFile(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const auto path = makeFile(bytes);
    const std::wstring name = platform::wideFromPath(path);
    Config config;
    for (auto _ : state) {
        buildSchema(config, kStandardResetCode);  // drops the last load's keys
        config.load(name);
        benchmark::DoNotOptimize(config.items().size());
    }
    state.counters["items"] = static_cast<double>(config.items().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(loadFile)
    ->Arg(1 << 20)
    ->Arg(static_cast<std::int64_t>(Config::kMaxFileBytes))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
