// pci [--all] [--mf] [--sysfs] [--json]: the PCI bus scan; the rows as the passport list shows
// them, after the log lines.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "tools/pci_scan.h"

namespace kvl::cli {

namespace {

// Printed to out on -h or --help, and to err after an unknown option.
constexpr const char* kUsage =
    "usage: korvelin-cli [access options] pci [--all] [--mf] [--sysfs] [--json]\n"
    "  --all    list every device, not only ATA controllers (\"All dev\")\n"
    "  --mf     probe every function of single-function devices too (\"M/F\")\n"
    "  --sysfs  read the configuration registers from /sys/bus/pci/devices instead of the\n"
    "           ports CF8h/CFCh (the only way with --device)\n"
    "  --json   print the rows and the log lines as JSON\n";

}  // namespace

int RunPci(CliContext& c, const CommandArgs& args) {
    PciScanOptions opt;
    // In Device mode sysfs starts true. --sysfs only matters in the other modes, and no option
    // turns it off.
    bool json = false, sysfs = c.options.mode == AccessMode::Device;
    for (const std::string& a : args) {
        if (a == "--all") {
            opt.AllDevices = true;
        } else if (a == "--mf") {
            opt.MultiFunction = true;
        } else if (a == "--sysfs") {
            sysfs = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, c.out);
            return kExitOk;
        } else {
            std::fprintf(c.err, "pci: unknown option %s\n%s", a.c_str(), kUsage);
            return kExitUsage;
        }
    }
    std::unique_ptr<PciConfigAccess> cfg;
    // The port variant uses the channel's I/O (c.ata.io); the sysfs variant does not.
    if (sysfs) cfg = std::make_unique<SysfsPciConfig>();
    else cfg = std::make_unique<PortPciConfig>(*c.ata.io);

    MemoryEventLog memory;
    EventLog* const printing = c.ata.log;
    // The printing sink is put back before the output, so the JSON is not mixed with log lines.
    if (json) c.ata.log = &memory;
    PassportOptions popt;
    PassportState pst;
    PassportContext pc{c.ata, pst, popt};
    PCIScanBtnClick(pc, *cfg, opt);
    c.ata.log = printing;

    if (json) {
        nlohmann::json j;
        j["rows"] = nlohmann::json::array();
        for (const PciTableRow& r : pst.pciRows) {
            // Only entries 1 to 5 of PciRowTexts are used here; entry 0 is skipped.
            const std::vector<std::string> t = PciRowTexts(r);
            j["rows"].push_back({{"vendor", t[1]}, {"name", t[2]}, {"class", t[3]}, {"base", t[4]}, {"alt", t[5]},
                                 {"channel", r.baseIsPort && r.altIsPort}});
        }
        j["log"] = nlohmann::json::array();
        for (const auto& r : memory.Rows()) j["log"].push_back({{"text", r.text}, {"kind", r.kind}});
        std::fputs((j.dump(2) + "\n").c_str(), c.out);
    } else if (!pst.pciRows.empty()) {
        std::fprintf(c.out, "\n%-10s %-16s %-9s %-5s %-5s\n", "Vendor", "Name/ID", "Class", "Base", "Alt");
        for (const PciTableRow& r : pst.pciRows) {
            const std::vector<std::string> t = PciRowTexts(r);
            std::fprintf(c.out, "%-10s %-16s %-9s %-5s %-5s\n", t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                         t[5].c_str());
        }
    }
    // Always succeeds, whatever the scan found. With no rows, text mode prints only the log lines.
    return kExitOk;
}

}  // namespace kvl::cli
