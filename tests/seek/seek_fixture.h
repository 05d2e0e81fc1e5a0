#pragma once
// A seek test on the virtual drive with exact timing and the virtual clock: the program's
// context, the session, a host that answers the start's questions and a recording view.
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "scan/scan_fixture.h"
#include "seek/seek_control.h"

namespace kvl::test {

struct SeekRecordingView : SeekView {
    std::vector<SeekDisplay> shown;
    std::vector<SeekOptions> options;
    int bells = 0;
    void ShowDisplay(const SeekDisplay& d) override { shown.push_back(d); }
    void OptionsChanged(const SeekOptions& o) override { options.push_back(o); }
    void Bell() override { ++bells; }
};

// Reads the drive's facts as the passport read does; the S.M.A.R.T. side is told by the test.
struct SeekFixtureHost : SeekHost {
    AtaContext* a = nullptr;
    bool passportOk = true;
    bool lbaSupported = true;
    bool smart = false;
    bool confirm = true;
    int confirmations = 0;
    int lba48Off = 0;
    int scansEnded = 0;
    std::deque<int32_t> temperatures;  // answers of the reads, in order; then -1
    int temperatureReads = 0;
    bool GetPassport(SeekDriveFacts& f, SeekOptions&) override {
        ScanDriveFacts s;
        if (!passportOk || !ReadScanDriveFacts(*a, s)) return false;
        f.MaxLba = s.MaxLba;
        f.LbaSupported = lbaSupported;
        f.SmartSupported = smart;
        return true;
    }
    int32_t ReadTemperature() override {
        ++temperatureReads;
        if (temperatures.empty()) return -1;
        const int32_t t = temperatures.front();
        temperatures.pop_front();
        return t;
    }
    bool ConfirmWrite(const std::string&) override {
        ++confirmations;
        return confirm;
    }
    void Lba48SwitchedOff() override { ++lba48Off; }
    void EndScan() override { ++scansEnded; }
};

struct SeekRig : ProgramContext {
    SeekSession s{ata, coord, random};
    SeekFixtureHost host;
    SeekRecordingView view;

    explicit SeekRig(int64_t sectors = 100000, bool lba48 = false, double commandMs = 1.0)
        : ProgramContext(sectors, lba48, commandMs) {
        host.a = &ata;
    }
    ~SeekRig() {
        if (s.WorkerRunning()) {
            ata.brk.BreakRequested = true;
            BreakSeek(s, view);
            s.WaitForWorker();
        }
    }
    void Range(const std::string& start, const std::string& end, SeekMode mode = SeekMode::Seek) {
        s.options.StartLbaText = start;
        s.options.EndLbaText = end;
        s.options.Mode = static_cast<int>(mode);
    }
    bool Start() { return SeekBtnClick(s, host, view); }
    void Finish() {
        while (PumpSeek(s, view)) std::this_thread::yield();
    }
    // `passes` passes (or until the test ends by itself).
    bool Run(uint64_t passes) {
        s.passLimit = passes;
        if (!Start()) return false;
        Finish();
        return true;
    }
    // Sector addresses of the commands with `opcode`.
    std::vector<int64_t> Lbas(uint8_t opcode) {
        std::vector<int64_t> out;
        for (const SentCommand& c : Sent()) {
            if (!c.reset && c.regs.command == opcode) out.push_back(c.lba);
        }
        return out;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) out.push_back(r.text);
        return out;
    }
    bool Logged(const std::string& line) const {
        for (const LogRow& r : log.Rows()) {
            if (r.text == line) return true;
        }
        return false;
    }
    int KindOf(const std::string& line) const {
        for (const LogRow& r : log.Rows()) {
            if (r.text == line) return r.kind;
        }
        return -1;
    }
};

}  // namespace kvl::test
