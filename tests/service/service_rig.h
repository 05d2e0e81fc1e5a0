/*
 * A test rig that loads a machine profile from the source tree's profiles folder and builds a
 * virtual machine on a virtual clock. It wires an ATA context to that machine with an in-memory
 * event log, and adds helpers that search the log and count the commands the drive received. The
 * constructor's order matters: the profile must be loaded before the machine is built, and the
 * machine must exist before WireAta or Drive are called. The passport context is declared last
 * because it binds references to the ATA context, passport state and options declared above it.
 */
#pragma once
// A virtual drive of a shipped profile with the passport state the service commands work on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ata/virtual_clock.h"
#include "ata/task_file.h"
#include "identify/passport.h"
#include "sim/ata_device.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"

namespace kvl::test {

struct ServiceRig {
    // The virtual clock is given 3000.0 at construction.
    VirtualClock clock{3000.0};
    MachineProfile profile;
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext ata;
    PassportState pst;
    PassportOptions popt;
    // Member order matters here, because pc holds references to ata, pst and popt, and those must
    // be constructed first.
    PassportContext pc{ata, pst, popt, nullptr, nullptr};

    explicit ServiceRig(const std::string& name = "default") {
        std::string error;
        // A profile that fails to load is only recorded as a test failure; construction goes on
        // with whatever the profile holds.
        if (!LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/" + name + ".json", profile, error)) {
            ADD_FAILURE() << error;
        }
        vm = std::make_unique<VirtualMachine>(profile, clock);
        WireAta(ata, *vm, clock, &log);
        // Status reads go to the control port, so the rig polls the alternate status register.
        ata.ch.StatusPort = ata.ch.CtrlPort;
        ClearBreakRequest(ata);
        SelectDevice(ata);
        Drive().logSent = true;
    }
    AtaDevice& Drive() {
        AtaDevice* d = nullptr;
        // The device's address is captured inside the WithDrive callback and returned as a
        // reference.
        vm->WithDrive([&](AtaDevice& dev) { d = &dev; });
        return *d;
    }
    // Off and on again, then long enough for the spindle to come up.
    void PowerCycle() {
        vm->PowerCycle();
        clock.SleepMs(30000);
    }
    std::string LogText() const {
        std::string t;
        // Each row becomes its numeric kind, a space, its text and a newline.
        for (const LogRow& r : log.Rows()) t += std::to_string(r.kind) + " " + r.text + "\n";
        return t;
    }
    bool Logged(const std::string& text) const {
        const auto rows = log.Rows();
        return std::any_of(rows.begin(), rows.end(), [&](const LogRow& r) { return r.text == text; });
    }
    bool LoggedWithKind(const std::string& text, int kind) const {
        const auto rows = log.Rows();
        // Both the text and the kind must match on the same row.
        return std::any_of(rows.begin(), rows.end(), [&](const LogRow& r) { return r.text == text && r.kind == kind; });
    }
    bool AnyRowContains(const std::string& part) const {
        const auto rows = log.Rows();
        return std::any_of(rows.begin(), rows.end(), [&](const LogRow& r) { return r.text.find(part) != std::string::npos; });
    }
    size_t CommandsSent(uint8_t opcode) {
        const auto& s = Drive().sent;
        return static_cast<size_t>(std::count_if(s.begin(), s.end(), [&](const SentCommand& c) {
            // Entries flagged as resets are skipped, so only real commands with this opcode are
            // counted.
            return !c.reset && c.regs.command == opcode;
        }));
    }
};

}  // namespace kvl::test
