// The surface scan's own cost: time per block on drives that take no time, and the memory of a
// whole 20 TB verify scan. Prints its figures; never a test.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ata/task_file.h"
#include "instant_drive.h"
#include "ata/virtual_clock.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"
#include "channel/channel_owner.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"

namespace kvl {
namespace {

using bench::InstantDrive;


struct Host : ScanHost {
    AtaContext* a = nullptr;
    bool GetPassport(ScanDriveFacts& f, ScanOptions&) override { return ReadScanDriveFacts(*a, f); }
    bool ConfirmWrite(const std::string&, const std::string&) override { return false; }
};

struct ScanFigures {
    uint64_t blocks = 0;
    size_t mapBytes = 0;
};

// One verify scan over `end` sectors in 256-sector blocks.
ScanFigures Scan(PortSpace& ports, VirtualClock& clock, int64_t end, bool lba48) {
    NullEventLog log;
    AtaContext a;
    a.io = &ports;
    a.clock = &clock;
    a.log = &log;
    a.time.SetCpuMHz(3000.0);
    SetDefaultTimeouts(a);
    a.ch.Lba48 = lba48;
    ChannelOwner coord;
    Random random;
    ScanSession s(a, coord, random);
    Host host;
    host.a = &a;
    ScanView view;
    SelectScanDirection(s, 0);
    s.options.StartLbaText = std::string("0");  // GCC 12 warns falsely (-Wrestrict) on a literal here
    s.options.EndLbaText = std::to_string(end);
    if (!ScanBtnClick(s, host, view)) return {};
    while (PumpScan(s, host, view)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {s.map.Size(), s.map.BytesHeld()};
}

void BM_ScanOverheadInstantDrive(benchmark::State& state) {
    const int64_t end = state.range(0);
    uint64_t blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        InstantDrive drive(end);
        VirtualClock clock(3000.0, 1);
        const auto t0 = std::chrono::steady_clock::now();
        blocks += Scan(drive, clock, end, true).blocks;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_block"] = blocks ? seconds * 1e9 / static_cast<double>(blocks) : 0;
}
BENCHMARK(BM_ScanOverheadInstantDrive)->Arg(256 * 200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The virtual machine with a drive as fast as its model allows (20000 rpm, 2000 MB/s, no overhead).
const char kFastProfile[] = R"({
  "drive": {
    "capacity": { "lba48": true, "sectors": 1000000000 },
    "features": { "hpa": false },
    "timing": { "rpm": 20000, "track_to_track_ms": 0.05, "average_seek_ms": 0.05, "full_stroke_ms": 0.05,
                "outer_mb_s": 2000, "inner_mb_s": 2000, "command_overhead_us": 0, "retry_ms": 0,
                "spin_up_ms": 0, "heads": 4, "cache_kb": 8192 }
  }
})";

std::unique_ptr<VirtualMachine> FastMachine(VirtualClock& clock) {
    MachineProfile profile;
    std::string error;
    if (!ParseMachineProfile(kFastProfile, "fast.json", profile, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    return std::make_unique<VirtualMachine>(profile, clock);
}

void BM_ScanOnFastVirtualDrive(benchmark::State& state) {
    uint64_t blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        VirtualClock clock(3000.0, 1);
        auto vm = FastMachine(clock);
        if (!vm) {
            state.SkipWithError("profile");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        blocks += Scan(*vm, clock, state.range(0), true).blocks;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_block"] = blocks ? seconds * 1e9 / static_cast<double>(blocks) : 0;
}
BENCHMARK(BM_ScanOnFastVirtualDrive)->Arg(256 * 50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same commands without the scan around them: the virtual machine's and the primitives' share.
void BM_VerifyCommandsOnFastVirtualDrive(benchmark::State& state) {
    uint64_t blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        VirtualClock clock(3000.0, 1);
        auto vm = FastMachine(clock);
        if (!vm) {
            state.SkipWithError("profile");
            return;
        }
        NullEventLog log;
        AtaContext a;
        a.io = vm.get();
        a.clock = &clock;
        a.log = &log;
        a.time.SetCpuMHz(3000.0);
        a.ch.BsyTimeout = BsyTimeoutTicks(15, a.time);
        a.ch.Lba48 = true;
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t lba = 0; lba < state.range(0); lba += 256) {
            IssueLba(a, 0x40, 256, lba);
            while (IsBusy(a)) Delay100us(clock, a.time);
            benchmark::DoNotOptimize(ReadErrorIfAny(a));
            ++blocks;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_block"] = blocks ? seconds * 1e9 / static_cast<double>(blocks) : 0;
}
BENCHMARK(BM_VerifyCommandsOnFastVirtualDrive)->Arg(256 * 50000)->Unit(benchmark::kMillisecond)->UseRealTime();

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A whole 20 TB drive (39062500000 sectors) verified in 256-sector blocks.
void BM_FullVerifyScan20TB(benchmark::State& state) {
    const int64_t sectors = 39062500000LL;
    ScanFigures f;
    const long before = PeakRssKb();
    for (auto _ : state) {
        InstantDrive drive(sectors);
        VirtualClock clock(3000.0, 1);
        f = Scan(drive, clock, sectors, true);
    }
    const uint64_t blocks = f.blocks;
    state.counters["map_bytes_per_block"] = blocks ? static_cast<double>(f.mapBytes) / static_cast<double>(blocks) : 0;
    const long after = PeakRssKb();
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["peak_rss_MB"] = static_cast<double>(after) / 1024.0;
    state.counters["rss_growth_MB"] = static_cast<double>(after - before) / 1024.0;
    state.counters["bytes_per_block"] = blocks ? static_cast<double>(after - before) * 1024.0 / static_cast<double>(blocks) : 0;
}
BENCHMARK(BM_FullVerifyScan20TB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The counter's rate against the system's monotonic clock over 300 ms of spinning. The program's
// own measurement times a sleep, whose end may come milliseconds late on a loaded machine; that
// would scale every figure below and hide what the timers do.
double CounterMHz(Clock& clock) {
    using Steady = std::chrono::steady_clock;
    // A counter reading and the time it was taken at, from the tightest of a few tries.
    auto pair = [&] {
        uint64_t best = ~uint64_t{0}, tsc = 0;
        Steady::time_point at;
        for (int i = 0; i < 5; ++i) {
            const uint64_t a = clock.ReadTsc();
            const Steady::time_point t = Steady::now();
            const uint64_t b = clock.ReadTsc();
            if (b - a < best) {
                best = b - a;
                tsc = a + (b - a) / 2;
                at = t;
            }
        }
        return std::pair{tsc, at};
    };
    const auto [tsc0, t0] = pair();
    while (Steady::now() - t0 < std::chrono::milliseconds(300)) {
    }
    const auto [tsc1, t1] = pair();
    return static_cast<double>(tsc1 - tsc0) / std::chrono::duration<double, std::micro>(t1 - t0).count();
}

// The real clock: blocks that keep the drive busy for a known time, measured by the polling
// timer (0.1 ms units) and by the 1 ms timer thread; the error of the measured block time.
void BM_RealClockBlockTimeError(benchmark::State& state) {
    const bool polling = state.range(0) != 0;
    const double busyMs = static_cast<double>(state.range(1));
    RealClock clock;
    const double mhz = CounterMHz(clock);
    clock.SetNominalMHz(mhz);
    std::vector<double> errors;
    uint64_t missed = 0;
    for (auto _ : state) {
        InstantDrive drive(1 << 20, clock, static_cast<uint64_t>(busyMs * 1000.0 * mhz));
        NullEventLog log;
        AtaContext a;
        a.io = &drive;
        a.clock = &clock;
        a.log = &log;
        a.time.SetCpuMHz(mhz);
        a.time.TscTimerMode = polling;
        SetDefaultTimeouts(a);
        a.ch.Lba48 = true;
        ChannelOwner coord;
        Random random;
        ScanSession s(a, coord, random);
        Host host;
        host.a = &a;
        ScanView view;
        SelectScanDirection(s, 0);
        s.options.EndLbaText = std::to_string(256 * 100);
        const double unitMs = polling ? 0.1 : 1.0;
        std::vector<double> local;
        s.onBlockTimed = [&](int64_t, int32_t t) { local.push_back(t * unitMs - busyMs); };
        if (!ScanBtnClick(s, host, view)) {
            state.SkipWithError("start");
            return;
        }
        while (PumpScan(s, host, view)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        missed += s.Timer().MissedTicks();
        errors.insert(errors.end(), local.begin(), local.end());
    }
    if (errors.empty()) return;
    // Where the worst block fell in the run (a preemption late in a long run, or the start).
    state.counters["err_min_block"] =
        static_cast<double>(std::min_element(errors.begin(), errors.end()) - errors.begin());
    std::sort(errors.begin(), errors.end());
    double sum = 0;
    for (double e : errors) sum += e;
    auto at = [&](double q) { return errors[static_cast<size_t>(q * static_cast<double>(errors.size() - 1))]; };
    state.counters["err_mean_ms"] = sum / static_cast<double>(errors.size());
    state.counters["err_min_ms"] = errors.front();
    state.counters["err_p50_ms"] = at(0.5);
    state.counters["err_p95_ms"] = at(0.95);
    state.counters["err_max_ms"] = errors.back();
    state.counters["blocks"] = static_cast<double>(errors.size());
    // Blocks off by more than 1 ms either way (the unit's own rounding stays well inside).
    state.counters["over_1ms"] = static_cast<double>(
        std::count_if(errors.begin(), errors.end(), [](double e) { return e > 1.0001 || e < -1.0001; }));
    if (!polling) state.counters["missed_ticks"] = static_cast<double>(missed);
}
BENCHMARK(BM_RealClockBlockTimeError)
    ->ArgsProduct({{1, 0}, {2, 10, 40}})
    ->ArgNames({"polling", "busy_ms"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace kvl
