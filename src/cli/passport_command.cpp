/*
 * Runs the passport command. It parses its own options and builds an AtaContext over a virtual
 * machine made from the --sim profile, or, with --os, over a port space that answers all ones; it
 * wraps the drive in an OsDriveAccess when a disk device exists. It then either opens a saved
 * passport file or reads the drive through PASSBtnClick, and prints the collected event log and
 * passport rows as text or JSON. Usage errors return 2 before anything is read, and a failed read
 * or open returns 1.
 */
#include "cli/passport_command.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

#include "ata/os_access.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "scan/class_bounds.h"
#include "sim/sim_profiles.h"

namespace kvl::cli {

const char kPassportUsage[] =
    "Usage: korvelin-cli [--sim[=PROFILE]] passport [options]\n"
    "\n"
    "Reads the drive's passport (IDENTIFY DEVICE) and prints the event log and the passport rows.\n"
    "\n"
    "Options:\n"
    "  --only-ec        send only IDENTIFY (no native-max, transfer-mode or power-mode probe)\n"
    "  --reset          reset the drive before IDENTIFY\n"
    "  --api N          read through the operating-system path, physical drive N\n"
    "                   (on the virtual machine: 0 master, 1 slave)\n"
    "  --os             with --api: the Linux disks (SG_IO ATA pass-through) instead of the\n"
    "                   virtual machine; N counts the whole disks in /sys/block, in name order,\n"
    "                   that answer ATA pass-through\n"
    "  --save DIR       save the passport file into DIR as the window does\n"
    "  --file FILE      show a saved passport file instead of reading the drive\n"
    "  --json           print the decoded fields and the rows as JSON\n";

namespace {

// The keys match DrivePassport's members one for one; Lba48SizeInvalid is the only member left
// out.
nlohmann::json PassportJson(const DrivePassport& p) {
    return {{"Model", p.Model},
            {"Firmware", p.Firmware},
            {"Serial", p.Serial},
            {"LbaSupported", p.LbaSupported},
            {"Lba48Supported", p.Lba48Supported},
            {"SataDevice", p.SataDevice},
            {"MaxLba", p.MaxLba},
            {"HpaSupported", p.HpaSupported},
            {"NativeMaxLba", p.NativeMaxLba},
            {"HpaValue", p.HpaValue},
            {"HpaStep", p.HpaStep},
            {"SmartSupported", p.SmartSupported},
            {"SmartEnabled", p.SmartEnabled},
            {"LookAheadOn", p.LookAheadOn},
            {"WriteCacheOn", p.WriteCacheOn},
            {"AamSupported", p.AamSupported},
            {"AamValue", p.AamValue},
            {"ApmSupported", p.ApmSupported},
            {"ApmValue", p.ApmValue},
            {"DmaSupported", p.DmaSupported},
            {"UdmaMode", p.UdmaMode},
            {"SecuritySupported", p.SecuritySupported},
            {"SecurityEnabled", p.SecurityEnabled},
            {"SecurityLocked", p.SecurityLocked},
            {"SecurityFrozen", p.SecurityFrozen},
            {"SecurityCountExpired", p.SecurityCountExpired},
            {"SecurityLevelMax", p.SecurityLevelMax},
            {"EraseMinutes", p.EraseMinutes},
            {"VendorCode", p.VendorCode}};
}

// Nothing on the ports: the operating-system path needs no channel.
class FloatingBus : public PortSpace {
public:
    // Every read returns all bits set and every write is discarded.
    uint8_t In8(uint16_t) override { return 0xFF; }
    uint16_t In16(uint16_t) override { return 0xFFFF; }
    uint32_t In32(uint16_t) override { return 0xFFFFFFFF; }
    void Out8(uint16_t, uint8_t) override {}
    void Out16(uint16_t, uint16_t) override {}
    void Out32(uint16_t, uint32_t) override {}
};

// At most three decimal digits, so the value stays below 1000 before the caller's 0-255 check; a
// sign or a space fails.
bool ParseNumber(const std::string& text, int& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return true;
}

}  // namespace

int PassportCommand(const std::string& simProfile, const std::vector<std::string>& args, std::FILE* out,
                    std::FILE* err) {
    PassportOptions opt;
    bool json = false, osDisks = false, save = false;
    int apiDrive = -1;
    std::filesystem::path file;
    // A value option with no value at the end of the list falls through to the unknown-option
    // error.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--only-ec") {
            opt.OnlyEc = true;
        } else if (a == "--reset") {
            opt.ResetPlus = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--os") {
            osDisks = true;
        } else if (a == "--api" && hasValue) {
            if (!ParseNumber(args[++i], apiDrive) || apiDrive > 255) {
                std::fprintf(err, "korvelin-cli passport: --api needs a drive number 0-255\n");
                return 2;
            }
        } else if (a == "--save" && hasValue) {
            // The folder given with --save is checked only after the loop.
            save = true;
            opt.LogsFolder = args[++i];
        } else if (a == "--file" && hasValue) {
            file = args[++i];
        } else if (a == "-h" || a == "--help") {
            std::fputs(kPassportUsage, out);
            return 0;
        } else {
            std::fprintf(err, "korvelin-cli passport: unknown option %s\n%s", a.c_str(), kPassportUsage);
            return 2;
        }
    }
    // The folder must already exist; nothing is created, and nothing is read when this check
    // fails.
    if (save && !std::filesystem::is_directory(opt.LogsFolder)) {
        std::fprintf(err, "korvelin-cli passport: no such folder: %s\n", opt.LogsFolder.string().c_str());
        return 2;
    }
    opt.SaveBin = save;

    VirtualClock clock;
    std::string error;
    std::unique_ptr<VirtualMachine> vm;
    if (!osDisks) {
        // The virtual machine is always placed on the secondary channel's ports 170h/376h; this
        // command receives no --channel value.
        vm = MakeVirtualMachine(simProfile, clock, 0x170, 0x376, error);
        if (!vm) {
            std::fprintf(err, "korvelin-cli: %s\n", error.c_str());
            return 2;
        }
    }
    MemoryEventLog log;
    AtaContext ata;
    FloatingBus none;
    // With --os no virtual machine exists, so register access goes to FloatingBus and the drive is
    // reached only through the operating-system path.
    ata.io = vm ? static_cast<PortSpace*>(vm.get()) : &none;
    ata.clock = &clock;
    ata.log = &log;
    // The rate must be set before the timeouts below are converted, because each conversion uses
    // ata.time.
    ata.time.SetCpuMHz(clock.NominalMHz());
    ata.ch.BsyTimeout = BsyTimeoutTicks(15, ata.time);
    ata.ch.DrqTimeout = DrqTimeoutTicks(10, ata.time);
    ata.ch.DrdyTimeout = DrdyTimeoutTicks(2, ata.time);

    std::unique_ptr<DiskIoctlDevice> device;
    // Outside Linux no device is made for --os, so os stays null.
    if (osDisks) {
#if defined(__linux__)
        device = std::make_unique<SgIoDiskDevice>();
#endif
    } else {
        device = std::make_unique<PortDiskDevice>(*vm, clock);
    }
    std::unique_ptr<OsDriveAccess> os;
    if (device) os = std::make_unique<OsDriveAccess>(*device, log);
    // --api turns PIO register access off and names drive N for the operating-system path.
    if (apiDrive >= 0) {
        opt.PioMode = false;
        opt.ApiDriveNumber = static_cast<uint8_t>(apiDrive);
    } else if (osDisks) {
        std::fprintf(err, "korvelin-cli passport: --os needs --api N\n");
        return 2;
    }

    PassportState st;
    ClassBounds bounds;
    PassportContext c{ata, st, opt, nullptr, os.get(), &bounds};
    bool ok;
    if (!file.empty()) {
        // A negative result from OpenPassportFile counts as failure.
        ok = OpenPassportFile(c, file) >= 0;
    } else {
        // The read starts with no break request pending in the context.
        ClearBreakRequest(ata);
        ok = PASSBtnClick(c);
    }

    // JSON carries the ok flag, the passport fields, each row's label, value and remark, and each
    // log row with its kind; text output prints only the log text, then a blank line and the rows
    // as PassportClipboardText formats them.
    if (json) {
        nlohmann::json j;
        j["ok"] = ok;
        j["passport"] = PassportJson(st.passport);
        j["rows"] = nlohmann::json::array();
        for (const auto& r : st.rows) j["rows"].push_back({{"label", r.label}, {"value", r.value}, {"remark", r.remark}});
        j["log"] = nlohmann::json::array();
        for (const auto& r : log.Rows()) j["log"].push_back({{"text", r.text}, {"kind", r.kind}});
        std::fputs((j.dump(2) + "\n").c_str(), out);
    } else {
        for (const auto& r : log.Rows()) std::fprintf(out, "%s\n", r.text.c_str());
        if (!st.rows.empty()) std::fputs(("\n" + PassportClipboardText(st.rows)).c_str(), out);
    }
    return ok ? 0 : 1;
}

}  // namespace kvl::cli
