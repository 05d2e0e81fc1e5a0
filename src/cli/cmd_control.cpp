// The drive control commands: sleep, recal, cache, lookahead, mbr-signature, rpm and power —
// the side panel's buttons and the Advanced page's switches, with the lines the window logs.
#include <cstdio>
#include <memory>
#include <string>

#include "ata/clock.h"
#include "ata/identify_layout.h"
#include "ata/os_access.h"
#include "base/random.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "identify/passport.h"
#include "service/drive_control.h"
#include "service/mbr_signature.h"
#include "service/rpm.h"

namespace kvl::cli {

namespace {

// A drive context for one control command: the passport (refreshed after a switch) over the
// registers, as the window's PIO mode.
struct Control {
    explicit Control(CliContext& c) : pc{c.ata, st, opt} {}
    PassportState st;
    PassportOptions opt;
    PassportContext pc;
    DriveControlContext dc{pc, nullptr};
};

bool OnOff(const CommandArgs& args, bool& on) {
    if (args.empty()) return false;
    if (args[0] != "on" && args[0] != "off") return false;
    on = args[0] == "on";
    return true;
}

int Usage(CliContext& c, const char* usage) {
    std::fprintf(c.err, "usage: korvelin-cli [access options] %s\n", usage);
    return kExitUsage;
}

// Ctrl-C during the measurement is Break All.
struct InterruptHooks : UiHooks {
    AtaContext* a = nullptr;
    InterruptListener interrupts;
    void ProcessEvents() override {
        if (interrupts.Take()) a->brk.BreakRequested = true;
    }
};

class RpmPrinter : public RpmView {
public:
    void ShowRpmMeter(int) override {}
    void ShowRpmLed(uint32_t, const std::string& text) override { led = text; }
    std::string led;
};

}  // namespace

int RunSleep(CliContext& c, const CommandArgs& args) {
    if (!args.empty()) return Usage(c, "sleep");
    Control k(c);
    return StopBtnClick(k.dc) ? kExitOk : kExitFailure;
}

int RunRecal(CliContext& c, const CommandArgs& args) {
    if (!args.empty()) return Usage(c, "recal");
    Control k(c);
    return RecBtnClick(k.dc) ? kExitOk : kExitFailure;
}

int RunCache(CliContext& c, const CommandArgs& args) {
    bool on = false;
    if (args.size() != 1 || !OnOff(args, on)) return Usage(c, "cache on|off");
    Control k(c);
    if (!CacheSwitchClick(k.dc, on ? CacheSwitch::WriteCacheOn : CacheSwitch::WriteCacheOff)) return kExitFailure;
    std::fprintf(c.out, "Write cache: %s\n", k.st.passport.WriteCacheOn ? "on" : "off");
    return k.st.passport.WriteCacheOn == on ? kExitOk : kExitFailure;
}

int RunLookAhead(CliContext& c, const CommandArgs& args) {
    bool on = false;
    if (args.size() != 1 || !OnOff(args, on)) return Usage(c, "lookahead on|off");
    Control k(c);
    // A drive without the feature may take the command and change nothing: ask it first.
    if (!GetPassport(k.pc, false, true)) return kExitFailure;
    if (!identify::kLookAheadSupported.In(k.st.block.data())) {
        std::fprintf(c.out, "Look-ahead: not supported\n");
        return kExitFailure;
    }
    if (!CacheSwitchClick(k.dc, on ? CacheSwitch::LookAheadOn : CacheSwitch::LookAheadOff)) return kExitFailure;
    std::fprintf(c.out, "Look-ahead: %s\n", k.st.passport.LookAheadOn ? "on" : "off");
    return kExitOk;  // a drive may take the command and not report the switch
}

int RunMbrSignature(CliContext& c, const CommandArgs& args) {
    bool on = false;
    CommandArgs rest;
    bool yes = false;
    for (const std::string& a : args) {
        if (a == "--yes") yes = true;
        else rest.push_back(a);
    }
    if (rest.size() != 1 || !OnOff(rest, on)) return Usage(c, "mbr-signature on|off [--yes]");
    if (!yes) {
        std::fprintf(c.err, "mbr-signature writes sector 0 (the master boot record) of the drive: add --yes to go on\n");
        return kExitUsage;
    }
    Control k(c);
    switch (SwitchMbrSignature(k.dc, on)) {
        case MbrSwitchOutcome::Written:
        case MbrSwitchOutcome::AlreadySet: return kExitOk;
        case MbrSwitchOutcome::Refused: return kExitUsage;
        default: return kExitFailure;
    }
}

int RunRpm(CliContext& c, const CommandArgs& args) {
    const bool random = args.size() == 1 && args[0] == "--random";
    if (!args.empty() && !random) return Usage(c, "rpm [--random]");
    Control k(c);
    InterruptHooks hooks;
    hooks.a = &c.ata;
    UiHooks* before = c.ata.ui;
    c.ata.ui = &hooks;
    // The virtual drive on the virtual clock does not care which thread runs first.
    SchedFifoBoost realTime;
    NoPriorityBoost none;
    const bool virtualClock = c.options.clock == ClockKind::Virtual ||
                              (c.options.mode == AccessMode::Sim && c.options.clock == ClockKind::Default);
    PriorityBoost& boost = virtualClock ? static_cast<PriorityBoost&>(none) : realTime;
    Random generator;  // one run is one program start: the shared sequence from its beginning
    RpmPrinter view;
    const RpmResult r = DetectRpm(k.dc, random ? RpmPattern::Random : RpmPattern::Normal, generator, boost, &view);
    c.ata.ui = before;
    switch (r.outcome) {
        case RpmOutcome::Measured:
            std::fprintf(c.out, "RPM: %lld\n", static_cast<long long>(r.rpm));
            return kExitOk;
        case RpmOutcome::Broken: return kExitInterrupted;
        default: return kExitFailure;
    }
}

int RunPower(CliContext& c, const CommandArgs& args) {
    bool on = false;
    if (args.size() != 1 || !OnOff(args, on)) return Usage(c, "power on|off");
    AdaptorState s;
    ShowAdaptorState(c.ata, s);
    if (on) AdaptorPowerOn(c.ata, s);
    else AdaptorPowerOff(c.ata, s);
    return s.on == on && c.ata.io->In8(static_cast<uint16_t>(c.ata.ch.BasePort + kAdaptorPortOffset)) == (on ? 1 : 0)
               ? kExitOk
               : kExitFailure;
}

}  // namespace kvl::cli
