/*
 * Turns the MBR boot signature on or off. After claiming the channel, the drive's write refusal is
 * checked, the passport is read, and then sector 0 is read into the channel's sector buffer. The
 * signature word is set to AA55h or 0000h, and the sector is written back with verification only
 * when the word differs. Each outcome is logged with the signature value that was found.
 */
#include "service/mbr_signature.h"

#include <cstdio>
#include <string>

#include "ata/task_file.h"
#include "channel/channel_owner.h"
#include "identify/passport.h"
#include "service/drive_control.h"

namespace kvl {

namespace {
constexpr int kSignatureWord = 255;  // bytes 510 and 511, little-endian
}

MbrSwitchOutcome SwitchMbrSignature(DriveControlContext& c, bool on) {
    AtaContext& a = c.passport.ata;
    ClearBreakRequest(a);
    ChannelOwner alone;
    DriveCommand command(c.channel ? *c.channel : alone);
    if (!command) return MbrSwitchOutcome::Busy;
    a.log->AddLogLine(on ? "Switch MBR ON command" : "Switch MBR OFF command", false, kLogStep);
    if (!a.writeRefusal.empty()) {
        a.log->AddLogLine(a.writeRefusal, false, kLogError);
        return MbrSwitchOutcome::Refused;
    }
    // A passport result code of zero or below stops the switch before the MBR is read.
    if (ReadPassport(c.passport, false).Code() <= 0) {
        a.log->AddLogLine("Drive is corrupted! Process aborted", false, kLogError);
        return MbrSwitchOutcome::PassportError;
    }
    if (!ReadSector(a, 0).Ok()) {
        a.log->AddLogLine("Error reading MBR", false, kLogError);
        return MbrSwitchOutcome::ReadError;
    }
    const uint16_t target = on ? 0xAA55 : 0x0000;
    const uint16_t found = a.ch.SectorBuf[kSignatureWord];
    char prefix[40];
    // The found value is printed as four hex digits, which fits easily in 40 bytes, and it
    // prefixes every following line.
    std::snprintf(prefix, sizeof prefix, "Signature %04Xh found... ", found);
    MbrSwitchOutcome outcome = MbrSwitchOutcome::AlreadySet;
    // A signature that already matches leaves the sector unwritten and returns AlreadySet, while
    // still logging "Complete".
    if (found != target) {
        a.ch.SectorBuf[kSignatureWord] = target;
        if (!WriteSectorVerified(a, 0).Ok()) {
            a.log->AddLogLine(std::string(prefix) + "Error writing MBR", false, kLogError);
            return MbrSwitchOutcome::WriteError;
        }
        outcome = MbrSwitchOutcome::Written;
    }
    a.log->AddLogLine(std::string(prefix) + "Complete", false, kLogOk);
    return outcome;
}

}  // namespace kvl
