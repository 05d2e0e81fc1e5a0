#pragma once
// A scan on the virtual drive with exact timing and the virtual clock: the program's context,
// the worker coordination, the session, a host that answers the start's questions and a
// recording view.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ata/forwarding_port_space.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "base/event_log.h"
#include "base/random.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"
#include "channel/channel_owner.h"
#include "sim/ata_device.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"

namespace kvl::test {

struct RecordingView : ScanView {
    std::vector<ScanDisplay> shown;
    int bells = 0;
    void ShowDisplay(const ScanDisplay& d) override { shown.push_back(d); }
    void Bell() override { ++bells; }
};

// A host that reads the scan's facts from the drive, as the window and the command line do, and
// answers the write confirmation with `confirm`.
struct DriveHost : ScanHost {
    AtaContext* a = nullptr;
    bool confirm = true;
    bool GetPassport(ScanDriveFacts& f, ScanOptions&) override { return ReadScanDriveFacts(*a, f); }
    bool ConfirmWrite(const std::string&, const std::string&) override { return confirm; }
};

struct FixtureHost : ScanHost {
    bool answer = true;
    bool passportOk = true;
    int confirmations = 0;
    std::string lastRange;
    std::string rewriteEnd;  // the passport read rewrites the end box
    bool GetPassport(ScanDriveFacts& f, ScanOptions& o) override {
        if (!rewriteEnd.empty()) o.EndLbaText = rewriteEnd;
        f.MaxLba = maxLba;
        f.LbaSupported = lbaSupported;
        f.UdmaMode = 5;
        return passportOk;
    }
    bool ConfirmWrite(const std::string&, const std::string& range) override {
        ++confirmations;
        lastRange = range;
        return answer;
    }
    int64_t maxLba = 0;
    bool lbaSupported = true;
};

// The virtual drive as the waits see a real one: they cannot tell in advance when its busy time
// ends, so a hang is polled in real time and a Break or a scan's start can come inside the wait.
struct UnforetoldBusy : ForwardingPortSpace<UnforetoldBusy> {
    using ForwardingPortSpace::ForwardingPortSpace;
    void Seen(const PortAccess&) {}
    uint64_t BusyEndsAt(uint16_t) override { return 0; }
};

// A drive of `sectors` whose every command is busy exactly `commandMs` plus the extra time of
// its slow sectors, so class boundaries and time-outs can be hit to the tick.
inline MachineProfile ExactDrive(int64_t sectors, bool lba48, double commandMs) {
    auto d = std::make_shared<DriveProfile>();
    d->lba48 = lba48;
    d->maxLba = d->nativeMaxLba = sectors;
    d->timing.exactCommandUs = commandMs * 1000;
    MachineProfile m;
    m.channels.emplace_back();
    m.channels[0].master = d;
    return m;
}

// The program's context, built before the session that reads it.
struct ProgramContext {
    VirtualClock clock{3000.0, 30};
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext ata;
    ChannelOwner coord;
    Random random;
    explicit ProgramContext(int64_t sectors, bool lba48, double commandMs = 1.0)
        : vm(std::make_unique<VirtualMachine>(ExactDrive(sectors, lba48, commandMs), clock)) {
        test::WireAta(ata, *vm, clock, &log);
        Drive([](AtaDevice& d) { d.logSent = true; });
        ata.ch.BsyTimeout = BsyTimeoutTicks(1, ata.time);
        ata.ch.DrqTimeout = DrqTimeoutTicks(1, ata.time);
        ata.ch.DrdyTimeout = DrdyTimeoutTicks(2, ata.time);
        ata.ch.Lba48 = lba48;
    }

    // What the drive does from now on.
    void Drive(const std::function<void(AtaDevice&)>& f) { vm->WithDrive(f); }
    void Unc(const std::set<int64_t>& lbas) {
        Drive([&](AtaDevice& d) { for (int64_t s : lbas) d.media.MakeUnreadable(s); });
    }
    void Idnf(const std::set<int64_t>& lbas) {
        Drive([&](AtaDevice& d) { for (int64_t s : lbas) d.media.MakeIdnf(s); });
    }
    void Hang(const std::set<int64_t>& lbas) {
        Drive([&](AtaDevice& d) { for (int64_t s : lbas) d.media.MakeHanging({s, 1}); });
    }
    void Slow(int64_t lba, double ms) {
        Drive([&](AtaDevice& d) { d.media.MakeSlow({lba, 1, ms}); });
    }
    void Fault(const CommandFault& f) {
        Drive([&](AtaDevice& d) { d.faults.push_back(f); });
    }

    // What the drive was sent and what it holds.
    std::vector<SentCommand> Sent() {
        std::vector<SentCommand> out;
        Drive([&](AtaDevice& d) { out = d.sent; });
        return out;
    }
    // Commands with `opcode`, as "lba+count".
    std::vector<std::string> Blocks(uint8_t opcode) {
        std::vector<std::string> out;
        for (const SentCommand& c : Sent()) {
            if (!c.reset && c.regs.command == opcode) out.push_back(std::to_string(c.lba) + "+" + std::to_string(c.count));
        }
        return out;
    }
    int CountOf(uint8_t opcode) { return static_cast<int>(Blocks(opcode).size()); }
    int Resets() {
        int n = 0;
        for (const SentCommand& c : Sent()) n += c.reset;
        return n;
    }
    // Sectors written by WRITE SECTORS (28- and 48-bit), in order.
    std::vector<int64_t> Written() {
        std::vector<int64_t> out;
        for (const SentCommand& c : Sent()) {
            if (c.reset || (c.regs.command != 0x30 && c.regs.command != 0x34)) continue;
            for (uint32_t i = 0; i < c.count; ++i) out.push_back(c.lba + i);
        }
        return out;
    }
    size_t Pending() {
        size_t n = 0;
        Drive([&](AtaDevice& d) { n = d.media.PendingCount(); });
        return n;
    }
    size_t Reallocated() {
        size_t n = 0;
        Drive([&](AtaDevice& d) { n = d.media.ReallocatedCount(); });
        return n;
    }
    // The power adaptor's switch: with the power off the channel floats.
    bool AdaptorOn() { return vm->In8(static_cast<uint16_t>(ata.ch.BasePort + 0x16)) != 0; }
    void PowerOff() { vm->Out8(static_cast<uint16_t>(ata.ch.BasePort + 0x16), 0); }
};

struct ScanRig : ProgramContext {
    ScanSession s{ata, coord, random};
    FixtureHost host;
    RecordingView view;

    explicit ScanRig(int64_t sectors = 100000, bool lba48 = false, double commandMs = 1.0)
        : ProgramContext(sectors, lba48, commandMs) {
        host.maxLba = sectors;
        SelectScanDirection(s, 0);
    }
    ~ScanRig() {
        if (s.WorkerRunning()) {
            BreakBtnClick(s, host, view);
            s.WaitForWorker();
        }
    }

    void Range(const std::string& start, const std::string& end, const std::string& block = "256") {
        s.options.StartLbaText = start;
        s.options.EndLbaText = end;
        s.options.BlockSizeText = block;
    }
    bool Start() { return ScanBtnClick(s, host, view); }
    // Pumps until the scan (with every loop pass) is over.
    void Finish() {
        while (PumpScan(s, host, view)) std::this_thread::yield();
    }
    bool Run() {
        if (!Start()) return false;
        Finish();
        return true;
    }
    // A loop test stopped after `passes` passes (the end action goes back to "End of test").
    bool RunPasses(uint32_t passes) {
        EndScanVarBoxChange(s, EndAction::LoopTest);
        s.SetLoopPassLimit(passes);
        return Run();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) out.push_back(r.text);
        return out;
    }
    std::vector<std::string> LinesFrom(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) {
            if (r.text.rfind(prefix, 0) == 0) out.push_back(r.text);
        }
        return out;
    }
    std::string Map() const {
        std::string cells;
        s.map.Copy(0, s.map.Size(), cells);
        return cells;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const LogRow& r : log.Rows()) n += r.text == line;
        return n;
    }
};

}  // namespace kvl::test
