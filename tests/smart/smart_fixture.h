#pragma once
// A machine for the S.M.A.R.T. tests: the virtual drive on the secondary channel behind a
// recording port space, the passport and S.M.A.R.T. state and a view that records what the
// window would show.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ata/os_access.h"
#include "ata/recording_port_space.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "channel/channel_owner.h"
#include "identify/passport.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "smart/smart.h"
#include "support/ata_setup.h"

namespace kvl::test {

struct RecordingSmartView : SmartView {
    std::vector<SmartAttributeRow> rows;
    std::optional<SmartTestRows> tests;
    int meter = -1;
    SmartStatusLed led;
    std::string temperature;
    int testNumber = -1;
    bool testNumberEnabled = false, testNumberFocus = false;
    uint32_t monitorLed = 0;
    std::vector<int> periods;
    void ShowAttributes(const std::vector<SmartAttributeRow>& r) override { rows = r; }
    void ShowTests(const std::optional<SmartTestRows>& t, int m) override { tests = t; meter = m; }
    void ShowStatusLed(const SmartStatusLed& l) override { led = l; }
    void ShowTemperature(const std::string& t) override { temperature = t; }
    void ShowTestNumber(int n, bool e, bool f) override { testNumber = n; testNumberEnabled = e; testNumberFocus = f; }
    void ShowMonitor(uint32_t l, int p) override { monitorLed = l; periods.push_back(p); }
};

// One S.M.A.R.T. subcommand as the drive saw it.
struct SentCommand {
    uint8_t features = 0, count = 0, lbaLow = 0, command = 0;
    bool operator==(const SentCommand&) const = default;
};
inline void PrintTo(const SentCommand& c, std::ostream* os) {
    *os << std::hex << "{F=" << int{c.features} << " C=" << int{c.count} << " L=" << int{c.lbaLow}
        << " cmd=" << int{c.command} << "}";
}

struct SmartMachine {
    VirtualClock clock{3000.0};
    MachineProfile profile;
    std::unique_ptr<VirtualMachine> vm;
    std::unique_ptr<RecordingPortSpace> rec;
    std::unique_ptr<PortDiskDevice> disk;
    std::unique_ptr<OsDriveAccess> os;
    MemoryEventLog log;
    AtaContext ata;
    ChannelOwner channel;
    PassportState pst;
    PassportOptions popt;
    PassportContext pc{ata, pst, popt, nullptr, nullptr};
    SmartState st;
    SmartOptions opt;
    RecordingSmartView view;
    SmartContext c{pc, st, opt, &view};

    // A shipped profile by name with `patch` merged into it (a JSON merge patch), or with no
    // name the profile `patch` alone. Paths in it are taken as they are.
    explicit SmartMachine(const std::string& name = "default", const std::string& patch = "") {
        const std::string path = std::string(KVL_SOURCE_DIR) + "/profiles/" + name + ".json";
        std::string error;
        bool ok = false;
        if (patch.empty()) {
            ok = LoadMachineProfile(path, profile, error);
        } else if (name.empty()) {
            ok = ParseMachineProfile(patch, path, profile, error);
        } else {
            std::ifstream in(path);
            nlohmann::json j = nlohmann::json::parse(in);
            j.merge_patch(nlohmann::json::parse(patch));
            ok = ParseMachineProfile(j.dump(), path, profile, error);
        }
        if (!ok) ADD_FAILURE() << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        rec = std::make_unique<RecordingPortSpace>(*vm);
        WireAta(ata, *rec, clock, &log);
        disk = std::make_unique<PortDiskDevice>(*vm, clock);
        os = std::make_unique<OsDriveAccess>(*disk, log);
        pc.os = os.get();
        pc.channel = &channel;
        opt.SaveBin = false;
    }

    // The commands written to the command register since the last Clear, with the registers
    // written before each.
    std::vector<SentCommand> Sent() const {
        std::vector<SentCommand> out;
        SentCommand cur;
        for (const PortAccess& p : rec->Accesses()) {
            if (p.dir != PortDir::Out) continue;
            switch (p.port) {
                case 0x171: cur.features = static_cast<uint8_t>(p.value); break;
                case 0x172: cur.count = static_cast<uint8_t>(p.value); break;
                case 0x173: cur.lbaLow = static_cast<uint8_t>(p.value); break;
                case 0x177:
                    cur.command = static_cast<uint8_t>(p.value);
                    out.push_back(cur);
                    break;
                default: break;
            }
        }
        return out;
    }
    // Only the S.M.A.R.T. ones (B0h).
    std::vector<SentCommand> SentSmart() const {
        std::vector<SentCommand> out;
        for (const SentCommand& s : Sent())
            if (s.command == 0xB0) out.push_back(s);
        return out;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& r : log.Rows()) out.push_back(r.text);
        return out;
    }
    bool Logged(const std::string& text) const {
        for (const auto& r : log.Rows())
            if (r.text == text) return true;
        return false;
    }
};

}  // namespace kvl::test
