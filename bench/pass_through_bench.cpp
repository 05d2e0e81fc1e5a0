// The pass-through channel's own cost per command, above the request to the system: a transport
// that answers at once stands in for SG_IO, so what is measured is the virtual task file, the
// command block, the answer's decoding and the program's register traffic around one command.
// A verify block is a non-data command; a read block moves 256 sectors through the Data register.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ata/pass_through_port_space.h"
#include "ata/task_file.h"
#include "ata/time_base.h"
#include "channel/channel_owner.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"

namespace kvl {
namespace {

// Answers every request at once: GOOD, the data phase whole; non-data commands return their
// registers in descriptor sense, as CK_COND asks.
class InstantTransport : public ScsiTransport {
public:
    ScsiReply Execute(const ScsiRequest& rq) override {
        ScsiReply r;
        if (rq.cdb[14] == 0xEC && rq.data && rq.dataLength >= 512) Identify(rq.data);
        if ((rq.cdb[2] & 0x20) == 0) return r;
        r.status = 0x02;
        r.driverStatus = 0x08;
        const uint8_t sense[22] = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x50};
        std::memcpy(r.sense, sense, sizeof sense);
        r.senseLength = sizeof sense;
        return r;
    }

private:
    // A 48-bit drive of 2^32 sectors that does DMA.
    static void Identify(uint8_t* data) {
        std::memset(data, 0, 512);
        auto word = [data](int i, uint16_t v) {
            data[2 * i] = static_cast<uint8_t>(v);
            data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        };
        word(49, 0x0300);
        word(53, 0x0004);
        word(60, 0xFFFF);
        word(61, 0x0FFF);
        word(83, 0x0400);
        word(88, 0x203F);
        word(102, 0x0001);
    }
};

struct Channel {
    RealClock clock;
    InstantTransport transport;
    NullEventLog log;
    AtaContext a;
    std::unique_ptr<PassThroughPortSpace> io;

    Channel() {
        static const double mhz = [] {
            RealClock c;
            NoPriorityBoost boost;
            return MeasureCpuMHz(c, boost);
        }();
        clock.SetNominalMHz(mhz);
        io = std::make_unique<PassThroughPortSpace>(transport, clock, PassThroughPortSpace::Setup{"bench"}, &log, &a.brk);
        a.io = io.get();
        a.clock = &clock;
        a.log = &log;
        a.time.SetCpuMHz(mhz);
        SetDefaultTimeouts(a);
        ClearBreakRequest(a);
    }
};

// As the scan worker does a verify block: issue, the busy wait's first look, the device's time,
// the error check.
void BM_VerifyBlockCommand(benchmark::State& state) {
    Channel ch;
    int64_t lba = 0;
    for (auto _ : state) {
        IssueLba(ch.a, 0x40, 256, lba);
        benchmark::DoNotOptimize(IsBusy(ch.a));
        benchmark::DoNotOptimize(ch.a.io->TakeCommandTicks());
        benchmark::DoNotOptimize(ReadErrorIfAny(ch.a));
        lba += 256;
    }
}
BENCHMARK(BM_VerifyBlockCommand)->Unit(benchmark::kMicrosecond);

// A read block of 256 sectors: issue, then for every sector the DRQ wait, 128 double words from
// the Data register and the busy wait, then the error check.
void BM_ReadBlockCommand(benchmark::State& state) {
    Channel ch;
    int64_t lba = 0;
    for (auto _ : state) {
        IssueLba(ch.a, 0x20, 256, lba);
        benchmark::DoNotOptimize(IsBusy(ch.a));
        for (int i = 0; i < 256; ++i) {
            if (WaitDrq(ch.a)) ReadDataDwords(ch.a);
            benchmark::DoNotOptimize(WaitNotBusy(ch.a));
        }
        benchmark::DoNotOptimize(ReadErrorIfAny(ch.a));
        lba += 256;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 512);
}
BENCHMARK(BM_ReadBlockCommand)->Unit(benchmark::kMicrosecond);

// The command block and the decoding of an answer with registers, alone.
void BM_CdbAndAnswer(benchmark::State& state) {
    InstantTransport transport;
    AtaPassThrough pt(transport);
    const AtaCommand verify = AtaCommand::Lba48(0x42, 256, 123456789);
    for (auto _ : state) benchmark::DoNotOptimize(pt.Run(verify, AtaProtocol::NonData, nullptr, 0));
}
BENCHMARK(BM_CdbAndAnswer)->Unit(benchmark::kMicrosecond);

struct ScanHostOnChannel : ScanHost {
    AtaContext* a = nullptr;
    bool GetPassport(ScanDriveFacts& f, ScanOptions&) override { return ReadScanDriveFacts(*a, f); }
    bool ConfirmWrite(const std::string&, const std::string&) override { return false; }
};

// A whole scan as the command line runs it, worker thread and all, on the real clock: what the
// program spends per block above the request to the system.
void ScanOnInstantTransport(benchmark::State& state, ScanOp op) {
    const int64_t end = state.range(0);
    uint64_t blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        Channel ch;
        ChannelOwner coord;
        Random random;
        ScanSession s(ch.a, coord, random);
        ScanHostOnChannel host;
        host.a = &ch.a;
        ScanView view;
        SelectScanDirection(s, 0);
        s.options.Op = op;
        s.options.StartLbaText = std::string("0");
        s.options.EndLbaText = std::to_string(end);
        const auto t0 = std::chrono::steady_clock::now();
        if (!ScanBtnClick(s, host, view)) {
            state.SkipWithError("the scan did not start");
            return;
        }
        while (PumpScan(s, host, view)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        blocks += s.map.Size();
    }
    state.counters["us_per_block"] = blocks ? seconds * 1e6 / static_cast<double>(blocks) : 0;
}
void BM_VerifyScanOnInstantTransport(benchmark::State& state) { ScanOnInstantTransport(state, ScanOp::Verify); }
void BM_ReadScanOnInstantTransport(benchmark::State& state) { ScanOnInstantTransport(state, ScanOp::Read); }
BENCHMARK(BM_VerifyScanOnInstantTransport)->Arg(256 * 20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadScanOnInstantTransport)->Arg(256 * 5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvl
