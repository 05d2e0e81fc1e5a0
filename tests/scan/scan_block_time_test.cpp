// The polling timer's block time against the time the drive really was busy, when the worker
// was off the processor as the drive became ready, and when it was held by a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "ata/virtual_clock.h"
#include "base/event_log.h"
#include "channel/channel_owner.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"
#include "scan_fixture.h"

namespace kvl::test {
namespace {

// The virtual drive, kept busy for `busyMs` of virtual time after each READ VERIFY. The first
// status read from `lateAtMs` on comes `lateByMs` late: the clock moves on before the read, as
// for a worker that lost the processor just before it looked.
class SlowDrive : public PortSpace {
public:
    SlowDrive(PortSpace& inner, VirtualClock& clock, double busyMs, double lateAtMs, double lateByMs)
        : inner_(inner), clock_(clock), busy_(clock.TicksFromMicros(busyMs * 1000)),
          lateAt_(clock.TicksFromMicros(lateAtMs * 1000)), lateBy_(clock.TicksFromMicros(lateByMs * 1000)) {}

    // The worker's busy read number `holdAt` waits until `release` (a pause can then be made
    // while the drive is still busy, whatever the speed of the virtual time).
    int holdAt = 0;
    std::atomic<bool> holding{false}, release{false};

    uint8_t In8(uint16_t port) override {
        uint8_t v = inner_.In8(port);
        if ((port == 0x177 || port == 0x376) && issued_ != 0) {
            if (!late_ && lateBy_ != 0 && clock_.ReadTsc() >= issued_ + lateAt_) {
                late_ = true;
                clock_.Advance(lateBy_);
            }
            if (clock_.ReadTsc() < issued_ + busy_) {
                v = static_cast<uint8_t>(v | 0x80);
                if (++busyReads_ == holdAt) {
                    holding = true;
                    while (!release) std::this_thread::yield();
                }
            }
        }
        return v;
    }
    uint16_t In16(uint16_t port) override { return inner_.In16(port); }
    uint32_t In32(uint16_t port) override { return inner_.In32(port); }
    void Out8(uint16_t port, uint8_t value) override {
        inner_.Out8(port, value);
        if (port == 0x177 && value == 0x40) issued_ = clock_.ReadTsc();
    }
    void Out16(uint16_t port, uint16_t value) override { inner_.Out16(port, value); }
    void Out32(uint16_t port, uint32_t value) override { inner_.Out32(port, value); }

private:
    PortSpace& inner_;
    VirtualClock& clock_;
    uint64_t busy_, lateAt_, lateBy_;
    std::atomic<uint64_t> issued_{0};
    bool late_ = false;
    int busyReads_ = 0;
};

struct OneBlockScan {
    VirtualClock clock{3000.0};
    std::unique_ptr<VirtualMachine> vm;
    std::unique_ptr<SlowDrive> drive;
    NullEventLog log;
    AtaContext a;
    ChannelOwner coord;
    Random random;
    std::unique_ptr<ScanSession> s;
    DriveHost host;
    ScanView view;
    std::atomic<int32_t> blockTime{-1};

    OneBlockScan(double busyMs, double lateAtMs, double lateByMs) {
        MachineProfile profile;
        std::string error;
        EXPECT_TRUE(LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/default.json", profile, error)) << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        drive = std::make_unique<SlowDrive>(*vm, clock, busyMs, lateAtMs, lateByMs);
        WireAta(a, *drive, clock, &log);
        a.time.TscTimerMode = true;
        host.a = &a;
        host.confirm = false;
        s = std::make_unique<ScanSession>(a, coord, random);
        SelectScanDirection(*s, 0);
        s->options.StartLbaText = "0";
        s->options.EndLbaText = "256";
        s->options.TimeoutMs = 3000;
        s->onBlockTimed = [this](int64_t, int32_t t) { blockTime = t; };
    }
    void PumpToTheEnd() {
        while (PumpScan(*s, host, view)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

// A look that comes late, after the drive became ready, takes the time lost before it into
// account: the 10 ms block is measured within a millisecond, not cut at the last look that
// found the drive busy.
TEST(ScanBlockTime, ALateLookAtTheEndStillCountsTheTimeThatPassed) {
    for (const auto& [lateAtMs, lateByMs] : {std::pair{8.0, 3.0}, std::pair{7.5, 4.0}}) {
        SCOPED_TRACE(testing::Message() << "late at " << lateAtMs << " ms by " << lateByMs << " ms");
        OneBlockScan t(10.0, lateAtMs, lateByMs);
        ASSERT_TRUE(ScanBtnClick(*t.s, t.host, t.view));
        t.PumpToTheEnd();
        EXPECT_NEAR(t.blockTime.load(), 100, 10);  // 0.1 ms units
    }
}

// While a pause holds the worker, the block's units stop: the time the drive stays busy after
// Continue is added to the time before the pause, not the pause itself.
TEST(ScanBlockTime, APauseInsideABlockIsNotCounted) {
    OneBlockScan t(100.0, 0, 0);
    t.drive->holdAt = 20;  // 2 ms into the block
    ASSERT_TRUE(ScanBtnClick(*t.s, t.host, t.view));
    while (!t.drive->holding) std::this_thread::yield();
    PauseBtnClick(*t.s, t.view);
    t.drive->release = true;
    while (!t.coord.scanGate.Parked()) std::this_thread::yield();
    t.clock.Advance(t.clock.TicksFromMicros(40000.0));
    PauseBtnClick(*t.s, t.view);
    t.PumpToTheEnd();
    EXPECT_NEAR(t.blockTime.load(), 600, 10);  // 100 ms busy, 40 of them paused
}

}  // namespace
}  // namespace kvl::test
