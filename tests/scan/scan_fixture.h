#pragma once
// A scan on the exact-timing test drive with the virtual clock: the program's context, the worker
// coordination, the session, a host that answers the start's questions and a recording view.
#include <string>
#include <thread>
#include <vector>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "base/event_log.h"
#include "base/random.h"
#include "scan/scan_control.h"
#include "scan/scan_options.h"
#include "channel/channel_owner.h"
#include "test_drive.h"
#include "support/ata_setup.h"

namespace kvl::test {

struct RecordingView : ScanView {
    std::vector<ScanDisplay> shown;
    int bells = 0;
    void ShowDisplay(const ScanDisplay& d) override { shown.push_back(d); }
    void Bell() override { ++bells; }
};

struct FixtureHost : ScanHost {
    TestDrive* drive = nullptr;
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

// The program's context, built before the session that reads it.
struct ProgramContext {
    VirtualClock clock{3000.0, 30};
    TestDrive drive;
    MemoryEventLog log;
    AtaContext ata;
    ChannelOwner coord;
    Random random;
    explicit ProgramContext(int64_t sectors, bool lba48) : drive(clock, sectors, lba48) {
        test::WireAta(ata, drive, clock, &log);
        ata.ch.BsyTimeout = BsyTimeoutTicks(1, ata.time);
        ata.ch.DrqTimeout = DrqTimeoutTicks(1, ata.time);
        ata.ch.DrdyTimeout = DrdyTimeoutTicks(2, ata.time);
        ata.ch.Lba48 = lba48;
    }
};

struct ScanRig : ProgramContext {
    ScanSession s{ata, coord, random};
    FixtureHost host;
    RecordingView view;

    explicit ScanRig(int64_t sectors = 100000, bool lba48 = false) : ProgramContext(sectors, lba48) {
        host.drive = &drive;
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
    // Block commands (read, write, verify) as "lba+count".
    std::vector<std::string> Blocks(uint8_t opcode) const {
        std::vector<std::string> out;
        for (const auto& c : drive.commands) {
            if (c.opcode == opcode) out.push_back(std::to_string(c.lba) + "+" + std::to_string(c.count));
        }
        return out;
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
