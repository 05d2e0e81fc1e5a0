#pragma once
// A drive control handler's context over the exact-timing virtual drive of the scan tests: the
// drive, its passport state and the handlers' context.
#include <string>
#include <vector>

#include "identify/passport.h"
#include "scan/scan_fixture.h"
#include "service/drive_control.h"

namespace kvl::test {

struct ControlRig : ProgramContext {
    PassportState st;
    PassportOptions opt;
    PassportContext pc{ata, st, opt, nullptr, nullptr, &coord};
    DriveControlContext c{pc, &coord};

    explicit ControlRig(int64_t sectors = 100000) : ProgramContext(sectors, false) {}

    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) out.push_back(std::to_string(r.kind) + " " + r.text);
        return out;
    }
    // SET FEATURES subcommands sent, in order.
    std::vector<int> Features() {
        std::vector<int> out;
        for (const SentCommand& s : Sent()) {
            if (!s.reset && s.regs.command == 0xEF) out.push_back(s.regs.features);
        }
        return out;
    }
};

}  // namespace kvl::test
