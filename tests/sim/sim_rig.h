#pragma once
// A virtual machine with the channel primitives around it, for tests that speak to the drive
// only through the ports. ATA constants are written out in the tests themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "support/ata_setup.h"
#include "sim/ata_device.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "smart_attribute.h"

namespace kvl::test {

inline std::string ProfilePath(const std::string& name) {
    return std::string(KVL_SOURCE_DIR) + "/profiles/" + name + ".json";
}

struct Rig {
    VirtualClock clock{3000.0};
    MachineProfile profile;
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext a;

    // From a shipped profile name, or from JSON text when `json` is set.
    explicit Rig(const std::string& name, const std::string& json = "") {
        std::string error;
        const bool ok = json.empty() ? LoadMachineProfile(ProfilePath(name), profile, error)
                                     : ParseMachineProfile(json, std::string(KVL_SOURCE_DIR) + "/tests/sim/" + name,
                                                           profile, error);
        if (!ok) ADD_FAILURE() << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        WireAta(a, *vm, clock, &log);
    }

    uint8_t Status() { return a.io->In8(0x177); }
    uint8_t Error() { return a.io->In8(0x171); }
    uint8_t Reg(int offset) { return a.io->In8(static_cast<uint16_t>(0x170 + offset)); }
    // A command without data through the foundation's primitive; true when it ended without ERR.
    bool Command(const AtaCommand& cmd) { return NonDataCommand(a, cmd).Ok(); }
    // A data-in command: the sector lands in SectorBuf.
    bool ReadIn(const AtaCommand& cmd) {
        if (!Command(cmd)) return false;
        if (!WaitDrq(a)) return false;
        return ReadSectorData(a);
    }
    bool Identify() { return ReadIn(AtaCommand::Identify(0x01, 0x01)); }
    bool SmartData() { return ReadIn(AtaCommand::Smart(AtaCommand::kSmartReadData)); }
    // Raw value of a S.M.A.R.T. attribute, -1 when absent.
    int64_t SmartRaw(uint8_t id) {
        if (!SmartData()) return -2;
        return test::SmartRawValue(a.ch.SectorBuf, id);
    }
    // A data-out command with SectorBuf as its one sector.
    bool WriteOut(const AtaCommand& cmd) {
        if (!Command(cmd)) return false;
        if (!WaitDrq(a)) return false;
        return WriteSectorData(a);
    }
    uint64_t IdentifyMax() {
        Identify();
        uint64_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 16 | a.ch.SectorBuf[100 + i];
        return v;
    }
};

}  // namespace kvl::test
