/*
 * Walks PCI configuration space bus by bus, then by device and function, through a PciConfigAccess
 * that reads either ports CF8h/CFCh or the kernel's config files. Each storage-class function, or
 * every function when All dev is ticked, becomes table rows of vendor, chip, class and command and
 * control block ports. ReadPciConfig splits each dword into two halves, and the name lookups map
 * IDs through the included tables, falling back to hex. PCIScanBtnClick clears the break request,
 * empties the table, logs the access way and then shows the scan's rows.
 */
#include "tools/pci_scan.h"

#include <cstdio>
#include <fstream>

#include "ata/task_file.h"

namespace kvl {

namespace {

// One entry of a name table, a 16-bit key and its text, filled from the included lists.
struct Name16 {
    uint16_t key;
    const char* name;
};
constexpr Name16 kVendors[] = {
#include "tools/pci_vendor_names.inc"
};
constexpr Name16 kDevices[] = {
#include "tools/pci_device_names.inc"
};
constexpr Name16 kClasses[] = {
#include "tools/pci_class_names.inc"
};

template <size_t N>
const char* Find(const Name16 (&table)[N], uint16_t key) {
    // Linear search where the first entry with the key wins; nullptr means the key is not listed.
    for (const Name16& n : table)
        if (n.key == key) return n.name;
    return nullptr;
}

std::string Hex4(uint16_t v) {
    char text[8];
    // Gives four uppercase hex digits with zero fill, so 1F0h gives 01F0.
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// These class words decide both which functions are listed without All dev and that a function
// gets two channel rows.
bool StorageClass(uint16_t cls) { return cls == 0x0101 || cls == 0x0180 || cls == 0x0104; }

// A BAR that decodes I/O space: bit 0 set and an address.
bool IoBar(uint32_t bar) { return (bar & 1) != 0 && (bar & 0xFFFC) != 0; }

}  // namespace

uint32_t PortPciConfig::ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) {
    // Mechanism #1 address: bit 31 enables, bus in bits 16-23, device in 11-15, function in 8-10,
    // register in the low byte with bits 0-1 cleared. Bus 0, device 31, function 2, offset 08h
    // gives 8000FA08h.
    const uint32_t address = 0x80000000u | uint32_t{bus} << 16 | uint32_t{device & 0x1Fu} << 11 |
                             uint32_t{function & 7u} << 8 | (offset & 0xFCu);
    // The address must be written before the data port is read; the two accesses make one read.
    io_.Out32(kAddressPort, address);
    return io_.In32(kDataPort);
}

uint32_t SysfsPciConfig::ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) {
    char name[32];
    // Segment 0 name in lowercase hex: bus 0, device 31, function 2 gives 0000:00:1f.2.
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus, device & 0x1F, function & 7);
    std::ifstream in(root_ / name / "config", std::ios::binary);
    // A function with no config file reads as all ones, the same answer the ports give for an
    // empty slot.
    if (!in) return 0xFFFFFFFFu;
    in.seekg(offset & 0xFC);
    uint8_t b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return 0xFFFFFFFFu;
    // The config file is little-endian, with byte 0 lowest.
    return b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

PciHalves ReadPciConfig(PciConfigAccess& cfg, uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) {
    const uint32_t d = cfg.ReadDword(bus, device, function, offset);
    // low is the word at the offset and high the word two bytes on. At 00h that is vendor and
    // device ID; at 08h high is the class word.
    return {static_cast<uint16_t>(d), static_cast<uint16_t>(d >> 16)};
}

std::string VendorName(uint16_t id) {
    const char* n = Find(kVendors, id);
    // An unknown vendor shows as its hex with a trailing *, an unknown device adds ID in front,
    // and an unknown class gets no mark.
    return n ? n : Hex4(id) + "*";
}

std::string DeviceName(uint16_t id) {
    const char* n = Find(kDevices, id);
    return n ? n : "ID " + Hex4(id) + "*";
}

std::string ClassName(uint16_t cls) {
    const char* n = Find(kClasses, cls);
    return n ? n : Hex4(cls);
}

std::vector<PciTableRow> ScanPciBus(AtaContext& a, PciConfigAccess& cfg, const PciScanOptions& opt) {
    std::vector<PciTableRow> rows;
    // Buses 0 to 10 only. Break is checked at every level, so it stops the scan before the next
    // read and returns the rows found so far.
    for (int bus = 0; bus <= 10; ++bus) {
        if (BreakRequested(a)) return rows;
        for (int dev = 0; dev <= 31; ++dev) {
            if (BreakRequested(a)) return rows;
            for (int fn = 0; fn <= 7; ++fn) {
                if (BreakRequested(a)) return rows;
                a.ProcessEvents();
                const auto b = static_cast<uint8_t>(bus), d = static_cast<uint8_t>(dev), f = static_cast<uint8_t>(fn);
                const PciHalves id = ReadPciConfig(cfg, b, d, f, 0x00);
                // A device ID of all ones or zero means no function here, and the scan goes on
                // with the next function number.
                if (id.high == 0xFFFF || id.high == 0x0000) continue;
                const uint16_t cls = ReadPciConfig(cfg, b, d, f, 0x08).high;
                if (!opt.AllDevices && !StorageClass(cls)) continue;
                // Storage functions give two rows: k 1 from BAR0/BAR1 and k 2 from BAR2/BAR3. Any
                // other function, listed only with All dev, gives one row from BAR0/BAR1.
                for (int k = 1; k <= (StorageClass(cls) ? 2 : 1); ++k) {
                    PciTableRow row;
                    row.vendor = VendorName(id.low);
                    row.name = DeviceName(id.high);
                    row.cls = ClassName(cls);
                    const uint8_t baseReg = k == 1 ? 0x10 : 0x18;
                    const uint32_t baseBar = cfg.ReadDword(b, d, f, baseReg);
                    const uint32_t altBar = cfg.ReadDword(b, d, f, static_cast<uint8_t>(baseReg + 4));
                    // Keeps the low 16 bits with the type bits cleared, so a memory BAR still
                    // yields a value here; baseIsPort tells the two apart.
                    row.base = static_cast<uint16_t>(baseBar & 0xFFFC);
                    row.baseIsPort = IoBar(baseBar);
                    if (id.high == 0x0005) {
                        // For device ID 0005 the control block is base + 0Eh rather than the next
                        // BAR, so base E000h gives E00Eh.
                        row.alt = static_cast<uint16_t>(row.base + 0x0E);
                        row.altIsPort = row.baseIsPort;
                    } else {
                        // The control register is two bytes into the alternate block: a BAR of
                        // 03F5h gives 03F4h + 2 = 03F6h.
                        row.alt = static_cast<uint16_t>((altBar & 0xFFFC) + 2);
                        row.altIsPort = IoBar(altBar);
                    }
                    // Only class 0101h falls back to fixed ports when its BAR is zero; other
                    // classes keep a zero base.
                    if (row.base == 0 && cls == 0x0101) {
                        // A controller in legacy mode answers on the fixed channel ports.
                        row.base = k == 1 ? 0x01F0 : 0x0170;
                        row.alt = k == 1 ? 0x03F6 : 0x0376;
                        row.baseIsPort = row.altIsPort = true;
                    }
                    rows.push_back(row);
                }
                // Bit 7 of the header type byte at 0Eh marks a multi-function device.
                const bool multi = (ReadPciConfig(cfg, b, d, f, 0x0C).high & 0x80) != 0;
                a.log->AddLogLine(VendorName(id.low) + "/" + DeviceName(id.high) + ", BUS: " + std::to_string(bus) +
                                      "/DEV: " + std::to_string(dev) + "/FUN: " + std::to_string(fn) +
                                      (multi ? " M" : ""),
                                  false, kLogPlain);
                // Unless M/F is ticked, a single-function device stops after its first listed
                // function. An absent or unlisted function skips ahead to the next one without
                // reaching this.
                if (!opt.MultiFunction && !multi) break;
            }
        }
    }
    return rows;
}

void PCIScanBtnClick(PassportContext& c, PciConfigAccess& cfg, const PciScanOptions& opt) {
    // Cleared first, or a Break left over from an earlier operation would end the scan before its
    // first read.
    ClearBreakRequest(c.ata);
    // Empties the table first, so no old rows remain while the scan runs.
    ShowPciTable(c, {});
    c.ata.log->AddLogLine("PCI Bus Scan...", false, kLogOk);
    c.ata.log->AddLogLine(cfg.Way(), false, kLogPlain);
    ShowPciTable(c, ScanPciBus(c.ata, cfg, opt));
}

}  // namespace kvl
