#pragma once
// The 55AAh switch: puts the boot-sector signature AA55h into bytes 510-511 of LBA 0, or clears
// it, leaving the other 510 bytes as they are.
#include <cstdint>

namespace kvl {

struct DriveControlContext;

// How the switch ended.
enum class MbrSwitchOutcome : uint8_t {
    Written,        // the signature differed and was written and verified
    AlreadySet,     // the sector carried the target already: nothing written
    Refused,        // nothing may be written to this drive (the context's reason)
    PassportError,  // "Drive is corrupted! Process aborted"
    ReadError,      // "Error reading MBR"
    WriteError,     // "... Error writing MBR"
    Busy,           // another drive command was in progress: nothing done
};

// "ON" (`on`) puts AA55h, "OFF" 0000h. Writes only when the signature read differs from the
// target, never after a failed passport or sector read.
MbrSwitchOutcome SwitchMbrSignature(DriveControlContext& c, bool on);

}  // namespace kvl
