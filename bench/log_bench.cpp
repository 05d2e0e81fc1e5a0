// The event log's cost: appending one row (new and replacing) while the list already holds
// 100,000 rows, reading a row as the view does, and the memory the rows take.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/log_model.h"

namespace {

using kvl::LogModel;

constexpr size_t kRows = 100000;
// A typical message: the scan's slow-block line is about this long.
const std::string kMessage = "Block 123456789 (256 sectors) read time 312.5 ms - slow";

void Fill(LogModel& log, size_t rows) {
    for (size_t i = 0; i < rows; ++i) log.AddLogLine(kMessage, false, static_cast<int>(i % 5));
}

void BM_AppendRow(benchmark::State& state) {
    kvl::FixedTimeSource clock;
    LogModel log(clock);
    Fill(log, kRows);
    for (auto _ : state) log.AddLogLine(kMessage, false, 1);
    state.counters["rows_at_end"] = static_cast<double>(log.RowCount());
}
BENCHMARK(BM_AppendRow);

// With "Save to file:" on, every row also opens, appends to and closes the log file.
void BM_AppendRowWithLogFile(benchmark::State& state) {
    kvl::FixedTimeSource clock;
    LogModel log(clock);
    kvl::LogFile file;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "kvl_log_bench.txt";
    file.SetPath(path);
    log.SetLogFile(&file);
    Fill(log, 1000);
    uint64_t n = 0;
    for (auto _ : state) log.AddLogLine(kMessage + std::to_string(n++), false, 1);  // never a repeat
    std::filesystem::remove(path);
}
BENCHMARK(BM_AppendRowWithLogFile);

void BM_ReplaceLastRow(benchmark::State& state) {
    kvl::FixedTimeSource clock;
    LogModel log(clock);
    Fill(log, kRows);
    for (auto _ : state) log.AddLogLine(kMessage, true, 3);
}
BENCHMARK(BM_ReplaceLastRow);

void BM_ReadRow(benchmark::State& state) {
    kvl::FixedTimeSource clock;
    LogModel log(clock);
    Fill(log, kRows);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.Row(i));
        i = (i + 7919) % kRows;
    }
}
BENCHMARK(BM_ReadRow);

void BM_MemoryPerRow(benchmark::State& state) {
    double perRow = 0;
    for (auto _ : state) {
        kvl::FixedTimeSource clock;
        LogModel log(clock);
        Fill(log, kRows);
        perRow = static_cast<double>(log.MemoryBytes()) / kRows;
    }
    state.counters["bytes_per_row"] = perRow;
    state.counters["message_bytes"] = static_cast<double>(kMessage.size());
}
BENCHMARK(BM_MemoryPerRow)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
