// The scan through the pass-through channel: the virtual drive behind a translating layer gives
// the same errors as on ports, and a block's time is the time the device took for its command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "ata/pass_through_port_space.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "channel/channel_owner.h"
#include "channel/worker_gate.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"
#include "support/sat_over_ports.h"
#include "scan_fixture.h"

namespace kvl::test {
namespace {

const char kProfile[] = R"({
  "drive": {
    "model": "KVL PT SCAN", "serial": "PTS0001", "firmware": "T1",
    "capacity": { "lba48": false, "sectors": 200000 },
    "features": { "hpa": false, "udma": { "max": 5, "selected": 5 } },
    "defects": { "unreadable": [20000, 39941], "idnf": [60000] }
  }
})";

struct Scan {
    VirtualClock clock{3000.0};
    MachineProfile profile;
    std::unique_ptr<VirtualMachine> vm;
    std::unique_ptr<SatOverPorts> sat;
    std::unique_ptr<PassThroughPortSpace> channel;
    MemoryEventLog log;
    AtaContext a;
    ChannelOwner coord;
    Random random;
    std::unique_ptr<ScanSession> s;
    DriveHost host;
    ScanView view;

    // `accessUs`: what a register access costs; a read scan waits out a DRQ time-out in each sector
    // after a failed one, polling all the while.
    explicit Scan(bool passThrough, double accessUs = 1.0) {
        clock.SetAccessCost(clock.TicksFromMicros(accessUs));
        std::string error;
        EXPECT_TRUE(ParseMachineProfile(kProfile, std::string(KVL_SOURCE_DIR) + "/tests/scan/pt.json", profile, error))
            << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        PortSpace* io = vm.get();
        if (passThrough) {
            sat = std::make_unique<SatOverPorts>(*vm, clock);
            channel = std::make_unique<PassThroughPortSpace>(*sat, clock, PassThroughPortSpace::Setup{"/dev/sdz"}, &log, &a.brk);
            io = channel.get();
        }
        WireAta(a, *io, clock, &log);
        host.a = &a;
        s = std::make_unique<ScanSession>(a, coord, random);
        SelectScanDirection(*s, 0);
        s->options.StartLbaText = "0";
        s->options.EndLbaText = "70000";
    }
    void Run() {
        ASSERT_TRUE(ScanBtnClick(*s, host, view));
        while (PumpScan(*s, host, view)) std::this_thread::yield();
    }
    // The error lines (timing warnings differ: a command's time through pass-through includes
    // its transfer).
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) {
            if (r.kind == kLogError && r.text.rfind("Block ", 0) == 0) out.push_back(r.text);
        }
        return out;
    }
};

TEST(ScanThroughPassThrough, ErrorsAreTheOnesOfThePorts) {
    for (const ScanOp op : {ScanOp::Verify, ScanOp::Read}) {
        SCOPED_TRACE(op == ScanOp::Verify ? "verify" : "read");
        Scan ports(false, 50.0), pt(true, 50.0);
        for (Scan* t : {&ports, &pt}) {
            ScanRWGrpClick(*t->s, op);
            t->Run();
        }
        const std::vector<std::string> want = {"Block 19968 Error: UNCR", "Block 39936 Error: UNCR",
                                               "Block 59904 Error: IDNF"};
        EXPECT_EQ(ports.Errors(), want);
        EXPECT_EQ(pt.Errors(), want);
        for (const uint64_t block : {78u, 156u, 234u}) EXPECT_EQ(pt.s->map.At(block), ports.s->map.At(block)) << block;
        EXPECT_EQ(pt.s->map.Size(), ports.s->map.Size());
        EXPECT_NE(pt.log.Rows().back().text.find("errors - 3 "), std::string::npos) << pt.log.Rows().back().text;
    }
}

TEST(ScanThroughPassThrough, BlockTimeIsTheDevicesCommandTime) {
    for (const ScanOp op : {ScanOp::Verify, ScanOp::Read, ScanOp::Write}) {
        for (const bool polling : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(op)) + (polling ? " polling timer" : " 1 ms timer"));
            Scan t(true);
            ScanRWGrpClick(*t.s, op);
            t.a.time.TscTimerMode = polling;
            t.s->options.EndLbaText = "5120";
            t.sat->extraTicks = t.clock.TicksFromMicros(3000.0);
            std::vector<std::pair<int32_t, uint64_t>> blocks;  // the block's time, the command's ticks
            t.s->onBlockTimed = [&](int64_t, int32_t time) { blocks.emplace_back(time, t.sat->ticks.back()); };
            t.Run();
            ASSERT_EQ(blocks.size(), 20u);
            const uint64_t unit = static_cast<uint64_t>(t.a.time.TicksPer100us) * (polling ? 1 : 10);
            for (const auto& [time, ticks] : blocks) {
                EXPECT_EQ(time, static_cast<int32_t>(ticks / unit));
                EXPECT_GE(time, polling ? 30 : 3);
            }
        }
    }
}

// The command has ended inside its issue: the worker looks at once, whatever the timer, and a
// block's data move in one access, not a look and a transfer per sector (each register access
// here costs 1 µs: 256 looks would be 256 µs).
TEST(ScanThroughPassThrough, ABlockCostsNoMoreThanItsCommand) {
    for (const ScanOp op : {ScanOp::Verify, ScanOp::Read, ScanOp::Write}) {
        for (const bool polling : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(op)) + (polling ? " polling timer" : " 1 ms timer"));
            Scan t(true);
            ScanRWGrpClick(*t.s, op);
            t.a.time.TscTimerMode = polling;
            t.s->options.EndLbaText = "5120";
            t.sat->extraTicks = t.clock.TicksFromMicros(200.0);
            std::vector<std::pair<uint64_t, uint64_t>> at;  // when the block was timed, its command's ticks
            t.s->onBlockTimed = [&](int64_t, int32_t) { at.emplace_back(t.clock.ReadTsc(), t.sat->ticks.back()); };
            t.Run();
            ASSERT_EQ(at.size(), 20u);
            for (size_t i = 1; i < at.size(); ++i) {
                EXPECT_LT(at[i].first - at[i - 1].first - at[i].second, t.clock.TicksFromMicros(60.0)) << i;
            }
        }
    }
}

// The device answered the failed read with no data: the block ends there, as a drive that
// stops offering data ends it, not after a DRQ time-out for each sector.
TEST(ScanThroughPassThrough, AFailedReadEndsWithItsCommand) {
    Scan t(true);
    ScanRWGrpClick(*t.s, ScanOp::Read);
    t.s->options.EndLbaText = "25600";
    const uint64_t t0 = t.clock.ReadTsc();
    t.Run();
    EXPECT_EQ(t.Errors(), std::vector<std::string>{"Block 19968 Error: UNCR"});
    uint64_t device = 0;
    for (const uint64_t ticks : t.sat->ticks) device += ticks;
    EXPECT_LT(t.clock.ReadTsc() - t0 - device, t.clock.TicksFromMicros(2e6)) << "the scan's own time";
}

TEST(ScanThroughPassThrough, NothingIsWrittenToADiskInUse) {
    const std::string inUse = "/dev/sdz is in use, so nothing is written to it: /dev/sdz1 is mounted on /mnt";
    for (const bool remap : {false, true}) {
        Scan t(true);
        t.a.writeRefusal = inUse;
        if (remap) ScRemapGroupClick(*t.s, BadBlockAction::Remap);
        else ScanRWGrpClick(*t.s, ScanOp::Write);
        EXPECT_FALSE(ScanBtnClick(*t.s, t.host, t.view));
        EXPECT_EQ(t.log.LastText(), inUse);
        for (const auto& seen : t.sat->seen) EXPECT_NE(seen.direction, ScsiDirection::ToDevice);
    }
    Scan reading(true);
    reading.a.writeRefusal = inUse;
    ScanRWGrpClick(*reading.s, ScanOp::Read);
    reading.s->options.EndLbaText = "1024";
    reading.Run();
    EXPECT_EQ(reading.s->map.Size(), 4u) << "a read scan runs on a disk in use";
}

// A request that stays in the system until the test lets it go.
class HeldTransport : public ScsiTransport {
public:
    ScsiReply Execute(const ScsiRequest&) override {
        std::unique_lock lock(mutex_);
        inside_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return letGo_; });
        return {};
    }
    void WaitInside() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return inside_; });
    }
    void LetGo() {
        std::lock_guard lock(mutex_);
        letGo_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool inside_ = false, letGo_ = false;
};

// The worker's command runs inside the access that issues it: a one-shot command taking the
// channel waits until the request is back from the system, never sends its own meanwhile.
TEST(ScanThroughPassThrough, TakingTheChannelWaitsForTheWorkersCommandInTheSystem) {
    HeldTransport transport;
    RealClock clock;
    PassThroughPortSpace channel(transport, clock, PassThroughPortSpace::Setup{"/dev/sdz"}, nullptr, nullptr);
    WorkerGate gate;
    gate.Reset(false);
    GatedPortSpace worker(channel, gate);
    std::thread issuing([&] { worker.Out8(0x177, 0xE7); });  // FLUSH CACHE
    transport.WaitInside();
    gate.Suspend();
    std::atomic<bool> quiet{false};
    std::thread owner([&] {
        gate.WaitQuiet();
        quiet = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(quiet.load()) << "the channel was taken while the worker's command was in the system";
    transport.LetGo();
    owner.join();
    issuing.join();
    EXPECT_TRUE(quiet.load());
    EXPECT_EQ(channel.In8(0x177), 0x50) << "the one-shot command finds the worker's command ended";
    gate.Resume();
    gate.Finished();
}

}  // namespace
}  // namespace kvl::test
