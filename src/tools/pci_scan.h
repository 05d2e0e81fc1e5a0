#pragma once
// The PCI bus scan: looks for ATA controllers in the PCI configuration space and lists each
// with vendor, chip, class and the ports of its command and control blocks, so that a row can
// be taken as the custom channel.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ata/port_space.h"
#include "identify/passport.h"

namespace kvl {

// Where configuration registers are read from.
class PciConfigAccess {
public:
    virtual ~PciConfigAccess() = default;
    // The dword at `offset` (two low bits ignored); all ones where no function answers.
    virtual uint32_t ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) = 0;
    // For the log: which way the registers are read.
    virtual std::string Way() const = 0;
};

// Configuration mechanism #1: the address to 0CF8h, the dword from 0CFCh.
class PortPciConfig : public PciConfigAccess {
public:
    static constexpr uint16_t kAddressPort = 0xCF8, kDataPort = 0xCFC;
    explicit PortPciConfig(PortSpace& io) : io_(io) {}
    uint32_t ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) override;
    std::string Way() const override { return "PCI configuration through ports CF8/CFC"; }

private:
    PortSpace& io_;
};

// The kernel's copy of the same registers, readable without the port grant:
// <root>/0000:BB:DD.F/config (segment 0).
class SysfsPciConfig : public PciConfigAccess {
public:
    explicit SysfsPciConfig(std::filesystem::path root = "/sys/bus/pci/devices") : root_(std::move(root)) {}
    uint32_t ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) override;
    std::string Way() const override { return "PCI configuration from " + root_.string(); }

private:
    std::filesystem::path root_;
};

// ReadPciConfig: one configuration read as two 16-bit halves.
struct PciHalves {
    uint16_t low = 0, high = 0;
};
PciHalves ReadPciConfig(PciConfigAccess& cfg, uint8_t bus, uint8_t device, uint8_t function, uint8_t offset);

// The name tables: the name, or the hexadecimal key with its marks for an unknown one.
std::string VendorName(uint16_t vendorId);
std::string DeviceName(uint16_t deviceId);
std::string ClassName(uint16_t classWord);

// The group's check boxes.
struct PciScanOptions {
    bool AllDevices = false;     // PCIAllDevChk "All dev"
    bool MultiFunction = false;  // MFDevChk "M/F"
};

// The rows and log lines of one scan over `cfg`; Break ends it where it stands.
std::vector<PciTableRow> ScanPciBus(AtaContext& a, PciConfigAccess& cfg, const PciScanOptions& opt);

// PCIScanBtnClick: the scan, its rows shown in the passport list (which then hands a row over
// as the custom channel). No drive command is sent, so no worker is parked.
void PCIScanBtnClick(PassportContext& c, PciConfigAccess& cfg, const PciScanOptions& opt);

}  // namespace kvl
