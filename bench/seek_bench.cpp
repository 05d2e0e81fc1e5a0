// The seek test's own cost per pass on a drive that takes no time, and the accuracy of the
// average it reports on the real clock with both timers against the virtual drive's own times.
// Prints its figures; never a test.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "ata/virtual_clock.h"
#include "base/event_log.h"
#include "channel/channel_owner.h"
#include "instant_drive.h"
#include "seek/seek_control.h"
#include "sim/sim_profiles.h"

namespace kvl {
namespace {

struct Host : SeekHost {
    int64_t maxLba = 0;
    bool GetPassport(SeekDriveFacts& f, SeekOptions&) override {
        f.MaxLba = maxLba;
        return true;
    }
    bool ConfirmWrite(const std::string&) override { return false; }
};

struct Run {
    uint64_t passes = 0;
    double averageMs = 0;
};

// `passes` verify passes over the drive on `ports`; the mean of every pass's count.
Run Seek(PortSpace& ports, Clock& clock, double mhz, int64_t sectors, uint64_t passes, bool polling) {
    NullEventLog log;
    AtaContext a;
    a.io = &ports;
    a.clock = &clock;
    a.log = &log;
    a.time.SetCpuMHz(mhz);
    a.time.TscTimerMode = polling;
    SetDefaultTimeouts(a);
    a.ch.Lba48 = sectors > 0x0FFFFFFF;
    ChannelOwner coord;
    Random random;
    SeekSession s(a, coord, random);
    Host host;
    host.maxLba = sectors;
    SeekView view;
    s.options.EndLbaText = std::to_string(sectors);
    s.options.Mode = static_cast<int>(SeekMode::Verify);
    s.options.TimeoutMs = 1000;
    s.passLimit = passes;
    if (!SeekBtnClick(s, host, view)) return {};
    while (PumpSeek(s, view)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {s.state.Passes,
            s.state.Passes ? static_cast<double>(s.state.AverageSum) / static_cast<double>(s.state.Passes) / 10.0 : 0};
}

void BM_SeekOverheadInstantDrive(benchmark::State& state) {
    const auto passes = static_cast<uint64_t>(state.range(0));
    uint64_t done = 0;
    double seconds = 0;
    for (auto _ : state) {
        bench::InstantDrive drive(int64_t{1} << 28);
        VirtualClock clock(3000.0, 1);
        const auto t0 = std::chrono::steady_clock::now();
        done += Seek(drive, clock, 3000.0, int64_t{1} << 28, passes, true).passes;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double us = done ? seconds * 1e6 / static_cast<double>(done) : 0;
    state.counters["us_per_pass"] = us;
    // Against the drive's own time per pass on the default profile (about 12.3 ms).
    state.counters["share_of_12ms_pass"] = us / 12300.0;
}
BENCHMARK(BM_SeekOverheadInstantDrive)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counter's rate against the steady clock over 300 ms.
double CounterMHz(Clock& clock) {
    using Steady = std::chrono::steady_clock;
    const uint64_t c0 = clock.ReadTsc();
    const Steady::time_point t0 = Steady::now();
    while (Steady::now() - t0 < std::chrono::milliseconds(300)) {
    }
    const uint64_t c1 = clock.ReadTsc();
    const Steady::time_point t1 = Steady::now();
    return static_cast<double>(c1 - c0) / std::chrono::duration<double, std::micro>(t1 - t0).count();
}

// The profile's drive on the virtual clock gives the model's own average for the same LBAs; the
// same run on the real clock gives what the test reports with that timer.
void BM_SeekAverageAccuracy(benchmark::State& state) {
    const std::string profile = state.range(0) == 0 ? "default" : "old";
    const bool polling = state.range(1) != 0;
    const uint64_t passes = 192;
    for (auto _ : state) {
        std::string error;
        VirtualClock vclock(3000.0, 30);
        std::unique_ptr<VirtualMachine> vm = MakeVirtualMachine(profile, vclock, 0x170, 0x376, error);
        if (!vm) {
            state.SkipWithError(error.c_str());
            return;
        }
        const int64_t sectors = profile == "default" ? 312500000 : 19541088;
        const Run model = Seek(*vm, vclock, 3000.0, sectors, passes, true);
        RealClock clock;
        const double mhz = CounterMHz(clock);
        clock.SetNominalMHz(mhz);
        std::unique_ptr<VirtualMachine> real = MakeVirtualMachine(profile, clock, 0x170, 0x376, error);
        const Run measured = Seek(*real, clock, mhz, sectors, passes, polling);
        state.counters["model_ms"] = model.averageMs;
        state.counters["reported_ms"] = measured.averageMs;
        state.counters["error_ms"] = measured.averageMs - model.averageMs;
        state.counters["passes"] = static_cast<double>(measured.passes);
    }
}
BENCHMARK(BM_SeekAverageAccuracy)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"old", "polling"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace kvl
