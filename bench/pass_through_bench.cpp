// The pass-through channel's own cost per command, above the request to the system: a transport
// that answers at once stands in for SG_IO, so what is measured is the virtual task file, the
// command block, the answer's decoding and the program's register traffic around one command.
// A verify block is a non-data command; a read block moves 256 sectors through the Data register.
#include <benchmark/benchmark.h>

#include <cstring>

#include "ata/pass_through_port_space.h"
#include "ata/task_file.h"
#include "ata/time_base.h"

namespace kvl {
namespace {

// Answers every request at once: GOOD, the data phase whole; non-data commands return their
// registers in descriptor sense, as CK_COND asks.
class InstantTransport : public ScsiTransport {
public:
    ScsiReply Execute(const ScsiRequest& rq) override {
        ScsiReply r;
        if ((rq.cdb[2] & 0x20) == 0) return r;
        r.status = 0x02;
        r.driverStatus = 0x08;
        const uint8_t sense[22] = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x50};
        std::memcpy(r.sense, sense, sizeof sense);
        r.senseLength = sizeof sense;
        return r;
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

}  // namespace
}  // namespace kvl
