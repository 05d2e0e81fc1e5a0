#pragma once
// What the passport read changes in the window. The Qt page implements it, the command line
// prints what a person needs, tests record. Every method has a do-nothing default.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "identify/drive_passport.h"
#include "identify/passport_report.h"

namespace kvl {


// A row of the PCI controller table that the passport list shows instead of the passport.
struct PciTableRow {
    std::string vendor, name, cls;  // the "Vendor", " Name/ID" and "  Class" columns
    uint16_t base = 0, alt = 0;      // the "Base" and "Alt" columns
    // A memory or empty BAR is no port: its column shows "----" and the row is not taken as a channel.
    bool baseIsPort = true, altIsPort = true;
};

struct HpaControls {
    bool trackEnabled = false;     // HpaTrack
    int trackPosition = 400;       // HpaTrack position
    std::optional<std::string> l1;  // L1 text, when the read set it
};

class PassportView {
public:
    virtual ~PassportView() = default;
    // The list with the four passport columns and these rows (empty at the start of a read).
    virtual void ShowPassportRows(const std::vector<PassportRow>&) {}
    virtual void ShowPanes(const PassportPanes&) {}
    // BigLbaLed lime / grey, SataDevLed yellow / grey.
    virtual void ShowLeds(bool /*lba48*/, bool /*sata*/) {}
    // biglbaChk: enabled, checked.
    virtual void ShowBigLbaCheck(bool /*enabled*/, bool /*checked*/) {}
    virtual void ShowHpa(const HpaControls&) {}
    // AAMTrack, AAMMinBtn, AAMOffBtn enabled; AAMTrack position when set; AAMLed text.
    virtual void ShowAam(bool /*enabled*/, std::optional<int> /*trackPosition*/, const std::string& /*led*/) {}
    // A read decoded a drive record (from the drive or a file): the scan follows it.
    virtual void DriveRead(const DrivePassport&) {}
    // SeekEndLbaEdit maximum := r, SeekStartLbaEdit maximum := r - 1, EndLbaEdit and
    // SeekEndLbaEdit text := r.
    virtual void ShowTestLimits(int64_t /*r*/) {}
    virtual void EnableMaxLbaButton() {}
    // The list with the six columns of the PCI controller table and these rows.
    virtual void ShowPciTable(const std::vector<PciTableRow>&) {}
    // The channel's base and alternate ports chosen from the PCI table.
    virtual void ShowChannelPorts(uint16_t /*base*/, uint16_t /*ctrl*/) {}
    // PspOnlyECChk, PspplusRstChk, biglbaChk and IgnDRDYChk shown (register access) or hidden.
    virtual void ShowRegisterOnlyChecks(bool /*visible*/) {}
    // Runs the passport button (PspDblClick).
    virtual void PressPassportButton() {}
};

}  // namespace kvl
